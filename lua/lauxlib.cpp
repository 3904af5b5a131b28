// The auxiliary library over the host interface.
#include "lua/lauxlib.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lua/ldebug.h"
#include "lua/lnum.h"

// Whole numbers go into formatted messages as numbers (shifted left 16).
static lua_Number whole(int n) { return lua_int2number(n); }

// ---------------------------------------------------------------------------
// Names of global functions, for messages and tracebacks.

// Searches the table on the stack top, `level` tables deep, for the value at
// objidx; on a hit leaves its name (with dots between levels) on the top.
static int findfield(lua_State *L, int objidx, int level) {
    // Recursion stops at depth zero or on a non-table, so with a start level of 2 names reach at
    // most one table deep inside the globals, e.g. "string.format".
    if (level == 0 || !lua_istable(L, -1)) return 0;
    lua_pushnil(L);
    // Each lua_next leaves key and value on the stack; a miss pops the value and keeps the key for
    // the next step.
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            if (lua_rawequal(L, objidx, -1)) {
                lua_pop(L, 1);  // the value; the name stays
                return 1;
            }
            // The value itself is searched one level shallower; on success the stack is outer
            // table, key, inner table, inner name, and the steps below fold it to "key.innername".
            if (findfield(L, objidx, level - 1)) {
                lua_remove(L, -2);  // the inner table
                lua_pushliteral(L, ".");
                lua_insert(L, -2);
                lua_concat(L, 3);  // outer.inner
                return 1;
            }
        }
        lua_pop(L, 1);
    }
    return 0;
}

// Pushes the global name of the function of frame ar and returns 1, or
// pushes nothing and returns 0.
static int pushglobalfuncname(lua_State *L, lua_Debug *ar) {
    int top = lua_gettop(L);
    // The frame's function lands at top + 1 and the global table above it, which is why findfield
    // compares against top + 1.
    lua_getinfo(L, "f", ar);
    lua_pushglobaltable(L);
    if (findfield(L, top + 1, 2)) {
        // The found name overwrites the function slot and the global table and name copy are
        // popped, leaving exactly one new value.
        lua_copy(L, -1, top + 1);
        lua_pop(L, 2);
        return 1;
    }
    lua_settop(L, top);
    return 0;
}

// Picks the best description of a frame: the call-site name if known, the main chunk, a C function
// looked up among globals, or the source and line where a Lua function is defined.
static void pushfuncname(lua_State *L, lua_Debug *ar) {
    if (*ar->namewhat != '\0') {
        lua_pushfstring(L, "function '%s'", ar->name);
    } else if (*ar->what == 'm') {
        lua_pushliteral(L, "main chunk");
    } else if (*ar->what == 'C') {
        if (pushglobalfuncname(L, ar)) {
            lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
            // Only the formatted text stays; the bare name under it is removed.
            lua_remove(L, -2);
        } else {
            lua_pushliteral(L, "?");
        }
    } else {
        lua_pushfstring(L, "function <%s:%d>", ar->short_src, whole(ar->linedefined));
    }
}

// The highest existing level of L: doubling, then bisection.
static int countlevels(lua_State *L) {
    lua_Debug ar;
    int li = 1, le = 1;
    // Doubles le while level le exists, so li holds a known level and le one past it; e.g. with
    // levels up to 5, probes 1, 2, 4 and 8 give li 4, le 8.
    while (lua_getstack(L, le, &ar)) {
        li = le;
        le *= 2;
    }
    // Bisection keeps li at the first level not yet known to be missing and le at a missing one;
    // continuing the example, 6 is missing and 5 exists, ending at 6 and returning 5. If level 1
    // is missing the result is 0.
    while (li < le) {
        int m = (li + le) / 2;
        if (lua_getstack(L, m, &ar))
            li = m + 1;
        else
            le = m;
    }
    return le - 1;
}

// Long tracebacks show the first levels and the last ones.
static const int kTraceFirst = 12;
static const int kTraceLast = 10;

void luaL_traceback(lua_State *L, lua_State *L1, const char *msg, int level) {
    lua_Debug ar;
    int top = lua_gettop(L);
    int last = countlevels(L1);
    // Only stacks with more than 22 levels are shortened; mark -1 never matches, so shorter ones
    // print in full.
    int mark = (last > kTraceFirst + kTraceLast) ? kTraceFirst : -1;
    if (msg) lua_pushfstring(L, "%s\n", msg);
    lua_pushliteral(L, "stack traceback:");
    while (lua_getstack(L1, level++, &ar)) {
        // level has already been incremented, so the frame fetched at mark - 1 is replaced by the
        // ellipsis; with start 1 and last 30, frames 1 to 10 print, then the loop jumps to 20 and
        // prints 20 to 30.
        if (level == mark) {
            lua_pushliteral(L, "\n\t...");
            level = last - kTraceLast;
        } else {
            lua_getinfo(L1, "Slnt", &ar);
            lua_pushfstring(L, "\n\t%s:", ar.short_src);
            if (ar.currentline > 0) lua_pushfstring(L, "%d:", whole(ar.currentline));
            lua_pushliteral(L, " in ");
            pushfuncname(L, &ar);
            if (ar.istailcall) lua_pushliteral(L, "\n\t(...tail calls...)");
            // Folds each frame's pieces into the growing text right away, so the stack use stays
            // bounded however many frames there are.
            lua_concat(L, lua_gettop(L) - top);
        }
    }
    lua_concat(L, lua_gettop(L) - top);
}

// ---------------------------------------------------------------------------
// Errors.

int luaL_argerror(lua_State *L, int narg, const char *extramsg) {
    lua_Debug ar;
    // Without an active frame there is no function name to report.
    if (!lua_getstack(L, 0, &ar))  // no running call
        return luaL_error(L, "bad argument #%d (%s)", whole(narg), extramsg);
    lua_getinfo(L, "n", &ar);
    if (ar.namewhat != nullptr && strcmp(ar.namewhat, "method") == 0) {
        // Counts arguments as the caller wrote them; narg 0 then means the receiver itself was
        // wrong.
        narg--;  // the receiver does not count
        if (narg == 0) return luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
    // The looked-up name is left on the stack so the pointer from lua_tostring stays valid until
    // the error is raised.
    if (ar.name == nullptr) ar.name = pushglobalfuncname(L, &ar) ? lua_tostring(L, -1) : "?";
    return luaL_error(L, "bad argument #%d to '%s' (%s)", whole(narg), ar.name, extramsg);
}

int luaL_typeerror(lua_State *L, int narg, const char *tname) {
    // The message is kept on the stack so it stays alive while luaL_argerror formats it.
    const char *msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    return luaL_argerror(L, narg, msg);
}

static void tag_error(lua_State *L, int narg, int tag) {
    luaL_typeerror(L, narg, lua_typename(L, tag));
}

// Level 1 is the function that called luaL_error; without a positive current line an empty prefix
// is pushed so luaL_error always has two values to concatenate.
void luaL_where(lua_State *L, int level) {
    lua_Debug ar;
    if (lua_getstack(L, level, &ar)) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, whole(ar.currentline));
            // vemox_runtime_line keeps the last reported line for later reads outside this
            // function.
            vemox_runtime_line = ar.currentline;
            return;
        }
    }
    lua_pushliteral(L, "");
}

int luaL_error(lua_State *L, const char *fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    luaL_where(L, 1);
    lua_pushvfstring(L, fmt, argp);
    va_end(argp);
    lua_concat(L, 2);
    // Raises the error, so the int return only lets callers write return luaL_error(...).
    return lua_error(L);
}

int luaL_fileresult(lua_State *L, int stat, const char *fname) {
    int en = errno;  // before any call that may change it
    // Success yields the single value true; failure yields nil, a message and the saved error
    // number.
    if (stat) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    if (fname)
        lua_pushfstring(L, "%s: %s", fname, strerror(en));
    else
        lua_pushstring(L, strerror(en));
    lua_pushinteger(L, en);
    return 3;
}

int luaL_execresult(lua_State *L, int stat) {
    // A status of -1 is handled like a failed file call, reporting errno.
    if (stat == -1) return luaL_fileresult(L, 0, nullptr);
    if (stat == 0)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    // Besides true or nil, the word "exit" and the raw status are returned, three values in all.
    lua_pushliteral(L, "exit");
    lua_pushinteger(L, stat);
    return 3;
}

// ---------------------------------------------------------------------------
// Metatables.

int luaL_newmetatable(lua_State *L, const char *tname) {
    luaL_getmetatable(L, tname);
    // Returns 0 when tname is already registered; returns 1 with the new table on the stack, also
    // stored in the registry under tname.
    if (!lua_isnil(L, -1)) return 0;  // the existing entry stays pushed
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, tname);
    return 1;
}

void luaL_setmetatable(lua_State *L, const char *tname) {
    luaL_getmetatable(L, tname);
    lua_setmetatable(L, -2);
}

void *luaL_testudata(lua_State *L, int ud, const char *tname) {
    void *p = lua_touserdata(L, ud);
    // lua_getmetatable pushes nothing when there is no metatable, so the early return leaves the
    // stack as it was.
    if (p == nullptr || !lua_getmetatable(L, ud)) return nullptr;
    luaL_getmetatable(L, tname);
    // A raw comparison of the value's metatable with the registry entry decides the match; both
    // are then popped.
    if (!lua_rawequal(L, -1, -2)) p = nullptr;
    lua_pop(L, 2);
    return p;
}

void *luaL_checkudata(lua_State *L, int ud, const char *tname) {
    void *p = luaL_testudata(L, ud, tname);
    if (p == nullptr) luaL_typeerror(L, ud, tname);
    return p;
}

int luaL_getmetafield(lua_State *L, int obj, const char *event) {
    if (!lua_getmetatable(L, obj)) return 0;
    lua_pushstring(L, event);
    // A raw lookup, so the metatable's own metamethods are not consulted; on a hit only the field
    // remains.
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    lua_remove(L, -2);  // the metatable
    return 1;
}

int luaL_callmeta(lua_State *L, int obj, const char *event) {
    // Made absolute because the pushes below would shift a relative index.
    obj = lua_absindex(L, obj);
    if (!luaL_getmetafield(L, obj, event)) return 0;
    lua_pushvalue(L, obj);
    // The metafield is called with the object as its only argument and one result.
    lua_call(L, 1, 1);
    return 1;
}

// ---------------------------------------------------------------------------
// Argument checks.

void luaL_checkstack(lua_State *L, int space, const char *msg) {
    // Keep room for the error routines too.
    if (!lua_checkstack(L, space + LUA_MINSTACK)) {
        if (msg)
            luaL_error(L, "stack overflow (%s)", msg);
        else
            luaL_error(L, "stack overflow");
    }
}

void luaL_checktype(lua_State *L, int narg, int t) {
    if (lua_type(L, narg) != t) tag_error(L, narg, t);
}

void luaL_checkany(lua_State *L, int narg) {
    if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char *luaL_checklstring(lua_State *L, int narg, size_t *len) {
    const char *s = lua_tolstring(L, narg, len);
    if (s == nullptr) tag_error(L, narg, LUA_TSTRING);
    return s;
}

const char *luaL_optlstring(lua_State *L, int narg, const char *def, size_t *len) {
    if (lua_isnoneornil(L, narg)) {
        // A null default reports length 0.
        if (len) *len = def ? strlen(def) : 0;
        return def;
    }
    return luaL_checklstring(L, narg, len);
}

lua_Number luaL_checknumber(lua_State *L, int narg) {
    int isnum;
    lua_Number d = lua_tonumberx(L, narg, &isnum);
    if (!isnum) tag_error(L, narg, LUA_TNUMBER);
    return d;
}

lua_Number luaL_optnumber(lua_State *L, int narg, lua_Number def) {
    return luaL_opt(L, luaL_checknumber, narg, def);
}

lua_Integer luaL_checkinteger(lua_State *L, int narg) {
    int isnum;
    lua_Integer d = lua_tointegerx(L, narg, &isnum);
    if (!isnum) tag_error(L, narg, LUA_TNUMBER);
    return d;
}

lua_Integer luaL_optinteger(lua_State *L, int narg, lua_Integer def) {
    return luaL_opt(L, luaL_checkinteger, narg, def);
}

lua_Unsigned luaL_checkunsigned(lua_State *L, int narg) {
    int isnum;
    lua_Unsigned d = lua_tounsignedx(L, narg, &isnum);
    if (!isnum) tag_error(L, narg, LUA_TNUMBER);
    return d;
}

lua_Unsigned luaL_optunsigned(lua_State *L, int narg, lua_Unsigned def) {
    return luaL_opt(L, luaL_checkunsigned, narg, def);
}

int luaL_checkoption(lua_State *L, int narg, const char *def, const char *const lst[]) {
    // With a default, an absent or nil argument takes it; the result is the index of the matching
    // entry in the null-terminated list.
    const char *name = def ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
    for (int i = 0; lst[i]; i++) {
        if (strcmp(lst[i], name) == 0) return i;
    }
    return luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

// ---------------------------------------------------------------------------
// String buffers.

static bool buffonstack(const luaL_Buffer *B) { return B->b != B->initb; }

char *luaL_prepbuffsize(luaL_Buffer *B, size_t sz) {
    lua_State *L = B->L;
    // Fits already: hands back the free space with no change to the stack.
    if (B->size - B->n >= sz) return B->b + B->n;
    size_t newsize = B->size * 2;
    // Doubling may still be short, e.g. size 100, n 90, sz 500 gives 200 and then 590.
    if (newsize - B->n < sz) newsize = B->n + sz;
    // Rejects a size that wrapped around, so the copy never overruns a too-small block.
    if (newsize < B->n || newsize - B->n < sz) luaL_error(L, "buffer too large");
    char *newbuff = static_cast<char *>(lua_newuserdata(L, newsize));
    memcpy(newbuff, B->b, B->n);
    // The old box is removed only after its bytes are copied, keeping it reachable during the
    // copy; this needs the old box directly under the new one.
    if (buffonstack(B)) lua_remove(L, -2);  // the old box
    B->b = newbuff;
    B->size = newsize;
    return newbuff + B->n;
}

void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l) {
    // An empty piece never triggers growth.
    if (l == 0) return;
    char *b = luaL_prepbuffsize(B, l);
    memcpy(b, s, l);
    luaL_addsize(B, l);
}

void luaL_addstring(luaL_Buffer *B, const char *s) { luaL_addlstring(B, s, strlen(s)); }

void luaL_pushresult(luaL_Buffer *B) {
    lua_State *L = B->L;
    lua_pushlstring(L, B->b, B->n);
    // The finished string sits above the box, so the box is at -2.
    if (buffonstack(B)) lua_remove(L, -2);
}

void luaL_pushresultsize(luaL_Buffer *B, size_t sz) {
    luaL_addsize(B, sz);
    luaL_pushresult(B);
}

void luaL_addvalue(luaL_Buffer *B) {
    lua_State *L = B->L;
    size_t l;
    const char *s = lua_tolstring(L, -1, &l);
    // prepbuffsize expects the box on top, so the value is moved beneath it; the value stays on
    // the stack so s remains valid during the copy.
    if (buffonstack(B)) lua_insert(L, -2);  // the value goes below the box
    luaL_addlstring(B, s, l);
    // The value is now just under the box, or on top if no box was made.
    lua_remove(L, buffonstack(B) ? -2 : -1);
}

void luaL_buffinit(lua_State *L, luaL_Buffer *B) {
    B->L = L;
    B->b = B->initb;
    B->n = 0;
    // Starts in the inline area with no stack slot used.
    B->size = LUAL_BUFFERSIZE;
}

char *luaL_buffinitsize(lua_State *L, luaL_Buffer *B, size_t sz) {
    luaL_buffinit(L, B);
    return luaL_prepbuffsize(B, sz);
}

int writer_lstrlib(lua_State *, const void *b, size_t size, void *B) {
    luaL_addlstring(static_cast<luaL_Buffer *>(B), static_cast<const char *>(b), size);
    // Returning 0 tells the dump to continue.
    return 0;
}

// ---------------------------------------------------------------------------
// References. Slot 0 holds the head of the free list.

static const int kFreeList = 0;

int luaL_ref(lua_State *L, int t) {
    // A nil is never stored: it gets LUA_REFNIL.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return LUA_REFNIL;
    }
    t = lua_absindex(L, t);
    lua_rawgeti(L, t, kFreeList);
    // Slot 0 holds the first free index, 0 when the list is empty.
    int ref = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    // E.g. after freeing 5, slot 0 is 5; this takes 5, moves slot 5's stored next index into slot
    // 0 and reuses 5.
    if (ref != 0) {  // take the free slot
        lua_rawgeti(L, t, ref);
        lua_rawseti(L, t, kFreeList);
    } else {
        // No free slot: appends after the array part's current length.
        ref = static_cast<int>(lua_rawlen(L, t)) + 1;
    }
    lua_rawseti(L, t, ref);
    return ref;
}

void luaL_unref(lua_State *L, int t, int ref) {
    // LUA_NOREF and LUA_REFNIL are ignored.
    if (ref < 0) return;
    t = lua_absindex(L, t);
    lua_rawgeti(L, t, kFreeList);
    // The freed slot stores the previous head and becomes the new head.
    lua_rawseti(L, t, ref);
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, kFreeList);
}

// ---------------------------------------------------------------------------
// Loading.

struct LoadF {
    int n;  // bytes read ahead and not yet handed over
    FILE *f;
    char buff[LUAL_BUFFERSIZE];
};

static const char *getF(lua_State *, void *ud, size_t *size) {
    LoadF *lf = static_cast<LoadF *>(ud);
    if (lf->n > 0) {  // the bytes read ahead first
        *size = static_cast<size_t>(lf->n);
        lf->n = 0;
    } else {
        // Returning null ends the chunk.
        if (feof(lf->f)) return nullptr;
        *size = fread(lf->buff, 1, sizeof(lf->buff), lf->f);
    }
    return lf->buff;
}

static int errfile(lua_State *L, const char *what, int fnameindex) {
    const char *serr = strerror(errno);
    // The +1 skips the one-character prefix of the chunk name, '@' or '='.
    const char *filename = lua_tostring(L, fnameindex) + 1;
    lua_pushfstring(L, "cannot %s %s: %s", what, filename, serr);
    // Only the message remains; the chunk name is removed.
    lua_remove(L, fnameindex);
    return LUA_ERRFILE;
}

// Skips a UTF-8 byte-order mark; bytes of a partial match are kept to be
// handed to the parser. Returns the first character after it.
static int skipBOM(LoadF *lf) {
    static const char bom[] = "\xEF\xBB\xBF";
    lf->n = 0;
    int c;
    for (int i = 0; i < 3; i++) {
        c = getc(lf->f);
        // On a mismatch, bytes that matched stay in buff with n counting them, and the differing
        // character is returned.
        if (c == EOF || c != static_cast<unsigned char>(bom[i])) return c;
        lf->buff[lf->n++] = static_cast<char>(c);
    }
    lf->n = 0;  // a whole mark: drop it
    return getc(lf->f);
}

// Skips a first line starting with '#'. Returns whether it did; *cp gets the
// first character after what was skipped.
static int skipcomment(LoadF *lf, int *cp) {
    int c = *cp = skipBOM(lf);
    if (c != '#') return 0;
    do {
        c = getc(lf->f);
    } while (c != EOF && c != '\n');
    *cp = getc(lf->f);
    return 1;
}

int luaL_loadfilex(lua_State *L, const char *filename, const char *mode) {
    LoadF lf;
    // The chunk name goes here and stays until loading ends.
    int fnameindex = lua_gettop(L) + 1;
    if (filename == nullptr) {
        lua_pushliteral(L, "=stdin");
        lf.f = stdin;
    } else {
        lua_pushfstring(L, "@%s", filename);
        lf.f = fopen(filename, "r");
        if (lf.f == nullptr) return errfile(L, "open", fnameindex);
    }
    int c;
    // The newline stands in for the skipped first line.
    if (skipcomment(&lf, &c)) lf.buff[lf.n++] = '\n';  // keeps line numbers right
    if (c == LUA_SIGNATURE[0] && filename) {  // a binary chunk
        // Reopening restarts at the file's start, so the mark and first line are skipped again;
        // skipBOM resets n, dropping the newline added above. Standard input is never reopened.
        lf.f = freopen(filename, "rb", lf.f);
        if (lf.f == nullptr) return errfile(L, "reopen", fnameindex);
        skipcomment(&lf, &c);
    }
    // The character already read must reach the parser first.
    if (c != EOF) lf.buff[lf.n++] = static_cast<char>(c);
    int status = lua_load(L, getF, &lf, lua_tostring(L, -1), mode);
    // Read errors are taken before fclose, which would lose the stream.
    int readstatus = ferror(lf.f);
    if (filename) fclose(lf.f);
    if (readstatus) {
        // Drops the loaded function or error message, keeping the chunk name for errfile.
        lua_settop(L, fnameindex);  // drop what the parse left
        return errfile(L, "read", fnameindex);
    }
    // Leaves only the load result: the function or the error message.
    lua_remove(L, fnameindex);
    return status;
}

struct LoadS {
    const char *s;
    size_t size;
};

static const char *getS(lua_State *, void *ud, size_t *size) {
    LoadS *ls = static_cast<LoadS *>(ud);
    // The buffer is handed over whole once; the next call, or an empty buffer, ends the chunk.
    if (ls->size == 0) return nullptr;
    *size = ls->size;
    ls->size = 0;
    return ls->s;
}

int luaL_loadbufferx(lua_State *L, const char *buff, size_t size, const char *name, const char *mode) {
    LoadS ls = {buff, size};
    return lua_load(L, getS, &ls, name, mode);
}

// The text itself serves as the chunk name.
int luaL_loadstring(lua_State *L, const char *s) { return luaL_loadbuffer(L, s, strlen(s), s); }

// ---------------------------------------------------------------------------
// Values and tables.

int luaL_len(lua_State *L, int idx) {
    int isnum;
    // lua_len may run a __len metamethod, whose result must convert to an integer.
    lua_len(L, idx);
    int l = static_cast<int>(lua_tointegerx(L, -1, &isnum));
    if (!isnum) luaL_error(L, "object length is not a number");
    lua_pop(L, 1);
    return l;
}

const char *luaL_tolstring(lua_State *L, int idx, size_t *len) {
    // The text produced stays on the stack, so the returned pointer is valid while that slot is.
    if (luaL_callmeta(L, idx, "__tostring")) {
        // A result that is no text would leave callers without one.
        if (!lua_isstring(L, -1)) luaL_error(L, "'__tostring' must return a string");
    } else {
        switch (lua_type(L, idx)) {
            case LUA_TNUMBER:
            case LUA_TSTRING:
                lua_pushvalue(L, idx);
                break;
            case LUA_TBOOLEAN:
                lua_pushstring(L, lua_toboolean(L, idx) ? "true" : "false");
                break;
            case LUA_TNIL:
                lua_pushliteral(L, "nil");
                break;
            default:
                // Other types show their type name and address.
                lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx));
                break;
        }
    }
    return lua_tolstring(L, -1, len);
}

const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r) {
    size_t l = strlen(p);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const char *wild;
    // The l > 0 test matters: an empty pattern would match at s forever without advancing.
    while (l > 0 && (wild = strstr(s, p)) != nullptr) {
        luaL_addlstring(&b, s, static_cast<size_t>(wild - s));
        luaL_addstring(&b, r);
        s = wild + l;
    }
    luaL_addstring(&b, s);
    luaL_pushresult(&b);
    // The result stays on the stack, keeping the returned pointer valid.
    return lua_tostring(L, -1);
}

int luaL_getsubtable(lua_State *L, int idx, const char *fname) {
    lua_getfield(L, idx, fname);
    // Either way the table ends on top; 1 means it existed, 0 that it was just made and stored
    // under fname.
    if (lua_istable(L, -1)) return 1;
    lua_pop(L, 1);
    // Made absolute before the new table is pushed, which would shift a relative index.
    idx = lua_absindex(L, idx);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, idx, fname);
    return 0;
}

void luaL_requiref(lua_State *L, const char *modname, lua_CFunction openf, int glb) {
    lua_pushcfunction(L, openf);
    lua_pushstring(L, modname);
    // The opener gets the module name and its one result is the module.
    lua_call(L, 1, 1);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    // The module is stored in the registry's _LOADED table under modname and stays on the stack
    // afterwards.
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, modname);
    lua_pop(L, 1);
    if (glb) {
        lua_pushvalue(L, -1);
        lua_setglobal(L, modname);
    }
}

void luaL_checkversion_(lua_State *L, lua_Number ver) {
    const lua_Number *v = lua_version(L);
    // lua_version(nullptr) gives this library's own version address; a different address from the
    // state means two copies of the core are linked together.
    if (v != lua_version(nullptr))
        luaL_error(L, "multiple Lua VMs detected");
    else if (*v != ver)
        luaL_error(L, "version mismatch: app. needs %f, Lua core provides %f", whole(ver), whole(*v));
}

void luaL_setfuncs(lua_State *L, const luaL_Reg *l, int nup) {
    luaL_checkversion(L);
    luaL_checkstack(L, nup, "too many upvalues");
    for (; l->name != nullptr; l++) {
        // Each function receives its own copies of the nup shared values, which sit above the
        // target table.
        for (int i = 0; i < nup; i++) lua_pushvalue(L, -nup);
        lua_pushcclosure(L, l->func, nup);
        // After the closure is pushed the table is nup + 2 below the top.
        lua_setfield(L, -(nup + 2), l->name);
    }
    // The shared values are dropped, leaving the table on top.
    lua_pop(L, nup);
}

// ---------------------------------------------------------------------------
// States made with the system allocator.

static void *l_alloc(void *, void *ptr, size_t, size_t nsize) {
    // A request for size 0 frees the block; anything else is resized or newly allocated by
    // realloc.
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

static int panic(lua_State *L) {
    // Prints the error message found on top of the stack.
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    fflush(stderr);
    return 0;
}

lua_State *luaL_newstate(void) {
    lua_State *L = lua_newstate(l_alloc, nullptr);
    // The handler is set only when creation succeeded.
    if (L) lua_atpanic(L, &panic);
    return L;
}
