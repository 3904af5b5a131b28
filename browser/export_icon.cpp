/*
 * Builds the 128x128 application icon for an export and writes it into the packages.
 * make_export_icon clears the icon and draws it in one of two ways: from a square of sprites
 * scaled up from the cart's sheet, or from the cart's 128x128 8-bit label. In both cases it maps
 * palette indices through `rgb` and gives kept pixels full alpha. It then calls generate_shadow,
 * which gives the still-clear pixels a soft alpha. The finished icon is either copied into a
 * Windows executable image at the block found through its marker bytes, or saved as an icns file.
 * Each public function returns early unless the bitmap is 128x128 at 32 bits.
 */
#include "browser/export_icon.h"

#include <cstring>
#include <vector>

#include "cart/cart.h"
#include "console/present.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mebo.h"

const uint8_t export_icon_marker[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                                        0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};

namespace {

constexpr int SIDE = EXPORT_ICON_SIDE;
constexpr uint32_t OPAQUE = 0xFF000000u;
// Larger squares than this are all outside the sheet anyway.
constexpr int MAX_SQUARE = 1024;

// Views a row of a 32-bit bitmap as whole pixels, so callers index by x rather than by byte.
uint32_t *icon_row(cbitmap *icon, int y) { return reinterpret_cast<uint32_t *>(icon->rows[y]); }
const uint32_t *icon_row(const cbitmap *icon, int y) { return reinterpret_cast<const uint32_t *>(icon->rows[y]); }

bool is_icon(const cbitmap *icon) {
    return icon && icon->width == SIDE && icon->height == SIDE && icon->depth == 32;
}

// The border around the scaled sprites: whole-number scales fill the icon
// or leave an even margin.
int sprite_border(int size) {
    // Size 4 (a 32-pixel square) scales by 4 to fill all 128 pixels. Sizes 3 and 5 (24 and 40
    // pixels) scale by 5 and 3 into 120 pixels inside a border of 4. Sizes 1 and 2 (8 and 16
    // pixels) scale by 14 and 7 into 112 pixels inside a border of 8.
    if (size == 3 || size == 5) return 4;
    if (size == 4) return 0;
    return 8;
}

void icon_from_sprites(cbitmap *icon, const vemox_cart *cart, int sprite, int size, int transparent,
                       const uint8_t *rgb) {
    int side = size * 8 < MAX_SQUARE ? size * 8 : MAX_SQUARE;
    // Sheets hold 16 cells of 8 pixels per row, so sprite 17 starts at x 8, y 8.
    int x0 = (sprite % 16) * 8, y0 = (sprite / 16) * 8;
    cbitmap *square = mebo_create_bitmap(side, side, 8);
    cbitmap *mask = mebo_create_bitmap(side, side, 8);
    cbitmap *scaled = mebo_create_bitmap(SIDE, SIDE, 8);
    cbitmap *scaled_mask = mebo_create_bitmap(SIDE, SIDE, 8);
    cbitmap *colours = mebo_create_bitmap(SIDE, SIDE, 32);
    // If any bitmap could not be created, nothing is drawn and the icon stays as the caller
    // cleared it.
    if (square && mask && scaled && scaled_mask && colours) {
        const cbitmap *sheet = cart ? cart->gfx : nullptr;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                int sx = x0 + x, sy = y0 + y;
                // Pixels past the sheet's edge, and every pixel when there is no cart, read as
                // colour 0.
                bool inside = sheet && sx >= 0 && sy >= 0 && sx < sheet->width && sy < sheet->height;
                uint8_t c = inside ? sheet->rows[sy][sx] : 0;
                square->rows[y][x] = c;
                mask->rows[y][x] = c != transparent;
            }
        int border = sprite_border(size);
        // The mask is stretched into the same rectangle, so each scaled pixel keeps the
        // transparency of the sheet pixel it came from.
        mebo_stretch_blit(square, scaled, border, border, SIDE - 2 * border, SIDE - 2 * border, 0);
        mebo_stretch_blit(mask, scaled_mask, border, border, SIDE - 2 * border, SIDE - 2 * border, 0);
        vemox_convert_bitmap(scaled, colours, rgb);
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++)
                icon_row(icon, y)[x] = scaled_mask->rows[y][x] ? icon_row(colours, y)[x] | OPAQUE : 0;
    }
    mebo_destroy_bitmap(square);
    mebo_destroy_bitmap(mask);
    mebo_destroy_bitmap(scaled);
    mebo_destroy_bitmap(scaled_mask);
    mebo_destroy_bitmap(colours);
}

void icon_from_label(cbitmap *icon, const cbitmap *label, int transparent, const uint8_t *rgb) {
    // Only a label of exactly 128x128 at 8 bits is taken, so it is converted without scaling;
    // otherwise the icon stays clear.
    if (!label || label->width != SIDE || label->height != SIDE || label->depth != 8) return;
    cbitmap *source = const_cast<cbitmap *>(label);  // the conversion only reads it
    vemox_convert_bitmap(source, icon, rgb);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            uint32_t &p = icon_row(icon, y)[x];
            // A pixel whose index equals `transparent` becomes 0, fully clear; every other pixel
            // keeps its converted colour with alpha forced to full.
            p = label->rows[y][x] == transparent ? 0 : p | OPAQUE;
        }
}

}  // namespace

void make_export_icon(cbitmap *icon, const vemox_cart *cart, bool from_sprites, int sprite, int size,
                      int transparent, const uint8_t *rgb) {
    if (!is_icon(icon)) return;
    mebo_clear_bitmap(icon);
    // Without a palette nothing is drawn. The shadow pass then finds no opaque pixel and leaves
    // the icon clear.
    if (rgb && from_sprites && size >= 1)
        icon_from_sprites(icon, cart, sprite, size, transparent < 0 ? 0 : transparent, rgb);
    else if (rgb && cart)
        icon_from_label(icon, cart->label, transparent, rgb);
    generate_shadow(icon);
}

void generate_shadow(cbitmap *icon) {
    if (!is_icon(icon)) return;
    // Each clear pixel sums the weights of the opaque pixels within 5 of the point 2 up and 2 left
    // of it, so the shadow falls down and to the right of the shape.
    constexpr int REACH = 5, OFFSET = 2, MAX_ALPHA = 80;
    int weight[2 * REACH + 1][2 * REACH + 1];
    int total = 0;
    for (int dy = -REACH; dy <= REACH; dy++)
        for (int dx = -REACH; dx <= REACH; dx++) {
            int d2 = dx * dx + dy * dy;
            // The centre counts as distance 1. The centre and its four neighbours each weigh 2048,
            // a diagonal weighs 1024, and the corner at distance (5, 5) weighs 2048/50 = 40.
            weight[dy + REACH][dx + REACH] = 2048 / (d2 > 1 ? d2 : 1);
            total += weight[dy + REACH][dx + REACH];
        }
    // The shadow is cast by the icon as it was before any of it was drawn.
    std::vector<uint8_t> opaque(SIDE * SIDE);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) opaque[y * SIDE + x] = (icon_row(icon, y)[x] >> 24) != 0;
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            uint32_t &p = icon_row(icon, y)[x];
            if (p >> 24) continue;
            int cover = 0;
            for (int dy = -REACH; dy <= REACH; dy++) {
                int ny = y + dy - OFFSET;
                if (ny < 0 || ny >= SIDE) continue;
                for (int dx = -REACH; dx <= REACH; dx++) {
                    int nx = x + dx - OFFSET;
                    if (nx >= 0 && nx < SIDE && opaque[ny * SIDE + nx]) cover += weight[dy + REACH][dx + REACH];
                }
            }
            // Alpha is the covered share of the total weight, scaled to 80: full cover gives 80,
            // and half the weight gives 40.
            p = (p & 0x00100820u) | (uint32_t)(cover * MAX_ALPHA / total) << 24;
        }
}

int inject_windows_icon(const cbitmap *icon, cfile *exe) {
    if (!is_icon(icon) || !exe || !exe->data) return 0;
    const int size = exe->size;
    // The scan starts at the marker offset, so the block start, that many bytes before the marker,
    // is never negative. The first match is used.
    for (int m = EXPORT_ICON_MARKER_OFFSET; m + (int)sizeof export_icon_marker <= size; m++) {
        if (std::memcmp(exe->data + m, export_icon_marker, sizeof export_icon_marker) != 0) continue;
        int start = m - EXPORT_ICON_MARKER_OFFSET;
        // A marker too near the end for the whole block stops the search, and the image is left
        // unchanged.
        if (size - start < EXPORT_ICON_BLOCK_SIZE) break;
        // Bottom row first, each pixel as blue, green, red, alpha.
        uint8_t *out = exe->data + start;
        for (int y = SIDE - 1; y >= 0; y--)
            for (int x = 0; x < SIDE; x++) {
                uint32_t p = icon_row(icon, y)[x];
                *out++ = (uint8_t)p;
                *out++ = (uint8_t)(p >> 8);
                *out++ = (uint8_t)(p >> 16);
                *out++ = (uint8_t)(p >> 24);
            }
        return 1;
    }
    mebo_debug("export: couldn't find icon in exe\n");
    return 0;
}

int save_icns(const cbitmap *icon, const char *path) {
    if (!is_icon(icon)) return 1;
    constexpr int PLANE = SIDE * (SIDE + 1);  // a literal-run byte before each row
    // Each plane is 128 rows of 129 bytes, 16512 in all. The it32 element is its 8-byte header, 4
    // zero bytes and three planes: 49548. The t8mk element is 8 + 16384 = 16392. With the file's
    // 8-byte header, the total is 65948.
    constexpr int IMAGE_LENGTH = 8 + 4 + 3 * PLANE;
    constexpr int MASK_LENGTH = 8 + SIDE * SIDE;
    static_assert(8 + IMAGE_LENGTH + MASK_LENGTH == EXPORT_ICNS_SIZE);
    std::vector<uint8_t> out;
    out.reserve(EXPORT_ICNS_SIZE);
    // Writes a four-character tag followed by its length as a big-endian 32-bit number.
    auto put_tag = [&](const char *tag, uint32_t length) {
        out.insert(out.end(), tag, tag + 4);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(length >> shift));
    };
    put_tag("icns", EXPORT_ICNS_SIZE);
    put_tag("it32", IMAGE_LENGTH);
    out.insert(out.end(), 4, 0);
    // Planes go red, green, blue (shifts 16, 8, 0 of 0xAARRGGBB). Each row is one literal run,
    // whose count byte 127 announces 128 bytes.
    for (int shift = 16; shift >= 0; shift -= 8)
        for (int y = 0; y < SIDE; y++) {
            out.push_back(SIDE - 1);
            for (int x = 0; x < SIDE; x++) out.push_back((uint8_t)(icon_row(icon, y)[x] >> shift));
        }
    put_tag("t8mk", MASK_LENGTH);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) out.push_back((icon_row(icon, y)[x] >> 24) ? 255 : 0);
    cfile *f = mebo_fopen(path, "wb");
    if (!f) return 1;
    int written = mebo_fwrite(out.data(), 1, (int)out.size(), f);
    mebo_fclose(f);
    return written == (int)out.size() ? 0 : 1;
}
