// A module file read whole into memory (from a path or standard input) and served to the loader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads the file at `path`, or standard input for "-"; false when it cannot be read (a folder,
// a missing file).
bool ReadModuleBytes(const std::string& path, std::vector<uint8_t>* bytes);

// Installs stream callbacks over a std::vector<uint8_t> given by address as the loader's name.
void InstallModuleStream();
