// The stream callbacks through which the player reads a module, and the loader's thin file layer over them.
#pragma once
#include <cstdint>

typedef void* (*ModuleOpenCallback)(const void* name);
typedef void (*ModuleCloseCallback)(void* stream);
typedef int32_t (*ModuleReadCallback)(uint8_t* destination, int32_t length, void* stream);
typedef int32_t (*ModuleSeekCallback)(void* stream, int32_t offset, uint8_t origin);
typedef int32_t (*ModuleTellCallback)(void* stream);

// Seek origins.
enum : uint8_t {
  SeekFromStart = 0,
  SeekFromCurrent = 1,
  SeekFromEnd = 2,
};

// The installed set: all five or none.
struct ModuleStream {
  ModuleOpenCallback open;
  ModuleCloseCallback close;
  ModuleReadCallback read;
  ModuleSeekCallback seek;
  ModuleTellCallback tell;
};

extern ModuleStream InstalledStream;

// Installs the five callbacks; if any is null, none stay installed.
void PlayerSetStreamCallbacks(ModuleOpenCallback open, ModuleCloseCallback close, ModuleReadCallback read,
                              ModuleSeekCallback seek, ModuleTellCallback tell);

// True when a complete set is installed.
bool PlayerHasStream();

// The loader's handle on one open stream.
struct ModuleFile {
  void* stream;
};

// Null when no callbacks are installed, the open callback fails or memory runs out.
ModuleFile* ModuleFileOpen(const void* name);
void ModuleFileClose(ModuleFile* file);
int32_t ModuleFileRead(uint8_t* destination, int32_t length, ModuleFile* file);
void ModuleFileSeek(ModuleFile* file, int32_t offset, uint8_t origin);
int32_t ModuleFileTell(ModuleFile* file);
