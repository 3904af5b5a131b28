#pragma once
// Game controllers: up to eight devices opened through the platform's
// game-controller layer (or as plain joysticks when the layer does not know
// them), the mapping table and sdl_controllers.txt, and reads that ignore
// each axis and button until it has once been seen at rest.
#include <cstdint>

struct _SDL_GameController;
struct _SDL_Joystick;

enum { MEBO_MAX_CONTROLLERS = 8, MEBO_CONTROLLER_BUTTONS = 15, MEBO_AXIS_REST = 16383 };

extern _SDL_GameController *sdl_controller[MEBO_MAX_CONTROLLERS];

void mebo_joystick_init();
void mebo_joystick_exit();
void add_sdl_controllers();
void connect_joystick(int index);
// A controller went away: the slot holding the device with this instance
// id is closed and emptied.
void disconnect_joystick(int instance_id);
void mebo_get_joystick(int index, int *x, int *y, int *buttons);
void mebo_get_joystick_axes(int index, int axis_a, int axis_b, int *a, int *b);
int mebo_count_joysticks();
int mebo_count_joystick_buttons(int index);
