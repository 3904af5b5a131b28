// Buffered input streams and growable text buffers.
#include "lua/lzio.h"

#include <cstring>

char *luaZ_openspace(lua_State *L, Mbuffer *buff, size_t n) {
    if (n > buff->buffsize) {
        if (n < LUA_MINBUFFER) n = LUA_MINBUFFER;
        luaZ_resizebuffer(L, buff, n);
    }
    return buff->buffer;
}

void luaZ_init(lua_State *L, ZIO *z, lua_Reader reader, void *data) {
    z->L = L;
    z->reader = reader;
    z->data = data;
    z->n = 0;
    z->p = nullptr;
}

int luaZ_fill(ZIO *z) {
    size_t size = 0;
    const char *block = z->reader(z->L, z->data, &size);
    if (block == nullptr || size == 0) return EOZ;
    z->n = size - 1;  // the first byte is handed out now
    z->p = block;
    return static_cast<unsigned char>(*z->p++);
}

size_t luaZ_read(ZIO *z, void *b, size_t n) {
    char *out = static_cast<char *>(b);
    while (n > 0) {
        if (z->n == 0) {
            if (luaZ_fill(z) == EOZ) return n;
            // luaZ_fill took the block's first byte: give it back.
            z->n++;
            z->p--;
        }
        size_t m = n <= z->n ? n : z->n;
        std::memcpy(out, z->p, m);
        z->n -= m;
        z->p += m;
        out += m;
        n -= m;
    }
    return 0;
}
