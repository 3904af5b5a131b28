// Compiles arbitrary bytes as cart source with the collector running all the
// time. A failed compile must leave exactly its message; a successful one
// must give prototypes whose every operand is in range. A violation aborts.
// Only text is compiled, as for a cart: binary chunks are never loaded from
// one (fuzz/lua_undump.cpp reads those).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/cstack_input.h"
#include "lua/lapi.h"
#include "lua/lopcodes.h"
#include "lua/lparser.h"
#include "lua/lstate.h"

namespace {

// Allocator for lua_newstate: a zero size frees and returns null, and any other size goes to
// realloc, which allocates fresh when ptr is null.
void *plain_alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

// Hands the whole input to the lexer in one block, then returns null on the next call to mark the
// end of the stream.
struct once_reader {
    const uint8_t *data;
    size_t size;
    bool done = false;
    static const char *fn(lua_State *, void *ud, size_t *size) {
        once_reader *r = static_cast<once_reader *>(ud);
        if (r->done) return nullptr;
        r->done = true;
        *size = r->size;
        return reinterpret_cast<const char *>(r->data);
    }
};

// Reports the pc and the function's line range before aborting, so a crash shows which prototype
// broke.
[[noreturn]] void fail(const Proto *f, int pc, const char *what) {
    std::fprintf(stderr, "bad code at pc %d of function <%d,%d>: %s\n", pc, f->linedefined, f->lastlinedefined, what);
    abort();
}

// A B or C operand by its mode.
void check_operand(const Proto *f, int pc, OpArgMask mode, int x) {
    // An OpArgR operand is a register and must lie inside the frame; an OpArgK operand is a
    // constant index when ISK is set and a register otherwise; other modes are not checked.
    if (mode == OpArgR && x >= f->maxstacksize) fail(f, pc, "register out of range");
    if (mode == OpArgK) {
        if (ISK(x) && INDEXK(x) >= f->sizek) fail(f, pc, "constant out of range");
        if (!ISK(x) && x >= f->maxstacksize) fail(f, pc, "register out of range");
    }
}

void check_proto(const Proto *f) {
    // sizecode is tested first so that code[sizecode - 1] is never read from an empty array.
    if (f->sizecode < 1 || GET_OPCODE(f->code[f->sizecode - 1]) != OP_RETURN) fail(f, 0, "no final return");
    if (f->sizelineinfo != f->sizecode) fail(f, 0, "line count");
    if (f->maxstacksize >= 250 || f->numparams > f->maxstacksize) fail(f, 0, "frame size");
    for (int pc = 0; pc < f->sizecode; pc++) {
        Instruction i = f->code[pc];
        OpCode op = GET_OPCODE(i);
        if (op >= NUM_OPCODES) fail(f, pc, "opcode");
        int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
        if (testAMode(op) && a >= f->maxstacksize) fail(f, pc, "A out of range");
        // A test-mode instruction skips the next one, so a jump must follow it inside the code.
        if (testTMode(op) && (pc + 1 >= f->sizecode || GET_OPCODE(f->code[pc + 1]) != OP_JMP))
            fail(f, pc, "test without jump");
        switch (getOpMode(op)) {
            case iABC:
                check_operand(f, pc, getBMode(op), b);
                check_operand(f, pc, getCMode(op), c);
                break;
            case iABx:
                if (op == OP_LOADK && GETARG_Bx(i) >= f->sizek) fail(f, pc, "LOADK constant");
                if (op == OP_CLOSURE && GETARG_Bx(i) >= f->sizep) fail(f, pc, "CLOSURE prototype");
                if (op == OP_LOADKX && (pc + 1 >= f->sizecode || GET_OPCODE(f->code[pc + 1]) != OP_EXTRAARG))
                    fail(f, pc, "LOADKX without EXTRAARG");
                break;
            case iAsBx: {
                // Jumps are relative to the next instruction: at pc 3, sBx -4 gives target 0,
                // while sBx -5 gives -1 and fails.
                int target = pc + 1 + GETARG_sBx(i);
                if (target < 0 || target >= f->sizecode) fail(f, pc, "jump out of range");
                break;
            }
            case iAx:
                break;
        }
        switch (op) {
            case OP_LOADNIL:
                // LOADNIL clears registers a to a+b, e.g. a = 2 and b = 3 clears 2 to 5 and needs
                // maxstacksize of at least 6.
                if (a + b >= f->maxstacksize) fail(f, pc, "LOADNIL range");
                break;
            case OP_GETUPVAL:
            case OP_SETUPVAL:
            case OP_GETTABUP:
                if (b >= f->sizeupvalues) fail(f, pc, "upvalue out of range");
                break;
            case OP_SETTABUP:
                if (a >= f->sizeupvalues) fail(f, pc, "upvalue out of range");
                break;
            case OP_BNOT:
            case OP_PEEK:
            case OP_PEEK2:
            case OP_PEEK4:
                // These one-operand instructions must carry an in-range constant in C.
                if (!ISK(c) || INDEXK(c) >= f->sizek) fail(f, pc, "unary operator without the constant 0");
                break;
            case OP_CALL:
            case OP_TAILCALL:
                // A positive b means b-1 arguments in a+1 to a+b-1; b = 0 takes arguments up to
                // the stack top and is not checked.
                if (b > 0 && a + b - 1 >= f->maxstacksize) fail(f, pc, "arguments beyond the frame");
                break;
            case OP_CONCAT:
                // CONCAT joins registers b through c, so b must be below c.
                if (b >= c) fail(f, pc, "CONCAT range");
                break;
            default:
                break;
        }
    }
    // Nested function prototypes are checked the same way, recursively.
    for (int p = 0; p < f->sizep; p++) check_proto(f->p[p]);
}

}  // namespace

static int one_input(const uint8_t *data, size_t size) {
    lua_State *L = lua_newstate(plain_alloc, nullptr);
    if (!L) return 0;
    // A pause of 1 starts each new cycle at once and a step multiplier of 1000 makes each step
    // large, so collection runs during parsing.
    lua_gc(L, LUA_GCSETPAUSE, 1);  // collect while compiling
    lua_gc(L, LUA_GCSETSTEPMUL, 1000);
    once_reader r{data, size};
    ZIO z;
    luaZ_init(L, &z, once_reader::fn, &r);
    int top = lua_gettop(L);
    // Mode "t" rejects binary chunks, as a cart load does.
    int status = luaD_protectedparser(L, &z, "=fuzz", "t");
    // The protected parser must leave exactly one new value: the closure on success, the error
    // message on failure.
    if (lua_gettop(L) != top + 1) abort();
    if (status == LUA_OK)
        check_proto(clLvalue(L->top - 1)->p);
    else if (!lua_isstring(L, -1))
        abort();
    lua_close(L);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Runs on the deep-stack worker so that deep nesting ends in the interpreter's own
    // stack-overflow error.
    return fuzz_with_cstack(one_input, data, size);
}
