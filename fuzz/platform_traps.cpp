// The platform entry points the player links against. Offline rendering opens no device and starts
// no thread, so none of these may run: each one traps.
#include "platform/platform.h"

[[noreturn]] static void Unreachable() { __builtin_trap(); }

bool PlatformAudioOpen(uint32_t) { Unreachable(); }
void PlatformAudioClose() { Unreachable(); }
void PlatformAudioReset() { Unreachable(); }
void PlatformAudioPrepare(void*, uint32_t) { Unreachable(); }
void PlatformAudioUnprepare() { Unreachable(); }
bool PlatformAudioWrite() { Unreachable(); }
uint32_t PlatformAudioGetPosition() { Unreachable(); }
PlatformThread* PlatformCreateThread(PlatformThreadProc, void*) { Unreachable(); }
PlatformThread* PlatformCreatePassThread(PlatformPassProc, uint32_t) { Unreachable(); }
void PlatformSetThreadTimeCritical(PlatformThread*) { Unreachable(); }
void PlatformCloseThread(PlatformThread*) { Unreachable(); }
void PlatformSleep(uint32_t) { Unreachable(); }
