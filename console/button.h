#pragma once
// Buttons of the eight players: held, previous, blocked, pressed and repeat
// state per button, the injected bits and the mouse wheel of the last sample.

constexpr int VEMOX_PLAYERS = 8;
constexpr int VEMOX_BUTTONS = 8;

struct vemox_buttons {
    int held[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int previous[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int blocked[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int pressed[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int repeat[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int injected[VEMOX_PLAYERS];  // bit b: button b down; -1: none
    int wheel[2];
};

// Samples every player's keys and controllers.
void read_buttons();
// Computes the pressed state and steps the repeat counters.
void update_buttons();
// Releases and blocks every button until it is seen up.
void block_buttons();
// Whether a button of a player is newly down or repeats in this update.
int button_pressed(int button, int player);
