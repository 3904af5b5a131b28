// Drives one table through random stores, deletions, lookups, traversals,
// integer-index writes, array growth, borders and collector activity, and
// checks every answer against a model. A mismatch aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz/cstack_input.h"
#include "lua/lapi.h"
#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

namespace {

void *plain_alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

// Reading past the end yields 0, so trailing operations still complete with zero operands.
struct input {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "table check failed: %s\n", what);
    abort();
}

const int POOL = 8;     // tables used as keys, at stack slots 2..9
const int TABLE = 1;    // the table under test

// Keys are named by a small code; the model keys the same way.
const lua_Number interesting[] = {0, 0x10000, 0x20000, 0x30000, 0x7FFF0000, static_cast<lua_Number>(0x80000000u),
                                  -0x10000, 0x8000, 1, 0x7FFFFFFF, -1, 0x100000, 0x50000, 0x70000};

// Writes the key and its model name. Equal Lua keys must get equal names, so the name carries the
// full value. code % 6 chooses: 0 and 1 give small whole numbers, 2 one of the interesting
// numbers, 3 strings, 4 booleans, and 5 a pool table.
void make_key(lua_State *L, uint8_t code, uint8_t extra, TValue *key, std::string *name) {
    switch (code % 6) {
        case 0:
        case 1: {  // whole numbers 1..40, which may live in the array part
            lua_Number raw = static_cast<lua_Number>((extra % 40 + 1) << 16);
            setnvalue(key, raw);
            *name = "n" + std::to_string(raw);
            break;
        }
        case 2: {
            lua_Number raw = interesting[extra % (sizeof(interesting) / sizeof(interesting[0]))];
            setnvalue(key, raw);
            *name = "n" + std::to_string(raw);
            break;
        }
        case 3: {  // short and long strings (not anchored: interned or equal by content)
            // Texts repeat whenever extra % 16 and extra's low bit repeat, so different code bytes
            // hit the same key. The string goes straight into the anchored stack slot.
            std::string text = (extra & 1 ? std::string(45, 'L') : std::string("k")) + std::to_string(extra % 16);
            setsvalue(L, key, luaS_newlstr(L, text.data(), text.size()));
            *name = "s" + text;
            break;
        }
        case 4:
            setbvalue(key, extra & 1);
            *name = extra & 1 ? "true" : "false";
            break;
        default: {
            int slot = 2 + extra % POOL;
            setobj(L, key, L->ci->func + slot);
            *name = "t" + std::to_string(slot);
        }
    }
}

}  // namespace

static int one_input(const uint8_t *data, size_t size) {
    lua_State *L = lua_newstate(plain_alloc, nullptr);
    if (L == nullptr) return 0;
    input in{data, size};
    // Index 1 is the table under test, followed by the POOL key tables.
    lua_newtable(L);
    for (int i = 0; i < POOL; i++) lua_newtable(L);
    // Maps key name to stored number. Stored values are 1..256, never nil, so every model entry is
    // a live table entry.
    std::map<std::string, lua_Number> model;
    auto body = [&]() {
        while (!in.done()) {
            Table *t = hvalue(L->ci->func + TABLE);
            uint8_t op = in.byte();
            TValue key;
            std::string name;
            // Anchor the key in the slot above the pool while it is used.
            StkId keyslot = L->top;
            // The raw table functions below take a TValue pointer, so they use a local copy. The
            // stack copy keeps a collectable key alive.
            L->top++;
            make_key(L, in.byte(), in.byte(), keyslot, &name);
            key = *keyslot;
            switch (op % 8) {
                case 0: {  // store
                    lua_Number v = static_cast<lua_Number>(in.byte()) + 1;
                    TValue value;
                    setnvalue(&value, v);
                    // luaH_set finds or creates the slot and may rehash. The raw store bypasses
                    // the API, so the back barrier keeps the collector's invariant as lua_rawset
                    // does.
                    setobj2t(L, luaH_set(L, t, &key), &value);
                    luaC_barrierback(L, t, &value);
                    model[name] = v;
                    break;
                }
                case 1: {  // delete
                    const TValue *slot = luaH_get(L, t, &key);
                    // luaO_nilobject is the shared absent marker and must not be written. A real
                    // slot set to nil stays as a dead entry that traversal skips.
                    if (slot != luaO_nilobject) setnilvalue(const_cast<TValue *>(slot));
                    model.erase(name);
                    break;
                }
                case 2: {  // lookup
                    const TValue *slot = luaH_get(L, t, &key);
                    auto it = model.find(name);
                    if (it == model.end() ? !ttisnil(slot) : (!ttisnumber(slot) || nvalue(slot) != it->second))
                        fail("lookup");
                    break;
                }
                case 3: {  // traversal sees every entry once
                    size_t seen = 0;
                    // The slot at top-2 holds the key and top-1 receives the value. A nil key
                    // starts the traversal, and each call replaces both with the next pair.
                    // Counting past the model size stops a looping traversal.
                    setnilvalue(L->top);
                    L->top += 2;
                    while (luaH_next(L, t, L->top - 2)) {
                        seen++;
                        if (seen > model.size()) fail("traversal too long");
                        const TValue *again = luaH_get(L, t, L->top - 2);
                        if (!ttisnumber(again) || nvalue(again) != nvalue(L->top - 1)) fail("traversal value");
                    }
                    L->top -= 2;
                    if (seen != model.size()) fail("traversal count");
                    break;
                }
                case 4: {  // collector activity
                    uint8_t what = in.byte();
                    // what % 5 picks the action: 0 is a full collection, 1 switches mode by bit 3,
                    // and anything else is a step of what % 3.
                    if (what % 5 == 0)
                        lua_gc(L, LUA_GCCOLLECT, 0);
                    else if (what % 5 == 1)
                        lua_gc(L, what & 8 ? LUA_GCGEN : LUA_GCINC, 0);
                    else
                        lua_gc(L, LUA_GCSTEP, what % 3);
                    break;
                }
                case 5: {  // integer index from host code: wraps at 16 bits
                    // Two bytes form a little-endian int16, with an optional 65536 added. Example:
                    // 0xFF 0xFF gives -1, and (uint32)-1 << 16 = 0xFFFF0000. The shift drops the
                    // high bits, so -1 and 65535 name the same model key.
                    int n = static_cast<int16_t>(in.byte() | (in.byte() << 8));
                    if (in.byte() & 1) n += 65536;
                    lua_Number v = static_cast<lua_Number>(in.byte()) + 1;
                    lua_pushnumber(L, v);
                    lua_rawseti(L, TABLE, n);
                    model["n" + std::to_string(static_cast<lua_Number>(static_cast<uint32_t>(n) << 16))] = v;
                    break;
                }
                case 6:  // array growth (never shrinks)
                    {
                        int before = t->sizearray;
                        // The requested size is 0..69. The check only requires that the array part
                        // is never smaller afterwards.
                        luaH_resizearray(L, t, in.byte() % 70);
                        if (t->sizearray < before) fail("array shrank");
                    }
                    break;
                default: {  // a border
                    // n must be a border: not negative, t[n] present when n > 0, and t[n+1]
                    // absent.
                    int n = luaH_getn(t);
                    if (n < 0 || (n > 0 && ttisnil(luaH_getint(t, n))) || !ttisnil(luaH_getint(t, n + 1)))
                        fail("border");
                }
            }
            // Drops the key anchor. The stack must then hold exactly the table and the pool.
            L->top = keyslot;
            if (lua_gettop(L) != 1 + POOL) fail("stack");
        }
    };
    auto trampoline = [](lua_State *, void *ud) { (*static_cast<decltype(body) *>(ud))(); };
    int status = luaD_rawrunprotected(L, trampoline, &body);
    if (status != LUA_OK) fail("unexpected error");
    lua_close(L);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_with_cstack(one_input, data, size);
}
