#pragma once
// Steps of start-up, the frame loop and shutdown that belong to the
// window, input, controller, gui, font and random-number modules. Until
// those modules are linked, minimal stand-ins (standins.cpp) take their
// place; a module's own definition replaces its stand-in.

int mebo_system_init();
int mebo_system_exit();
int mebo_video_init();
int mebo_video_exit();
void mebo_gui_init();
void mebo_gui_exit();
void mebo_process_gui();
void mebo_keys_init();
void mebo_keys_exit();
void mebo_mouse_init();
void mebo_joystick_init();
void mebo_joystick_exit();
void mebo_text_init();
void mebo_text_exit();
void mebo_srand(unsigned seed);
void mebo_register_frame_start_for_fps();
void mebo_register_frame_end_for_fps();
int mebo_handle_system_messages();
void mebo_get_mouse(int *x, int *y, int *buttons);
void mebo_blit_back_page();
int mebo_get_windowed();
void update_sdl_window_title(const char *text);
