#pragma once
// The display pages and how one becomes the picture the player sees: the
// screen palette or a secondary-palette mode (memory byte 0x5F5F), then the
// screen mode (0x5F2C). Also the effects the shell draws around the screen
// (extended-palette glitch, frame, overlay backdrop) and the conversions
// between 32-bit pictures and console colours.
struct cbitmap;

constexpr int VEMOX_DISPLAY_PAGES = 4;
// Console palette entries of the 16 colours and the 16 extended ones.
constexpr int VEMOX_EXTENDED_COLOURS = 128;

// Makes the four display pages and the screen page (once) and selects
// display 0.
void vemox_create_display_pages();
void set_draw_display(int i);
// 1 with the frame; else the 128x128 tiles of the back page, 1-4.
int get_number_of_displays();
void fetch_draw_display();
void store_draw_display();

// Display i (page 0 while no cart runs) through the palettes into
// pstate.screen_page, then, while a cart runs, the screen mode.
void blit_vemox_back_page_to_vemox_screen(int i);
// The screen-mode transform of a 128x128 page, in place: stretches,
// mirrors, flips and quarter turns; bit 0x40 is ignored.
void apply_draw_mode(cbitmap *page, int mode);

// Arms the glitch for 150 ms unless it was armed before in this run.
void activate_extpal_glitch();
// Even rows of the top-left 128x128 move left a pixel, every fourth row
// with some pixels swapped between the colours and the extended colours.
void draw_extpal_glitch(cbitmap *page);
// Centres the screen in the back page and draws the frame around it, its
// edges tinted by the screen's edge colours.
void draw_tv_frame(cbitmap *page);
// Frees the copy of the screen the frame is drawn around (made again when
// next needed): at shutdown, so that no bitmap outlives the program's objects.
void free_tv_frame();
// Dims an inclusive rectangle, which must lie inside the bitmap (it is
// clipped to it): mode 1 a two-tone backdrop of colours 0 and 1, mode 0 (or
// Left Shift held) each colour's dark colour.
void draw_tinted_rect_adaptive(cbitmap *page, int x0, int y0, int x1, int y1, int mode);

// Between 8-bit console colours and 32-bit pixels (index 0 transparent), by
// nearest colour among 0-15 and 128-143; nothing for other sizes or depths.
void vemox_convert_bitmap(cbitmap *src, cbitmap *dst, const unsigned char *rgb);
// A 32-bit picture to the page colour 0-15 whose screen-palette colour is
// nearest.
void vemox_convert_bitmap_to_screen_pal(cbitmap *src, cbitmap *dst, const unsigned char *rgb);
// Each horizontal pixel pair shows the mean of its two colours.
void apply_screen_mode(cbitmap *page);
void draw_splash_screen();
