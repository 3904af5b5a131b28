// Finds the globals a compiled function reads by name.
#include "lua/lglobals.h"

#include <cstring>
#include <vector>

#include "lua/lopcodes.h"
#include "lua/lstate.h"
#include "lua/lstring.h"

namespace {

// The names as the state's strings: a short string is held once, so a
// constant is one of them only if it is the same object.
struct wanted_name {
    const TString *name;
    int least_arguments;
};
using wanted_names = std::vector<wanted_name>;

// The name the constant is, or null.
const wanted_name *named(const TValue *k, const wanted_names &names) {
    if (!ttisshrstring(k)) return nullptr;
    for (const wanted_name &name : names)
        if (rawtsvalue(k) == name.name) return &name;
    return nullptr;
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
bool holds_name(const Proto *f, const wanted_names &names) {
    for (int i = 0; i < f->sizek; i++)
        if (named(&f->k[i], names)) return true;
    return false;
}

// Whether the value read into register `reg` at pc counts: unless the first
// call made from that register is a call of it with fewer fixed arguments
// than the name asks for. Overwritten first, the value went elsewhere.
bool read_counts(const Proto *f, int pc, int reg, int least_arguments) {
    if (least_arguments == 0) return true;
    for (int at = pc + 1; at < f->sizecode; at++) {
        Instruction i = luaP_source_instruction(f->code[at]);
        OpCode op = GET_OPCODE(i);
        if (GETARG_A(i) != reg) continue;
        if (op == OP_CALL || op == OP_TAILCALL) return GETARG_B(i) == 0 || GETARG_B(i) - 1 >= least_arguments;
        if (testAMode(op)) return true;
    }
    return true;
}

bool own_code_reads(const Proto *f, const wanted_names &names) {
    if (!holds_name(f, names)) return false;
    for (int pc = 0; pc < f->sizecode; pc++) {
        Instruction i = luaP_source_instruction(f->code[pc]);
        int c = GETARG_C(i);
        if (GET_OPCODE(i) != OP_GETTABUP || !ISK(c) || !is_environment(f, GETARG_B(i)) || INDEXK(c) >= f->sizek)
            continue;
        const wanted_name *name = named(&f->k[INDEXK(c)], names);
        if (name && read_counts(f, pc, GETARG_A(i), name->least_arguments)) return true;
    }
    return false;
}

bool reads_global(const Proto *f, const wanted_names &names) {
    if (own_code_reads(f, names)) return true;
    for (int n = 0; n < f->sizep; n++)
        if (reads_global(f->p[n], names)) return true;
    return false;
}

}  // namespace

bool lua_function_reads_global(lua_State *L, int idx, const lua_global_read *globals, size_t count) {
    if (lua_type(L, idx) != LUA_TFUNCTION || lua_iscfunction(L, idx)) return false;
    const Proto *f = static_cast<const LClosure *>(lua_topointer(L, idx))->p;
    // Made here, no string is collected before the walk ends: only the
    // API's steps collect.
    wanted_names wanted;
    for (size_t n = 0; n < count; n++) wanted.push_back({luaS_new(L, globals[n].name), globals[n].least_arguments});
    return reads_global(f, wanted);
}
