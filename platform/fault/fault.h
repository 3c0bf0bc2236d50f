// Fault injection for test builds: the Nth fallible call the program makes is told to fail, so
// that a test can walk N from 1 until a run completes with nothing left to fail.
#pragma once

#include <cstddef>
#include <cstdint>

// The kinds of call that can be made to fail; each one is counted where it is made.
enum FaultPoint : uint32_t {
  FaultDialog,       // the setup dialog cannot be created
  FaultWindow,       // the window class or the window cannot be created
  FaultPixelFormat,  // no pixel format, or it cannot be set
  FaultContext,      // the OpenGL context cannot be created
  FaultMakeCurrent,  // the context cannot be made current
  FaultDisplayMode,  // the full-screen display mode is refused
  FaultTimer,        // a timer cannot be set
  FaultThread,       // a thread cannot be started
  FaultAudioOpen,    // the sound device cannot be opened
  FaultAudioWrite,   // the sound device refuses a buffer
  FaultHeap,         // an allocation fails
  FaultFileWrite,    // a write to a file fails (disk full)
  FaultPipeWrite,    // a write to a pipe fails (the reader went away)
  FaultPointCount,
};

#ifdef QV_FAULT_INJECTION

// Counts the call and answers whether it is the one to fail. The call to fail is chosen by the
// environment: QV_FAULT_AT=N fails the Nth counted call; QV_FAULT_POINTS=heap,file,... counts only
// those kinds (all when unset). The failing call is announced on stderr as
// "fault injected: call N, KIND" so that a walk knows when nothing was left to fail. errno is set
// as a real failure of that kind sets it: ENOSPC for a file, EPIPE for a pipe, ENOMEM for the heap.
bool FaultFails(FaultPoint point);
// calloc that fails when told to, for the player's allocation hook.
void* FaultCalloc(size_t count, size_t size);

#else

// Release builds carry no injection: every call succeeds and the checks fold away.
constexpr bool FaultFails(FaultPoint) { return false; }

#endif
