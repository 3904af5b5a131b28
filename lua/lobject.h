#pragma once
// The object model: tagged values and the collectable objects they refer to.
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "lua/llimits.h"
#include "lua/lnum.h"
#include "lua/lua.h"

// Internal tags beyond the basic types.
#define LUA_TPROTO LUA_NUMTAGS        // 9: function prototype
#define LUA_TUPVAL (LUA_NUMTAGS + 1)  // 10: upvalue
#define LUA_TDEADKEY (LUA_NUMTAGS + 2)  // 11: key of a cleared table entry
#define LUA_TOTALTAGS (LUA_TUPVAL + 2)

// Variant bits (4 and 5) refine the basic type (bits 0-3).
#define LUA_TLCL (LUA_TFUNCTION | (0 << 4))  // 0x06 script closure
#define LUA_TLCF (LUA_TFUNCTION | (1 << 4))  // 0x16 light native function
#define LUA_TCCL (LUA_TFUNCTION | (2 << 4))  // 0x26 native closure
#define LUA_TSHRSTR (LUA_TSTRING | (0 << 4))  // 0x04 short (interned) string
#define LUA_TLNGSTR (LUA_TSTRING | (1 << 4))  // 0x14 long string

// Bit 6 of a stored tag marks a collectable object.
#define BIT_ISCOLLECTABLE (1 << 6)
#define ctb(t) ((t) | BIT_ISCOLLECTABLE)

union GCObject;

// Every collectable object starts with these fields.
#define CommonHeader \
    GCObject *next;  \
    lu_byte tt;      \
    lu_byte marked

struct GCheader {
    CommonHeader;
};

union Value {
    GCObject *gc;   // collectable objects
    void *p;        // light userdata
    int b;          // booleans
    lua_CFunction f;  // light native functions
    lua_Number n;   // numbers (raw 16.16 in the low 32 bits)
};

struct TValue {
    Value value_;
    int tt_;
};

typedef TValue *StkId;  // index into a stack

// Tag tests. rttype is the stored tag, ttype drops the collectable bit,
// ttypenv also drops the variant bits.
inline int rttype(const TValue *o) { return o->tt_; }
inline int ttype(const TValue *o) { return o->tt_ & 0x3F; }
inline int ttypenv(const TValue *o) { return o->tt_ & 0x0F; }
inline int novariant(int t) { return t & 0x0F; }
inline bool checktag(const TValue *o, int t) { return o->tt_ == t; }

inline bool ttisnil(const TValue *o) { return checktag(o, LUA_TNIL); }
inline bool ttisboolean(const TValue *o) { return checktag(o, LUA_TBOOLEAN); }
inline bool ttislightuserdata(const TValue *o) { return checktag(o, LUA_TLIGHTUSERDATA); }
inline bool ttisnumber(const TValue *o) { return checktag(o, LUA_TNUMBER); }
inline bool ttisstring(const TValue *o) { return ttypenv(o) == LUA_TSTRING; }
inline bool ttisshrstring(const TValue *o) { return checktag(o, ctb(LUA_TSHRSTR)); }
inline bool ttislngstring(const TValue *o) { return checktag(o, ctb(LUA_TLNGSTR)); }
inline bool ttistable(const TValue *o) { return checktag(o, ctb(LUA_TTABLE)); }
inline bool ttisfunction(const TValue *o) { return ttypenv(o) == LUA_TFUNCTION; }
inline bool ttisclosure(const TValue *o) { return (o->tt_ & 0x1F) == LUA_TFUNCTION; }
inline bool ttisCclosure(const TValue *o) { return checktag(o, ctb(LUA_TCCL)); }
inline bool ttisLclosure(const TValue *o) { return checktag(o, ctb(LUA_TLCL)); }
inline bool ttislcf(const TValue *o) { return checktag(o, LUA_TLCF); }
inline bool ttisuserdata(const TValue *o) { return checktag(o, ctb(LUA_TUSERDATA)); }
inline bool ttisthread(const TValue *o) { return checktag(o, ctb(LUA_TTHREAD)); }
inline bool ttisdeadkey(const TValue *o) { return checktag(o, LUA_TDEADKEY); }
inline bool iscollectable(const TValue *o) { return (o->tt_ & BIT_ISCOLLECTABLE) != 0; }

// Payload access (the caller has checked the tag).
inline GCObject *gcvalue(const TValue *o) { return o->value_.gc; }
inline void *pvalue(const TValue *o) { return o->value_.p; }
inline lua_Number nvalue(const TValue *o) { return o->value_.n; }
inline int bvalue(const TValue *o) { return o->value_.b; }
inline lua_CFunction fvalue(const TValue *o) { return o->value_.f; }
inline GCObject *deadvalue(const TValue *o) { return o->value_.gc; }
inline bool l_isfalse(const TValue *o) { return ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0); }

// Setters.
inline void settt_(TValue *o, int t) { o->tt_ = t; }
inline void setnilvalue(TValue *o) { settt_(o, LUA_TNIL); }
// Stores a 32-bit payload with the unused payload bytes defined (zero): on
// little-endian hosts in one store of the whole word.
inline void set_payload32(Value &v, uint32_t x) {
    if constexpr (std::endian::native == std::endian::little) {
        uintptr_t word = x;
        memcpy(&v, &word, sizeof word);
    } else {
        v.gc = nullptr;
        v.n = static_cast<lua_Number>(x);
    }
}
inline void setnvalue(TValue *o, lua_Number n) {
    set_payload32(o->value_, static_cast<uint32_t>(n));
    settt_(o, LUA_TNUMBER);
}
inline void setbvalue(TValue *o, int b) {
    set_payload32(o->value_, static_cast<uint32_t>(b));
    settt_(o, LUA_TBOOLEAN);
}
inline void setpvalue(TValue *o, void *p) { o->value_.p = p; settt_(o, LUA_TLIGHTUSERDATA); }
inline void setfvalue(TValue *o, lua_CFunction f) { o->value_.f = f; settt_(o, LUA_TLCF); }
// Turns a table key into a dead key, keeping the object's address so that
// traversal still recognises it.
inline void setdeadvalue(TValue *o) { settt_(o, LUA_TDEADKEY); }
// Payload and tag copied apart: a value just stored by the setters above is
// read back by loads that the stores can forward to.
inline void setobj(lua_State *, TValue *o1, const TValue *o2) {
    o1->value_ = o2->value_;
    o1->tt_ = o2->tt_;
}
#define setobjs2s setobj
#define setobj2s setobj
#define setobjt2t setobj
#define setobj2t setobj
#define setobj2n setobj

// Pseudo-random size helpers.
#define twoto(x) (1 << (x))
#define lmod(s, size) (static_cast<int>((s) & ((size) - 1)))

// String object; its bytes follow it, with a terminating zero.
struct TString {
    CommonHeader;
    lu_byte extra;   // reserved-word index (short) or hash-computed flag (long)
    unsigned int hash;
    size_t len;      // bytes, not counting the terminating zero
};
inline char *getstr(TString *ts) { return reinterpret_cast<char *>(ts + 1); }
inline const char *getstr(const TString *ts) { return reinterpret_cast<const char *>(ts + 1); }

struct Table;

// Full userdata; its block follows it, aligned for any plain value.
struct alignas(8) Udata {
    CommonHeader;
    Table *metatable;
    Table *env;  // the user value
    size_t len;  // block size
};
inline void *getudatamem(Udata *u) { return reinterpret_cast<void *>(u + 1); }

// Upvalue description of a prototype.
struct Upvaldesc {
    TString *name;
    lu_byte instack;  // in the enclosing function's registers?
    lu_byte idx;      // register or upvalue index there
};

// Local variable record of a prototype.
struct LocVar {
    TString *varname;
    int startpc;  // first pc where active
    int endpc;    // first pc where dead
};

union Closure;

// Function prototype.
struct Proto {
    CommonHeader;
    TValue *k;             // constants
    Instruction *code;
    Proto **p;             // nested prototypes
    int *lineinfo;         // one line per instruction
    LocVar *locvars;
    Upvaldesc *upvalues;
    Closure *cache;        // last closure made from this prototype
    TString *source;
    int sizeupvalues;
    int sizek;
    int sizecode;
    int sizelineinfo;
    int sizep;
    int sizelocvars;
    int linedefined;
    int lastlinedefined;
    GCObject *gclist;
    lu_byte numparams;
    lu_byte is_vararg;
    lu_byte maxstacksize;
};

// Upvalue: open (v points into a stack, linked in the global list of open
// upvalues) or closed (v points at its own value cell).
struct UpVal {
    CommonHeader;
    TValue *v;
    union {
        TValue value;  // the value when closed
        struct {
            UpVal *prev;
            UpVal *next;
        } l;           // neighbours when open
    } u;
};

#define ClosureHeader  \
    CommonHeader;      \
    lu_byte nupvalues; \
    GCObject *gclist

struct CClosure {
    ClosureHeader;
    lua_CFunction f;
    TValue upvalue[1];  // grown with the object
};

struct LClosure {
    ClosureHeader;
    Proto *p;
    UpVal *upvals[1];  // grown with the object
};

union Closure {
    CClosure c;
    LClosure l;
};

#define sizeCclosure(n) (static_cast<int>(sizeof(CClosure)) + static_cast<int>(sizeof(TValue)) * ((n) - 1))
#define sizeLclosure(n) (static_cast<int>(sizeof(LClosure)) + static_cast<int>(sizeof(TValue *)) * ((n) - 1))

struct Node;

// Table key: a value plus the chain link of its node.
union TKey {
    struct {
        Value value_;
        int tt_;
        Node *next;
    } nk;
    TValue tvk;
};

struct Node {
    TValue i_val;
    TKey i_key;
};

struct Table {
    CommonHeader;
    lu_byte flags;      // bit e: event e known absent (first six events)
    lu_byte lsizenode;  // log2 of the hash part's size
    int scan_credit;    // slots it may still count or pass for free (ltable.cpp)
    int scan_debt;      // slots its traversal passed, not yet set against the credit
    Table *metatable;
    TValue *array;
    Node *node;
    Node *lastfree;     // every node above it is in use
    GCObject *gclist;
    int sizearray;
};

#define sizenode(t) (twoto((t)->lsizenode))

// The shared read-only nil.
extern const TValue luaO_nilobject_;
#define luaO_nilobject (&luaO_nilobject_)

// (luaO_int2fb, luaO_fb2int, luaO_ceillog2, luaO_hexavalue, luaO_str2d and
// luaO_arith live with the number routines.)
const char *luaO_pushvfstring(lua_State *L, const char *fmt, va_list argp);
const char *luaO_pushfstring(lua_State *L, const char *fmt, ...);
void luaO_chunkid(char *out, const char *source, size_t len);
