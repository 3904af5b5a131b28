// Assembles data.pod from the text sources under assets/:
//   item 0  the boot cart, as .vx text in a memory stream
//   item 1  the resource pod (palette, title, icon, pictures) as a pod file
//   item 2  the console font pod as a pod file
//   item 3+ the embedded carts listed in carts/carts.txt, each as a 32 KiB
//           image in a memory stream named by its file name
// Usage: mkdatapod ASSETS_DIR OUTPUT_PATH
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/image.h"
#include "cart/text.h"
#include "cart/working_state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/podfile.h"

namespace {

// Slots of the resource pod kept for the palette and the title stream; build_resources refuses any
// picture that names either of them.
constexpr int kPaletteSlot = 1;
constexpr int kTitleSlot = 4;

// Every refusal is thrown as this one type; assemble catches it, prints "mkdatapod: " and the
// message, and returns status 1.
struct source_error {
    std::string message;
};

// The message reads "FILE:LINE: WHAT", and callers pass line numbers counted from 1 (index n + 1).
[[noreturn]] void fail(const std::string &file, int line, const std::string &what) {
    throw source_error{file + ":" + std::to_string(line) + ": " + what};
}

// Reads the file whole in binary, splits it on '\n' and drops one trailing '\r', so "a\r\nb\n"
// gives {"a", "b"}. Blank lines stay in the list, which keeps list index + 1 equal to the line
// number. A final newline adds no empty line, and an empty file gives no lines.
std::vector<std::string> read_lines(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) throw source_error{path + ": cannot open"};
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    fclose(f);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Joins the lines again with '\n', so CRLF becomes LF and a text without a final newline gets one.
std::string read_whole(const std::string &path) {
    std::string text;
    for (const std::string &line : read_lines(path)) text += line + "\n";
    return text;
}

// True only for a line of spaces and tabs, or one whose first other character starts "//"; a "//"
// after other text does not make a line a comment.
bool is_comment_or_blank(const std::string &line) {
    size_t i = line.find_first_not_of(" \t");
    return i == std::string::npos || line.compare(i, 2, "//") == 0;
}

// ---- palette ----

struct palette_source {
    // Three bytes, red, green and blue, for each colour index; colour i starts at byte i * 3.
    uint8_t rgb[MEBO_PALETTE_BYTES];
};

// Each line is "index red green blue". An index may appear only once, and 0-15 and 128-143 must
// all appear. Every other colour copies the colour with the same low four bits in its own half: 37
// takes colour 37 & 15 = 5, and 200 takes 128 + (200 & 15) = 136.
palette_source read_palette(const std::string &path) {
    std::vector<std::string> lines = read_lines(path);
    bool given[256] = {};
    palette_source pal{};
    for (size_t n = 0; n < lines.size(); n++) {
        if (is_comment_or_blank(lines[n])) continue;
        int index, r, g, b;
        if (sscanf(lines[n].c_str(), "%d %d %d %d", &index, &r, &g, &b) != 4 || index < 0 || index > 255 ||
            r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
            fail(path, (int)n + 1, "expected: index red green blue (0-255 each)");
        if (given[index]) fail(path, (int)n + 1, "colour given twice");
        given[index] = true;
        pal.rgb[index * 3] = (uint8_t)r;
        pal.rgb[index * 3 + 1] = (uint8_t)g;
        pal.rgb[index * 3 + 2] = (uint8_t)b;
    }
    for (int i = 0; i < 16; i++)
        if (!given[i] || !given[128 + i]) throw source_error{path + ": colours 0-15 and 128-143 must all be given"};
    // This runs only after the check above, so every source it copies from was given.
    for (int i = 0; i < 256; i++) {
        if (given[i]) continue;
        int from = i < 128 ? (i & 15) : 128 + (i & 15);
        memcpy(pal.rgb + i * 3, pal.rgb + from * 3, 3);
    }
    return pal;
}

// ---- font ----

constexpr int kGlyphHeight = 5;
// The pixel value written for each '#'; a '.' leaves the pixel as the bitmap was created.
constexpr uint8_t kGlyphInk = 7;

// 256 glyph bitmaps, codes 0-255 in slot order.
cpod *read_font(const std::string &path) {
    // A "glyph N" line starts glyph N, and the rows after it belong to that glyph. glyph_line
    // holds the 1-based line of each glyph's header, with 0 for none yet; it is used to refuse a
    // second header and to place later errors.
    std::vector<std::string> lines = read_lines(path);
    std::vector<std::vector<std::string>> glyphs(256);
    std::vector<int> glyph_line(256, 0);
    // -1 until the first glyph header, so rows before one are refused.
    int current = -1;
    for (size_t n = 0; n < lines.size(); n++) {
        const std::string &line = lines[n];
        if (is_comment_or_blank(line)) continue;
        if (line.compare(0, 6, "glyph ") == 0) {
            if (sscanf(line.c_str() + 6, "%d", &current) != 1 || current < 0 || current > 255)
                fail(path, (int)n + 1, "glyph code must be 0-255");
            if (glyph_line[current]) fail(path, (int)n + 1, "glyph given twice");
            glyph_line[current] = (int)n + 1;
            continue;
        }
        if (current < 0) fail(path, (int)n + 1, "rows before the first glyph line");
        if (line.find_first_not_of("#.") != std::string::npos) fail(path, (int)n + 1, "rows hold only # and .");
        glyphs[current].push_back(line);
    }
    // Everything is checked before anything is made, so a refusal leaves
    // nothing to free.
    for (int code = 0; code < 256; code++) {
        const std::vector<std::string> &rows = glyphs[code];
        // Codes below 128 are 3 pixels wide and codes 128-255 are 7 wide; all are kGlyphHeight
        // rows high.
        int width = code < 128 ? 3 : 7;
        if (!glyph_line[code]) throw source_error{path + ": glyph " + std::to_string(code) + " missing"};
        if ((int)rows.size() != kGlyphHeight) fail(path, glyph_line[code], "a glyph has 5 rows");
        for (const std::string &row : rows)
            if ((int)row.size() != width)
                fail(path, glyph_line[code], "glyph rows are " + std::to_string(width) + " wide");
    }
    // Bitmaps are added in code order, so the item at each index is the glyph for that code.
    cpod *font = mebo_create_pod(256);
    for (int code = 0; code < 256; code++) {
        const std::vector<std::string> &rows = glyphs[code];
        int width = code < 128 ? 3 : 7;
        cbitmap *g = mebo_create_bitmap(width, kGlyphHeight, 8);
        for (int y = 0; y < kGlyphHeight; y++)
            for (int x = 0; x < width; x++)
                if (rows[y][x] == '#') g->rows[y][x] = kGlyphInk;
        cpod_add_item(font, CPOD_BITMAP, g);
    }
    return font;
}

// ---- pictures ----

// Colour of a picture digit: 0-15, 128-143, or -1 for a transparent '.'.
int digit_colour(char c) {
    // '0'-'9' give 0-9 and 'a'-'f' give 10-15; 'g'-'v' give 128-143 ('g' is 128, 'v' is 143). Any
    // other character gives -2, which read_picture_file refuses.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'g' && c <= 'v') return 128 + (c - 'g');
    if (c == '.') return -1;
    return -2;
}

// file and line are those of the picture's header line, for errors; rows holds its digit rows as
// written, before scaling.
struct picture_source {
    std::string file;
    int line = 0;
    int slot = -1, depth = 8, scale = 1;
    std::vector<std::string> rows;
};

// Pictures are appended to out across every file read. current is set again after each push_back,
// so it never points into storage that a reallocation has freed; it starts as null in each file,
// so rows before the first header are refused.
void read_picture_file(const std::string &path, std::vector<picture_source> *out) {
    std::vector<std::string> lines = read_lines(path);
    picture_source *current = nullptr;
    for (size_t n = 0; n < lines.size(); n++) {
        const std::string &line = lines[n];
        if (is_comment_or_blank(line)) continue;
        if (line.compare(0, 8, "picture ") == 0) {
            picture_source p;
            p.file = path;
            p.line = (int)n + 1;
            // The header must match "picture SLOT depth D scale S" exactly: SLOT 0-4095, D 8 or
            // 32, S 1-16.
            if (sscanf(line.c_str(), "picture %d depth %d scale %d", &p.slot, &p.depth, &p.scale) != 3 || p.slot < 0 ||
                p.slot > 4095 || (p.depth != 8 && p.depth != 32) || p.scale < 1 || p.scale > 16)
                fail(path, p.line, "expected: picture SLOT depth 8|32 scale N");
            out->push_back(p);
            current = &out->back();
            continue;
        }
        if (!current) fail(path, (int)n + 1, "rows before the first picture line");
        for (char c : line)
            if (digit_colour(c) == -2) fail(path, (int)n + 1, std::string("not a colour digit: ") + c);
        // Every row takes the width of the picture's first row. A header with no rows passes here;
        // build_resources refuses it.
        if (!current->rows.empty() && line.size() != current->rows[0].size())
            fail(path, (int)n + 1, "rows of one picture have one width");
        current->rows.push_back(line);
    }
}

// Each digit fills a scale x scale block. For example, 2 rows of 3 digits at scale 4 make a 12 x 8
// bitmap, and pixel (5, 7) comes from row 7/4 = 1, column 5/4 = 1. Depth 8 stores the colour
// index. Depth 32 stores the palette colour with alpha 0xFF as 0xAARRGGBB.
cbitmap *make_picture(const picture_source &p, const palette_source &pal) {
    int w = (int)p.rows[0].size() * p.scale, h = (int)p.rows.size() * p.scale;
    cbitmap *b = mebo_create_bitmap(w, h, p.depth);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = digit_colour(p.rows[y / p.scale][x / p.scale]);
            if (c < 0) continue;  // transparent: index 0, or alpha 0
            if (p.depth == 8) {
                b->rows[y][x] = (uint8_t)c;
            } else {
                const uint8_t *rgb = pal.rgb + c * 3;
                ((uint32_t *)b->rows[y])[x] = 0xFF000000u | (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
            }
        }
    return b;
}

// Keeps only names longer than four characters that end in ".txt". The full paths are sorted, so
// the order of reading and which error shows first do not depend on the directory's order.
std::vector<std::string> list_txt_files(const std::string &folder) {
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d) throw source_error{folder + ": cannot open"};
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) names.push_back(folder + "/" + name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// ---- pods and memory streams ----

cbuffer *make_stream(const char *name, const void *data, int length) {
    // The data is copied in and position is put back to 0 so a reader starts at the first byte;
    // snprintf cuts a name too long for the buffer's name field.
    cbuffer *b = mebo_create_buffer(length);
    if (!b) throw source_error{"out of memory"};
    if (length > 0) cbuffer_add_data(b, data, length);
    b->position = 0;
    snprintf(b->name, sizeof b->name, "%s", name);
    return b;
}

// A pod written as a pod file into a new memory stream.
cbuffer *pod_as_stream(const char *name, cpod *pod) {
    // 4096 is only the buffer's starting size. On a failed save the buffer is destroyed before the
    // throw, so nothing is left unowned.
    cbuffer *b = mebo_create_buffer(4096);
    if (!b || mebo_save_pod_file(name, pod, b) != 0) {
        mebo_destroy_buffer(b);
        throw source_error{std::string("cannot write ") + name};
    }
    b->position = 0;
    snprintf(b->name, sizeof b->name, "%s", name);
    return b;
}

// Reads the palette and every picture under pictures/, then checks that no picture is in a
// reserved slot, none is twice in one slot and none is empty. After that it fills one item for
// every slot from 0 to the highest picture slot.
cpod *build_resources(const std::string &assets) {
    palette_source pal = read_palette(assets + "/palette.txt");
    std::vector<picture_source> sources;
    for (const std::string &file : list_txt_files(assets + "/pictures")) read_picture_file(file, &sources);

    // Points into sources, which is not changed after this loop, so the pointers stay valid while
    // the pod is filled.
    std::map<int, const picture_source *> by_slot;
    // Starts at the title slot, so the pod holds at least slots 0-4 even when there are no
    // pictures.
    int last_slot = kTitleSlot;
    for (const picture_source &p : sources) {
        if (p.slot == kPaletteSlot || p.slot == kTitleSlot) fail(p.file, p.line, "slots 1 and 4 hold the palette and title");
        if (by_slot.count(p.slot)) fail(p.file, p.line, "slot already taken");
        if (p.rows.empty()) fail(p.file, p.line, "picture without rows");
        by_slot[p.slot] = &p;
        last_slot = std::max(last_slot, p.slot);
    }

    std::vector<std::string> title_lines = read_lines(assets + "/title.txt");
    // Only the first line of title.txt is used; an empty file gives an empty title.
    std::string title = title_lines.empty() ? "" : title_lines[0];

    // The reader fills slots in chunk order, so every slot up to the last
    // picture gets an item; unused ones hold a blank 1x1 bitmap.
    cpod *res = mebo_create_pod(last_slot + 1);
    for (int slot = 0; slot <= last_slot; slot++) {
        int got;
        if (slot == kPaletteSlot) {
            cpalette *p = mebo_create_palette();
            memcpy(p, pal.rgb, MEBO_PALETTE_BYTES);
            got = cpod_add_item(res, CPOD_PALETTE, p);
        } else if (slot == kTitleSlot) {
            // Kept with its terminating zero so the block reads as a C string.
            got = cpod_add_item(res, CPOD_STREAM, make_stream("title", title.c_str(), (int)title.size() + 1));
        } else if (by_slot.count(slot)) {
            got = cpod_add_item(res, CPOD_BITMAP, make_picture(*by_slot[slot], pal));
        } else {
            got = cpod_add_item(res, CPOD_BITMAP, mebo_create_bitmap(1, 1, 8));
        }
        // Confirms that the index each item landed on is the slot it was made for.
        if (got != slot) throw source_error{"resource pod slots out of order"};
    }
    snprintf(res->name, sizeof res->name, "resources");
    return res;
}

// ---- embedded carts ----

constexpr int kMaxEmbeddedCarts = 64;
// The longest cart name read_cart_list accepts.
constexpr int kMaxCartName = 63;  // the virtual disk's longest name

// One file name per line that is not blank or a comment, kept in listed order; the first is the
// head cart. Names hold no slash, backslash, space or tab and appear once. The list holds 1 to
// kMaxEmbeddedCarts names.
std::vector<std::string> read_cart_list(const std::string &path) {
    std::vector<std::string> lines = read_lines(path);
    std::vector<std::string> names;
    for (size_t n = 0; n < lines.size(); n++) {
        if (is_comment_or_blank(lines[n])) continue;
        const std::string &name = lines[n];
        if (name.size() > (size_t)kMaxCartName || name.find_first_of("/\\ \t") != std::string::npos)
            fail(path, (int)n + 1, "a cart is a plain file name of at most 63 characters");
        if (std::find(names.begin(), names.end(), name) != names.end()) fail(path, (int)n + 1, "cart listed twice");
        names.push_back(name);
    }
    if (names.empty()) throw source_error{path + ": no carts listed (the first is the head cart)"};
    if ((int)names.size() > kMaxEmbeddedCarts) throw source_error{path + ": at most 64 carts are embedded"};
    return names;
}

// A text cart turned into its 32 KiB image, in a stream named by the file.
cbuffer *cart_as_image_stream(const std::string &folder, const std::string &name) {
    // The text is read through read_whole, so line endings are already LF. The memory file is
    // closed whether or not the load worked, and a failed load reports the loader's error text
    // from wcart.
    std::string path = folder + "/" + name;
    std::string text = read_whole(path);
    cfile *in = mebo_fopen_memory(text.data(), (int)text.size());
    vemox_cart *cart = in ? mebo_load_vemox_cart_from_file(in) : nullptr;
    mebo_fclose(in);
    if (!cart) {
        throw source_error{path + ": " + text_cart_error_text(wcart.cart_load_error)};
    }
    std::vector<uint8_t> image(CART_32K_SIZE);
    // A result of 1 means the compressed code does not fit in the image; any other non-zero result
    // is reported as out of memory.
    int result = save_vemox_cart_32k(cart, image.data());
    mebo_destroy_vemox_cart(cart);
    if (result == 1) throw source_error{path + ": compressed code does not fit in the 32 KiB image"};
    if (result != 0) throw source_error{"out of memory"};
    return make_stream(name.c_str(), image.data(), (int)image.size());
}

// Builds the resources, font, boot text and every cart image before the data pod is begun, so a
// bad source stops the run before anything is written. On any refusal it prints the message and
// returns 1; the cleanup after the try block runs either way.
int assemble(const std::string &assets, const std::string &out_path) {
    cpod *resources = nullptr, *font = nullptr, *data = nullptr;
    // Cart images not yet handed to the data pod, which owns them after.
    std::vector<cbuffer *> images;
    int status = 0;
    try {
        resources = build_resources(assets);
        font = read_font(assets + "/font.txt");
        snprintf(font->name, sizeof font->name, "font");
        std::string boot = read_whole(assets + "/boot.vx");
        std::vector<std::string> carts = read_cart_list(assets + "/carts/carts.txt");
        // Every cart is read and checked before data.pod is begun.
        for (const std::string &name : carts) images.push_back(cart_as_image_stream(assets + "/carts", name));

        // One item each for the boot text, resources and font, plus one per cart, added in exactly
        // that order.
        data = mebo_create_pod(3 + (int)images.size());
        snprintf(data->name, sizeof data->name, "data");
        cpod_add_item(data, CPOD_STREAM, make_stream("boot.vx", boot.data(), (int)boot.size()));
        // The resource and font pods are written out as pod files; the pods themselves stay here
        // and are destroyed at the end.
        cpod_add_item(data, CPOD_STREAM, pod_as_stream("resources.pod", resources));
        cpod_add_item(data, CPOD_STREAM, pod_as_stream("font.pod", font));
        for (cbuffer *b : images) cpod_add_item(data, CPOD_STREAM, b);
        // Emptied once the data pod holds the images, so the cleanup loop frees only images not
        // yet handed over, as when an earlier step threw.
        images.clear();

        // Written under a temporary name first, so that a failed run never
        // leaves a half-written data.pod behind.
        std::string temp = out_path + ".part";
        if (mebo_save_pod(temp.c_str(), data) != 0) {
            remove(temp.c_str());
            throw source_error{temp + ": cannot write"};
        }
        // When the rename fails, the finished temporary file is removed, so no .part file stays
        // behind.
        if (rename(temp.c_str(), out_path.c_str()) != 0) {
            remove(temp.c_str());
            throw source_error{out_path + ": cannot write"};
        }
    } catch (const source_error &e) {
        fprintf(stderr, "mkdatapod: %s\n", e.message.c_str());
        status = 1;
    }
    for (cbuffer *b : images) mebo_destroy_buffer(b);
    mebo_destroy_pod(data);
    mebo_destroy_pod(font);
    mebo_destroy_pod(resources);
    return status;
}

}  // namespace

// Exactly two arguments are needed, or usage is printed and 2 returned; otherwise assemble's
// status, 0 or 1, is the exit status.
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mkdatapod ASSETS_DIR OUTPUT_PATH\n");
        return 2;
    }
    return assemble(argv[1], argv[2]);
}
