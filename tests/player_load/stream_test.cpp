// The stream callbacks, the ModuleFile layer and the memory stream.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/assets.h"
#include "player/module_stream.h"
#include "shell/mem_stream.h"
#include "tests/player_load/counting_calloc.h"

// The tests' embedded module: 200 bytes that tell their own position.
static uint8_t TestModuleBytes(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }
// Entry i equals TestModuleBytes(i), i times 7 plus 3 kept to a byte, which OpensAPrivateCopy
// checks byte by byte.
const uint8_t EmbeddedModule[200] = {
    3, 10, 17, 24, 31, 38, 45, 52, 59, 66, 73, 80, 87, 94, 101, 108, 115, 122, 129, 136,
    143, 150, 157, 164, 171, 178, 185, 192, 199, 206, 213, 220, 227, 234, 241, 248, 255, 6, 13, 20,
    27, 34, 41, 48, 55, 62, 69, 76, 83, 90, 97, 104, 111, 118, 125, 132, 139, 146, 153, 160,
    167, 174, 181, 188, 195, 202, 209, 216, 223, 230, 237, 244, 251, 2, 9, 16, 23, 30, 37, 44,
    51, 58, 65, 72, 79, 86, 93, 100, 107, 114, 121, 128, 135, 142, 149, 156, 163, 170, 177, 184,
    191, 198, 205, 212, 219, 226, 233, 240, 247, 254, 5, 12, 19, 26, 33, 40, 47, 54, 61, 68,
    75, 82, 89, 96, 103, 110, 117, 124, 131, 138, 145, 152, 159, 166, 173, 180, 187, 194, 201, 208,
    215, 222, 229, 236, 243, 250, 1, 8, 15, 22, 29, 36, 43, 50, 57, 64, 71, 78, 85, 92,
    99, 106, 113, 120, 127, 134, 141, 148, 155, 162, 169, 176, 183, 190, 197, 204, 211, 218, 225, 232,
    239, 246, 253, 4, 11, 18, 25, 32, 39, 46, 53, 60, 67, 74, 81, 88, 95, 102, 109, 116,
};
const uint32_t EmbeddedModuleSize = 200;

namespace {

// Recording callbacks, to check what the file layer passes and in which order.
struct Record {
  const void* openName;
  void* closed;
  uint8_t* readDestination;
  int32_t readLength;
  void* readStream;
  void* seekStream;
  int32_t seekOffset;
  uint8_t seekOrigin;
  void* tellStream;
  // When set, RecOpen returns null, so the open is refused.
  bool openFails;
};
Record Rec;
// Its address is the stream handle RecOpen hands out, so tests can see the same handle reach read,
// seek, tell and close.
int StreamToken;

void* RecOpen(const void* name) {
  Rec.openName = name;
  return Rec.openFails ? nullptr : &StreamToken;
}
void RecClose(void* stream) { Rec.closed = stream; }
int32_t RecRead(uint8_t* destination, int32_t length, void* stream) {
  Rec.readDestination = destination;
  Rec.readLength = length;
  Rec.readStream = stream;
  // The fixed results, 17 here and 23 from RecTell, show that the file layer returns the
  // callback's value rather than the requested length.
  return 17;
}
int32_t RecSeek(void* stream, int32_t offset, uint8_t origin) {
  Rec.seekStream = stream;
  Rec.seekOffset = offset;
  Rec.seekOrigin = origin;
  return 0;
}
int32_t RecTell(void* stream) {
  Rec.tellStream = stream;
  return 23;
}

void InstallRecording() {
  Rec = {};
  PlayerSetStreamCallbacks(RecOpen, RecClose, RecRead, RecSeek, RecTell);
}

MemStream* Mem(void* handle) { return static_cast<MemStream*>(handle); }

}  // namespace

TEST(StreamCallbacks, PartialSetClearsTheInstalledSet) {
  for (int missing = 0; missing < 5; missing++) {
    InstallRecording();
    ASSERT_TRUE(PlayerHasStream());
    // Only the callback numbered by missing is null, in the order open, close, read, seek, tell.
    PlayerSetStreamCallbacks(missing == 0 ? nullptr : RecOpen, missing == 1 ? nullptr : RecClose,
                             missing == 2 ? nullptr : RecRead, missing == 3 ? nullptr : RecSeek,
                             missing == 4 ? nullptr : RecTell);
    EXPECT_FALSE(PlayerHasStream()) << "missing callback " << missing;
    // One null in the set clears all five installed callbacks, not just the missing one, and
    // opening then fails.
    EXPECT_EQ(InstalledStream.open, nullptr);
    EXPECT_EQ(InstalledStream.close, nullptr);
    EXPECT_EQ(InstalledStream.read, nullptr);
    EXPECT_EQ(InstalledStream.seek, nullptr);
    EXPECT_EQ(InstalledStream.tell, nullptr);
    EXPECT_EQ(ModuleFileOpen("x"), nullptr);
  }
}

TEST(StreamCallbacks, FileLayerPassesArgumentsInTheirOrder) {
  CountingCallocScope heap;
  InstallRecording();
  const char* name = "module";
  ModuleFile* file = ModuleFileOpen(name);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Rec.openName, name);
  // The handle from the open callback is kept in the file and passed to every later callback.
  EXPECT_EQ(file->stream, &StreamToken);

  uint8_t buffer[8];
  EXPECT_EQ(ModuleFileRead(buffer, 8, file), 17);
  EXPECT_EQ(Rec.readDestination, buffer);
  EXPECT_EQ(Rec.readLength, 8);
  EXPECT_EQ(Rec.readStream, &StreamToken);

  ModuleFileSeek(file, -12, SeekFromEnd);
  EXPECT_EQ(Rec.seekStream, &StreamToken);
  EXPECT_EQ(Rec.seekOffset, -12);
  EXPECT_EQ(Rec.seekOrigin, SeekFromEnd);

  EXPECT_EQ(ModuleFileTell(file), 23);
  EXPECT_EQ(Rec.tellStream, &StreamToken);

  ModuleFileClose(file);
  EXPECT_EQ(Rec.closed, &StreamToken);
  // live 0 shows that close released the handle ModuleFileOpen allocated.
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(StreamCallbacks, NullFileAndFailedOpen) {
  CountingCallocScope heap;
  InstallRecording();
  uint8_t buffer[4] = {9, 9, 9, 9};
  // A null file returns 0 from read and tell and makes seek and close do nothing; no callback is
  // reached.
  EXPECT_EQ(ModuleFileRead(buffer, 4, nullptr), 0);
  EXPECT_EQ(ModuleFileTell(nullptr), 0);
  ModuleFileSeek(nullptr, 5, SeekFromStart);
  ModuleFileClose(nullptr);
  EXPECT_EQ(Rec.readStream, nullptr);
  EXPECT_EQ(Rec.seekStream, nullptr);
  EXPECT_EQ(Rec.tellStream, nullptr);
  EXPECT_EQ(Rec.closed, nullptr);

  Rec.openFails = true;
  EXPECT_EQ(ModuleFileOpen("x"), nullptr);
  EXPECT_EQ(CountingCalloc.live, 0);

  // Memory running out for the handle is a failed open, before the stream is touched.
  Rec = {};
  // Setting failAt to the current call count fails the very next allocation, which is the
  // handle's.
  CountingCalloc.failAt = CountingCalloc.calls;
  EXPECT_EQ(ModuleFileOpen("x"), nullptr);
  EXPECT_EQ(Rec.openName, nullptr);
  EXPECT_EQ(CountingCalloc.live, 0);
}

class MemStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Even with a null name, the stream holds the 200-byte embedded module, as OpensAPrivateCopy
    // checks.
    stream = MemStreamOpen(nullptr);
  }
  // Each test gets a fresh copy at position 0 because TearDown closes the stream SetUp opened.
  void TearDown() override { MemStreamClose(stream); }
  void* stream = nullptr;
};

TEST_F(MemStreamTest, OpensAPrivateCopy) {
  EXPECT_EQ(Mem(stream)->size, 200u);
  EXPECT_EQ(Mem(stream)->position, 0u);
  EXPECT_NE(Mem(stream)->data, EmbeddedModule);
  for (uint32_t i = 0; i < 200; i++) ASSERT_EQ(Mem(stream)->data[i], TestModuleBytes(i)) << i;

  // A second stream has its own copy and its own position.
  void* other = MemStreamOpen("ignored");
  EXPECT_NE(Mem(other)->data, Mem(stream)->data);
  MemStreamSeek(other, 150, SeekFromStart);
  Mem(other)->data[0] = 0xEE;
  EXPECT_EQ(MemStreamTell(stream), 0);
  EXPECT_EQ(Mem(stream)->data[0], TestModuleBytes(0));
  MemStreamClose(other);
}

TEST_F(MemStreamTest, ReadStopsAtTheEnd) {
  MemStreamSeek(stream, 196, SeekFromStart);
  uint8_t buffer[10];
  memset(buffer, 0x55, sizeof(buffer));
  // From 196 only 4 of the 200 bytes remain, so the read returns 4 and stops at position 200.
  EXPECT_EQ(MemStreamRead(buffer, 10, stream), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(buffer[i], TestModuleBytes(196 + i));
  // Bytes past what was read keep their 0x55 fill.
  for (int i = 4; i < 10; i++) EXPECT_EQ(buffer[i], 0x55) << "byte " << i << " past the end was written";
  EXPECT_EQ(MemStreamTell(stream), 200);
  EXPECT_EQ(MemStreamRead(buffer, 10, stream), 0);
  // A negative length reads nothing and leaves the position at 200.
  EXPECT_EQ(MemStreamRead(buffer, -3, stream), 0);
  EXPECT_EQ(MemStreamTell(stream), 200);
}

TEST_F(MemStreamTest, SeekOrigins) {
  struct Case {
    int32_t from;
    int32_t offset;
    uint8_t origin;
    int32_t expected;
  };
  // Positions are kept within 0 to 200: 190 plus 500 stops at 200, as does 0 plus 5000. Origins
  // other than the three named, here 3 and 255, leave the position where it was.
  const Case cases[] = {
      {0, 50, SeekFromStart, 50},     {100, 50, SeekFromCurrent, 150}, {0, 0, SeekFromEnd, 200},
      {0, -10, SeekFromEnd, 190},     {190, 500, SeekFromCurrent, 200}, {0, 5000, SeekFromStart, 200},
      {40, 7, 3, 40},                 {40, 7, 255, 40},
      // Positions before the start are taken as the start.
      {0, -5, SeekFromStart, 0},      {10, -50, SeekFromCurrent, 0},    {0, -2000, SeekFromEnd, 0},
  };
  for (const Case& c : cases) {
    MemStreamSeek(stream, c.from, SeekFromStart);
    // Seek returns the stream size, 200, in every case, not the new position.
    EXPECT_EQ(MemStreamSeek(stream, c.offset, c.origin), 200);
    EXPECT_EQ(MemStreamTell(stream), c.expected)
        << "from " << c.from << " offset " << c.offset << " origin " << int(c.origin);
  }
}

TEST_F(MemStreamTest, ServesTheLoaderThroughTheFileLayer) {
  CountingCallocScope heap;
  // The memory stream functions fit the callback slots as they are.
  PlayerSetStreamCallbacks(MemStreamOpen, MemStreamClose, MemStreamRead, MemStreamSeek, MemStreamTell);
  // The embedded module's address is passed as the name.
  ModuleFile* file = ModuleFileOpen(EmbeddedModule);
  ASSERT_NE(file, nullptr);
  ModuleFileSeek(file, 120, SeekFromStart);
  uint8_t buffer[3];
  EXPECT_EQ(ModuleFileRead(buffer, 3, file), 3);
  EXPECT_EQ(buffer[2], TestModuleBytes(122));
  // A seek to 120 plus 3 bytes read leaves the position at 123.
  EXPECT_EQ(ModuleFileTell(file), 123);
  ModuleFileClose(file);
  EXPECT_EQ(CountingCalloc.live, 0);
}
