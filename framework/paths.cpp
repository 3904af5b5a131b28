// Paths and names: split, resolved and cleaned in caller buffers.
#include "framework/paths.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/mebo.h"
#include "framework/mem.h"

// Copies at most `length` bytes of src into a MEBO_PATH_MAX buffer.
static void copy_part(char *out, const char *src, size_t length) {
    // A null output is allowed so callers can skip any part; longer input is cut to MEBO_PATH_MAX
    // - 1 bytes so the terminator always fits.
    if (!out) return;
    if (length > (size_t)MEBO_PATH_MAX - 1) length = MEBO_PATH_MAX - 1;
    std::memcpy(out, src, length);
    out[length] = 0;
}

void mebo_split_filename(const char *path, char *folder, char *name, char *extension) {
    mebo_split_filename_ex(path, folder, name, extension, 0);
}

// Every output is cleared first, so each early return leaves empty strings rather than old
// contents.
void mebo_split_filename_ex(const char *path, char *folder, char *name, char *extension, int flag) {
    if (folder) folder[0] = 0;
    if (name) name[0] = 0;
    if (extension) extension[0] = 0;
    if (!path) return;
    size_t length = std::strlen(path);
    if (length > (size_t)MEBO_PATH_MAX - 1) {
        mebo_debug("mebo_split_filename_ex: file_name too long\n");
        return;
    }
    // The last '.' or '/'.
    long mark = (long)length - 1;
    while (mark >= 0 && path[mark] != '.' && path[mark] != '/') mark--;
    // No '.' after the last '/': the whole tail is the name and the extension stays empty, e.g.
    // "a.b/c" gives folder "a.b/" and name "c".
    if (mark < 0 || path[mark] == '/') {
        size_t name_start = (size_t)(mark + 1);
        copy_part(folder, path, name_start);
        copy_part(name, path + name_start, length - name_start);
        return;
    }
    long dot = mark;
    long slash = dot - 1;
    while (slash >= 0 && path[slash] != '/') slash--;
    // With flag, the scan goes back to the next '.' in the same name, so "d/pic.vx.png" gives name
    // "pic" and extension ".vx.png"; "a.b.c" gives ".b.c", never more than two parts.
    if (flag) {
        for (long i = dot - 1; i > slash; i--) {
            if (path[i] == '.') {
                dot = i;
                break;
            }
        }
    }
    // The extension keeps its dot: "d/pic.png" gives "d/", "pic", ".png"; ".rc" gives an empty
    // name and extension ".rc".
    size_t name_start = (size_t)(slash + 1);
    copy_part(folder, path, name_start);
    copy_part(name, path + name_start, (size_t)dot - name_start);
    copy_part(extension, path + dot, length - (size_t)dot);
}

// Appends text to out (a MEBO_PATH_MAX buffer) as far as it fits.
static void append_bounded(char *out, const char *text, size_t text_length) {
    size_t used = std::strlen(out);
    // Text past the room left is dropped, so an overlong result is cut rather than overflowing.
    size_t room = (size_t)MEBO_PATH_MAX - 1 - used;
    if (text_length > room) text_length = room;
    std::memcpy(out + used, text, text_length);
    out[used + text_length] = 0;
}

// Removes the last component of out with the '/' that ends it (the separator
// before it stays). False when there is none to remove: out is empty or made
// of leading ".." only, so a further ".." climbs one more folder and is kept
// as text. A lone '/' stays: nothing is above the root.
static bool drop_last_component(char *out) {
    size_t used = std::strlen(out);
    // Empty: nothing to climb, so the caller keeps "..". A lone "/" reports success untouched, so
    // "/.." resolves to "/".
    if (used <= 1) return used == 1;
    long end = (long)used - 1;
    if (out[end] == '/') end--;
    long i = end;
    while (i >= 0 && out[i] != '/' && out[i] != ':' && out[i] != '\\') i--;
    // The last component is itself "..": removing it would cancel a climb, so "../.." stays
    // "../..".
    if (end - i == 2 && out[i + 1] == '.' && out[i + 2] == '.') return false;
    // Cuts just after the separator before the component: "a/b/" becomes "a/".
    out[i + 1] = 0;
    return true;
}

std::string mebo_temporary_folder() {
    const char *tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] ? tmp : "/tmp";
}

void mebo_resolve_filename(const char *path, char *out) {
    out[0] = 0;
    if (!path) return;
    const char *p = path;
    // Only an empty first component (a leading '/') is kept, as the root; empty parts from doubled
    // separators are dropped.
    bool first = true;
    while (true) {
        const char *end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        size_t length = (size_t)(end - p);
        // The last component gets no '/': "/x/./y/../z" becomes "/", "/x/", "/x/y/", "/x/", then
        // "/x/z".
        bool last = *end == 0;
        if (length == 1 && p[0] == '.') {
            // dropped
        } else if (length == 2 && p[0] == '.' && p[1] == '.') {
            if (!drop_last_component(out)) {
                append_bounded(out, "..", 2);
                // A kept ".." still needs its separator unless it ends the path.
                if (!last) append_bounded(out, "/", 1);
            }
        } else if (length == 0) {
            if (first && !last) append_bounded(out, "/", 1);
        } else {
            append_bounded(out, p, length);
            if (!last) append_bounded(out, "/", 1);
        }
        if (last) break;
        p = end + 1;
        first = false;
    }
}

void mebo_unroll_filename(const char *path, char *out) {
    mebo_resolve_filename(path, out);
    append_bounded(out, "/", 1);
}

static char fixed_path[MEBO_PATH_MAX];

char *mebo_fix_path_string(const char *text, char *out) {
    // A null out writes into one static buffer, so the next such call overwrites the earlier
    // result.
    if (!out) out = fixed_path;
    out[0] = 0;
    if (!text) return out;
    while (*text == ' ') text++;
    if (!*text) return out;
    size_t used = 0;
    // Leave room for the closing '/' and the terminator.
    for (; *text && used < (size_t)MEBO_PATH_MAX - 2; text++) {
        unsigned char c = (unsigned char)*text;
        // Control bytes vanish, '\' becomes '/', and runs of separators collapse: " a\\b " becomes
        // "a/b/".
        if (c >= 1 && c <= 31) continue;
        if (c == '\\') c = '/';
        if (c == '/' && used > 0 && out[used - 1] == '/') continue;
        out[used++] = (char)c;
    }
    while (used > 0 && out[used - 1] == ' ') used--;
    if (used == 0 || out[used - 1] != '/') out[used++] = '/';
    out[used] = 0;
    return out;
}

int mebo_fix_backslashes(char *text) {
    for (; text && *text; text++)
        if (*text == '\\') *text = '/';
    return 0;
}

void mebo_get_filename_extension(const char *path, char *out) {
    out[0] = 0;
    // strrchr finds the last '.' anywhere, even in a folder name: "a.b/c" gives "b/c".
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    if (dot) copy_part(out, dot + 1, std::strlen(dot + 1));
}

static char *trimmed_text = nullptr;

char *mebo_trim(const char *text) {
    // The previous result is freed here, so a pointer from an earlier call must not be used after
    // the next one.
    mebo_free(trimmed_text);
    trimmed_text = nullptr;
    if (!text) text = "";
    int length = (int)std::strlen(text);
    trimmed_text = (char *)mebo_malloc(length + 1);
    if (!trimmed_text) return nullptr;
    std::memcpy(trimmed_text, text, (size_t)length + 1);
    char *start = trimmed_text;
    while (*start >= 1 && *start <= 32) start++;
    char *end = start + std::strlen(start);
    while (end > start && end[-1] >= 1 && end[-1] <= 32) end--;
    *end = 0;
    return start;
}

static const char int6_alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";
// 64 characters plus the terminator: one character for each 6-bit value.
static_assert(sizeof int6_alphabet == 65);

int mebo_int6_to_ascii(int v) {
    if (v < 0 || v > 63) return 0;
    return int6_alphabet[v];
}

int mebo_ascii_to_int6(int c) {
    // strchr would match the terminator for 0, so 0 is refused first; any character not in the
    // table gives 0, the same as the table's first character.
    if (c <= 0 || c >= 128) return 0;
    const char *at = std::strchr(int6_alphabet, c);
    return at ? (int)(at - int6_alphabet) : 0;
}

