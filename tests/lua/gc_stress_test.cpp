// A long random mix of object creation, sharing, mutation, weak references,
// objects with __gc, threads, mode switches and collector steps, checked
// against a model of what must be reachable. Freed-but-used memory shows up
// under AddressSanitizer; lost or cleared values show up in the checks.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "lua_test_state.h"

namespace {

enum kind { K_STRING, K_TABLE, K_USERDATA, K_THREAD };

struct model_object {
    kind k;
    std::string text;   // string value, t[1], user value [1] or stack slot 1
    std::string extra;  // t[2] for tables
};

struct heap_model {
    std::map<int, model_object> objects;
    std::map<int, int> slots;  // root slot -> object id
    std::map<int, int> weak;   // weak table key -> object id
    int next_id = 1;

    int refs(int id) const {
        int n = 0;
        for (auto &entry : slots)
            if (entry.second == id) n++;
        return n;
    }
};

const int ROOT = 1, WEAK = 2, SLOTS = 40;

std::string text_for(std::mt19937 &rng, int id) {
    // Short and long strings alike.
    return (rng() % 3 == 0 ? std::string(45, 'L') : std::string("s")) + std::to_string(id);
}

// Pushes a new object of a random kind and records it.
int push_new_object(lua_State *L, heap_model &m, std::mt19937 &rng) {
    int id = m.next_id++;
    model_object o{static_cast<kind>(rng() % 4), text_for(rng, id), ""};
    switch (o.k) {
        case K_STRING:
            lua_pushstring(L, o.text.c_str());
            break;
        case K_TABLE:
            lua_createtable(L, static_cast<int>(rng() % 3), static_cast<int>(rng() % 3));
            lua_pushstring(L, o.text.c_str());
            lua_rawseti(L, -2, 1);
            if (rng() % 4 == 0) {  // a metatable with __gc: never called
                lua_newtable(L);
                lua_pushstring(L, "__gc");
                lua_pushboolean(L, 1);
                lua_rawset(L, -3);
                lua_setmetatable(L, -2);
            }
            break;
        case K_USERDATA:
            lua_newuserdata(L, rng() % 64);
            lua_newtable(L);
            lua_pushstring(L, o.text.c_str());
            lua_rawseti(L, -2, 1);
            lua_setuservalue(L, -2);
            break;
        case K_THREAD: {
            lua_State *co = lua_newthread(L);
            lua_pushstring(co, o.text.c_str());
            lua_newtable(co);  // garbage-prone companion value
            break;
        }
    }
    m.objects[id] = o;
    return id;
}

std::string string_at(lua_State *L, int idx) {
    const char *s = lua_tostring(L, idx);
    return s ? s : "(none)";
}

// Checks the value on top against the model.
void check_top(lua_State *L, const model_object &o) {
    switch (o.k) {
        case K_STRING:
            ASSERT_EQ(lua_type(L, -1), LUA_TSTRING);
            EXPECT_EQ(string_at(L, -1), o.text);
            break;
        case K_TABLE:
            ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
            lua_rawgeti(L, -1, 1);
            EXPECT_EQ(string_at(L, -1), o.text);
            lua_rawgeti(L, -2, 2);
            EXPECT_EQ(lua_isnil(L, -1) ? "" : string_at(L, -1), o.extra);
            lua_pop(L, 2);
            break;
        case K_USERDATA:
            ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
            lua_getuservalue(L, -1);
            lua_rawgeti(L, -1, 1);
            EXPECT_EQ(string_at(L, -1), o.text);
            lua_pop(L, 2);
            break;
        case K_THREAD: {
            ASSERT_EQ(lua_type(L, -1), LUA_TTHREAD);
            lua_State *co = lua_tothread(L, -1);
            EXPECT_EQ(string_at(co, 1), o.text);
            break;
        }
    }
}

void check_all(lua_State *L, heap_model &m, bool after_full_collection) {
    for (int slot = 1; slot <= SLOTS; slot++) {
        lua_rawgeti(L, ROOT, slot);
        auto it = m.slots.find(slot);
        if (it == m.slots.end())
            EXPECT_TRUE(lua_isnil(L, -1));
        else
            check_top(L, m.objects[it->second]);
        lua_pop(L, 1);
    }
    for (auto &entry : m.weak) {
        lua_rawgeti(L, WEAK, entry.first);
        const model_object &o = m.objects[entry.second];
        if (m.refs(entry.second) > 0 || o.k == K_STRING) {
            check_top(L, o);  // still reachable (or a string): kept
        } else if (after_full_collection) {
            EXPECT_TRUE(lua_isnil(L, -1)) << "weak entry " << entry.first << " survived";
        }
        lua_pop(L, 1);
    }
}

}  // namespace

TEST(LuaGcStress, RandomMutationAgainstAModel) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        test_state s;
        lua_State *L = s.L;
        lua_gc(L, LUA_GCCOLLECT, 0);
        size_t baseline = s.alloc.live.size();
        std::mt19937 rng(seed);
        heap_model m;
        lua_newtable(L);  // ROOT
        lua_newtable(L);  // WEAK, weak values
        lua_newtable(L);
        lua_pushstring(L, "__mode");
        lua_pushstring(L, "v");
        lua_rawset(L, -3);
        lua_setmetatable(L, WEAK);
        for (int round = 0; round < 2500; round++) {
            int slot = static_cast<int>(rng() % SLOTS) + 1;
            switch (rng() % 10) {
                case 0:
                case 1:
                case 2: {  // a new object in a slot
                    int id = push_new_object(L, m, rng);
                    lua_rawseti(L, ROOT, slot);
                    m.slots[slot] = id;
                    break;
                }
                case 3: {  // share an object between slots
                    int from = static_cast<int>(rng() % SLOTS) + 1;
                    lua_rawgeti(L, ROOT, from);
                    lua_rawseti(L, ROOT, slot);
                    if (m.slots.count(from))
                        m.slots[slot] = m.slots[from];
                    else
                        m.slots.erase(slot);
                    break;
                }
                case 4:  // drop a reference
                    lua_pushnil(L);
                    lua_rawseti(L, ROOT, slot);
                    m.slots.erase(slot);
                    break;
                case 5: {  // mutate a table in place: a new string under it
                    auto it = m.slots.find(slot);
                    if (it == m.slots.end() || m.objects[it->second].k != K_TABLE) break;
                    std::string extra = "x" + std::to_string(round) + std::string(rng() % 50, 'e');
                    lua_rawgeti(L, ROOT, slot);
                    lua_pushstring(L, extra.c_str());
                    lua_rawseti(L, -2, 2);
                    lua_pop(L, 1);
                    m.objects[it->second].extra = extra;
                    break;
                }
                case 6: {  // remember an object weakly
                    auto it = m.slots.find(slot);
                    if (it == m.slots.end()) break;
                    int key = static_cast<int>(rng() % 30) + 1;
                    lua_rawgeti(L, ROOT, slot);
                    lua_rawseti(L, WEAK, key);
                    m.weak[key] = it->second;
                    break;
                }
                case 7:
                    lua_gc(L, LUA_GCSTEP, static_cast<int>(rng() % 3));
                    break;
                case 8:
                    if (rng() % 20 == 0) {
                        lua_gc(L, rng() % 2 ? LUA_GCGEN : LUA_GCINC, 0);
                    } else if (rng() % 10 == 0) {
                        lua_gc(L, LUA_GCCOLLECT, 0);
                        check_all(L, m, true);
                        // Entries the collection cleared leave the model.
                        for (auto it = m.weak.begin(); it != m.weak.end();) {
                            if (m.refs(it->second) == 0 && m.objects[it->second].k != K_STRING)
                                it = m.weak.erase(it);
                            else
                                ++it;
                        }
                    }
                    break;
                default:
                    lua_gc(L, LUA_GCSTEP, 0);
            }
            ASSERT_EQ(lua_gettop(L), 2);
        }
        check_all(L, m, false);
        EXPECT_EQ(gettotalbytes(G(L)), s.alloc.live_bytes);
        // Drop everything: two full collections (objects with __gc need the
        // second) bring the heap back to where it started.
        lua_settop(L, 0);
        lua_gc(L, LUA_GCINC, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(s.alloc.live.size(), baseline) << "seed " << seed;
        s.close();
        EXPECT_TRUE(s.alloc.live.empty());
        EXPECT_TRUE(s.alloc.errors.empty()) << s.alloc.errors[0];
    }
}
