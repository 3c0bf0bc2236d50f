// The virtual clock, sleep and threads: time moves only when the runner or the main thread's
// sleep moves it, and every thread due to wake runs to its next sleep before the main thread
// goes on, so what the threads compute is the same on every run.
#include <pthread.h>

#include <cstdlib>

#include "platform/fault/fault.h"
#include "platform/offline/offline_state.h"

pthread_mutex_t ClockLock = PTHREAD_MUTEX_INITIALIZER;

namespace {

pthread_cond_t clockChanged = PTHREAD_COND_INITIALIZER;  // sleepers wait here
pthread_cond_t threadsIdle = PTHREAD_COND_INITIALIZER;   // the main thread waits here
int32_t runningThreads;  // threads of PlatformCreateThread that are neither asleep nor ended

struct Sleeper {
  uint64_t wakeAt;
  bool woken;
  Sleeper* next;
};
Sleeper* sleepers;

thread_local bool onWorkerThread;

void WaitIdle() {
  while (runningThreads > 0) pthread_cond_wait(&threadsIdle, &ClockLock);
}

void ThreadStopped() {
  pthread_mutex_lock(&ClockLock);
  runningThreads -= 1;
  pthread_cond_broadcast(&threadsIdle);
  pthread_mutex_unlock(&ClockLock);
}

struct ThreadStart {
  PlatformThreadProc proc;
  void* argument;
};

void* ThreadMain(void* start) {
  ThreadStart s = *static_cast<ThreadStart*>(start);
  std::free(start);
  onWorkerThread = true;
  s.proc(s.argument);
  ThreadStopped();
  return nullptr;
}

}  // namespace

struct PlatformThread {
  pthread_t thread;
};

uint64_t OfflineNow() {
  pthread_mutex_lock(&ClockLock);
  uint64_t now = Machine.now;
  pthread_mutex_unlock(&ClockLock);
  return now;
}

uint64_t OfflineNowMs() { return OfflineNow() / OfflineUnitsPerMs; }

void OfflineAdvanceTo(uint64_t units) {
  pthread_mutex_lock(&ClockLock);
  WaitIdle();  // a thread started since the last move first runs to its first sleep
  if (units > Machine.now) {
    OfflineAudioPlay(Machine.now, units);
    Machine.now = units;
    for (Sleeper** link = &sleepers; *link;) {
      Sleeper* s = *link;
      if (s->wakeAt <= units) {
        s->woken = true;
        runningThreads += 1;
        *link = s->next;
      } else {
        link = &s->next;
      }
    }
    pthread_cond_broadcast(&clockChanged);
    WaitIdle();
  }
  pthread_mutex_unlock(&ClockLock);
}

void OfflineClockReset() {
  pthread_mutex_lock(&ClockLock);
  Machine.now = 0;
  pthread_mutex_unlock(&ClockLock);
}

uint32_t PlatformGetTickCount() { return static_cast<uint32_t>(OfflineNow() / OfflineUnitsPerMs); }

void PlatformSleep(uint32_t ms) {
  if (!onWorkerThread) {
    OfflineAdvanceTo(OfflineNow() + uint64_t(ms) * OfflineUnitsPerMs);
    return;
  }
  // A worker sleeps until the clock has moved, and by at least its delay.
  pthread_mutex_lock(&ClockLock);
  uint64_t delay = uint64_t(ms) * OfflineUnitsPerMs;
  Sleeper self = {Machine.now + (delay ? delay : 1), false, sleepers};
  sleepers = &self;
  runningThreads -= 1;
  pthread_cond_broadcast(&threadsIdle);
  while (!self.woken) pthread_cond_wait(&clockChanged, &ClockLock);
  pthread_mutex_unlock(&ClockLock);
}

PlatformThread* PlatformCreateThread(PlatformThreadProc proc, void* argument) {
  if (FaultFails(FaultThread)) return nullptr;
  ThreadStart* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
  if (!start) return nullptr;
  PlatformThread* handle = new PlatformThread;
  start->proc = proc;
  start->argument = argument;
  pthread_mutex_lock(&ClockLock);
  runningThreads += 1;
  pthread_mutex_unlock(&ClockLock);
  if (pthread_create(&handle->thread, nullptr, ThreadMain, start) != 0) {
    ThreadStopped();
    std::free(start);
    delete handle;
    return nullptr;
  }
  Machine.record.threadsStarted += 1;
  return handle;
}

void PlatformSetThreadTimeCritical(PlatformThread* thread) {
  if (thread) Machine.record.threadsTimeCritical += 1;
}

void PlatformCloseThread(PlatformThread* thread) {
  if (!thread) return;
  pthread_detach(thread->thread);
  delete thread;
}

void PlatformExitProcess(uint32_t exitCode) {
  // From any thread, at once: the others may hold the clock lock or sleep on it.
  if (Machine.exitHook) Machine.exitHook(Machine.exitUser, exitCode);
  OfflineFlushOutputs();
  std::_Exit(static_cast<int>(exitCode));
}
