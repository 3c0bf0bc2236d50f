// Serves byte vectors to the player as module streams, for the tests and the benchmarks.
#include <cstring>

#include "player/module_stream.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

// A read position over a borrowed byte vector; the vector must outlive the stream.
struct VectorStream {
  const std::vector<uint8_t>* bytes;
  uint32_t position;
};

void* VectorOpen(const void* name) {
  if (!name) return nullptr;
  // Each open adds to XmOpenStreams and each close takes one away, so a nonzero count shows a
  // stream left open.
  XmOpenStreams++;
  return new VectorStream{static_cast<const std::vector<uint8_t>*>(name), 0};
}

void VectorClose(void* stream) {
  XmOpenStreams--;
  delete static_cast<VectorStream*>(stream);
}

int32_t VectorRead(uint8_t* destination, int32_t length, void* handle) {
  VectorStream* s = static_cast<VectorStream*>(handle);
  uint32_t left = static_cast<uint32_t>(s->bytes->size()) - s->position;
  // Reads at most what is left: with 10 bytes left, asking 16 copies 10 and returns 10; at the
  // end, or for a negative length, it returns 0.
  uint32_t count = length < 0 ? 0 : (static_cast<uint32_t>(length) < left ? static_cast<uint32_t>(length) : left);
  if (count) memcpy(destination, s->bytes->data() + s->position, count);
  s->position += count;
  return static_cast<int32_t>(count);
}

int32_t VectorSeek(void* handle, int32_t offset, uint8_t origin) {
  VectorStream* s = static_cast<VectorStream*>(handle);
  int64_t size = static_cast<int64_t>(s->bytes->size());
  int64_t target = origin == 0 ? offset : origin == 1 ? s->position + int64_t(offset) : size + offset;
  // Origins 0, 1 and 2 count from the start, the position and the end; any other origin leaves the
  // position unchanged.
  if (origin > 2) return static_cast<int32_t>(size);
  // Clamped to the data: on 100 bytes, origin 2 with offset 10 lands at 100.
  if (target < 0) target = 0;
  if (target > size) target = size;
  s->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(size);
}

int32_t VectorTell(void* handle) { return static_cast<int32_t>(static_cast<VectorStream*>(handle)->position); }

}  // namespace

int32_t XmOpenStreams = 0;

void XmInstallStream() { PlayerSetStreamCallbacks(VectorOpen, VectorClose, VectorRead, VectorSeek, VectorTell); }

Song* XmLoad(const std::vector<uint8_t>& bytes, SampleLoader sampleLoader) {
  XmInstallStream();
  // The vector's own address serves as the stream name that VectorOpen receives.
  return SongLoad(&bytes, sampleLoader);
}
