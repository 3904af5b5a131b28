#pragma once
// The SDL library, opened at run time the first time a function of it is
// called. A run without a window calls none, so it never loads SDL nor the
// display and sound libraries SDL itself needs, which cost more to load than
// the rest of a short run. Files that call SDL go through mebo_sdl(); SDL's
// header supplies only the types.
#include <SDL.h>

// Declared alone: SDL_syswm.h would bring the X library's names into every
// file that calls SDL.
struct SDL_SysWMinfo;
extern "C" SDL_bool SDLCALL SDL_GetWindowWMInfo(SDL_Window *window, SDL_SysWMinfo *info);

// Every SDL function the framework calls.
#define MEBO_SDL_FUNCTIONS(X)                                                                                    \
    X(SDL_ClearError) X(SDL_CreateRGBSurfaceFrom) X(SDL_CreateRenderer) X(SDL_CreateTexture) X(SDL_CreateThread) \
    X(SDL_CreateWindow) X(SDL_DestroyRenderer) X(SDL_DestroyTexture) X(SDL_DestroyWindow)                        \
    X(SDL_DetachThread) X(SDL_EventState) X(SDL_FreeSurface) X(SDL_GL_CreateContext) X(SDL_GL_DeleteContext)     \
    X(SDL_GL_SetAttribute) X(SDL_GameControllerAddMapping) X(SDL_GameControllerClose)                            \
    X(SDL_GameControllerGetAttached) X(SDL_GameControllerGetAxis) X(SDL_GameControllerGetButton)                 \
    X(SDL_GameControllerGetJoystick) X(SDL_GameControllerMapping) X(SDL_GameControllerName)                      \
    X(SDL_GameControllerOpen) X(SDL_GetAudioDriver) X(SDL_GetClipboardText) X(SDL_GetCurrentAudioDriver)         \
    X(SDL_GetCurrentDisplayMode) X(SDL_GetCurrentVideoDriver) X(SDL_GetDesktopDisplayMode)                       \
    X(SDL_GetDisplayBounds) X(SDL_GetDisplayMode) X(SDL_GetDisplayName) X(SDL_GetError)                          \
    X(SDL_GetKeyboardFocus) X(SDL_GetKeyboardState) X(SDL_GetModState) X(SDL_GetMouseState)                      \
    X(SDL_GetNumAudioDrivers) X(SDL_GetNumDisplayModes) X(SDL_GetNumRenderDrivers) X(SDL_GetNumVideoDisplays)    \
    X(SDL_GetNumVideoDrivers) X(SDL_GetPixelFormatName) X(SDL_GetRenderDriverInfo) X(SDL_GetRendererInfo)        \
    X(SDL_GetScancodeName) X(SDL_GetVersion) X(SDL_GetVideoDriver) X(SDL_GetWindowID) X(SDL_GetWindowWMInfo) \
    X(SDL_GetWindowSize) X(SDL_GetWindowSurface) X(SDL_HasClipboardText) X(SDL_Init) X(SDL_InitSubSystem)        \
    X(SDL_IsGameController) X(SDL_JoystickClose) X(SDL_JoystickGetAxis) X(SDL_JoystickGetButton)                 \
    X(SDL_JoystickInstanceID) X(SDL_JoystickName) X(SDL_JoystickNumAxes) X(SDL_JoystickNumBalls)                 \
    X(SDL_JoystickNumButtons) X(SDL_JoystickOpen) X(SDL_LockAudio) X(SDL_LockSurface) X(SDL_NumJoysticks)        \
    X(SDL_OpenAudio) X(SDL_PauseAudio) X(SDL_PollEvent) X(SDL_QuitSubSystem) X(SDL_RaiseWindow)                  \
    X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_SetClipboardText) X(SDL_SetHint)             \
    X(SDL_SetRenderDrawColor) X(SDL_SetWindowGrab) X(SDL_SetWindowIcon) X(SDL_SetWindowTitle) X(SDL_ShowCursor)  \
    X(SDL_TLSCleanup) X(SDL_UnlockAudio) X(SDL_UnlockSurface) X(SDL_UpdateTexture) X(SDL_UpdateWindowSurface)    \
    X(SDL_WasInit) X(SDL_free)

struct mebo_sdl_functions {
#define MEBO_SDL_FIELD(name) decltype(&::name) name;
    MEBO_SDL_FUNCTIONS(MEBO_SDL_FIELD)
#undef MEBO_SDL_FIELD
};

// The functions, the library opened first if it is not yet. A library that
// cannot be opened, or lacks one of them, is a fatal error (the player
// cannot show a window without it). Safe from any thread.
const mebo_sdl_functions &mebo_sdl();
// Whether the library has been opened: what needs SDL only when something
// else has started it (waiting on the audio device, SDL's per-thread data)
// asks this first.
bool mebo_sdl_loaded();
// SDL_WasInit without opening the library: 0 while it is not open.
Uint32 mebo_sdl_was_init(Uint32 flags);
// Frees SDL's data for the calling thread, when SDL is open (SDL frees it
// itself only on threads it made).
void mebo_sdl_thread_cleanup();
