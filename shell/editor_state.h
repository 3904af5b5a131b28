#pragma once
// The editor state kept with the working cart, and the editor hooks the
// console and the shell call. The player has no editors: the fields are
// plain integers the leftover operations read, and the hooks do nothing.
struct dbmp;

struct editor_state {
    int current_sprite;
    int sprite_size;            // cells the current sprite spans, each way
    int zoom;                   // screen pixels per sprite pixel
    int pen_colour, pen_colour2;
    int view;                   // the editor showing
    int map_x, map_y;           // the map view's top-left cell
    int selection_x, selection_y, selection_w, selection_h;  // none: all 0
    int tool;
    int current_sfx, current_pattern;

    // Backups of the map, the sprite sheet and the 64 sfx, made at start-up.
    dbmp *map_backup;
    dbmp *gfx_backup;
    dbmp *sfx_backup[64];
};

extern editor_state editor;

// Zeroes the per-cart fields (the backups stay), then current sprite 1,
// zoom 8, pens 2 and 5 and code tab 0. Returns 0.
int init_editor_state();

// Moves the sprites under a rectangle of the working cart's sprite sheet
// (x, y, w, h in pixels) to the current sprite with their flags, and
// renumbers the map cells that showed them (inside the selection, or all of
// map rows 0-31). The player has no caller.
void move_map_sprites(const int rect[4]);

// Editor hooks: empty operations in the player.
void set_view(int view);
void move_keyboard_cursor();
void draw_code_tab_preview();
void invalidate_capacity_cache();
void set_code_tab(int tab);
void calculate_dormant_tokens();
void invalidate_ctext_colors();
void draw_help_tip();
void do_import();
void log_activity();               // no activity log is kept
void flush_activity_log_buffer();
void update_window_title();
// No splash picture: 0.
int load_splash_bmp();
