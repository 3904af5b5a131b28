#pragma once
// The parser: compiles one chunk of source text into a function prototype in
// a single pass, driving the code generator.
#include "lua/llex.h"
#include "lua/lobject.h"
#include "lua/lzio.h"

// Kinds of expression descriptors.
enum expkind {
    VVOID,      // no value (an empty expression list, or the end of one)
    VNIL,
    VTRUE,
    VFALSE,
    VK,         // info = constant index
    VKNUM,      // nval = the raw number
    VNONRELOC,  // info = the register holding the value
    VLOCAL,     // info = the local's register
    VUPVAL,     // info = upvalue index
    VINDEXED,   // ind: t = table register or upvalue, idx = key (RK), vt = VLOCAL or VUPVAL
    VJMP,       // info = position of the conditional jump
    VRELOCABLE, // info = position of an instruction whose A is still open
    VCALL,      // info = position of the call
    VVARARG     // info = position of the VARARG
};

#define vkisvar(k) (VLOCAL <= (k) && (k) <= VINDEXED)
#define vkisinreg(k) ((k) == VNONRELOC || (k) == VLOCAL)

struct expdesc {
    expkind k;
    union {
        struct {
            short idx;   // key: register or constant (RK)
            lu_byte t;   // table: register or upvalue
            lu_byte vt;  // whether t is a register (VLOCAL) or an upvalue (VUPVAL)
        } ind;
        int info;
        lua_Number nval;
    } u;
    int t;  // jumps taken when the expression is true
    int f;  // jumps taken when the expression is false
};

// An active local variable: its index in the prototype's local records.
struct Vardesc {
    short idx;
};

// A pending goto or an active label.
struct Labeldesc {
    TString *name;
    int pc;           // code position
    int line;         // source line
    lu_byte nactvar;  // active locals at that point
};

struct Labellist {
    Labeldesc *arr;
    int n;
    int size;
};

// The parser's data for one parse, kept by the caller so that it can be
// freed whatever happens.
struct Dyndata {
    struct {
        Vardesc *arr;
        int n;
        int size;
    } actvar;
    Labellist gt;     // pending gotos
    Labellist label;  // active labels
};

struct BlockCnt;

// State of one function being compiled.
struct FuncState {
    Proto *f;            // the prototype being filled
    Table *h;            // constant map: constant -> slot
    FuncState *prev;     // enclosing function
    LexState *ls;
    BlockCnt *bl;        // innermost block
    int pc;              // next code position
    int lasttarget;      // position of the last jump target
    int jpc;             // jumps pending to the next instruction
    int nk;              // constants
    int np;              // nested prototypes
    int firstlocal;      // first local of this function in Dyndata.actvar
    short nlocvars;      // local records of the prototype
    lu_byte nactvar;     // active locals
    lu_byte nups;        // upvalues
    lu_byte freereg;     // first free register
};

// The line at which the parser began its last statement (-1 before any);
// the runner places syntax errors with it.
extern int vemox_last_line_number;

// Compiles a chunk read from z into a new closure, which it leaves on the
// stack and returns. buff and dyd are the caller's, to be freed by it.
Closure *luaY_parser(lua_State *L, ZIO *z, Mbuffer *buff, Dyndata *dyd, const char *name, int firstchar);

// Compiles the chunk read from z in protected mode and leaves the new
// closure (status LUA_OK) or the error message on the stack. The first byte
// decides the kind of chunk (byte 27 starts a binary chunk, anything else is
// source); a mode without 'b' or 't' refuses that kind; a null mode accepts
// both. The parser's buffers are freed in every case.
// (Lives here until the call machinery takes loading over.)
int luaD_protectedparser(lua_State *L, ZIO *z, const char *name, const char *mode);
