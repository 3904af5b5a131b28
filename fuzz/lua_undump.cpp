// Fuzz target for the binary chunk reader: any input is refused with a
// syntax error or loads; a chunk that loads is written out again and must
// load back. Inputs that do not start with the escape byte get a valid
// header in front, so that the function records themselves are explored.
// The loaded code is never run (the reader does not check bytecode).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/cstack_input.h"
#include "lua/lauxlib.h"
#include "lua/ldump.h"

static int append(lua_State *, const void *p, size_t size, void *ud) {
    static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
    return 0;
}

static int one_input(const uint8_t *data, size_t size) {
    std::string chunk;
    if (size == 0 || data[0] != 0x1B) {
        lu_byte h[LUAC_HEADERSIZE];
        luaU_header(h);
        chunk.assign(reinterpret_cast<const char *>(h), LUAC_HEADERSIZE);
    }
    chunk.append(reinterpret_cast<const char *>(data), size);
    lua_State *L = luaL_newstate();
    int status = luaL_loadbufferx(L, chunk.data(), chunk.size(), "=fuzz", "b");
    if (status != LUA_OK && status != LUA_ERRSYNTAX) std::abort();
    if (status == LUA_OK) {
        std::string again;
        if (lua_dump(L, append, &again) != 0) std::abort();
        if (luaL_loadbufferx(L, again.data(), again.size(), "=again", "b") != LUA_OK) std::abort();
    }
    lua_close(L);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_with_cstack(one_input, data, size);
}
