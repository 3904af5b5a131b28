#pragma once
// The application icon of an exported package (128x128, pixels 0xAARRGGBB):
// made from sprites or the cart's label, given a soft shadow, and written
// into the Windows executable's icon block and into a macOS icon file.
#include <cstdint>

struct cbitmap;
struct cfile;
struct vemox_cart;

constexpr int EXPORT_ICON_SIDE = 128;
// The executable's icon block and where it lies before the marker (four
// pixels of the runtime's own icon).
constexpr int EXPORT_ICON_BLOCK_SIZE = EXPORT_ICON_SIDE * EXPORT_ICON_SIDE * 4;
constexpr int EXPORT_ICON_MARKER_OFFSET = 14632;
extern const uint8_t export_icon_marker[16];
constexpr int EXPORT_ICNS_SIZE = 65948;

// Draws the icon into `icon` (128x128, 32-bit), cleared first. From sprites
// with a size of at least 1: the size x size sprites from `sprite`, colour
// `transparent` (0 when negative) left out. Otherwise the cart's label, the
// colour `transparent` left out when it is not negative; without a label the
// icon stays clear. Then the shadow. Colours come from the palette `rgb`.
void make_export_icon(cbitmap *icon, const vemox_cart *cart, bool from_sprites, int sprite, int size,
                      int transparent, const uint8_t *rgb);
// Each transparent pixel gets an alpha of at most 80 from the opaque pixels
// around the point 2 pixels up and left of it.
void generate_shadow(cbitmap *icon);
// Writes the icon into the executable image's icon block: 1 when it did, 0
// (logged) when no marker counts, which leaves the image alone.
int inject_windows_icon(const cbitmap *icon, cfile *exe);
// 0, or 1 when the file could not be written.
int save_icns(const cbitmap *icon, const char *path);
