// Fuzz target for the pattern matcher and the formatter: the input is split
// at its first zero byte into a subject and a pattern (or format); find,
// match, gmatch, gsub and format run on them in protected mode and may only
// fail with an error message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/cstack_input.h"
#include "lua/lauxlib.h"
#include "lua/linit.h"
#include "lua/lstrlib.h"

static const char kProgram[] =
    "local s, p = ... "
    "pcall(string.find, s, p) pcall(string.find, s, p, 2, true) pcall(string.match, s, p, -3) "
    "pcall(function() local n = 0 for a in string.gmatch(s, p) do n = n + 1 if n > 200 then break end end end) "
    "pcall(string.gsub, s, p, '%0-%1') pcall(string.gsub, s, p, {}) pcall(string.gsub, s, p, string.upper, 5) "
    "pcall(string.format, p, s, 1, 2.5, -3) pcall(string.format, '%q', s) ";

// A pattern can backtrack for hours over a short subject ('a-a-a-a-a-a-b'
// over many a's): such a search ends in an error, so that it is not taken
// for a hang. A pattern that walks an input of a few kilobytes a few times
// takes far fewer steps.
static const uint64_t kMatchStepLimit = 1 << 22;

static int one_input(const uint8_t *data, size_t size) {
    str_match_step_limit = kMatchStepLimit;
    const char *text = reinterpret_cast<const char *>(data);
    const void *zero = memchr(text, 0, size);
    size_t split = zero ? static_cast<size_t>(static_cast<const char *>(zero) - text) : size / 2;
    std::string subject(text, split);
    std::string pattern = zero ? std::string(text + split + 1, size - split - 1) : std::string(text + split, size - split);
    lua_State *L = luaL_newstate();
    vemox_open_standard_libs(L);
    if (luaL_loadstring(L, kProgram) != LUA_OK) std::abort();
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    if (lua_pcall(L, 2, 0, 0) != LUA_OK) std::abort();
    lua_close(L);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_with_cstack(one_input, data, size);
}
