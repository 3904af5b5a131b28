// Finds the globals a compiled function reads by name.
#include "lua/lglobals.h"

#include <cstring>

#include "lua/lopcodes.h"
#include "lua/lstate.h"
#include "lua/lua.h"

namespace {

bool is_named(const TValue *k, const char *const *names, size_t count) {
    if (!ttisstring(k)) return false;
    const TString *s = rawtsvalue(k);
    for (size_t n = 0; n < count; n++)
        if (std::strlen(names[n]) == s->len && std::memcmp(getstr(s), names[n], s->len) == 0) return true;
    return false;
}

// Whether upvalue b of f is the environment. A chunk stripped of its names
// might hold it under none: taken as it.
bool is_environment(const Proto *f, int b) {
    if (b >= f->sizeupvalues) return false;
    const TString *name = f->upvalues[b].name;
    return !name || (name->len == 4 && std::memcmp(getstr(name), "_ENV", 4) == 0);
}

// Whether f holds one of the names as a constant: most functions hold none,
// and their code needs no look.
bool holds_name(const Proto *f, const char *const *names, size_t count) {
    for (int i = 0; i < f->sizek; i++)
        if (is_named(&f->k[i], names, count)) return true;
    return false;
}

bool own_code_reads(const Proto *f, const char *const *names, size_t count) {
    if (!holds_name(f, names, count)) return false;
    for (int pc = 0; pc < f->sizecode; pc++) {
        Instruction i = luaP_source_instruction(f->code[pc]);
        int c = GETARG_C(i);
        if (GET_OPCODE(i) == OP_GETTABUP && ISK(c) && is_environment(f, GETARG_B(i)) && INDEXK(c) < f->sizek &&
            is_named(&f->k[INDEXK(c)], names, count))
            return true;
    }
    return false;
}

}  // namespace

bool luaP_reads_global(const Proto *f, const char *const *names, size_t count) {
    if (own_code_reads(f, names, count)) return true;
    for (int n = 0; n < f->sizep; n++)
        if (luaP_reads_global(f->p[n], names, count)) return true;
    return false;
}

bool lua_function_reads_global(lua_State *L, int idx, const char *const *names, size_t count) {
    if (lua_type(L, idx) != LUA_TFUNCTION || lua_iscfunction(L, idx)) return false;
    return luaP_reads_global(static_cast<const LClosure *>(lua_topointer(L, idx))->p, names, count);
}
