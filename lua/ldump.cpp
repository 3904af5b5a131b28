// Binary chunk writer. Multi-byte fields are written in the machine's byte
// order (little-endian on every build); sizes are 8 bytes everywhere.
#include "lua/ldump.h"

#include <cstring>

#include "lua/lopcodes.h"
#include "lua/lstate.h"

// Shared by every Dump* call of one dump: L and data go to the writer unchanged, strip selects the
// form without debug info, and status keeps the first non-zero writer result.
struct DumpState {
    lua_State *L;
    lua_Writer writer;
    void *data;
    int strip;
    int status;
};

// Once status is non-zero the writer is not called again, so the walk over the prototype tree
// still finishes but writes nothing more, and that first error is what luaU_dump returns.
static void DumpBlock(const void *b, size_t size, DumpState *D) {
    if (D->status == 0) D->status = (*D->writer)(D->L, b, size, D->data);
}

static void DumpChar(int y, DumpState *D) {
    char x = static_cast<char>(y);
    DumpBlock(&x, 1, D);
}

static void DumpInt(int x, DumpState *D) {
    int32_t v = x;
    DumpBlock(&v, 4, D);
}

static void DumpNumber(lua_Number x, DumpState *D) { DumpBlock(&x, 4, D); }

static void DumpSize(uint64_t size, DumpState *D) { DumpBlock(&size, 8, D); }

// A present string's size counts its terminating zero, so "abc" goes out as size 4 and then 4
// bytes; a size of 0 can only mean a null string.
static void DumpString(const TString *s, DumpState *D) {
    if (s == nullptr) {
        DumpSize(0, D);  // no string
        return;
    }
    size_t size = s->len + 1;  // with the terminating zero
    DumpSize(size, D);
    DumpBlock(getstr(s), size, D);
}

static void DumpFunction(const Proto *f, DumpState *D);

// Each constant is a type byte followed by its payload: one byte for a boolean, 4 bytes for a
// number, a sized string, or nothing for nil. The nested prototypes follow, each written whole and
// depth-first.
static void DumpConstants(const Proto *f, DumpState *D) {
    DumpInt(f->sizek, D);
    for (int i = 0; i < f->sizek; i++) {
        const TValue *o = &f->k[i];
        DumpChar(ttypenv(o), D);
        switch (ttypenv(o)) {
            case LUA_TBOOLEAN:
                DumpChar(bvalue(o), D);
                break;
            case LUA_TNUMBER:
                DumpNumber(nvalue(o), D);
                break;
            case LUA_TSTRING:
                DumpString(rawtsvalue(o), D);
                break;
            default:  // nil
                break;
        }
    }
    DumpInt(f->sizep, D);
    for (int i = 0; i < f->sizep; i++) DumpFunction(f->p[i], D);
}

static void DumpUpvalues(const Proto *f, DumpState *D) {
    DumpInt(f->sizeupvalues, D);
    for (int i = 0; i < f->sizeupvalues; i++) {
        DumpChar(f->upvalues[i].instack, D);
        DumpChar(f->upvalues[i].idx, D);
    }
}

// With strip the counts are still written, as 0, and the source as a null string, so a reader sees
// the same layout; the line block then reaches the writer as a call of size 0.
static void DumpDebug(const Proto *f, DumpState *D) {
    DumpString(D->strip ? nullptr : f->source, D);
    int n = D->strip ? 0 : f->sizelineinfo;
    DumpInt(n, D);
    DumpBlock(f->lineinfo, sizeof(int) * static_cast<size_t>(n), D);
    n = D->strip ? 0 : f->sizelocvars;
    DumpInt(n, D);
    for (int i = 0; i < n; i++) {
        DumpString(f->locvars[i].varname, D);
        DumpInt(f->locvars[i].startpc, D);
        DumpInt(f->locvars[i].endpc, D);
    }
    n = D->strip ? 0 : f->sizeupvalues;
    DumpInt(n, D);
    for (int i = 0; i < n; i++) DumpString(f->upvalues[i].name, D);
}

// This field order is the chunk format: fixed fields, code, constants with nested functions,
// upvalue descriptors, then debug info. A reader must take them in exactly this order.
static void DumpFunction(const Proto *f, DumpState *D) {
    DumpInt(f->linedefined, D);
    DumpInt(f->lastlinedefined, D);
    DumpChar(f->numparams, D);
    DumpChar(f->is_vararg, D);
    DumpChar(f->maxstacksize, D);
    DumpInt(f->sizecode, D);
    for (int pc = 0; pc < f->sizecode; pc++) {  // as compiled: a chunk holds no loader's forms
        Instruction i = luaP_source_instruction(f->code[pc]);
        DumpBlock(&i, sizeof i, D);
    }
    DumpConstants(f, D);
    DumpUpvalues(f, D);
    DumpDebug(f, D);
}

void luaU_header(lu_byte *h) {
    static const lu_byte header[LUAC_HEADERSIZE] = {
        0x1B, 'L', 'u', 'a',  // signature
        0x52, 0,              // version, format
        1,                    // little-endian
        4, 8, 4, 4,           // int, size, instruction, number
        1,                    // integral numbers
        0x19, 0x93, '\r', '\n', 0x1A, '\n',
    };
    // The asserts tie the header's instruction and number size bytes to this build.
    static_assert(sizeof(Instruction) == 4, "instructions are 4 bytes");
    static_assert(sizeof(lua_Number) == 4, "numbers are 4 bytes");
    memcpy(h, header, LUAC_HEADERSIZE);
}

int luaU_dump(lua_State *L, const Proto *f, lua_Writer w, void *data, int strip) {
    DumpState D = {L, w, data, strip, 0};
    lu_byte h[LUAC_HEADERSIZE];
    luaU_header(h);
    DumpBlock(h, LUAC_HEADERSIZE, &D);
    DumpFunction(f, &D);
    return D.status;
}

// Dumps the Lua closure on top of the stack with debug info kept; for any other value it returns 1
// without writing.
int lua_dump(lua_State *L, lua_Writer writer, void *data) {
    const TValue *o = L->top - 1;
    if (!ttisLclosure(o)) return 1;
    return luaU_dump(L, clLvalue(o)->p, writer, data, 0);
}
