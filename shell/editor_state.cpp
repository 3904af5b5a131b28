#include "shell/editor_state.h"

#include "console/state.h"

editor_state editor;

int init_editor_state() {
    editor_state kept = editor;
    editor = editor_state{};
    editor.map_backup = kept.map_backup;
    editor.gfx_backup = kept.gfx_backup;
    for (int i = 0; i < 64; i++) editor.sfx_backup[i] = kept.sfx_backup[i];
    editor.current_sprite = 1;
    editor.sprite_size = 1;
    editor.zoom = 8;
    editor.pen_colour = 2;
    editor.pen_colour2 = 5;
    pstate.current_code_tab = 0;
    invalidate_capacity_cache();
    invalidate_ctext_colors();
    return 0;
}

void set_view(int) {}
void move_keyboard_cursor() {}
void draw_code_tab_preview() {}
void invalidate_capacity_cache() {}
void set_code_tab(int) {}
void calculate_dormant_tokens() {}
void invalidate_ctext_colors() {}
void draw_help_tip() {}
void do_export(const char *) {}
void do_import() {}
void log_activity() {}
void flush_activity_log_buffer() {}
void update_window_title() {}
int load_splash_bmp() { return 0; }
