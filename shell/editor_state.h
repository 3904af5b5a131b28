#pragma once
// The editor state kept with the working cart. The player has no editors:
// it keeps the few settings a newly installed cart resets.

struct editor_state {
    int current_sprite;
    int selection_x, selection_y, selection_w, selection_h;  // none: all 0
    int tool;
};

extern editor_state editor;

// Current sprite 1, no selection, the first tool, code tab 0 current.
void init_editor_state();
// Moves the sprites under a rectangle of the working cart's sprite sheet
// (x, y, w, h in pixels) to the current sprite with their flags, and
// renumbers the map cells that showed them (inside the selection, or all of
// map rows 0-31). The player has no caller.
void move_map_sprites(const int rect[4]);

// Empty operations in the player.
void set_code_tab(int tab);
void update_window_title();
