// Fuzz target: the loader alone. Any bytes are loaded as a module; a song that loads must keep
// every promise the replay engine relies on, and must be freed without a trace.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_stream.h"
#include "fuzz/song_check.h"
#include "player/song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    FuzzStreamInstall();
    return true;
  }();
  (void)ready;
  FuzzBytes bytes = {data, size};
  Song* song = SongLoad(&bytes, nullptr);
  if (!song) return 0;
  CheckSong(song);
  SongFree(song);
  return 0;
}
