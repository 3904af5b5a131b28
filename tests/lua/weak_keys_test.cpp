// Tables with weak keys mark a value only once its key is marked. Graphs of
// tables are built from a description, collected, and what survives is
// compared with what reachability rules computed here keep.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lua_test_state.h"

namespace {

const int NUMBER_KEY = -1;  // an entry keyed by a number instead of a node

struct graph_entry {
    int table;
    int key;  // a node, or NUMBER_KEY
    int value;
};

// Every node is a table. A mode letter per node: s strong, k weak keys,
// v weak values, b both; in capitals the table also has a __gc metamethod.
struct graph_case {
    std::string name;
    std::string modes;
    std::vector<graph_entry> entries;
    std::vector<int> roots;
};

char weakness(const graph_case &c, int node) { return static_cast<char>(std::tolower(c.modes[node])); }
bool has_gc(const graph_case &c, int node) { return std::isupper(c.modes[node]) != 0; }

// Later entries for the same table and key replace earlier ones, as stores do.
std::map<std::pair<int, int>, int> final_entries(const graph_case &c) {
    std::map<std::pair<int, int>, int> out;
    for (size_t i = 0; i < c.entries.size(); i++) {
        const graph_entry &e = c.entries[i];
        int key = e.key == NUMBER_KEY ? -1 - static_cast<int>(i) : e.key;
        out[{e.table, key}] = e.value;
    }
    return out;
}

// The nodes marked from `live`: strong keys and values always, a weak key's
// value once the key is marked, weak values never.
std::vector<bool> reach(const graph_case &c, std::vector<bool> live) {
    auto entries = final_entries(c);
    bool changed = true;
    while (changed) {
        changed = false;
        auto mark = [&](int node) {
            if (node >= 0 && !live[node]) live[node] = changed = true;
        };
        for (auto &[slot, value] : entries) {
            auto [table, key] = slot;
            if (!live[table]) continue;
            char mode = weakness(c, table);
            if (mode == 's' || mode == 'v') mark(key);
            if (mode == 's' || (mode == 'k' && (key < 0 || live[key]))) mark(value);
        }
    }
    return live;
}

struct expectation {
    std::vector<bool> marked;  // before the objects with __gc are kept
    std::map<int, std::set<std::pair<int, int>>> entries;  // of each marked table
};

// Unreachable objects with __gc are kept for the cycle, with what they reach;
// weak values are cleared before that, weak keys after.
expectation expect(const graph_case &c) {
    size_t n = c.modes.size();
    std::vector<bool> roots(n, false);
    for (int r : c.roots) roots[r] = true;
    expectation x;
    x.marked = reach(c, roots);
    std::vector<bool> kept = x.marked;
    for (size_t i = 0; i < n; i++)
        if (has_gc(c, static_cast<int>(i))) kept[i] = true;
    kept = reach(c, kept);
    for (size_t t = 0; t < n; t++)
        if (x.marked[t]) x.entries[static_cast<int>(t)];
    for (auto &[slot, value] : final_entries(c)) {
        auto [table, key] = slot;
        if (!x.marked[table]) continue;
        char mode = weakness(c, table);
        bool key_stays = key < 0 || mode == 's' || mode == 'v' || kept[key];
        bool value_stays = (mode != 'v' && mode != 'b') || x.marked[value];
        if (key_stays && value_stays) x.entries[table].insert({key < 0 ? NUMBER_KEY : key, value});
    }
    return x;
}

int no_finalizer(lua_State *) { return 0; }

// Pushes node i: a table with its number at "id" and the metatable its mode
// asks for.
void push_node(lua_State *L, const graph_case &c, int i) {
    lua_newtable(L);
    lua_pushinteger(L, i);
    lua_setfield(L, -2, "id");
    char mode = weakness(c, i);
    if (mode == 's' && !has_gc(c, i)) return;
    lua_newtable(L);
    if (mode != 's') {
        lua_pushstring(L, mode == 'b' ? "kv" : std::string(1, mode).c_str());
        lua_setfield(L, -2, "__mode");
    }
    if (has_gc(c, i)) {
        lua_pushcfunction(L, no_finalizer);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
}

int node_id(lua_State *L, int idx) {
    lua_getfield(L, idx, "id");
    int id = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return id;
}

// Builds the graph; leaves on the stack a table with weak values that holds
// every node (the probe), a table holding the roots, and one holding every
// node, to drop before collecting.
void build(lua_State *L, const graph_case &c) {
    int n = static_cast<int>(c.modes.size());
    lua_newtable(L);
    int probe = lua_gettop(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, probe);
    lua_newtable(L);
    int roots = lua_gettop(L);
    lua_newtable(L);
    int all = lua_gettop(L);
    for (int i = 0; i < n; i++) {
        push_node(L, c, i);
        lua_pushvalue(L, -1);
        lua_rawseti(L, all, i + 1);
        lua_rawseti(L, probe, i + 1);
    }
    for (size_t i = 0; i < c.entries.size(); i++) {
        const graph_entry &e = c.entries[i];
        lua_rawgeti(L, all, e.table + 1);
        if (e.key == NUMBER_KEY)
            lua_pushinteger(L, static_cast<lua_Integer>(i) + 1);
        else
            lua_rawgeti(L, all, e.key + 1);
        lua_rawgeti(L, all, e.value + 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    for (size_t i = 0; i < c.roots.size(); i++) {
        lua_rawgeti(L, all, c.roots[i] + 1);
        lua_rawseti(L, roots, static_cast<int>(i) + 1);
    }
}

// Compares the nodes left in the probe and the entries of those that are
// tables with the expectation.
void check_survivors(lua_State *L, const graph_case &c, int probe, const std::string &how) {
    expectation x = expect(c);
    int n = static_cast<int>(c.modes.size());
    for (int i = 0; i < n; i++) {
        lua_rawgeti(L, probe, i + 1);
        bool alive = lua_istable(L, -1);
        EXPECT_EQ(alive, static_cast<bool>(x.marked[i])) << c.name << " (" << how << "): node " << i;
        if (alive) {
            std::set<std::pair<int, int>> found;
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                if (lua_type(L, -2) != LUA_TSTRING) {
                    int key = lua_istable(L, -2) ? node_id(L, -2) : NUMBER_KEY;
                    found.insert({key, node_id(L, -1)});
                }
                lua_pop(L, 1);
            }
            EXPECT_EQ(found, x.entries[i]) << c.name << " (" << how << "): entries of node " << i;
        }
        lua_pop(L, 1);
    }
}

// The graph as the first cycle leaves it: the entries it kept, and the
// objects with __gc it kept done with (their metamethod is not looked at
// again).
graph_case next_cycle(const graph_case &c) {
    expectation x = expect(c);
    graph_case next{c.name, c.modes, {}, c.roots};
    for (size_t i = 0; i < next.modes.size(); i++)
        if (!x.marked[i]) next.modes[i] = static_cast<char>(std::tolower(next.modes[i]));
    for (auto &[table, entries] : x.entries)
        for (auto [key, value] : entries) next.entries.push_back({table, key, value});
    return next;
}

// A full collection in each mode, and the next one; in generational mode the graph first
// turns old while anchored.
void run_case(const graph_case &c) {
    for (int mode : {LUA_GCINC, LUA_GCGEN}) {
        test_state s;
        lua_State *L = s.L;
        lua_gc(L, mode, 0);
        build(L, c);
        if (mode == LUA_GCGEN)
            for (int i = 0; i < 3; i++) lua_gc(L, LUA_GCSTEP, 0);
        lua_pop(L, 1);  // only the roots keep nodes now
        int probe = 1;
        lua_gc(L, LUA_GCCOLLECT, 0);
        std::string how = mode == LUA_GCINC ? "incremental" : "generational";
        check_survivors(L, c, probe, how);
        lua_gc(L, LUA_GCCOLLECT, 0);
        check_survivors(L, next_cycle(c), probe, how + ", next cycle");
        s.close();
        EXPECT_TRUE(s.alloc.errors.empty()) << s.alloc.errors[0];
    }
}

// Node 0 keys node 1, which keys node 2 ... through one weak table (node
// `length`): entries stored forwards or backwards. The table also keys an
// unreachable object with __gc, kept for the cycle with its value.
graph_case chain(const std::string &name, int length, bool backwards) {
    int table = length;
    graph_case c{name, std::string(static_cast<size_t>(length), 's') + "kSs", {}, {0, table}};
    for (int i = 0; i + 1 < length; i++) {
        int link = backwards ? length - 2 - i : i;
        c.entries.push_back({table, link, link + 1});
    }
    c.entries.push_back({table, table + 1, table + 2});
    return c;
}

// A chain of keys in weak table 0 ends at weak table T; T's key K is the
// value that T keys in table 0, so K is marked only after T was traversed.
graph_case weak_table_met_while_keys_wait(int length) {
    graph_case c{"weak table met while keys wait", "k" + std::string(static_cast<size_t>(length), 's') + "kss", {}, {0, 1}};
    int t = length + 1, k = length + 2, v = length + 3;
    for (int i = 1; i < length; i++) c.entries.push_back({0, i, i + 1});
    c.entries.push_back({0, length, t});
    c.entries.push_back({t, k, v});
    c.entries.push_back({0, t, k});
    return c;
}

std::string describe(const graph_case &c) {
    std::string out = "roots";
    for (int r : c.roots) out += " " + std::to_string(r);
    out += ", entries (table, key, value)";
    for (const graph_entry &e : c.entries)
        out += " (" + std::to_string(e.table) + "," + std::to_string(e.key) + "," + std::to_string(e.value) + ")";
    return out;
}

}  // namespace

TEST(LuaWeakKeys, SurvivorsOfEphemeronGraphsFollowReachability) {
    const graph_case cases[] = {
        chain("chain stored forwards", 40, false),
        chain("chain stored backwards", 40, true),
        weak_table_met_while_keys_wait(12),
        // Tables 0 and 1 weak; the chain 2 -> 3 -> 4 -> 5 alternates between them.
        {"chain across two tables", "kkssss", {{0, 2, 3}, {1, 3, 4}, {0, 4, 5}}, {0, 1, 2}},
        {"chain across two tables, start dead", "kkssss", {{0, 2, 3}, {1, 3, 4}, {0, 4, 5}}, {0, 1}},
        // 3 is a key only through the value 2 of another entry, then a value
        // of a table reached only through an ephemeron value.
        {"key reachable through a value", "kssks", {{0, 1, 2}, {0, 2, 3}, {2, 3, 4}}, {0, 1}},
        {"weak table as a value", "kskss", {{0, 1, 2}, {2, 3, 4}, {0, 4, 3}}, {0, 1}},
        // Values that are keys of other weak tables, with the keys revived
        // only after those tables were seen.
        {"values are keys elsewhere", "kkksss", {{2, 5, 3}, {1, 4, 5}, {0, 3, 4}}, {0, 1, 2, 3}},
        {"cycle unreachable", "ksss", {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}}, {0}},
        {"cycle entered", "ksss", {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}}, {0, 2}},
        {"key is its own value", "kss", {{0, 1, 1}, {0, 2, 2}}, {0, 2}},
        {"weak table keys itself", "ks", {{0, 0, 1}}, {0}},
        {"number keys are strong", "kss", {{0, NUMBER_KEY, 1}, {0, 1, 2}}, {0}},
        {"weak keys and values", "bkss", {{0, 2, 3}, {1, 2, 3}}, {0, 1, 2}},
        {"weak value keeps no key", "vkss", {{0, 2, 3}, {1, 3, 2}}, {0, 1}},
        // Objects with __gc kept for the cycle revive what their keys hold.
        {"finalized key revives its value", "kSs", {{0, 1, 2}}, {0}},
        {"finalized object revives a chain", "kSsss", {{0, 2, 3}, {0, 3, 4}, {1, NUMBER_KEY, 2}}, {0}},
        {"weak value of a revived object is cleared", "vkSs", {{0, NUMBER_KEY, 3}, {1, 2, 3}}, {0, 1}},
    };
    for (const graph_case &c : cases) run_case(c);
}

// Small random graphs of every kind of table, many of them weak-keyed.
TEST(LuaWeakKeys, SurvivorsOfRandomGraphsFollowReachability) {
    std::mt19937 rng(2024);
    const char modes[] = "skkkvbSKV";
    for (int round = 0; round < 300; round++) {
        graph_case c;
        c.name = "random " + std::to_string(round);
        int n = 4 + static_cast<int>(rng() % 13);
        for (int i = 0; i < n; i++) c.modes += modes[rng() % (sizeof(modes) - 1)];
        int entries = static_cast<int>(rng() % static_cast<unsigned>(2 * n));
        for (int i = 0; i < entries; i++) {
            int key = rng() % 8 == 0 ? NUMBER_KEY : static_cast<int>(rng() % static_cast<unsigned>(n));
            c.entries.push_back({static_cast<int>(rng() % static_cast<unsigned>(n)), key,
                                 static_cast<int>(rng() % static_cast<unsigned>(n))});
        }
        for (int i = 0; i < 1 + static_cast<int>(rng() % 2); i++)
            c.roots.push_back(static_cast<int>(rng() % static_cast<unsigned>(n)));
        run_case(c);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << c.name << ": modes " << c.modes << ", " << describe(c);
            break;
        }
    }
}
