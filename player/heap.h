// The player's zero-filled allocation: the standard library's by default, replaceable so tests can make memory run out.
#pragma once
#include <cstddef>

// Zero-filled block of count x size bytes, or null; released with PlayerRelease.
extern void* (*PlayerCalloc)(size_t count, size_t size);
extern void (*PlayerRelease)(void* block);
