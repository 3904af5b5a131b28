#pragma once
// Console services that the runner, the slice and the shell call, grouped by
// subject. Until their modules are built, console/stand_ins.cpp gives each a
// body that changes nothing; a module that builds one deletes that line there
// (and may move the declaration into its own header).
// Serial channels and GPIO bytes.
void gpio_open();
void serial_init_runtime();
void serial_end_frame();
void reset_serial_file_buffers();

// Cart data: writes the open cart data file when it changed.
void save_cdata();

// The pause menu's per-frame step while a cart runs.
void update_paused_menu();

// The cart browser's label animation.
void reset_trovex_animation();

// The prompt's config command.
void vemox_config_command(const char *argument);
