// The show window's procedure, the OpenGL context and its fixed state and camera.
#pragma once
#include <cstdint>

struct PlatformWindow;
struct PlatformDc;
struct PlatformGlContext;

extern PlatformDc* MainDC;
extern PlatformGlContext* GlContext;

intptr_t MainWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void GlContextCreate(PlatformWindow* window);
void GlContextDestroy(PlatformWindow* window);
void ShowEnd(int32_t localMs);
void GlStateInit();
void ProjectionSetup();

// The teardown's restore steps (desktop display mode, screen saver on), for a quit posted
// while the window was being created; does nothing once the teardown has run.
void DesktopRestore();
