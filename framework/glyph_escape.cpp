#include "framework/glyph_escape.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "framework/host_buffer.h"
#include "framework/mem.h"

namespace {

constexpr int utf8_encode(char32_t cp, uint8_t *out) {
    if (cp < 0x80) {
        out[0] = (uint8_t)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (uint8_t)(0xC0 | (cp >> 6));
        out[1] = (uint8_t)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (uint8_t)(0xE0 | (cp >> 12));
        out[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (uint8_t)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (uint8_t)(0xF0 | (cp >> 18));
    out[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (uint8_t)(0x80 | (cp & 0x3F));
    return 4;
}

constexpr char32_t VS16 = 0xFE0F;  // variation selector: draw as a picture

// The glyphs written as one or two code points, in table order: entries 0-25
// stand for console bytes 128-153, 26-41 for 16-31, 42-43 for 254-255 and
// 44-69 for the alternative (italic) forms of 65-90.
struct glyph_points {
    char32_t first, second;
};
constexpr glyph_points glyph_code_points[70] = {
    // 128-153
    {0x2588, 0}, {0x2592, 0}, {0x1F431, 0}, {0x2B07, VS16}, {0x2591, 0}, {0x273D, 0},
    {0x25CF, 0}, {0x2665, 0}, {0x2609, 0}, {0xC6C3, 0}, {0x2302, 0}, {0x2B05, VS16},
    {0x1F610, 0}, {0x266A, 0}, {0x1F17E, VS16}, {0x25C6, 0}, {0x2026, 0}, {0x27A1, VS16},
    {0x2605, 0}, {0x29D7, 0}, {0x2B06, VS16}, {0x02C7, 0}, {0x2227, 0}, {0x274E, 0},
    {0x25A4, 0}, {0x25A5, 0},
    // 16-31
    {0x25AE, 0}, {0x25A0, 0}, {0x25A1, 0}, {0x2059, 0}, {0x2058, 0}, {0x2016, 0},
    {0x25C0, 0}, {0x25B6, 0}, {0x300C, 0}, {0x300D, 0}, {0x00A5, 0}, {0x2022, 0},
    {0x3001, 0}, {0x3002, 0}, {0x309B, 0}, {0x309C, 0},
    // 254-255
    {0x25DC, 0}, {0x25DD, 0},
    // 65-90, alternative form
    {0x1D622, 0}, {0x1D623, 0}, {0x1D624, 0}, {0x1D625, 0}, {0x1D626, 0}, {0x1D627, 0},
    {0x1D628, 0}, {0x1D629, 0}, {0x1D62A, 0}, {0x1D62B, 0}, {0x1D62C, 0}, {0x1D62D, 0},
    {0x1D62E, 0}, {0x1D62F, 0}, {0x1D630, 0}, {0x1D631, 0}, {0x1D632, 0}, {0x1D633, 0},
    {0x1D634, 0}, {0x1D635, 0}, {0x1D636, 0}, {0x1D637, 0}, {0x1D638, 0}, {0x1D639, 0},
    {0x1D63A, 0}, {0x1D63B, 0},
};

constexpr std::array<std::array<uint8_t, GLYPH_ESCAPED_MAX>, 70> build_glyph_table() {
    std::array<std::array<uint8_t, GLYPH_ESCAPED_MAX>, 70> table{};
    for (int i = 0; i < 70; i++) {
        uint8_t bytes[8] = {};
        int n = utf8_encode(glyph_code_points[i].first, bytes);
        if (glyph_code_points[i].second)
            n += utf8_encode(glyph_code_points[i].second, bytes + n);
        for (int k = 0; k < n; k++)
            table[i][k] = bytes[k];
    }
    return table;
}

// Each entry the UTF-8 of one glyph, padded with zero bytes.
constexpr auto unicode_glyph = build_glyph_table();

constexpr int glyph_entry_console_byte(int entry) {
    if (entry < 26)
        return 128 + entry;
    if (entry < 42)
        return entry - 10;
    if (entry < 44)
        return entry + 212;
    return entry + 21;
}

// Superscripts and modifier letters for codes 0-15, the UTF-8 right-aligned
// in 32 bits. Codes 0, 9, 10 and 13 are never written with them.
constexpr char32_t superscript_code_points[16] = {
    0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077,
    0x2078, 0x2079, 0x1D43, 0x1D47, 0x1D9C, 0x1D48, 0x1D49, 0x1DA0,
};

constexpr std::array<uint32_t, 16> build_superscript_table() {
    std::array<uint32_t, 16> table{};
    for (int i = 0; i < 16; i++) {
        uint8_t bytes[4] = {};
        int n = utf8_encode(superscript_code_points[i], bytes);
        uint32_t value = 0;
        for (int k = 0; k < n; k++)
            value = value << 8 | bytes[k];
        table[i] = value;
    }
    return table;
}

constexpr auto unicode_superscript = build_superscript_table();

constexpr bool is_superscript_code(int code) {
    return code >= 1 && code <= 15 && code != 9 && code != 10 && code != 13;
}

constexpr int superscript_length(int code) { return code <= 3 ? 2 : 3; }

// Kana in console order; every one is three UTF-8 bytes starting with 0xE3.
constexpr uint8_t KANA_LEAD = 0xE3;
constexpr char32_t hiragana_code_points[50] = {
    0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051, 0x3053,
    0x3055, 0x3057, 0x3059, 0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066, 0x3068,
    0x306A, 0x306B, 0x306C, 0x306D, 0x306E, 0x306F, 0x3072, 0x3075, 0x3078, 0x307B,
    0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086, 0x3088, 0x3089, 0x308A,
    0x308B, 0x308C, 0x308D, 0x308F, 0x3092, 0x3093, 0x3063, 0x3083, 0x3085, 0x3087,
};
constexpr char32_t katakana_code_points[50] = {
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA,
    0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F2, 0x30F3, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
};

// The second and third UTF-8 bytes of each kana (the first is KANA_LEAD).
constexpr std::array<uint32_t, 50> build_kana_table(const char32_t *points) {
    std::array<uint32_t, 50> table{};
    for (int i = 0; i < 50; i++) {
        uint8_t bytes[4] = {};
        utf8_encode(points[i], bytes);
        table[i] = (uint32_t)bytes[1] << 8 | bytes[2];
    }
    return table;
}

constexpr auto unicode_hiragana = build_kana_table(hiragana_code_points);
constexpr auto unicode_katakana = build_kana_table(katakana_code_points);

constexpr uint8_t white_circle[3] = {0xE2, 0x97, 0x8B};  // U+25CB, console byte 127

// The UTF-8 of one console byte; returns the number of bytes.
int glyph_escape_char(uint8_t ch, int keep_letters, uint8_t *out) {
    auto copy_entry = [out](int entry) {
        int n = 0;
        while (n < GLYPH_ESCAPED_MAX && unicode_glyph[entry][n]) {
            out[n] = unicode_glyph[entry][n];
            n++;
        }
        return n;
    };
    if (ch == 0)
        return 0;
    if (is_superscript_code(ch)) {
        int n = superscript_length(ch);
        for (int k = 0; k < n; k++)
            out[k] = (uint8_t)(unicode_superscript[ch] >> (8 * (n - 1 - k)));
        return n;
    }
    if (ch >= 16 && ch <= 31)
        return copy_entry(ch + 10);
    if (ch >= 65 && ch <= 90 && !keep_letters)
        return copy_entry(ch - 21);
    if (ch < 127) {
        out[0] = ch;
        return 1;
    }
    if (ch == 127) {
        memcpy(out, white_circle, 3);
        return 3;
    }
    if (ch <= 153)
        return copy_entry(ch - 128);
    if (ch <= 253) {
        bool hiragana = ch < 204;
        uint32_t pair = hiragana ? unicode_hiragana[ch - 154] : unicode_katakana[ch - 204];
        out[0] = KANA_LEAD;
        out[1] = (uint8_t)(pair >> 8);
        out[2] = (uint8_t)pair;
        return 3;
    }
    return copy_entry(ch - 212);
}

// True when the input from p on starts with the n given bytes. Stops at the
// first difference, so it never reads past the input's terminating NUL.
bool starts_with(const uint8_t *p, const uint8_t *bytes, int n) {
    for (int k = 0; k < n; k++)
        if (p[k] != bytes[k])
            return false;
    return true;
}

// Reads one console byte from the UTF-8 at p; returns the bytes consumed
// (0 for a carriage return, which is dropped: *ch is then -1).
int glyph_unescape_char(const uint8_t *p, int *ch) {
    // Every sequence below is UTF-8 of a code point from 0x80 up, so it
    // begins with a byte of 0x80 or more: plain text takes one test a byte.
    if (*p < 0x80) {
        *ch = *p == '\r' ? -1 : *p;
        return 1;
    }
    for (int entry = 0; entry < 70; entry++) {
        int n = 0;
        while (n < GLYPH_ESCAPED_MAX && unicode_glyph[entry][n])
            n++;
        if (starts_with(p, unicode_glyph[entry].data(), n)) {
            *ch = glyph_entry_console_byte(entry);
            return n;
        }
    }
    if (*p == KANA_LEAD) {
        // One kana per lead byte: bytes after it that are not a new sequence
        // are never taken as further kana.
        for (int i = 0; i < 50; i++) {
            const uint8_t hiragana[2] = {(uint8_t)(unicode_hiragana[i] >> 8), (uint8_t)unicode_hiragana[i]};
            const uint8_t katakana[2] = {(uint8_t)(unicode_katakana[i] >> 8), (uint8_t)unicode_katakana[i]};
            if (starts_with(p + 1, hiragana, 2)) {
                *ch = 154 + i;
                return 3;
            }
            if (starts_with(p + 1, katakana, 2)) {
                *ch = 204 + i;
                return 3;
            }
        }
    }
    if (starts_with(p, white_circle, 3)) {
        *ch = 127;
        return 3;
    }
    for (int code = 1; code <= 15; code++) {
        if (!is_superscript_code(code))
            continue;
        int n = superscript_length(code);
        uint8_t bytes[3];
        for (int k = 0; k < n; k++)
            bytes[k] = (uint8_t)(unicode_superscript[code] >> (8 * (n - 1 - k)));
        if (starts_with(p, bytes, n)) {
            *ch = code;
            return n;
        }
    }
    *ch = *p == '\r' ? -1 : *p;
    return 1;
}

}  // namespace

int glyph_escape_bounded(const char *text, char *out, int out_size, int keep_letters) {
    int written = 0;
    for (const uint8_t *p = (const uint8_t *)text; *p; p++) {
        uint8_t bytes[GLYPH_ESCAPED_MAX];
        int n = glyph_escape_char(*p, keep_letters, bytes);
        if (written + n > out_size - 1)
            break;
        memcpy(out + written, bytes, n);
        written += n;
    }
    out[written] = 0;
    return written;
}

// Whether a character is its own UTF-8: tab, line feed, carriage return and
// the printable ASCII range (capitals only when letters are kept).
static bool glyph_is_itself(uint8_t ch, int keep_letters) {
    if (ch >= 32 && ch < 127)
        return keep_letters || ch < 65 || ch > 90;
    return ch == 9 || ch == 10 || ch == 13;
}

namespace {

// Every character's UTF-8, by whether letters are kept: a long text's
// glyphs are looked up, not worked out one by one.
struct escaped_glyph {
    uint8_t length;
    uint8_t bytes[GLYPH_ESCAPED_MAX];
};
using escaped_glyphs = std::array<escaped_glyph, 256>;

const escaped_glyphs &escaped_glyph_table(int keep_letters) {
    static const std::array<escaped_glyphs, 2> tables = [] {
        std::array<escaped_glyphs, 2> t{};
        for (int keep = 0; keep < 2; keep++)
            for (int ch = 0; ch < 256; ch++)
                t[keep][ch].length = (uint8_t)glyph_escape_char((uint8_t)ch, keep, t[keep][ch].bytes);
        return t;
    }();
    return tables[keep_letters ? 1 : 0];
}

}  // namespace

int glyph_escape_span(const char *text, int n, char *out, int keep_letters) {
    const escaped_glyphs &table = escaped_glyph_table(keep_letters);
    int written = 0;
    for (int i = 0; i < n;) {
        // A run of characters that are their own UTF-8 is copied whole.
        int run = i;
        while (run < n && glyph_is_itself((uint8_t)text[run], keep_letters))
            run++;
        if (run > i) {
            memcpy(out + written, text + i, (size_t)(run - i));
            written += run - i;
            i = run;
            continue;
        }
        // The output has room for the longest form of every character
        // left, so the whole entry may be copied.
        const escaped_glyph &glyph = table[(uint8_t)text[i]];
        memcpy(out + written, glyph.bytes, GLYPH_ESCAPED_MAX);
        written += glyph.length;
        i++;
    }
    return written;
}

int glyph_unescape_bounded(const char *text, char *out, int out_size) {
    int written = 0;
    const uint8_t *p = (const uint8_t *)text;
    while (*p && written < out_size - 1) {
        int ch;
        p += glyph_unescape_char(p, &ch);
        if (ch >= 0)
            out[written++] = (char)ch;
    }
    out[written] = 0;
    return written;
}

// The output block of a conversion that needs bytes_per_char bytes a
// character and the NUL: the caller's (whose size is taken on trust) or a new
// tracked block; null when the text is too long for one block.
static char *prepare_output(const char *text, long long bytes_per_char, char *out, int *out_size) {
    long long size = (long long)strlen(text) * bytes_per_char + 1;
    if (out) {
        *out_size = size > INT_MAX ? INT_MAX : (int)size;
        return out;
    }
    if (size > MEBO_MAX_BLOCK - MEBO_MALLOC_SLACK)
        return nullptr;
    *out_size = (int)size;
    return (char *)mebo_malloc((int)size);
}

char *convert_glyphs_to_escaped_ex(const char *text, char *out, int keep_letters) {
    int out_size;
    out = prepare_output(text, GLYPH_ESCAPED_MAX, out, &out_size);
    if (out)
        glyph_escape_bounded(text, out, out_size, keep_letters);
    return out;
}

char *convert_glyphs_to_escaped(const char *text, char *out) {
    return convert_glyphs_to_escaped_ex(text, out, 1);
}

char *convert_escaped_to_glyphs(const char *text, char *out) {
    int out_size;
    out = prepare_output(text, 1, out, &out_size);
    if (out)
        glyph_unescape_bounded(text, out, out_size);
    return out;
}

size_t glyph_escaped_cut(const char *text, size_t length, size_t most) {
    if (length <= most)
        return length;
    const uint8_t *p = (const uint8_t *)text;
    // Back to the start of the character the cut falls in (a run of more
    // continuation bytes than a character has is no character: cut there).
    auto character_start = [p](size_t at) {
        for (size_t back = 0; back < 4 && back <= at; back++)
            if ((p[at - back] & 0xC0) != 0x80)
                return at - back;
        return at;
    };
    size_t cut = character_start(most);
    // A variation selector (U+FE00-U+FE0F) goes with the character before it.
    while (cut > 0 && length - cut >= 3 && p[cut] == 0xEF && p[cut + 1] == 0xB8 && (p[cut + 2] & 0xF0) == 0x80)
        cut = character_start(cut - 1);
    return cut;
}

bool glyph_unsafe_for_terminal(char32_t point) {
    if (point < 0x20) return point != '\t' && point != '\n';
    return (point >= 0x7F && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0x2028 || point == 0x2029 || point == 0xFEFF;
}

// The length of the well-formed UTF-8 sequence at p (of the n bytes left)
// whose code point a terminal may get, or 0.
static int printable_utf8_length(const uint8_t *p, size_t n) {
    uint8_t lead = p[0];
    int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || (size_t)length > n)
        return 0;
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < low || p[1] > high)
        return 0;
    char32_t point = lead & (0x7F >> length);
    for (int k = 1; k < length; k++) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        point = point << 6 | (p[k] & 0x3F);
    }
    return glyph_unsafe_for_terminal(point) ? 0 : length;
}

// The terminal's form of the text, each run of bytes handed to `put`;
// false as soon as put refuses one.
template <typename Put>
static bool escape_terminal(const char *text, size_t length, Put put) {
    const uint8_t *p = (const uint8_t *)text;
    size_t i = 0;
    while (i < length) {
        // A run a terminal may get as it is (safe ASCII and whole printable
        // sequences) goes out in one piece.
        size_t run = i;
        while (run < length) {
            if (p[run] < 0x80) {
                if (glyph_unsafe_for_terminal(p[run]))
                    break;
                run++;
                continue;
            }
            int n = printable_utf8_length(p + run, length - run);
            if (n == 0)
                break;
            run += (size_t)n;
        }
        if (run > i) {
            if (!put(text + i, run - i))
                return false;
            i = run;
            continue;
        }
        uint8_t ch = p[i];
        if (ch == '\r') {
            if (!put("\\r", 2))
                return false;
            i++;
            continue;
        }
        uint8_t glyph[GLYPH_ESCAPED_MAX];
        if (!put((const char *)glyph, (size_t)glyph_escape_char(ch, 1, glyph)))
            return false;
        i++;
    }
    return true;
}

void glyph_escape_terminal(const char *text, size_t length, std::string *out) {
    escape_terminal(text, length, [out](const char *bytes, size_t n) {
        out->append(bytes, n);
        return true;
    });
}

bool glyph_escape_terminal(const char *text, size_t length, host_buffer *out) {
    return escape_terminal(text, length,
                           [out](const char *bytes, size_t n) { return host_buffer_append(out, bytes, n); });
}
