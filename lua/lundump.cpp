// Binary chunk reader. Every count and string is checked against what the
// function can hold, so a crafted chunk is refused as corrupted instead of
// being read past its end.
#include "lua/lundump.h"

#include <cstdio>
#include <cstring>

#include "lua/ldo.h"
#include "lua/ldump.h"
#include "lua/lfunc.h"
#include "lua/lmem.h"
#include "lua/lopcodes.h"
#include "lua/lstring.h"

// More elements than this in one list only come from a broken chunk.
static const int kMaxCount = 1 << 22;

struct LoadState {
    lua_State *L;
    ZIO *Z;
    Mbuffer *b;
    const char *name;
};

[[noreturn]] static void error(LoadState *S, const char *why) {
    luaO_pushfstring(S->L, "%s: %s precompiled chunk", S->name, why);
    luaD_throw(S->L, LUA_ERRSYNTAX);
}

static void LoadBlock(LoadState *S, void *b, size_t size) {
    if (luaZ_read(S->Z, b, size) != 0) error(S, "truncated");
}

static int LoadChar(LoadState *S) {
    unsigned char x;
    LoadBlock(S, &x, 1);
    return x;
}

static int LoadInt(LoadState *S) {
    int32_t x;
    LoadBlock(S, &x, 4);
    if (x < 0) error(S, "corrupted");
    return x;
}

static int LoadCount(LoadState *S) {
    int n = LoadInt(S);
    if (n > kMaxCount) error(S, "corrupted");
    return n;
}

static lua_Number LoadNumber(LoadState *S) {
    lua_Number x;
    LoadBlock(S, &x, 4);
    return x;
}

// A string, or null for size 0.
static TString *LoadStringWex(LoadState *S) {
    uint64_t size;
    LoadBlock(S, &size, 8);
    if (size == 0) return nullptr;
    if (size > MAX_SIZET / 2) error(S, "corrupted");
    // Read in pieces so that a huge size fails as truncated before it
    // allocates more than the input holds.
    size_t got = 0;
    const size_t piece = 1 << 16;
    while (got < size) {
        size_t n = (size - got < piece) ? static_cast<size_t>(size - got) : piece;
        char *s = luaZ_openspace(S->L, S->b, got + n);
        LoadBlock(S, s + got, n);
        got += n;
    }
    return luaS_newlstr(S->L, luaZ_buffer(S->b), static_cast<size_t>(size) - 1);
}

static void LoadFunction(LoadState *S, Proto *f);

static void LoadCode(LoadState *S, Proto *f) {
    int n = LoadCount(S);
    f->code = luaM_newvector(S->L, n, Instruction);
    f->sizecode = n;
    LoadBlock(S, f->code, sizeof(Instruction) * static_cast<size_t>(n));
    // The loader's own forms trust their operands: a chunk may not name them.
    for (int pc = 0; pc < n; pc++)
        if (GET_OPCODE(f->code[pc]) >= NUM_OPCODES) error(S, "corrupted");
}

static void LoadConstants(LoadState *S, Proto *f) {
    lua_State *L = S->L;
    int n = LoadCount(S);
    f->k = luaM_newvector(L, n, TValue);
    f->sizek = n;
    for (int i = 0; i < n; i++) setnilvalue(&f->k[i]);
    for (int i = 0; i < n; i++) {
        TValue *o = &f->k[i];
        switch (LoadChar(S)) {
            case LUA_TBOOLEAN:
                setbvalue(o, LoadChar(S) != 0);
                break;
            case LUA_TNUMBER:
                setnvalue(o, LoadNumber(S));
                break;
            case LUA_TSTRING: {
                TString *ts = LoadStringWex(S);
                if (ts == nullptr) error(S, "corrupted");
                setsvalue2n(L, o, ts);
                break;
            }
            default:  // nil, or an unknown kind left nil
                break;
        }
    }
    n = LoadCount(S);
    f->p = luaM_newvector(L, n, Proto *);
    f->sizep = n;
    for (int i = 0; i < n; i++) f->p[i] = nullptr;
    for (int i = 0; i < n; i++) {
        f->p[i] = luaF_newproto(L);
        LoadFunction(S, f->p[i]);
    }
}

static void LoadUpvalues(LoadState *S, Proto *f) {
    int n = LoadCount(S);
    if (n > 255) error(S, "corrupted");
    f->upvalues = luaM_newvector(S->L, n, Upvaldesc);
    f->sizeupvalues = n;
    for (int i = 0; i < n; i++) f->upvalues[i].name = nullptr;
    for (int i = 0; i < n; i++) {
        f->upvalues[i].instack = static_cast<lu_byte>(LoadChar(S));
        f->upvalues[i].idx = static_cast<lu_byte>(LoadChar(S));
    }
}

static void LoadDebug(LoadState *S, Proto *f) {
    lua_State *L = S->L;
    f->source = LoadStringWex(S);
    int n = LoadCount(S);
    if (n != 0 && n != f->sizecode) error(S, "corrupted");  // one line per instruction
    f->lineinfo = luaM_newvector(L, n, int);
    f->sizelineinfo = n;
    LoadBlock(S, f->lineinfo, sizeof(int) * static_cast<size_t>(n));
    n = LoadCount(S);
    f->locvars = luaM_newvector(L, n, LocVar);
    f->sizelocvars = n;
    for (int i = 0; i < n; i++) f->locvars[i].varname = nullptr;
    for (int i = 0; i < n; i++) {
        f->locvars[i].varname = LoadStringWex(S);
        f->locvars[i].startpc = LoadInt(S);
        f->locvars[i].endpc = LoadInt(S);
    }
    n = LoadCount(S);
    if (n > f->sizeupvalues) error(S, "corrupted");
    for (int i = 0; i < n; i++) f->upvalues[i].name = LoadStringWex(S);
}

// Each nested function is a native call deeper: as many as the parser
// allows its own, so that nesting cannot exhaust the native stack.
static void EnterLevel(LoadState *S) {
    if (++S->L->nCcalls <= LUAI_MAXCCALLS) return;
    char why[48];
    std::snprintf(why, sizeof why, "too many C levels (limit is %d) in", LUAI_MAXCCALLS);
    error(S, why);
}

static void LoadFunction(LoadState *S, Proto *f) {
    EnterLevel(S);
    f->linedefined = LoadInt(S);
    f->lastlinedefined = LoadInt(S);
    f->numparams = static_cast<lu_byte>(LoadChar(S));
    f->is_vararg = static_cast<lu_byte>(LoadChar(S));
    f->maxstacksize = static_cast<lu_byte>(LoadChar(S));
    LoadCode(S, f);
    LoadConstants(S, f);
    LoadUpvalues(S, f);
    LoadDebug(S, f);
    S->L->nCcalls--;
}

static void LoadHeader(LoadState *S) {
    lu_byte h[LUAC_HEADERSIZE];
    lu_byte s[LUAC_HEADERSIZE];
    luaU_header(h);
    s[0] = h[0];  // the escape, read by the caller
    LoadBlock(S, s + 1, LUAC_HEADERSIZE - 1);
    if (memcmp(h, s, LUAC_HEADERSIZE) == 0) return;
    if (memcmp(h, s, 4) != 0) error(S, "not a");
    if (memcmp(h + 4, s + 4, 2) != 0) error(S, "version mismatch in");
    if (memcmp(h + 6, s + 6, 6) != 0) error(S, "incompatible");
    error(S, "corrupted");
}

Closure *luaU_undump(lua_State *L, ZIO *Z, Mbuffer *buff, const char *name) {
    LoadState S;
    if (*name == '@' || *name == '=')
        S.name = name + 1;
    else if (*name == LUA_SIGNATURE[0])
        S.name = "binary string";
    else
        S.name = name;
    S.L = L;
    S.Z = Z;
    S.b = buff;
    LoadHeader(&S);
    Closure *cl = luaF_newLclosure(L, 1);
    setclLvalue(L, L->top, &cl->l);  // anchors everything read below
    incr_top(L);
    cl->l.p = luaF_newproto(L);
    LoadFunction(&S, cl->l.p);
    if (cl->l.p->sizeupvalues != 1) {  // the closure gets the described upvalues
        Proto *p = cl->l.p;
        cl = luaF_newLclosure(L, p->sizeupvalues);
        cl->l.p = p;
        setclLvalue(L, L->top - 1, &cl->l);
    }
    return cl;
}
