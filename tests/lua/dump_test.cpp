// Binary chunks: writing, reading back, and refusing broken ones.
#include <gtest/gtest.h>

#include <string>

#include "lib_fixture.h"
#include "lua/ldump.h"
#include "lua/lopcodes.h"
#include "lua/lstate.h"
#include "support/test_support.h"

namespace {

int append_writer(lua_State *, const void *p, size_t size, void *ud) {
    static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
    return 0;
}

// The binary chunk of a function compiled from source.
std::string dump_of(lua_State *L, const char *source, int strip = 0) {
    EXPECT_EQ(luaL_loadstring(L, source), LUA_OK);
    std::string out;
    if (strip)
        luaU_dump(L, clLvalue(L->top - 1)->p, append_writer, &out, 1);
    else
        EXPECT_EQ(lua_dump(L, append_writer, &out), 0);
    lua_pop(L, 1);
    return out;
}

// Loads a chunk; its status and (on failure) the message.
int load_chunk(lua_State *L, const std::string &chunk, const char *name, std::string *msg) {
    int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), name);
    *msg = status == LUA_OK ? "" : lua_tostring(L, -1);
    lua_pop(L, 1);
    return status;
}

const char *kProgram =
    "local t = {} "
    "local function f(a, ...) local n = select('#', ...) return a * 2 + n, 'k' .. a end "
    "for i = 1, 3 do t[i] = f(i, true, false) end "
    "return t[1], t[2], t[3], f(1.5), 0x10000 == 65536, nil, false";

TEST(BinaryChunks, RoundTripBehavesTheSame) {
    lib_state s;
    std::string chunk = dump_of(s.L, kProgram);
    ASSERT_GT(chunk.size(), 18u);
    const unsigned char header[18] = {0x1B, 'L', 'u', 'a', 0x52, 0, 1, 4, 8, 4, 4, 1, 0x19, 0x93, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(chunk.substr(0, 18), std::string(reinterpret_cast<const char *>(header), 18));
    ASSERT_EQ(luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=bin"), LUA_OK);
    lua_setglobal(s.L, "loaded");
    EXPECT_EQ(s.run("return loaded()"), s.run(kProgram));
    // Constants keep their raw bits: 1.5 is 00 80 01 00.
    EXPECT_NE(chunk.find(std::string("\x03\x00\x80\x01\x00", 5)), std::string::npos);
    // Through the string library, and dumped again it is the same chunk.
    EXPECT_EQ(s.run("local f = function(x) return x + 1 end local d = string.dump(f) "
                    "return load(d)(41), string.dump(load(d)) == d"),
              "42\ttrue");
}

TEST(BinaryChunks, StrippedChunksRunWithoutLines) {
    lib_state s;
    std::string chunk = dump_of(s.L, "local x = 1\nreturn debug.getinfo(1, 'l').currentline, x", 1);
    ASSERT_EQ(luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=stripped"), LUA_OK);
    ASSERT_EQ(lua_pcall(s.L, 0, 2, 0), LUA_OK);
    EXPECT_EQ(s.take_results(1), "0\t1");  // no line information
    EXPECT_LT(chunk.size(), dump_of(s.L, "local x = 1\nreturn debug.getinfo(1, 'l').currentline, x").size());
}

TEST(BinaryChunks, HeaderReasons) {
    lib_state s;
    std::string good = dump_of(s.L, "return 1");
    struct {
        size_t offset;
        char value;
        const char *message;
    } cases[] = {
        {1, 'X', "bin: not a precompiled chunk"},
        {4, 0x51, "bin: version mismatch in precompiled chunk"},
        {5, 1, "bin: version mismatch in precompiled chunk"},
        {10, 8, "bin: incompatible precompiled chunk"},
        {6, 0, "bin: incompatible precompiled chunk"},
        {17, 0, "bin: corrupted precompiled chunk"},
    };
    for (const auto &c : cases) {
        std::string bad = good;
        bad[c.offset] = c.value;
        std::string msg;
        EXPECT_EQ(load_chunk(s.L, bad, "=bin", &msg), LUA_ERRSYNTAX) << c.offset;
        EXPECT_EQ(msg, c.message) << c.offset;
    }
    std::string msg;
    EXPECT_EQ(load_chunk(s.L, good.substr(0, good.size() - 3), "@file.bin", &msg), LUA_ERRSYNTAX);
    EXPECT_EQ(msg, "file.bin: truncated precompiled chunk");
    EXPECT_EQ(load_chunk(s.L, good, "=x", &msg), LUA_OK);
    // A text handed to luaL_loadstring that starts with the escape byte.
    EXPECT_EQ(luaL_loadstring(s.L, "\x1bLua fake"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(s.L, -1), "binary string: truncated precompiled chunk");
    lua_pop(s.L, 1);
    EXPECT_EQ(luaL_loadstring(s.L, "\x1bXYZ0123456789abcdefgh"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(s.L, -1), "binary string: not a precompiled chunk");
    lua_pop(s.L, 1);
    // A negative count.
    std::string negative = good;
    negative.replace(18, 4, std::string("\xff\xff\xff\xff", 4));
    EXPECT_EQ(load_chunk(s.L, negative, "=bin", &msg), LUA_ERRSYNTAX);
    EXPECT_EQ(msg, "bin: corrupted precompiled chunk");
}

// Every cut of a chunk and every single changed byte is refused or loaded,
// never read past its end or into a bad function record.
TEST(BinaryChunks, BrokenChunksNeverReadOutOfBounds) {
    lib_state s;
    std::string good = dump_of(s.L, kProgram);
    std::string msg;
    for (size_t n = 1; n < good.size(); n++) {
        EXPECT_EQ(load_chunk(s.L, good.substr(0, n), "=cut", &msg), LUA_ERRSYNTAX) << n;
        EXPECT_NE(msg.find("precompiled chunk"), std::string::npos) << n;
    }
    for (size_t i = 18; i < good.size(); i++) {
        for (int v : {0x00, 0xFF, 0x7F, 0x80}) {
            std::string bad = good;
            bad[i] = static_cast<char>(v);
            int status = load_chunk(s.L, bad, "=flip", &msg);
            EXPECT_TRUE(status == LUA_OK || status == LUA_ERRSYNTAX) << i;
        }
    }
}

// Nested functions nest the reader's native calls: a chunk of any depth
// the compiler makes loads back, and a crafted one nested far deeper is
// refused naming the chunk, where it used to run off the native stack.
TEST(BinaryChunks, NestingIsLimited) {
    lib_state s;
    // The deepest nesting of functions the compiler accepts.
    std::string deepest;
    for (int depth = 1;; depth++) {
        std::string source = "return 1";
        for (int i = 0; i < depth; i++) source = "return function() " + source + " end";
        if (luaL_loadstring(s.L, source.c_str()) != LUA_OK) break;
        lua_pop(s.L, 1);
        deepest = source;
    }
    ASSERT_FALSE(deepest.empty());
    std::string chunk = dump_of(s.L, deepest.c_str());
    std::string msg;
    EXPECT_EQ(load_chunk(s.L, chunk, "=deep", &msg), LUA_OK) << msg;

    // A function header with no code, constants or upvalues and one nested
    // function, repeated.
    const char level[23] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    std::string crafted = chunk.substr(0, LUAC_HEADERSIZE);
    for (int i = 0; i < 1 << 20; i++) crafted.append(level, sizeof level);
    EXPECT_EQ(load_chunk(s.L, crafted, "@deep.bin", &msg), LUA_ERRSYNTAX);
    EXPECT_EQ(msg, "deep.bin: too many C levels (limit is 200) in precompiled chunk");
    // The state is usable afterwards: the levels were given back.
    EXPECT_EQ(load_chunk(s.L, chunk, "=deep", &msg), LUA_OK) << msg;
}

// A chunk holds the compiler's opcodes only: dumping writes a faster form
// as its source opcode, and a chunk naming a faster form is refused, as
// those forms trust their operands.
TEST(BinaryChunks, FasterFormsNeverEnterAChunk) {
    lib_state s;
    ASSERT_EQ(luaL_loadstring(s.L, "local x = ... return x + 1"), LUA_OK);
    Proto *p = clLvalue(s.L->top - 1)->p;
    lua_pop(s.L, 1);
    int pc = 0;
    while (pc < p->sizecode && GET_OPCODE(p->code[pc]) != OP_ADDK) pc++;
    ASSERT_LT(pc, p->sizecode);
    Instruction fast = p->code[pc];
    Instruction source = luaP_source_instruction(fast);
    std::string chunk = dump_of(s.L, "local x = ... return x + 1");
    size_t at = chunk.find(std::string(reinterpret_cast<const char *>(&source), sizeof source));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(chunk.find(std::string(reinterpret_cast<const char *>(&fast), sizeof fast)), std::string::npos);
    std::string msg;
    chunk.replace(at, sizeof fast, std::string(reinterpret_cast<const char *>(&fast), sizeof fast));
    EXPECT_EQ(load_chunk(s.L, chunk, "=bin", &msg), LUA_ERRSYNTAX);
    EXPECT_EQ(msg, "bin: corrupted precompiled chunk");
}

TEST(BinaryChunks, DumpOnlyWritesScriptFunctions) {
    lib_state s;
    std::string out;
    lua_pushcfunction(s.L, [](lua_State *) -> int { return 0; });
    EXPECT_EQ(lua_dump(s.L, append_writer, &out), 1);
    EXPECT_TRUE(out.empty());
    lua_pop(s.L, 1);
    // A writer failure stops the writing and comes back.
    ASSERT_EQ(luaL_loadstring(s.L, "return 1"), LUA_OK);
    int calls = 0;
    auto failing = [](lua_State *, const void *, size_t, void *ud) -> int { return ++*static_cast<int *>(ud) == 2 ? 5 : 0; };
    EXPECT_EQ(lua_dump(s.L, failing, &calls), 5);
    EXPECT_EQ(calls, 2);
    lua_pop(s.L, 1);
}

}  // namespace

namespace {

// A file holding a binary chunk is read in binary mode, also after a first
// line starting with '#'.
TEST(BinaryChunks, LoadFromFile) {
    lib_state s;
    std::string chunk = dump_of(s.L, "return 6 * 7, 'x\\r\\n\\26y'");
    test_temp_dir dir;
    for (const std::string &prefix : {std::string(), std::string("#!/bin/vxlua\n")}) {
        std::string path = dir.path + "/chunk.out";
        test_write_file(path, prefix + chunk);
        ASSERT_EQ(luaL_loadfile(s.L, path.c_str()), LUA_OK) << lua_tostring(s.L, -1);
        ASSERT_EQ(lua_pcall(s.L, 0, 2, 0), LUA_OK);
        EXPECT_EQ(s.take_results(lua_gettop(s.L) - 1), "42\tx\r\n\x1ay");
    }
}

}  // namespace
