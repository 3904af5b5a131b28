#include "console/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/working.h"
#include "console/chunks.h"
#include "console/find_tab_line.h"
#include "console/include.h"
#include "console/print.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/ctext.h"
#include "framework/mebo.h"
#include "lua/lcut.h"
#include "lua/ldblib.h"
#include "lua/lua.h"

namespace {

char syntax_error_buffer[1024];
std::string nth_line_buffer;

constexpr int TRACEBACK_LINES = 10;
constexpr int TRACE_LINE_SIZE = 511;
constexpr int ERROR_SCROLL_MARGIN = 52;

// The text after `marker` up to the next single quote, or false when there
// is no closing quote.
bool quoted_after(const char *text, const char *marker, std::string *out) {
    const char *start = std::strstr(text, marker);
    if (!start) return false;
    start += std::strlen(marker);
    const char *end = std::strchr(start, '\'');
    if (!end) return false;
    out->assign(start, static_cast<size_t>(end - start));
    return true;
}

// The number of lines of the cart's code, which the compiled program holds
// between the header and the main loop.
int cart_code_lines() {
    static std::vector<char> flat(VEMOX_FLATTEN_SIZE);  // kept: every error report comes here
    vemox_cart *cart = working_cart();
    flat[0] = 0;
    if (cart) vemox_flatten_includes(cart->code, flat.data(), flat.size());
    int lines = 1;
    for (const char *c = flat.data(); *c; c++)
        if (*c == '\n') lines++;
    return lines;
}

bool in_cart_code(int chunk_line, int code_lines) {
    return chunk_line > HEADER_CHUNK_LINES && chunk_line - HEADER_CHUNK_LINES <= code_lines;
}

// Only the cart's own lines are named: the header's wrappers and the main
// loop that calls _update are no lines the cart could look up.
void print_trace_line(const std::string &line, int code_lines) {
    if (line.find("stack traceback") != std::string::npos || line.find("'_mainloop") != std::string::npos) return;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    int number = std::atoi(line.c_str() + colon + 1);
    if (!in_cart_code(number, code_lines)) return;
    int tab = 0;
    std::string name;
    if (line.find("in function '") != std::string::npos) {
        if (!quoted_after(line.c_str(), "in function '", &name)) return;
        int at = find_tab_line(number, &tab);
        char text[TRACE_LINE_SIZE + 64];
        std::snprintf(text, sizeof text, "in %s line %d (tab %d)", name.c_str(), at, tab);
        error_report_line(text, 13, true);
    } else if (line.find("in main chunk") != std::string::npos) {
        int at = find_tab_line(number, &tab);
        char text[64];
        std::snprintf(text, sizeof text, "at line %d (tab %d)", at, tab);
        if (at >= 0) error_report_line(text, 13, true);
    }
}

// A message raised with a position starts with the name of the chunk, which
// is the compiled text itself, and the line: [string "-- vemo-x header..."]:7:
// Takes that off and gives the line; false when the message has no such start.
bool take_chunk_position(std::string *text, int *line) {
    size_t name = text->find("-- vemo-x header");
    if (name == std::string::npos) return false;
    size_t end = text->find("\"]:", name);
    if (end == std::string::npos) return false;
    char *after = nullptr;
    long number = std::strtol(text->c_str() + end + 3, &after, 10);
    if (after == text->c_str() + end + 3 || *after != ':') return false;
    if (after[1] == ' ') after++;
    *line = static_cast<int>(number);
    text->erase(0, static_cast<size_t>(after + 1 - text->c_str()));
    return true;
}

// An error raised in the header's wrappers names the local that holds the
// function; the cart called it by another name.
void use_cart_names(std::string *text) {
    for (int i = 0; i < header_capture_count; i++) {
        std::string local = std::string("'") + header_captures[i].local + "'";
        size_t at = text->find(local);
        if (at != std::string::npos)
            text->replace(at, local.size(), std::string("'") + header_captures[i].cart_name + "'");
    }
}

// A message as a report shows it: without the position of the chunk it was
// raised in, and naming a function of the header's wrappers as the cart did.
std::string readable_message(const char *message) {
    std::string text = message;
    int line = 0;
    if (take_chunk_position(&text, &line) && line <= HEADER_CHUNK_LINES) use_cart_names(&text);
    return text;
}

// Whether a message is the text of the last failed assertion, which keeps
// only its start.
bool is_assertion_text(const char *message) {
    const char *kept = vemox_last_assert_message();
    size_t n = std::strlen(kept);
    return n > 0 && !std::strncmp(message, kept, n) && (!message[n] || n == VEMOX_ASSERT_TEXT_MAX);
}

}  // namespace

const char *extract_syntax_error(const char *message, int with_position) {
    if (std::strstr(message, "_end_of_program")) return nullptr;
    if (std::strstr(message, "to close '")) {
        int line = 0, tab = 0;
        if (const char *at = std::strstr(message, "at line ")) std::sscanf(at + 8, "%d (tab %d)", &line, &tab);
        std::string kind;
        const char *start = std::strstr(message, "to close '") + 10;
        const char *end = std::strchr(start, '\'');
        kind.assign(start, end ? static_cast<size_t>(end - start) : std::strlen(start));
        if (with_position)
            std::snprintf(syntax_error_buffer, sizeof syntax_error_buffer, "unclosed %s at line %d (tab %d)\n",
                          kind.c_str(), line, tab);
        else
            std::snprintf(syntax_error_buffer, sizeof syntax_error_buffer, "unclosed %s", kind.c_str());
        if (line > 0) navigate_to_error_line(line, tab);
        return syntax_error_buffer;
    }
    const char *colon = std::strrchr(message, ':');
    const char *text = message;
    if (colon) text = colon[1] ? colon + 2 : colon + 1;
    if (colon && colon[1] == 0) text = "";
    std::snprintf(syntax_error_buffer, sizeof syntax_error_buffer, "%s", text);
    return syntax_error_buffer;
}

void error_report_line(const char *text, int colour, bool cart) {
    if (!text) text = "";
    vemo_print_col_at_spaces(text, colour);
    if (!cart) return;
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && text[length - 1] == '\n') length--;
    if (!pstate.headless) mebo_write_text(stderr, "%.*s\n", length, text);
    mebo_debug_error("%.*s", length, text);
}

bool extract_runtime_error(const char *message) {
    std::string text(message, strnlen(message, 8191));
    bool cart = pstate.running != 0;
    int line = 0;
    if (take_chunk_position(&text, &line)) {
        if (text.find("assertion failed") != std::string::npos) {
            error_report_line("assertion failed", 6, cart);
            if (!vemox_last_assert_message()[0]) return false;
            error_report_line(readable_message(vemox_last_assert_message()).c_str(), 7, cart);
            return true;
        }
        if (line <= HEADER_CHUNK_LINES) use_cart_names(&text);
    }
    // Memory that ran out is reported as such by the slice.
    if (text != "not enough memory") error_report_line(text.c_str(), 6, cart);
    return is_assertion_text(message);
}

void print_runtime_error_reason(const char *message) {
    bool shown = extract_runtime_error(message);
    const char *assertion = vemox_last_assert_message();
    if (assertion[0] && !shown) error_report_line(readable_message(assertion).c_str(), 6, pstate.running != 0);
}

void print_traceback(lua_State *L) {
    lua_getglobal(L, "__trace");
    // The cart may have replaced __trace; it runs outside any slice, so the
    // budget ends it with an error, and the built-in traceback stands in.
    bool cut = false;
    int status = lua_pcall_budget(L, 0, 1, &cut);
    if (cut) {
        lua_pop(L, 1);
        lua_pushcfunction(L, db_traceback);
        status = lua_pcall(L, 0, 1, 0);
    }
    if (status != LUA_OK || lua_type(L, -1) != LUA_TSTRING) {
        lua_pop(L, 1);
        return;
    }
    std::string trace = lua_tostring(L, -1);
    lua_pop(L, 1);
    int code_lines = cart_code_lines();
    size_t start = 0;
    for (int i = 0; i < TRACEBACK_LINES && start < trace.size(); i++) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos) end = trace.size();
        print_trace_line(trace.substr(start, std::min<size_t>(end - start, TRACE_LINE_SIZE)), code_lines);
        start = end + 1;
    }
}

const char *get_nth_line_ex(const char *text, int n, int flatten) {
    static std::vector<char> flat(VEMOX_FLATTEN_SIZE);  // kept: every error report comes here
    if (text && flatten) {
        vemox_flatten_includes(text, flat.data(), flat.size());
        text = flat.data();
    }
    nth_line_buffer.clear();
    if (!text) return nth_line_buffer.c_str();
    const char *line = text;
    for (int i = 1; n >= 1; i++) {
        const char *end = std::strchr(line, '\n');
        if (i == n) {
            nth_line_buffer.assign(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
            return nth_line_buffer.c_str();
        }
        if (!end) break;
        line = end + 1;
    }
    nth_line_buffer = "<eof>";
    return nth_line_buffer.c_str();
}

const char *get_nth_line(const char *text, int n) { return get_nth_line_ex(text, n, 1); }

const char *get_nth_line_raw(const char *text, int n) { return get_nth_line_ex(text, n, 0); }

int cart_error_line(lua_State *L, int chunk_line) {
    int code_lines = cart_code_lines();
    if (in_cart_code(chunk_line, code_lines)) return chunk_line;
    lua_Debug ar;
    for (int level = 0; L && lua_getstack(L, level, &ar); level++)
        if (lua_getinfo(L, "l", &ar) && in_cart_code(ar.currentline, code_lines)) return ar.currentline;
    return 0;
}

void print_runtime_error_position(int chunk_line) {
    if (!in_cart_code(chunk_line, cart_code_lines())) return;
    vemox_cart *cart = working_cart();
    std::string fetched = get_nth_line_ex(cart ? cart->code : "", chunk_line - HEADER_CHUNK_LINES, 1);
    int tab = 0;
    int at = find_tab_line(chunk_line, &tab);
    char heading[64];
    std::snprintf(heading, sizeof heading, "runtime error line %d tab %d", at, tab);
    error_report_line(heading, 14, true);
    error_report_line(fetched.c_str(), 7, true);
    if (at > 0) navigate_to_error_line(at, tab);
}

void navigate_to_error_line(int line, int tab) {
    (void)tab;
    ctext *code = pstate.code_tab[pstate.current_code_tab];
    if (line <= 0 || !code || !code->text) return;
    int current_line = 0;
    for (int i = 0; i < code->cursor && code->text[i]; i++)
        if (code->text[i] == '\n') current_line++;
    if (current_line == line - 1) return;
    int position = 0;
    for (int l = 0; l < line - 1 && code->text[position]; position++)
        if (code->text[position] == '\n') l++;
    code->cursor = position;
    ctext_bound_scrolling_to_cursor(code, ERROR_SCROLL_MARGIN);
}
