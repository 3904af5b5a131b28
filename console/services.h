#pragma once
// Console services that the runner, the slice and the shell call, grouped by
// subject. Until their modules are built, console/stand_ins.cpp gives each a
// body that changes nothing; a module that builds one deletes that line there
// (and may move the declaration into its own header).
// The pause menu's per-frame step while a cart runs.
void update_paused_menu();

// The cart browser's label animation.
void reset_trovex_animation();

// The prompt's config command.
void vemox_config_command(const char *argument);
