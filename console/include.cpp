// "#include" handling: program texts are flattened line by line and
// "#include " lines are refused.
#include "console/include.h"

#include <cstring>

#include "console/print_hook.h"
#include "lua/token.h"

namespace {

constexpr int MAX_INCLUDES = 257;
constexpr int MAX_LINES = 65536;
constexpr char INCLUDE_WORD[] = "#include ";
// Separator between code tabs: a line holding only -->8.
constexpr char TAB_SEPARATOR[] = "\n-->8\n";

struct include_record {
    char name[256];
    int first_line;
    int last_line;
    int unused;
};
include_record include_info[MAX_INCLUDES];
int num_includes = 0;

// Leading spaces and tabs are skipped; the trailing space in INCLUDE_WORD means "#includes", or
// "#include" at a line end, does not match.
bool is_include_line(const char *line) {
    while (*line == ' ' || *line == '\t') line++;
    return std::strncmp(line, INCLUDE_WORD, sizeof INCLUDE_WORD - 1) == 0;
}

}  // namespace

int vemox_flatten_includes(const char *text, char *out, size_t out_size) {
    // Reset first so the record queries describe this call even when it returns early.
    num_includes = 0;
    // With no room even for the terminator, out is left untouched.
    if (out_size == 0) return 2;
    out[0] = 0;
    if (!*text) return 0;

    size_t used = 0;
    const char *line = text;
    const char *p = get_first_token(text);
    for (int lines = 0; lines < MAX_LINES; lines++) {
        // A line runs to just after its line-end token; a comment or long
        // string that spans line ends stays in one line.
        while (get_token() != TOKEN_NEWLINE && *p) p = get_next_token(p);
        if (is_include_line(line)) return 1;
        size_t length = static_cast<size_t>(p - line);
        // The >= keeps a byte for the terminator: with out_size 10, used 4 and a 6-byte line, the
        // line is refused and out keeps its 4 bytes.
        if (used + length >= out_size) return 2;
        std::memcpy(out + used, line, length);
        used += length;
        // Terminating after each line keeps out a valid string whatever is returned.
        out[used] = 0;
        // At the text's end the last line has no line-end token and has been copied whole.
        if (!*p) break;
        line = p;
        // The next line starts where this one ended; fetching its first token restarts the scan
        // for its line end.
        p = get_next_token(p);
    }
    return 0;
}

int vemox_flatten_includes_or_say(const char *text, char *out, size_t out_size) {
    int result = vemox_flatten_includes(text, out, out_size);
    if (result == 1) console_print(VEMOX_INCLUDE_REFUSED, 6);
    return result;
}

int last_included_files() { return num_includes; }

int included_start(int j) { return j >= 0 && j < num_includes ? include_info[j].first_line : 0; }

int included_end(int j) { return j >= 0 && j < num_includes ? include_info[j].last_line : 0; }

const char *included_name(int j) { return j >= 0 && j < num_includes ? include_info[j].name : nullptr; }

const char *find_tab_content(const char *code, int n, int *length) {
    const size_t separator_length = sizeof TAB_SEPARATOR - 1;
    const char *start = code;
    // Each of the n separators skipped must exist; n 0 returns code itself.
    for (int i = 0; i < n; i++) {
        const char *next = std::strstr(start, TAB_SEPARATOR);
        if (!next) return nullptr;
        start = next + separator_length;
    }
    const char *end = std::strstr(start, TAB_SEPARATOR);
    // Without a further separator the tab runs to the end of the text: for "a\n-->8\nbc" and n 1,
    // start is "bc" and length 2.
    if (length) *length = static_cast<int>(end ? end - start : static_cast<ptrdiff_t>(std::strlen(start)));
    return start;
}
