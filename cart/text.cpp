#include "cart/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/glyph_escape.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/replace_file.h"
#include "framework/streamcheck.h"

static const char header_text[] = "vemo-x cartridge";

int hexchar2int(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int base32char2int(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'g' && c <= 'v') return 0x80 + c - 'g';
    if (c >= 'G' && c <= 'V') return 0x80 + c - 'G';
    return 0;
}

int int2base32char(int v) {
    if (v & 0x80) return 'g' + (v & 15);
    return "0123456789abcdef"[v & 15];
}

// ---------------------------------------------------------------------------
// Reading

enum cart_section { SECTION_NONE, SECTION_LUA, SECTION_GFX, SECTION_LABEL, SECTION_GFF,
                    SECTION_MAP,  SECTION_SFX, SECTION_MUSIC, SECTION_CHANGE_MASK };

struct section_key {
    const char *key;
    cart_section section;
    int rows;  // rows the reader takes; the code section is limited by length
};

static const section_key section_keys[] = {
    {"__lua__", SECTION_LUA, 0},          {"__gfx__", SECTION_GFX, 128},
    {"__label__", SECTION_LABEL, 128},    {"__gff__", SECTION_GFF, 2},
    {"__map__", SECTION_MAP, 64},         {"__sfx__", SECTION_SFX, 64},
    {"__music__", SECTION_MUSIC, 64},     {"__change_mask__", SECTION_CHANGE_MASK, 1},
};

// The longest key: a line's first bytes this many decide whether it is a key line.
static const int longest_key = 15;
static_assert(sizeof "__change_mask__" - 1 == longest_key);

// The section whose key the line begins with, or null. Only the key's
// characters are compared: "__gfx__ and more" is a key line too.
static const section_key *key_of_line(const char *line) {
    for (const section_key &k : section_keys)
        if (std::strncmp(line, k.key, std::strlen(k.key)) == 0) return &k;
    return nullptr;
}

// Line buffer: the longest line, one byte that shows a longer one, the NUL.
static const int line_buffer_size = CART_TEXT_LINE_MAX + 2;

enum line_result { LINE_READ, LINE_END, LINE_TOO_LONG, LINE_FAILED };

static line_result read_line(cfile *f, char *line) {
    line[0] = 0;
    line[line_buffer_size - 2] = 0;
    if (!mebo_fgets_sensitive(line, line_buffer_size, f)) return LINE_END;
    // A failing disk read would give empty lines for ever.
    if (f->kind == CFILE_DISK && std::ferror(f->file)) return LINE_FAILED;
    // A disk stream notices its end only by a read that finds nothing.
    if (line[0] == 0 && f->kind == CFILE_DISK && mebo_feof(f)) return LINE_END;
    if (line[line_buffer_size - 2] != 0) return LINE_TOO_LONG;
    return LINE_READ;
}

// Digit i of a line of the given length; past the end 0.
static int digit_at(const char *line, int length, int i) { return i < length ? hexchar2int((uint8_t)line[i]) : 0; }

static int byte_at(const char *line, int length, int i) {
    return digit_at(line, length, 2 * i) << 4 | digit_at(line, length, 2 * i + 1);
}

// A hexadecimal field of at most `digits` digits, upper case too, after any
// blanks. False when the line supplies none.
static bool read_hex_field(const char *&p, int digits, int *value) {
    while (*p == ' ' || *p == '\t') p++;
    int v = 0, n = 0;
    while (n < digits && std::isxdigit((uint8_t)*p)) {
        int c = (uint8_t)*p++;
        v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        n++;
    }
    if (n == 0) return false;
    *value = v;
    return true;
}

static void read_sfx_line(sfx_record &sfx, const char *line, int length) {
    const char *p = line;
    int header[4];
    for (int i = 0; i < 4; i++) {
        if (!read_hex_field(p, 2, &header[i])) return;
        switch (i) {
        case 0:
            sfx.mode = header[0] & 1;
            sfx.flags = header[0] & 0xFE;
            break;
        case 1: sfx.speed = header[1]; break;
        case 2: sfx.loop_start = header[2]; break;
        default: sfx.loop_end = header[3]; break;
        }
    }
    for (int n = 0; n < 32; n++) {
        int at = 8 + 5 * n;
        if (at > length) return;
        p = line + at;
        sfx_note &note = sfx.notes[n];
        int v;
        if (!read_hex_field(p, 2, &v)) return;
        note.pitch = v & 0x3F;
        if (!read_hex_field(p, 1, &v)) return;
        if (v & 8) note.custom = 0x80;
        note.waveform = v & 7;
        if (!read_hex_field(p, 1, &v)) return;
        note.volume = v & 7;
        if (!read_hex_field(p, 1, &v)) return;
        if (v & 8) note.custom = 0x80;
        note.effect = v & 7;
    }
}

static void read_music_line(vemox_cart *cart, int p, const char *line, int length) {
    const char *at = line;
    if (cart->version > 2) {
        int flags;
        if (read_hex_field(at, 2, &flags)) cart->music_flags[p] = flags;
        at = length >= 3 ? line + 3 : line + length;
    }
    for (int k = 0; k < 4; k++) {
        int v;
        if (!read_hex_field(at, 2, &v)) break;
        cart->music[p][k] = v;
    }
    if (cart->version < 4)
        for (int k = 0; k < 4; k++)
            if (cart->music[p][k] == 0) cart->music[p][k] = 0x41;
}

// Reading state between lines.
struct text_reader {
    vemox_cart *cart;
    cart_section section;
    int rows[SECTION_CHANGE_MASK + 1];
    int code_length;
    bool code_read;
    char *converted;
};

// Hands a data line to the current section; false when the read must fail.
static bool read_section_line(text_reader &r, const char *line) {
    vemox_cart *cart = r.cart;
    int length = (int)std::strlen(line);
    if (r.section == SECTION_LUA) {
        int n = glyph_unescape_bounded(line, r.converted, line_buffer_size);
        if (r.code_length + n > CART_CODE_MAX) {
            wcart.cart_load_error = TEXT_CART_CODE_TOO_LONG;
            return false;
        }
        std::memcpy(cart->code + r.code_length, r.converted, (size_t)n);
        r.code_length += n;
        cart->code[r.code_length++] = '\n';
        cart->code[r.code_length] = 0;
        r.code_read = true;
        return true;
    }
    int row = r.rows[r.section]++;
    switch (r.section) {
    case SECTION_GFX:
        if (row >= 128) break;
        for (int x = 0; x < 128; x++) cart->gfx->rows[row][x] = (uint8_t)digit_at(line, length, x);
        break;
    case SECTION_LABEL:
        if (row >= 128) break;
        if (!cart->label) {
            cart->label = mebo_create_bitmap(128, 128, 8);
            if (!cart->label) return false;
        }
        for (int x = 0; x < 128; x++)
            cart->label->rows[row][x] = (uint8_t)(x < length ? base32char2int((uint8_t)line[x]) : 0);
        break;
    case SECTION_GFF:
        if (row >= 2) break;
        for (int i = 0; i < 128; i++)
            cart->gff[128 * row + i] = cart->version > 2 ? byte_at(line, length, i) : digit_at(line, length, i);
        break;
    case SECTION_MAP:
        if (row >= 64) break;
        for (int x = 0; x < 128; x++) cart->map->rows[row][x] = (uint8_t)byte_at(line, length, x);
        break;
    case SECTION_SFX:
        if (row >= 64) break;
        read_sfx_line(cart->sfx[row], line, length);
        break;
    case SECTION_MUSIC:
        if (row >= 64) break;
        read_music_line(cart, row, line, length);
        break;
    case SECTION_CHANGE_MASK:
        if (row < 1)
            for (int i = 0; i < CART_CHANGE_MASK_SIZE; i++) cart->change_mask[i] = (uint8_t)byte_at(line, length, i);
        r.section = SECTION_NONE;
        break;
    default: break;
    }
    return true;
}

// The number of a "version N" line (blanks and a sign allowed before the
// digits), 0 when the line gives none. Numbers past the range of long long
// stop at its ends, which still read as future or invalid.
static long long version_number(const char *line) {
    static const char word[] = "version";
    if (std::strncmp(line, word, sizeof word - 1) != 0) return 0;
    const char *digits = line + sizeof word - 1;
    char *end;
    long long v = std::strtoll(digits, &end, 10);
    return end == digits ? 0 : v;
}

const char *text_cart_error_text(int code) {
    static_assert(CART_TEXT_LINE_MAX == 458745, "the text below names the longest line");
    static_assert(CART_FILE_MAX == 1 << 20, "the text below names the largest file");
    static_assert(LUA_IMPORT_MAX == 131071 && LUA_IMPORT_CODE_MAX == 65534, "the texts below name the .lua limits");
    switch (code) {
    case TEXT_CART_FUTURE: return "text cart of a future version refused";
    case TEXT_CART_CODE_TOO_LONG: return "text cart code longer than 65535 characters";
    case TEXT_CART_LINE_TOO_LONG: return "text cart line longer than 458745 characters";
    case TEXT_CART_READ_FAILED: return "text cart could not be read";
    case TEXT_CART_TOO_BIG: return "text cart larger than 1 MiB refused";
    case LUA_IMPORT_TOO_BIG: return ".lua cart larger than 131071 bytes refused";
    case LUA_IMPORT_CODE_TOO_LONG: return ".lua cart code longer than 65534 characters";
    default: return "not a text cart";
    }
}

static bool is_text_cart_header(const char *line) {
    const char *v = std::strchr(line, 'v');
    return v && std::strncmp(v, header_text, sizeof header_text - 1) == 0;
}

vemox_cart *mebo_load_vemox_cart_from_file(cfile *f) {
    wcart.cart_load_error = TEXT_CART_NO_ERROR;
    if (!f) return nullptr;
    // Scratch for the longest line, kept between loads: a short cart touches
    // only the pages its lines use (static, so that neither making nor
    // freeing it maps or unmaps memory).
    static char line[line_buffer_size];
    static char converted[line_buffer_size];
    vemox_cart *cart = nullptr;
    bool ok = false;
    if (f->size > CART_FILE_MAX) {
        wcart.cart_load_error = TEXT_CART_TOO_BIG;
        goto done;
    }
    {
        line_result got = read_line(f, line);
        if (got == LINE_FAILED) wcart.cart_load_error = TEXT_CART_READ_FAILED;
        if (got != LINE_READ || !is_text_cart_header(line)) goto done;
    }
    {
        line_result got = read_line(f, line);
        if (got == LINE_FAILED) {
            wcart.cart_load_error = TEXT_CART_READ_FAILED;
            goto done;
        }
        if (got == LINE_TOO_LONG) {
            wcart.cart_load_error = TEXT_CART_LINE_TOO_LONG;
            goto done;
        }
        long long version = got == LINE_READ ? version_number(line) : 0;
        if (version < 0) goto done;  // no cart has one
        if (version > CART_TEXT_VERSION) {
            wcart.cart_load_error = TEXT_CART_FUTURE;
            goto done;
        }
        cart = mebo_create_vemox_cart();
        if (!cart) goto done;
        cart->version = (int)version;
    }
    {
        text_reader r{};
        r.cart = cart;
        r.converted = converted;
        for (;;) {
            line_result got = read_line(f, line);
            if (got == LINE_END) break;
            if (f->position > CART_FILE_MAX) {  // a file that grew since it was opened
                wcart.cart_load_error = TEXT_CART_TOO_BIG;
                goto done;
            }
            if (got == LINE_FAILED) {
                wcart.cart_load_error = TEXT_CART_READ_FAILED;
                goto done;
            }
            if (got == LINE_TOO_LONG) {
                // A code line this long holds more than 65,535 characters.
                wcart.cart_load_error =
                    r.section == SECTION_LUA ? TEXT_CART_CODE_TOO_LONG : TEXT_CART_LINE_TOO_LONG;
                goto done;
            }
            if (const section_key *key = key_of_line(line)) {
                r.section = key->section;
                continue;
            }
            if (r.section != SECTION_NONE && !read_section_line(r, line)) goto done;
        }
        // The code is the section's lines joined by newlines.
        if (r.code_read) cart->code[--r.code_length] = 0;
        ok = true;
    }
done:
    if (!ok) {
        mebo_destroy_vemox_cart(cart);
        return nullptr;
    }
    return cart;
}

vemox_cart *mebo_load_vemox_cart(const char *path) {
    cfile *f = mebo_fopen(path, "r");
    if (!f) return nullptr;
    vemox_cart *cart = mebo_load_vemox_cart_from_file(f);
    mebo_fclose(f);
    return cart;
}

// ---------------------------------------------------------------------------
// Writing

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void append_format(std::string &out, const char *format, int v) {
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    out += text;
}

static bool sfx_is_default(const sfx_record &sfx, int s) {
    if (sfx.flags || sfx.mode || sfx.loop_start || sfx.loop_end || sfx.speed != cart_default_sfx_speed(s))
        return false;
    for (const sfx_note &n : sfx.notes)
        if (n.pitch || n.waveform || n.volume || n.effect || n.custom) return false;
    return true;
}

static bool pattern_is_default(const vemox_cart *cart, int p) {
    if (cart->music_flags[p]) return false;
    for (int k = 0; k < 4; k++)
        if (cart->music[p][k] != 0x41 + k) return false;
    return true;
}

// Last row among [0, rows) of a bitmap holding a non-zero pixel, or -1.
static int last_used_row(const cbitmap *b, int rows) {
    for (int y = rows - 1; y >= 0; y--)
        for (int x = 0; x < b->width; x++)
            if (b->rows[y][x]) return y;
    return -1;
}

static void write_sections(const vemox_cart *cart, std::string &out) {
    int last = last_used_row(cart->gfx, 128);
    if (last >= 0) {
        out += "__gfx__\n";
        for (int y = 0; y <= last; y++) {
            for (int x = 0; x < 128; x++) append_format(out, "%x", clamp(cart->gfx->rows[y][x], 0, 15));
            out += '\n';
        }
    }
    const cbitmap *label = cart->label;
    if (label && label->width == 128 && label->height == 128 && label->depth == 8 && last_used_row(label, 128) >= 0) {
        out += "__label__\n";
        for (int y = 0; y < 128; y++) {
            for (int x = 0; x < 128; x++) out += (char)int2base32char(label->rows[y][x]);
            out += '\n';
        }
        out += '\n';
    }
    bool flags_used = false;
    for (int flag : cart->gff) flags_used = flags_used || flag != 0;
    if (flags_used) {
        out += "__gff__\n";
        for (int row = 0; row < 2; row++) {
            for (int i = 0; i < 128; i++) append_format(out, "%02x", cart->gff[128 * row + i] & 0xFF);
            out += '\n';
        }
    }
    // Map rows 32-63 travel in the sprite sheet.
    last = last_used_row(cart->map, 32);
    if (last >= 0) {
        out += "__map__\n";
        for (int y = 0; y <= last; y++) {
            for (int x = 0; x < 128; x++) append_format(out, "%02x", cart->map->rows[y][x]);
            out += '\n';
        }
    }
    last = -1;
    for (int s = 0; s < 64; s++)
        if (!sfx_is_default(cart->sfx[s], s)) last = s;
    if (last >= 0) {
        out += "__sfx__\n";
        for (int s = 0; s <= last; s++) {
            const sfx_record &sfx = cart->sfx[s];
            append_format(out, "%02x", clamp((sfx.mode ? 1 : 0) | (sfx.flags & 0xFE), 0, 255));
            append_format(out, "%02x", clamp(sfx.speed, 0, 255));
            append_format(out, "%02x", clamp(sfx.loop_start, 0, 255));
            append_format(out, "%02x", clamp(sfx.loop_end, 0, 255));
            for (const sfx_note &n : sfx.notes) {
                append_format(out, "%02x", clamp(n.pitch, 0, 63));
                append_format(out, "%x", clamp(n.waveform, 0, 7) + (n.custom ? 8 : 0));
                append_format(out, "%x", clamp(n.volume, 0, 7));
                append_format(out, "%x", clamp(n.effect, 0, 7));
            }
            out += '\n';
        }
    }
    last = -1;
    for (int p = 0; p < 64; p++)
        if (!pattern_is_default(cart, p)) last = p;
    if (last >= 0) {
        out += "__music__\n";
        for (int p = 0; p <= last; p++) {
            append_format(out, "%02x ", cart->music_flags[p]);
            for (int k = 0; k < 4; k++) append_format(out, "%02x", cart->music[p][k]);
            out += '\n';
        }
        out += '\n';
    }
    bool mask_used = false;
    for (uint8_t m : cart->change_mask) mask_used = mask_used || m != 0xFF;
    if (mask_used) {
        out += "__change_mask__\n";
        for (uint8_t m : cart->change_mask) append_format(out, "%02x", m);
        out += '\n';
    }
}

bool text_cart_refuses_code(const char *code, char *why, int size) {
    if (size > 0) why[0] = 0;
    // The reader fails a cart whose code passes its limit: none of it loads.
    if (std::strlen(code) > (size_t)CART_CODE_MAX) {
        if (size > 0) std::snprintf(why, (size_t)size, "code longer than %d characters", CART_CODE_MAX);
        return true;
    }
    for (int number = 1;; number++) {
        const char *end = std::strchr(code, '\n');
        if (!end) end = code + std::strlen(code);
        // The reader ends a line at a carriage return as at a line feed.
        if (std::memchr(code, '\r', (size_t)(end - code))) {
            if (size > 0)
                std::snprintf(why, (size_t)size, "code line %d holds a carriage return, which a text cart cannot keep",
                              number);
            return true;
        }
        // The line's start as written, matched as the reader matches it.
        char start[longest_key * GLYPH_ESCAPED_MAX + 1];
        int n = glyph_escape_span(code, (int)std::min<ptrdiff_t>(end - code, longest_key), start, 1);
        start[n] = 0;
        if (const section_key *key = key_of_line(start)) {
            if (size > 0) std::snprintf(why, (size_t)size, "code line %d reads as a section header: %s", number, key->key);
            return true;
        }
        if (!*end) return false;
        code = end + 1;
    }
}

int mebo_save_vemox_cart_to_file(const vemox_cart *cart, cfile *f) {
    if (!cart || !f) return 1;
    if (text_cart_refuses_code(cart->code, nullptr, 0)) return TEXT_CART_CODE_REFUSED;
    // The text is made in blocks the thread keeps (a full cart's at most
    // some 500 KiB each): a cart may store a file every call, and blocks of
    // this size given back and taken again cost the system their pages.
    static thread_local std::string out, code;
    out.clear();
    out.append(header_text).append(" // ").append(cconfig.cart_header_url).append("\n");
    append_format(out, "version %d\n", CART_TEXT_VERSION);
    out += "__lua__\n";
    // Room for the longest escape of every byte.
    size_t room = std::strlen(cart->code) * GLYPH_ESCAPED_MAX + 1;
    if (code.size() < room) code.resize(room);
    out += convert_glyphs_to_escaped(cart->code, code.data());
    out += '\n';
    write_sections(cart, out);
    if (mebo_fwrite(out.data(), 1, (int)out.size(), f) != (int)out.size()) return 1;
    if (f->kind == CFILE_DISK && (std::fflush(f->file) != 0 || std::ferror(f->file))) return 1;
    return 0;
}

int mebo_save_vemox_cart(const vemox_cart *cart, const char *path) {
    // A failed write keeps the old cart whole, and the log says why (a cart
    // marked read-only, a full disk).
    // Code the format cannot hold leaves the old file as it is.
    char why[TEXT_CART_REFUSAL_SIZE];
    if (cart && text_cart_refuses_code(cart->code, why, sizeof why)) {
        mebo_debug_error("mebo_save_vemox_cart: could not write %s: %s", path ? path : "", why);
        return TEXT_CART_CODE_REFUSED;
    }
    auto write = [cart](cfile *f) { return mebo_save_vemox_cart_to_file(cart, f) == 0; };
    if (mebo_replace_file(path, write) == 0) return 0;
    int reason = errno;
    mebo_debug_error("mebo_save_vemox_cart: could not write %s: %s", path ? path : "", mebo_file_error_text(reason));
    errno = reason;  // for the caller's message
    return 1;
}

// ---------------------------------------------------------------------------

int mebo_determine_cart_version(const vemox_cart *cart) {
    if (!cart || !cart->code) return 8;
    const char *code = cart->code;
    for (const char *p = std::strstr(code, "[["); p; p = std::strstr(p + 1, "[["))
        if (p == code || p[-1] != '-') return 9;
    for (const char *p = std::strstr(code, "printh"); p; p = std::strstr(p + 1, "printh")) {
        const char *q = p + 6;
        while (*q == ' ' || *q == '\n') q++;
        if (*q == 0) continue;
        if (*q != '(') return 10;
        int depth = 0;
        for (; *q; q++) {
            if (*q == '"') {
                q++;
                while (*q && *q != '"') q++;
                if (!*q) break;
            } else if (*q == '(') {
                depth++;
            } else if (*q == ')') {
                if (--depth == 0) break;
            } else if (*q == ',' && depth == 1) {
                return 10;
            }
        }
    }
    return 8;
}
