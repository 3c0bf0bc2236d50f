// The installed stream callbacks and the ModuleFile layer the loader reads through.
#include "player/module_stream.h"

#include "player/heap.h"

// Every ModuleFile call goes through this set; it starts all null, so nothing is installed until
// PlayerSetStreamCallbacks gets a complete set.
ModuleStream InstalledStream = {};

void PlayerSetStreamCallbacks(ModuleOpenCallback open, ModuleCloseCallback close, ModuleReadCallback read,
                              ModuleSeekCallback seek, ModuleTellCallback tell) {
  if (open && close && read && seek && tell) {
    InstalledStream = {open, close, read, seek, tell};
  } else {
    InstalledStream = {};
  }
}

// Checking open alone is enough, because installation sets all five or clears all five.
bool PlayerHasStream() { return InstalledStream.open != nullptr; }

ModuleFile* ModuleFileOpen(const void* name) {
  if (!PlayerHasStream()) return nullptr;
  ModuleFile* file = static_cast<ModuleFile*>(PlayerCalloc(1, sizeof(ModuleFile)));
  if (!file) return nullptr;
  file->stream = InstalledStream.open(name);
  // A failed open frees the handle before returning null, so the caller never has to close a
  // handle without a stream.
  if (!file->stream) {
    PlayerRelease(file);
    return nullptr;
  }
  return file;
}

void ModuleFileClose(ModuleFile* file) {
  if (!file) return;
  // If the callbacks were cleared after opening, the stream is not closed, but the handle is still
  // freed.
  if (InstalledStream.close) InstalledStream.close(file->stream);
  PlayerRelease(file);
}

int32_t ModuleFileRead(uint8_t* destination, int32_t length, ModuleFile* file) {
  // A null file or cleared set reads 0 bytes.
  if (!file || !InstalledStream.read) return 0;
  return InstalledStream.read(destination, length, file->stream);
}

void ModuleFileSeek(ModuleFile* file, int32_t offset, uint8_t origin) {
  if (!file || !InstalledStream.seek) return;
  InstalledStream.seek(file->stream, offset, origin);
}

int32_t ModuleFileTell(ModuleFile* file) {
  if (!file || !InstalledStream.tell) return 0;
  return InstalledStream.tell(file->stream);
}
