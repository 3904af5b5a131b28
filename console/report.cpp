#include "console/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/working.h"
#include "console/find_tab_line.h"
#include "console/include.h"
#include "console/print.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/ctext.h"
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

void print_trace_line(const std::string &line) {
    if (line.find("stack traceback") != std::string::npos || line.find("'_mainloop") != std::string::npos) return;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    int number = std::atoi(line.c_str() + colon + 1);
    if (number <= 0) return;
    int tab = 0;
    std::string name;
    if (line.find("in function '") != std::string::npos) {
        if (!quoted_after(line.c_str(), "in function '", &name)) return;
        int at = find_tab_line(number, &tab);
        char text[TRACE_LINE_SIZE + 64];
        std::snprintf(text, sizeof text, "in %s line %d (tab %d)", name.c_str(), at, tab);
        vemo_print_col(text, 13);
    } else if (line.find("in main chunk") != std::string::npos) {
        int at = find_tab_line(number, &tab);
        if (at >= 0) vemo_print_2_col("at line %d (tab %d)", at, tab, 13);
    }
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

bool extract_runtime_error(const char *message) {
    std::string text(message, strnlen(message, 8191));
    bool printed_assertion = false;
    if (text.find("-- vemo-x header") != std::string::npos) {
        if (text.find("assertion failed") != std::string::npos) {
            vemo_print_col("assertion failed", 6);
            if (vemox_last_assert_message()[0]) {
                vemo_print_col(vemox_last_assert_message(), 7);
                printed_assertion = true;
            }
        }
        size_t at = text.find("position out of bounds");
        if (at != std::string::npos) vemo_print_col(text.substr(at, text.size() - at - 1).c_str(), 6);
        return printed_assertion;
    }
    if (text != "not enough memory") vemo_print_col(text.c_str(), 6);
    return text == vemox_last_assert_message();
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
    size_t start = 0;
    for (int i = 0; i < TRACEBACK_LINES && start < trace.size(); i++) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos) end = trace.size();
        print_trace_line(trace.substr(start, std::min<size_t>(end - start, TRACE_LINE_SIZE)));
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

void print_runtime_error_position(int chunk_line) {
    if (chunk_line <= 2) return;
    vemox_cart *cart = working_cart();
    std::string fetched = get_nth_line_ex(cart ? cart->code : "", chunk_line - 2, 1);
    int tab = 0;
    int at = find_tab_line(chunk_line, &tab);
    vemo_print_2_col("runtime error line %d tab %d", at, tab, 14);
    vemo_print_col(fetched.c_str(), 7);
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
