// Drives the collector through random object creation, sharing, mutation,
// weak references, objects with __gc, threads with open upvalues, mode
// switches, steps and failing allocations, checking what must stay
// reachable. A mismatch aborts; freed memory in use shows under the sanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz/cstack_input.h"
#include "lua/lapi.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

namespace {

// State shared with failing_alloc through the allocator's user-data pointer; fail_next is a
// countdown that op 7 sets to 1 and resets.
struct heap_alloc {
    int fail_next = 0;  // fail this many growing requests
};

// Frees on a zero size. Otherwise it refuses a request only while fail_next is positive and the
// request is growing: a new block (null ptr) or a larger size. Shrinking or same-size
// reallocations always succeed, since Lua assumes they cannot fail. Example: with fail_next 1, the
// next new string's block returns null and the count drops to 0, so the retry that follows
// succeeds.
void *failing_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
    heap_alloc *a = static_cast<heap_alloc *>(ud);
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    bool growing = ptr == nullptr || nsize > osize;
    if (growing && a->fail_next > 0) {
        a->fail_next--;
        return nullptr;
    }
    return realloc(ptr, nsize);
}

// Reading past the end yields 0, so an operation cut short by the end of the input still runs with
// zero operands.
struct input {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "heap check failed: %s\n", what);
    abort();
}

// The order matches in.byte() % 5 when a new object's kind is chosen.
enum kind { K_STRING, K_TABLE, K_USERDATA, K_THREAD, K_CLOSURE };

// Model of a created object: its kind, and the unique text that text_of_top must find in it while
// it is reachable.
struct object {
    kind k;
    std::string text;
};

// ROOT and WEAK are the stack indices of the first two tables pushed. SLOTS is the number of ROOT
// keys in use, 1..16.
const int ROOT = 1, WEAK = 2, SLOTS = 16;

// lua_tostring gives null for nil and other non-strings. That case becomes "", which never equals
// a model text, because each text ends in its id.
std::string top_text(lua_State *L, int idx) {
    const char *s = lua_tostring(L, idx);
    return s ? s : "";
}

// The text an object on top of the stack carries.
std::string text_of_top(lua_State *L, kind k) {
    std::string out;
    // Each kind keeps its text in a different place: the string itself, table field [1], field [1]
    // of the userdata's user value, index 1 of the thread's own stack, or the closure's only
    // upvalue. Every branch leaves L's stack as it found it.
    switch (k) {
        case K_STRING:
            return top_text(L, -1);
        case K_TABLE:
            lua_rawgeti(L, -1, 1);
            out = top_text(L, -1);
            lua_pop(L, 1);
            return out;
        case K_USERDATA:
            lua_getuservalue(L, -1);
            lua_rawgeti(L, -1, 1);
            out = top_text(L, -1);
            lua_pop(L, 2);
            return out;
        case K_THREAD:
            return top_text(lua_tothread(L, -1), 1);
        case K_CLOSURE: {
            // The upvalue's value pointer reaches the helper thread's stack slot while the upvalue
            // is open and the upvalue's own copy once it is closed, so the read is the same in
            // both states.
            UpVal *uv = clLvalue(L->top - 1)->upvals[0];
            if (!ttisstring(uv->v)) return "";
            return svalue(uv->v);
        }
    }
    return out;
}

}  // namespace

static int one_input(const uint8_t *data, size_t size) {
    heap_alloc alloc;
    // Every allocation of this state goes through failing_alloc with alloc as user data.
    lua_State *L = lua_newstate(failing_alloc, &alloc);
    if (L == nullptr) return 0;
    input in{data, size};
    // objects maps id to kind and text. slots maps ROOT key to object id and weak maps WEAK key to
    // object id; together they model what ROOT and WEAK should hold.
    std::map<int, object> objects;
    std::map<int, int> slots, weak;
    int next_id = 1;
    lua_newtable(L);  // ROOT
    lua_newtable(L);  // WEAK
    // A metatable with __mode "v" makes WEAK's values weak. Strings are never removed from weak
    // tables, which is why check keeps string entries.
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "v");
    lua_rawset(L, -3);
    lua_setmetatable(L, WEAK);
    // co stays at stack index 3, so it is never collected. Its own stack holds the values that
    // closures capture as open upvalues.
    lua_State *co = lua_newthread(L);  // 3: holds the open upvalues
    // Counts how many ROOT slots currently hold the object. It is linear over at most 16 entries.
    auto refs = [&](int id) {
        int n = 0;
        for (auto &e : slots) n += e.second == id;
        return n;
    };
    // Checks every ROOT slot against the model, then every remembered weak entry. Pass full only
    // right after a complete collection, because only then must an unreferenced weak value already
    // be gone.
    auto check = [&](bool full) {
        for (int slot = 1; slot <= SLOTS; slot++) {
            lua_rawgeti(L, ROOT, slot);
            auto it = slots.find(slot);
            if (it == slots.end()) {
                if (!lua_isnil(L, -1)) fail("cleared slot holds a value");
            } else if (text_of_top(L, objects[it->second].k) != objects[it->second].text) {
                fail("slot content");
            }
            lua_pop(L, 1);
        }
        for (auto it = weak.begin(); it != weak.end();) {
            lua_rawgeti(L, WEAK, it->first);
            const object &o = objects[it->second];
            bool kept = refs(it->second) > 0 || o.k == K_STRING;
            if (kept && text_of_top(L, o.k) != o.text) fail("weak entry lost");
            if (!kept && full && !lua_isnil(L, -1)) fail("weak entry not cleared");
            lua_pop(L, 1);
            // After a full collection a cleared entry leaves the model, so later checks stop
            // examining that key.
            it = (!kept && full) ? weak.erase(it) : std::next(it);
        }
    };
    // Each operation reads an op byte and a slot byte. Example: bytes 0x0B 0x05 give op 11 % 10 =
    // 1 (new object) into slot 5 % 16 + 1 = 6.
    auto body = [&]() {
        while (!in.done()) {
            uint8_t op = in.byte();
            int slot = in.byte() % SLOTS + 1;
            switch (op % 10) {
                case 0:
                case 1: {  // a new object
                    int id = next_id++;
                    object o{static_cast<kind>(in.byte() % 5), ""};
                    // A byte's low bit chooses a 44-character prefix or "s", giving long and short
                    // strings. The id suffix keeps every text distinct.
                    o.text = (in.byte() & 1 ? std::string(44, 'L') : std::string("s")) + std::to_string(id);
                    switch (o.k) {
                        case K_STRING:
                            lua_pushstring(L, o.text.c_str());
                            break;
                        case K_TABLE:
                            lua_newtable(L);
                            lua_pushstring(L, o.text.c_str());
                            lua_rawseti(L, -2, 1);
                            // The __gc field is already present when the metatable is set, and
                            // that is when the collector decides to mark the table for
                            // finalization.
                            if (in.byte() & 1) {
                                lua_newtable(L);
                                lua_pushstring(L, "__gc");
                                lua_pushboolean(L, 1);
                                lua_rawset(L, -3);
                                lua_setmetatable(L, -2);
                            }
                            break;
                        case K_USERDATA:
                            lua_newuserdata(L, in.byte());
                            lua_newtable(L);
                            lua_pushstring(L, o.text.c_str());
                            lua_rawseti(L, -2, 1);
                            lua_setuservalue(L, -2);
                            break;
                        case K_THREAD: {
                            // The new thread is pushed on L. Its text sits at index 1 of its own
                            // stack, where text_of_top reads it.
                            lua_State *t = lua_newthread(L);
                            lua_pushstring(t, o.text.c_str());
                            break;
                        }
                        case K_CLOSURE: {
                            // Captures a fresh slot of the helper thread; the
                            // slot is closed later by op 6.
                            if (lua_gettop(co) >= 30) {
                                luaF_close(co, co->stack + 1);
                                lua_settop(co, 0);
                            }
                            lua_pushstring(co, o.text.c_str());
                            Closure *cl = luaF_newLclosure(L, 1);
                            // The closure is anchored on L's stack before luaF_findupval
                            // allocates, so a collection during that allocation still sees it.
                            // findupval reuses an open upvalue for that stack slot or creates one.
                            setclLvalue(L, L->top, &cl->l);
                            api_incr_top(L);
                            cl->l.upvals[0] = luaF_findupval(co, co->top - 1);
                            break;
                        }
                    }
                    // The new object replaces whatever ROOT[slot] held, and the model does the
                    // same.
                    objects[id] = o;
                    lua_rawseti(L, ROOT, slot);
                    slots[slot] = id;
                    break;
                }
                case 2: {  // share
                    // Copies ROOT[from] into ROOT[slot]. An empty source makes the target empty,
                    // which is why the model erases it.
                    int from = in.byte() % SLOTS + 1;
                    lua_rawgeti(L, ROOT, from);
                    lua_rawseti(L, ROOT, slot);
                    if (slots.count(from))
                        slots[slot] = slots[from];
                    else
                        slots.erase(slot);
                    break;
                }
                case 3:  // drop
                    lua_pushnil(L);
                    lua_rawseti(L, ROOT, slot);
                    slots.erase(slot);
                    break;
                case 4: {  // remember weakly
                    // Only occupied slots are remembered, under WEAK keys 1..12. Reusing a key
                    // replaces its entry in both WEAK and the model.
                    if (!slots.count(slot)) break;
                    int key = in.byte() % 12 + 1;
                    lua_rawgeti(L, ROOT, slot);
                    lua_rawseti(L, WEAK, key);
                    weak[key] = slots[slot];
                    break;
                }
                case 5: {  // collector
                    uint8_t what = in.byte();
                    // what % 6 picks the action. 0 is a full collection followed by a strict
                    // check. 1 switches mode by bit 3, and 2 stops or restarts by bit 3. Anything
                    // else is a step of size what % 4. Example: what = 8 gives 8 % 6 = 2 with bit
                    // 3 set, so the collector stops.
                    if (what % 6 == 0) {
                        lua_gc(L, LUA_GCCOLLECT, 0);
                        check(true);
                    } else if (what % 6 == 1) {
                        lua_gc(L, what & 8 ? LUA_GCGEN : LUA_GCINC, 0);
                    } else if (what % 6 == 2) {
                        lua_gc(L, what & 8 ? LUA_GCSTOP : LUA_GCRESTART, 0);
                    } else {
                        lua_gc(L, LUA_GCSTEP, what % 4);
                    }
                    break;
                }
                case 6:  // close the helper thread's slots down to a level
                    if (lua_gettop(co) > 0) {
                        // The level lies in 1..top. Open upvalues at and above it are closed
                        // before settop discards those slots. Example: with top 5 and byte 7, the
                        // level is 7 % 5 + 1 = 3, slots 3..5 are closed, and top becomes 2.
                        int level = in.byte() % lua_gettop(co) + 1;
                        luaF_close(co, co->stack + level);
                        lua_settop(co, level - 1);
                    }
                    break;
                case 7: {  // one allocation fails (the collector retries if it runs)
                    alloc.fail_next = 1;
                    int id = next_id++;
                    std::string text = "f" + std::to_string(id) + std::string(in.byte() % 60, 'f');
                    lua_pushstring(L, text.c_str());
                    alloc.fail_next = 0;
                    objects[id] = {K_STRING, text};
                    lua_rawseti(L, ROOT, slot);
                    slots[slot] = id;
                    break;
                }
                default:
                    // Ops 8 and 9 run a check that only verifies what must still be reachable.
                    check(false);
            }
            if (lua_gettop(L) != 3) fail("stack");
        }
    };
    // A captureless lambda converts to the plain function pointer that luaD_rawrunprotected takes.
    // The ud argument carries body's address.
    auto trampoline = [](lua_State *, void *ud) { (*static_cast<decltype(body) *>(ud))(); };
    // A Lua error raised anywhere in body returns here as a status instead of reaching the panic
    // handler.
    int status = luaD_rawrunprotected(L, trampoline, &body);
    // A failure while the collector is stopped is a memory error, nothing else.
    if (status != LUA_OK && status != LUA_ERRMEM) fail("unexpected error");
    alloc.fail_next = 0;
    // The final check runs only when body ran to the end of the input.
    if (status == LUA_OK) check(false);
    lua_close(L);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_with_cstack(one_input, data, size);
}
