// The Windows program's end on a fatal error: every thread ends with the process, so threads that
// sleep for ever (the mixing thread, the system's audio threads) cannot keep it alive.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

uint32_t SleepForEver(void*) {
  for (;;) PlatformSleep(5);
}

TEST(Win32Exit, ExitProcessEndsTheProgramWhileAnotherThreadSleeps) {
  EXPECT_EXIT(
      {
        PlatformCreateThread(SleepForEver, nullptr);
        PlatformSleep(20);
        PlatformExitProcess(1);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
