// The show window's procedure, the OpenGL context and its fixed state and camera.
#pragma once
#include <cstdint>

struct PlatformWindow;
struct PlatformDc;
struct PlatformGlContext;

extern PlatformDc* MainDC;
extern PlatformGlContext* GlContext;

intptr_t MainWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The device context, pixel format and OpenGL context, then the display mode, screen saver and
// sound device. False, with the user told and nothing of it left, when the context cannot be made.
bool GlContextCreate(PlatformWindow* window);
void GlContextDestroy(PlatformWindow* window);
void ShowEnd(int32_t localMs);
void GlStateInit();
void ProjectionSetup();

// The teardown's restore steps (desktop display mode, screen saver on), for a quit posted
// while the window was being created; does nothing once the teardown has run.
void DesktopRestore();

// A failure the program cannot go on from: the user is told in a message box, and the show
// ends through the teardown with exit code 1. ProgramFailed says whether one was reported.
void ProgramFail(PlatformWindow* window, const char* text);
bool ProgramFailed();
