/*
 * Defines the single hook table, zero-initialised so every hook starts null.
 */
#include "framework/sound_hooks.h"

mebo_sound_hooks mebo_sound = {};
