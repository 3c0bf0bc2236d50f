// A real, headless OpenGL context for tests: Mesa's software renderer, no display needed.
#pragma once

#include <cstdint>

// Makes current a desktop compatibility context drawing into a width x height framebuffer of
// 8-bit RGB without alpha bits and the deepest depth buffer available. Replaces any context
// made before. False when no context can be had.
bool TestGlContextCreate(int width, int height);
void TestGlContextDestroy();

// The framebuffer of the current test context as RGB rows, top row first (width*height*3 bytes).
void TestGlReadRgb(uint8_t* rgb);
// The pixel at (x, y), counted from the top-left corner like an image.
void TestGlReadPixel(int x, int y, uint8_t rgb[3]);

// Writes the current framebuffer to a PNG file, to look at what a test drew.
bool TestGlWritePng(const char* path);
