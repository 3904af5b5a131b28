/*
 * Holds the one editor state and the editor operations the player keeps. A reset clears every
 * field but the backups and sets the start values, and most hooks are empty. Moving sprites copies
 * a sheet block and its flags to the current sprite, then shifts matching map cells by the same
 * offset.
 */
#include "shell/editor_state.h"

#include <algorithm>
#include <vector>

#include "cart/cart.h"
#include "cart/working.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/gfx.h"

editor_state editor;

int init_editor_state() {
    // The backups are copied out before the struct is zeroed, then put back.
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
void do_import() {}
void log_activity() {}
void flush_activity_log_buffer() {}
void update_window_title() {}
int load_splash_bmp() { return 0; }

void move_map_sprites(const int rect[4]) {
    const int x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    vemox_cart *cart = working_cart();
    if (!cart || w < 8 || h < 8) return;
    const int cols = w >> 3, rows = h >> 3, sx = x / 8, sy = y / 8;
    // delta is the change of sprite number: a block at column 2, row 1 starts at sprite 18, so
    // with target 40 delta is 22.
    const int target = editor.current_sprite, delta = target - (sy * 16 + sx);
    // The block goes through a scratch bitmap, so the source can be cleared before the target is
    // drawn even when the two overlap.
    cbitmap *pixels = mebo_create_bitmap(w, h, 8);
    if (!pixels) return;
    std::vector<int> flags((size_t)cols * rows, 0);
    auto sprite_at = [&](int first_row, int first_col, int r, int c) { return (first_row + r) * 16 + first_col + c; };

    mebo_blit(cart->gfx, pixels, x, y, 0, 0, w, h);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            int n = sprite_at(sy, sx, r, c);
            // Only sprites 0-255 have flags; numbers past that are skipped here and at the target.
            if (n > 255) continue;
            flags[(size_t)r * cols + c] = cart->gff[n];
            cart->gff[n] = 0;
        }
    mebo_rectfill(cart->gfx, x, y, x + w - 1, y + h - 1, 0);
    mebo_blit(pixels, cart->gfx, 0, 0, (target & 15) * 8, (target / 16) * 8, w, h);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            int n = sprite_at(target / 16, target & 15, r, c);
            if (n <= 255) cart->gff[n] = flags[(size_t)r * cols + c];
        }
    mebo_destroy_bitmap(pixels);

    sync_shared_gfx_to_map(cart);
    int x0 = 0, y0 = 0, x1 = 127, y1 = 31;
    if (editor.selection_w > 0 && editor.selection_h > 0) {
        x0 = std::max(editor.selection_x, 0);
        y0 = std::max(editor.selection_y, 0);
        x1 = std::min(editor.selection_x + editor.selection_w - 1, 127);
        y1 = std::min(editor.selection_y + editor.selection_h - 1, 63);
    }
    for (int my = y0; my <= y1; my++)
        for (int mx = x0; mx <= x1; mx++) {
            uint8_t &v = cart->map->rows[my][mx];
            // A cell matches when its low nibble (column) and high nibble (row) fall in the moved
            // block; 19 is column 3, row 1.
            if ((v & 15) >= sx && (v & 15) < sx + cols && v / 16 >= sy && v / 16 < sy + rows)
                v = (uint8_t)(v + delta);
        }
    sync_shared_map_to_gfx(cart);
}
