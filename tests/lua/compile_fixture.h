#pragma once
// Compiling source text in tests: a state, the protected parser over a text,
// and access to the compiled prototype and its listing.
#include <string>

#include "console/find_tab_line.h"
#include "lua/llisting.h"
#include "lua/lparser.h"
#include "lua_test_state.h"

// Hands a text over in blocks of `block` bytes (all at once when 0).
struct text_reader {
    const std::string *text;
    size_t pos = 0;
    size_t block = 0;
    static const char *fn(lua_State *, void *ud, size_t *size) {
        text_reader *r = static_cast<text_reader *>(ud);
        size_t left = r->text->size() - r->pos;
        size_t n = (r->block == 0 || r->block > left) ? left : r->block;
        const char *p = r->text->data() + r->pos;
        r->pos += n;
        *size = n;
        return n ? p : nullptr;
    }
};

// Compiles `src` on a fresh state; keeps the result for inspection.
struct compile_result {
    test_state st;
    int status = -1;
    std::string message;  // the error message when status is not LUA_OK
    Proto *main = nullptr;

    explicit compile_result(const std::string &src, const char *name = "=t", size_t block = 0) {
        lua_State *L = st.L;
        text_reader r{&src, 0, block};
        ZIO z;
        luaZ_init(L, &z, text_reader::fn, &r);
        status = luaD_protectedparser(L, &z, name, nullptr);
        if (status == LUA_OK)
            main = clLvalue(L->top - 1)->p;
        else
            message = top_message(L);
    }
    bool ok() const { return status == LUA_OK; }
    std::string listing() const { return main ? luaP_listing(main) : message; }
};

// Sets the code tabs' texts for find_tab_line; clears them when destroyed.
struct code_tabs {
    std::string texts[VEMOX_CODE_TABS];
    code_tabs() { clear(); }
    ~code_tabs() { clear(); }
    void set(int tab, const std::string &text) {
        texts[tab] = text;
        vemox_code_tab_text[tab] = texts[tab].c_str();
    }
    static void clear() {
        for (auto &t : vemox_code_tab_text) t = nullptr;
    }
};
