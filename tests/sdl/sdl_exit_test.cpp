// The desktop program's end on a fatal error, from whichever thread meets it: the exit code and
// the message get out, and the program's state is not torn down under threads still running.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// Program state that the threads still running go on using: were its teardown run, the process
// would end with code 2 instead.
struct SharedState {
  ~SharedState() { std::_Exit(2); }
};

uint32_t SleepForEver(void*) {
  for (;;) PlatformSleep(5);
}

// As the mixing thread does when it runs out of memory.
uint32_t FailFromThread(void*) {
  std::fputs("quorvask: Not enough memory!\n", stderr);
  PlatformExitProcess(1);
}

TEST(SdlExitDeath, ExitProcessEndsAtOnceWithItsCodeAndMessage) {
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"the mixing thread, while the main thread runs",
       [] {
         PlatformCreateThread(FailFromThread, nullptr);
         for (;;) PlatformSleep(1);
       }},
      {"the main thread, while the mixing thread sleeps",
       [] {
         PlatformCreateThread(SleepForEver, nullptr);
         PlatformSleep(20);
         std::fputs("quorvask: Not enough memory!\n", stderr);
         PlatformExitProcess(1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          static SharedState state;
          (void)state;
          // Held in the buffer until the process flushes it on its way out.
          static char buffer[BUFSIZ];
          std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
          c.run();
        },
        testing::ExitedWithCode(1), "^quorvask: Not enough memory!\n$");
  }
}

}  // namespace
