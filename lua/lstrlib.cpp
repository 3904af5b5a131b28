// The string library.
#include "lua/lstrlib.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lnum.h"
#include "lua/lstate.h"

// Converts a byte to 0..255 before ctype calls and comparisons, because where char is signed a
// byte at or above 128 would otherwise be negative.
static inline unsigned char uchar(char c) { return static_cast<unsigned char>(c); }

// A position from a script: negative counts from the end, and one before
// the start becomes 0.
static size_t posrelat(lua_Integer pos, size_t len) {
    // Example with len 5: pos 3 stays 3, pos -1 gives 5, pos -5 gives 1, and pos -6 gives 0, which
    // callers then clamp up to 1.
    if (pos >= 0) return static_cast<size_t>(pos);
    if (static_cast<size_t>(-pos) > len) return 0;
    return len - static_cast<size_t>(-pos) + 1;
}

static void push_position(lua_State *L, size_t pos) { lua_pushinteger(L, static_cast<lua_Integer>(pos)); }

// The result is the byte count, so a character made of several bytes counts each of them.
int str_len(lua_State *L) {
    size_t l;
    luaL_checklstring(L, 1, &l);
    push_position(L, l);
    return 1;
}

// Pushes the piece of s from position i to position j.
static void push_sub(lua_State *L, const char *s, size_t l, lua_Integer i, lua_Integer j) {
    // Both ends go through posrelat and are then clamped into 1..l. For "hello" with i=2 and j=-2
    // this gives 2..4 and pushes "ell"; a start past the end pushes the empty string.
    size_t start = posrelat(i, l);
    size_t end = posrelat(j, l);
    if (start < 1) start = 1;
    if (end > l) end = l;
    if (start <= end)
        lua_pushlstring(L, s + start - 1, end - start + 1);
    else
        lua_pushliteral(L, "");
}

int str_sub(lua_State *L) {
    // The common call, a string and positions given as numbers, reads its
    // arguments off the stack: text is cut in loops, and the checked way
    // costs more than the cut.
    StkId args = L->ci->func + 1;
    ptrdiff_t n = L->top - args;
    if ((n == 2 || n == 3) && ttisstring(args) && ttisnumber(args + 1) && (n == 2 || ttisnumber(args + 2))) {
        TString *ts = rawtsvalue(args);
        // A missing third argument means -1, the last byte, the same default as the checked path
        // below.
        lua_Integer j = n == 3 ? lua_number2int(nvalue(args + 2)) : -1;
        push_sub(L, getstr(ts), ts->len, lua_number2int(nvalue(args + 1)), j);
        return 1;
    }
    // Every other argument shape goes through the checked accessors, which convert where they can
    // and raise the usual argument errors otherwise.
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    lua_Integer i = luaL_checkinteger(L, 2);
    push_sub(L, s, l, i, luaL_optinteger(L, 3, -1));
    return 1;
}

int str_reverse(lua_State *L) {
    size_t l;
    luaL_Buffer b;
    const char *s = luaL_checklstring(L, 1, &l);
    // The buffer is sized to l up front and filled in place, so pushresultsize commits exactly l
    // bytes without growing it.
    char *p = luaL_buffinitsize(L, &b, l);
    for (size_t i = 0; i < l; i++) p[i] = s[l - i - 1];
    luaL_pushresultsize(&b, l);
    return 1;
}

// convert is tolower or toupper. Each byte is mapped on its own, so the length never changes and
// only single-byte letters change case.
static int str_case(lua_State *L, int (*convert)(int)) {
    size_t l;
    luaL_Buffer b;
    const char *s = luaL_checklstring(L, 1, &l);
    char *p = luaL_buffinitsize(L, &b, l);
    for (size_t i = 0; i < l; i++) p[i] = static_cast<char>(convert(uchar(s[i])));
    luaL_pushresultsize(&b, l);
    return 1;
}

int str_lower(lua_State *L) { return str_case(L, tolower); }
int str_upper(lua_State *L) { return str_case(L, toupper); }

// Largest size of any string.
static const size_t kMaxSize = SIZE_MAX / 2;

// The output is n copies of s with sep between neighbours, so "ab", 3, "," gives "ab,ab,ab", which
// is 3*2 + 2*1 = 8 bytes.
int str_rep(lua_State *L) {
    size_t l, lsep;
    const char *s = luaL_checklstring(L, 1, &l);
    int n = luaL_checkint(L, 2);
    const char *sep = luaL_optlstring(L, 3, "", &lsep);
    if (n <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    // The test l + lsep < l catches the sum wrapping. Comparing the sum with kMaxSize / n keeps n
    // * (l + lsep), which bounds totallen, below kMaxSize without doing the multiplication first.
    if (l + lsep < l || l + lsep >= kMaxSize / static_cast<size_t>(n))
        return luaL_error(L, "resulting string too large");
    size_t totallen = static_cast<size_t>(n) * l + static_cast<size_t>(n - 1) * lsep;
    luaL_Buffer b;
    char *p = luaL_buffinitsize(L, &b, totallen);
    // The loop writes the first n-1 copies, each followed by the separator; the last copy, written
    // after the loop, has none.
    while (n-- > 1) {
        memcpy(p, s, l);
        p += l;
        if (lsep > 0) {
            memcpy(p, sep, lsep);
            p += lsep;
        }
    }
    memcpy(p, s, l);
    luaL_pushresultsize(&b, totallen);
    return 1;
}

int str_byte(lua_State *L) {
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    // The end defaults to the start, so string.byte(s) returns only the first byte. ("hello", 2,
    // -1) gives posi 2 and pose 5 and pushes the four codes of "ello".
    size_t posi = posrelat(luaL_optinteger(L, 2, 1), l);
    size_t pose = posrelat(luaL_optinteger(L, 3, static_cast<lua_Integer>(posi)), l);
    if (posi < 1) posi = 1;
    if (pose > l) pose = l;
    if (posi > pose) return 0;
    // Every byte becomes its own result, so the count must fit an int and the stack must have room
    // for it.
    if (pose - posi >= static_cast<size_t>(INT_MAX)) return luaL_error(L, "string slice too long");
    int n = static_cast<int>(pose - posi) + 1;
    luaL_checkstack(L, n, "string slice too long");
    for (int i = 0; i < n; i++) lua_pushinteger(L, uchar(s[posi + static_cast<size_t>(i) - 1]));
    return n;
}

int str_char(lua_State *L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    char *p = luaL_buffinitsize(L, &b, static_cast<size_t>(n));
    for (int i = 1; i <= n; i++) {
        int c = luaL_checkint(L, i);
        // Casting to unsigned turns negative values into very large ones, so a single comparison
        // rejects both c < 0 and c > 255.
        luaL_argcheck(L, static_cast<unsigned>(c) <= 255u, i, "value out of range");
        p[i - 1] = static_cast<char>(c);
    }
    luaL_pushresultsize(&b, static_cast<size_t>(n));
    return 1;
}

int str_dump(lua_State *L) {
    luaL_Buffer b;
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // lua_dump writes the function on the top of the stack, so anything past the first argument is
    // dropped first.
    lua_settop(L, 1);
    luaL_buffinit(L, &b);
    // writer_lstrlib gets b as its data pointer; a nonzero status from lua_dump becomes a script
    // error.
    if (lua_dump(L, writer_lstrlib, &b) != 0) return luaL_error(L, "unable to dump given function");
    luaL_pushresult(&b);
    return 1;
}

// ---------------------------------------------------------------------------
// Pattern matching.

#define L_ESC '%'
// These are the bytes that make a pattern need the matcher; nospecials checks for them to choose
// plain search in string.find.
static const char kSpecials[] = "^$*+?.([%-";
// Captures allowed in one match; start_capture raises an error beyond this.
static const int kMaxCaptures = 32;
// Nesting limit for match: each call takes one from matchdepth and gives it back when it returns.
static const int kMaxMatchDepth = 200;
// Sentinel capture lengths. The first marks a capture still waiting for its ')'; the second marks
// a '()' capture, which records a position instead of text.
static const ptrdiff_t CAP_UNFINISHED = -1;
static const ptrdiff_t CAP_POSITION = -2;

// State of one match attempt, shared by all the matcher routines. src_init and src_end bound the
// subject, p_end bounds the pattern, and capture[0..level) holds each capture's start and its
// length or one of the two sentinels.
struct MatchState {
    int matchdepth;       // nested match calls left
    uint64_t steps_left;  // steps left to this call of the library
    const char *src_init;
    const char *src_end;
    const char *p_end;
    lua_State *L;
    int level;  // captures so far
    struct {
        const char *init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

static const char *match(MatchState *ms, const char *s, const char *p);

// Step budget for each library call; 0 means unlimited. prepstate copies it into steps_left.
uint64_t str_match_step_limit = 0;

// Charges n units against the budget. luaL_error does not return, so the subtraction only runs
// when n fits.
static void take_steps(MatchState *ms, uint64_t n) {
    if (n > ms->steps_left) luaL_error(ms->L, "pattern too complex (backtracks too much)");
    ms->steps_left -= n;
}

static int check_capture(MatchState *ms, int l) {
    // l arrives as the digit character, so '1' maps to capture 0. "%0", a digit past level, or a
    // capture that is still open are errors.
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
        return luaL_error(ms->L, "invalid capture index %%%d", lua_int2number(l + 1));
    return l;
}

// Scans from the newest capture to find the innermost one still open, which is the one a ')'
// closes.
static int capture_to_close(MatchState *ms) {
    int level = ms->level;
    for (level--; level >= 0; level--) {
        if (ms->capture[level].len == CAP_UNFINISHED) return level;
    }
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the pattern position just past one single-character class: "%a" moves two bytes, "[a-z]"
// moves past its ']', and any other byte moves one.
static const char *classEnd(MatchState *ms, const char *p) {
    switch (*p++) {
        case L_ESC:
            if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[':
            if (*p == '^') p++;
            // The first byte after '[' or '[^' is consumed before the ']' test, so "[]]" is a
            // class holding ']'.
            do {  // look for the closing ']'
                if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
                if (*(p++) == L_ESC && p < ms->p_end) p++;  // skip escapes such as %]
            } while (*p != ']');
            return p + 1;
        default:
            return p;
    }
}

// The console's glyph bytes: only the letter classes %a, %l and %w take them.
static bool is_glyph(int c) { return c >= 128 || c == 30 || c == 31; }

// cl is the letter after '%'. An upper-case class letter inverts the lower-case test, so %D
// matches any non-digit; a non-letter such as '.' in "%." matches only itself.
static int match_class(int c, int cl) {
    // For glyph bytes the answer comes before the switch, so exactly the lower-case a, l and w
    // classes match them.
    if (is_glyph(c)) return cl == 'a' || cl == 'l' || cl == 'w';
    int res;
    switch (tolower(cl)) {
        case 'a': res = isalpha(c); break;
        case 'c': res = iscntrl(c); break;
        case 'd': res = isdigit(c); break;
        case 'g': res = isgraph(c); break;
        case 'l': res = islower(c); break;
        case 'p': res = ispunct(c); break;
        case 's': res = isspace(c); break;
        case 'u': res = isupper(c); break;
        case 'w': res = isalnum(c); break;
        case 'x': res = isxdigit(c); break;
        case 'z': res = (c == 0); break;
        default: return cl == c;
    }
    if (isupper(cl)) res = !res;
    return res;
}

// p points at the '[' and ec at the closing ']'. A leading '^' flips the answer: sig is returned
// on a hit and !sig when no member matches.
static int matchbracketclass(int c, const char *p, const char *ec) {
    int sig = 1;
    if (*(p + 1) == '^') {
        sig = 0;
        p++;
    }
    while (++p < ec) {
        if (*p == L_ESC) {
            p++;
            if (match_class(c, uchar(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
        } else if (uchar(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

// ep is the position after the class, as classEnd gives it. Nothing matches past the end of the
// subject, which is what stops the repetition loops.
static int singlematch(MatchState *ms, const char *s, const char *p, const char *ep) {
    if (s >= ms->src_end) return 0;
    int c = uchar(*s);
    switch (*p) {
        case '.': return 1;
        case L_ESC: return match_class(c, uchar(*(p + 1)));
        case '[': return matchbracketclass(c, p, ep - 1);
        default: return uchar(*p) == c;
    }
}

// p points at the opening byte of "%bxy". The scan counts nesting, so "%b()" on "(a(b))c" stops at
// the second ')' and returns the position of 'c'; without a balanced close it returns null.
static const char *matchbalance(MatchState *ms, const char *s, const char *p) {
    if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->src_end || *s != *p) return nullptr;
    int b = *p;
    int e = *(p + 1);
    int cont = 1;
    const char *start = s;
    while (++s < ms->src_end) {
        if (*s == e) {
            if (--cont == 0) break;
        } else if (*s == b) {
            cont++;
        }
    }
    // The scan makes no match call per byte, so it is charged by the bytes it walked, whether it
    // matched or not.
    take_steps(ms, static_cast<uint64_t>(s - start));
    return cont == 0 ? s + 1 : nullptr;
}

// Greedy repetition: it counts the longest run i that the class matches, then tries the rest of
// the pattern from s+i, s+i-1 and so on down to zero repetitions. Each try is a match call and so
// costs steps.
static const char *max_expand(MatchState *ms, const char *s, const char *p, const char *ep) {
    ptrdiff_t i = 0;
    while (singlematch(ms, s + i, p, ep)) i++;
    while (i >= 0) {  // try with the longest repetition first
        const char *res = match(ms, s + i, ep + 1);
        if (res) return res;
        i--;
    }
    return nullptr;
}

// Lazy repetition: it tries the rest of the pattern first and consumes one more matching byte only
// when that fails.
static const char *min_expand(MatchState *ms, const char *s, const char *p, const char *ep) {
    for (;;) {
        const char *res = match(ms, s, ep + 1);
        if (res != nullptr) return res;
        if (singlematch(ms, s, p, ep))
            s++;
        else
            return nullptr;
    }
}

// Opens capture number level at s and goes on matching, so the capture's state survives only on
// the path that succeeds.
static const char *start_capture(MatchState *ms, const char *s, const char *p, ptrdiff_t what) {
    int level = ms->level;
    if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char *res = match(ms, s, p);
    // Removing the level on failure lets the caller retry from elsewhere without a stale capture.
    if (res == nullptr) ms->level--;  // undo the capture
    return res;
}

// Closes the innermost open capture at s. On failure the capture is marked open again, so
// backtracking sees it as it was before the ')'.
static const char *end_capture(MatchState *ms, const char *s, const char *p) {
    int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char *res = match(ms, s, p);
    if (res == nullptr) ms->capture[l].len = CAP_UNFINISHED;
    return res;
}

// A back-reference "%1" to "%9" must equal the captured bytes at s; the comparison is charged by
// the capture length.
static const char *match_capture(MatchState *ms, const char *s, int l) {
    l = check_capture(ms, l);
    size_t len = static_cast<size_t>(ms->capture[l].len);
    if (static_cast<size_t>(ms->src_end - s) < len) return nullptr;
    take_steps(ms, len);
    return memcmp(ms->capture[l].init, s, len) == 0 ? s + len : nullptr;
}

static const char *match(MatchState *ms, const char *s, const char *p) {
    // matchdepth falls by one for each nested call and rises again at the end, so it limits
    // recursion depth, not the total number of calls.
    if (ms->matchdepth-- == 0) luaL_error(ms->L, "pattern too complex");
    for (;;) {  // each `continue` goes on with the rest of the pattern
        // Every pattern item costs one step, including the final check for the end of the pattern.
        take_steps(ms, 1);
        if (p == ms->p_end) break;
        switch (*p) {
            case '(':
                if (*(p + 1) == ')')
                    s = start_capture(ms, s, p + 2, CAP_POSITION);
                else
                    s = start_capture(ms, s, p + 1, CAP_UNFINISHED);
                break;
            case ')':
                s = end_capture(ms, s, p + 1);
                break;
            case '$':
                // '$' is an anchor only as the last byte of the pattern; anywhere else it is
                // treated as a literal.
                if (p + 1 == ms->p_end) {  // the end anchor
                    s = (s == ms->src_end) ? s : nullptr;
                    break;
                }
                goto dflt;
            case L_ESC:
                switch (*(p + 1)) {
                    case 'b':
                        s = matchbalance(ms, s, p + 2);
                        if (s != nullptr) {
                            // Skips "%b" and its two delimiter bytes.
                            p += 4;
                            continue;
                        }
                        break;
                    // A frontier "%f[set]" matches an empty position where the byte before is
                    // outside the set and the byte at s is inside it; the subject's start and end
                    // count as '\0'. So "%f[%a]" matches before the "w" of " word".
                    case 'f': {
                        p += 2;
                        if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                        const char *ep = classEnd(ms, p);
                        int previous = (s == ms->src_init) ? '\0' : uchar(*(s - 1));
                        int current = (s < ms->src_end) ? uchar(*s) : '\0';
                        if (!matchbracketclass(previous, p, ep - 1) && matchbracketclass(current, p, ep - 1)) {
                            p = ep;
                            continue;
                        }
                        s = nullptr;
                        break;
                    }
                    case '0': case '1': case '2': case '3': case '4':
                    case '5': case '6': case '7': case '8': case '9':
                        s = match_capture(ms, s, uchar(*(p + 1)));
                        if (s != nullptr) {
                            p += 2;
                            continue;
                        }
                        break;
                    default:
                        goto dflt;
                }
                break;
            default:
            dflt: {
                // One single-character class, optionally followed by '?', '*', '+' or '-'; ep is
                // the byte after the class, where that suffix sits.
                const char *ep = classEnd(ms, p);
                if (!singlematch(ms, s, p, ep)) {
                    // The class failed here, but a suffix that allows zero repetitions still
                    // accepts that, so matching goes on after the suffix.
                    if (*ep == '*' || *ep == '?' || *ep == '-') {  // zero repetitions accepted
                        p = ep + 1;
                        continue;
                    }
                    s = nullptr;
                } else {
                    switch (*ep) {
                        case '?': {
                            // '?' first tries with this byte consumed, and skips the item only if
                            // that fails.
                            const char *res = match(ms, s + 1, ep + 1);
                            if (res != nullptr) {
                                s = res;
                            } else {
                                p = ep + 1;
                                continue;
                            }
                            break;
                        }
                        // '+' has already matched one byte, so the greedy run starts at s+1.
                        case '+': s = max_expand(ms, s + 1, p, ep); break;
                        case '*': s = max_expand(ms, s, p, ep); break;
                        case '-': s = min_expand(ms, s, p, ep); break;
                        // With no suffix, one byte has matched, so the loop goes on instead of
                        // recursing.
                        default:
                            s++;
                            p = ep;
                            continue;
                    }
                }
                break;
            }
        }
        break;
    }
    ms->matchdepth++;
    return s;
}

// Pushes capture i. When there are no captures at all, index 0 stands for the whole match s..e.
// Position captures are pushed 1-based.
static void push_onecapture(MatchState *ms, int i, const char *s, const char *e) {
    if (i >= ms->level) {
        if (i == 0)  // no captures: the whole match
            lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    ptrdiff_t l = ms->capture[i].len;
    if (l == CAP_UNFINISHED) luaL_error(ms->L, "unfinished capture");
    if (l == CAP_POSITION)
        push_position(ms->L, static_cast<size_t>(ms->capture[i].init - ms->src_init) + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

static int push_captures(MatchState *ms, const char *s, const char *e) {
    // A null s, as string.find passes, pushes nothing when there are no captures, since find has
    // already returned the positions. Otherwise level 0 yields the whole match as one value.
    int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++) push_onecapture(ms, i, s, e);
    return nlevels;
}

// Resets the state for a new call. The step budget is refilled each time, including on each call
// of a gmatch iterator.
static void prepstate(MatchState *ms, lua_State *L, const char *s, size_t ls, const char *p, size_t lp) {
    ms->L = L;
    ms->matchdepth = kMaxMatchDepth;
    ms->steps_left = str_match_step_limit != 0 ? str_match_step_limit : UINT64_MAX;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->level = 0;
}

// Whether the pattern holds no special character (past embedded zeros too).
static bool nospecials(const char *p, size_t l) {
    // strpbrk and strlen stop at a zero byte, so the loop checks each zero-terminated piece and
    // then steps past its zero. For "a\0." with l 3, the '.' is found in the second piece.
    size_t upto = 0;
    do {
        if (strpbrk(p + upto, kSpecials)) return false;
        upto += strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

// Plain search: memchr finds each candidate first byte and memcmp checks the rest. An empty needle
// matches at s1.
static const char *lmemfind(const char *s1, size_t l1, const char *s2, size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    l2--;  // the first byte is found by memchr
    // l1 becomes the number of start positions where the whole needle still fits: for l1 = 5 and a
    // 2-byte needle, that is 4 positions.
    l1 = l1 - l2;
    const char *init;
    while (l1 > 0 && (init = static_cast<const char *>(memchr(s1, *s2, l1))) != nullptr) {
        init++;
        if (memcmp(init, s2 + 1, l2) == 0) return init - 1;
        // The search resumes just after the failed candidate.
        l1 -= static_cast<size_t>(init - s1);
        s1 = init;
    }
    return nullptr;
}

static int str_find_aux(lua_State *L, bool find) {
    size_t ls, lp;
    const char *s = luaL_checklstring(L, 1, &ls);
    const char *p = luaL_checklstring(L, 2, &lp);
    // init may be ls+1, where only an empty match can start; beyond that nothing can be found.
    size_t init = posrelat(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) {
        init = 1;
    } else if (init > ls + 1) {
        lua_pushnil(L);
        return 1;
    }
    // A true fourth argument, or a pattern with no special byte, uses plain byte search. The
    // results are the 1-based start and the inclusive end.
    if (find && (lua_toboolean(L, 4) || nospecials(p, lp))) {
        const char *s2 = lmemfind(s + init - 1, ls - init + 1, p, lp);
        if (s2) {
            push_position(L, static_cast<size_t>(s2 - s) + 1);
            push_position(L, static_cast<size_t>(s2 - s) + lp);
            return 2;
        }
    } else {
        MatchState ms;
        const char *s1 = s + init - 1;
        // A leading '^' is dropped from the pattern and limits the loop below to a single start
        // position.
        bool anchor = (*p == '^');
        if (anchor) {
            p++;
            lp--;
        }
        prepstate(&ms, L, s, ls, p, lp);
        // s1 runs up to src_end itself, so an empty match at the end of the subject is found; each
        // try starts with no captures.
        do {
            ms.level = 0;
            const char *res = match(&ms, s1, p);
            if (res != nullptr) {
                if (find) {
                    push_position(L, static_cast<size_t>(s1 - s) + 1);
                    // res - s is already the 1-based position of the last matched byte.
                    push_position(L, static_cast<size_t>(res - s));
                    return push_captures(&ms, nullptr, nullptr) + 2;
                }
                return push_captures(&ms, s1, res);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int str_find(lua_State *L) { return str_find_aux(L, true); }
int str_match(lua_State *L) { return str_find_aux(L, false); }

// The iterator's resume offset lives in a number: a whole number while it
// fits, above that the negated raw value, so that it stays exact.
static void push_offset(lua_State *L, int idx, size_t offset) {
    // For example, an offset of 40000 is stored as -40000, and read_offset turns it back into
    // 40000.
    if (offset <= 32767)
        lua_pushinteger(L, static_cast<lua_Integer>(offset));
    else
        lua_pushnumber(L, static_cast<lua_Number>(-static_cast<int64_t>(offset)));
    lua_replace(L, idx);
}

// Reverses push_offset: a nonnegative number is the offset itself, and a negative one is its
// negation.
static size_t read_offset(lua_State *L, int idx) {
    lua_Number raw = lua_tonumber(L, idx);
    if (raw >= 0) return static_cast<size_t>(lua_number2int(raw));
    return static_cast<size_t>(-static_cast<int64_t>(raw));
}

// Each call resumes at the stored offset, finds the next match and stores where the following
// search starts.
static int gmatch_aux(lua_State *L) {
    MatchState ms;
    size_t ls, lp;
    const char *s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char *p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    prepstate(&ms, L, s, ls, p, lp);
    size_t offset = read_offset(L, lua_upvalueindex(3));
    // Once the offset is past the end, the iterator returns nothing, which ends the loop.
    if (offset > ls) return 0;
    for (const char *src = s + offset; src <= ms.src_end; src++) {
        ms.level = 0;
        const char *e = match(&ms, src, p);
        if (e != nullptr) {
            size_t newstart = static_cast<size_t>(e - s);
            // Without this extra step, an empty match such as "a*" on "b" at offset 0 would be
            // found again at the same place forever.
            if (e == src) newstart++;  // an empty match moves on by one
            push_offset(L, lua_upvalueindex(3), newstart);
            return push_captures(&ms, src, e);
        }
    }
    return 0;
}

// The string and pattern become upvalues 1 and 2, and the offset, upvalue 3, starts at 0.
// settop(2) makes sure the pushed 0 is the third value.
int gmatch(lua_State *L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatch_aux, 3);
    return 1;
}

// Appends the replacement string with its escapes expanded: "%0" is the whole match, "%1" to "%9"
// are captures, and "%%" is a literal percent. Any other byte after '%' is an error.
static void add_s(MatchState *ms, luaL_Buffer *b, const char *s, const char *e) {
    size_t l;
    lua_State *L = ms->L;
    // Argument 3 may be a number; lua_tolstring gives its text form.
    const char *news = lua_tolstring(L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != L_ESC) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;  // the character after the escape
        if (!isdigit(uchar(news[i]))) {
            if (news[i] != L_ESC) luaL_error(L, "invalid use of '%c' in replacement string", L_ESC);
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            push_onecapture(ms, news[i] - '1', s, e);
            // luaL_addvalue moves the pushed capture into the buffer and pops it.
            luaL_addvalue(b);
        }
    }
}

// tr is the type of argument 3. A function gets all the captures and returns one value; a table is
// indexed by the first capture, or by the whole match if there are none.
static void add_value(MatchState *ms, luaL_Buffer *b, const char *s, const char *e, int tr) {
    lua_State *L = ms->L;
    switch (tr) {
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            int n = push_captures(ms, s, e);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            push_onecapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default:  // a number or a string
            add_s(ms, b, s, e);
            return;
    }
    // For example, a table that lacks the key leaves that match as it was.
    if (!lua_toboolean(L, -1)) {  // false or nil keeps the matched text
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

// Returns the new string and the number of matches: gsub("hello", "l", "L") gives "heLLo" and 2.
int str_gsub(lua_State *L) {
    size_t srcl, lp;
    const char *src = luaL_checklstring(L, 1, &srcl);
    const char *p = luaL_checklstring(L, 2, &lp);
    int tr = lua_type(L, 3);
    // The default limit, srcl+1, is the most matches possible: one at each position plus one at
    // the end.
    lua_Integer max_s = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    bool anchor = (*p == '^');
    lua_Integer n = 0;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    MatchState ms;
    prepstate(&ms, L, src, srcl, p, lp);
    while (n < max_s) {
        ms.level = 0;
        const char *e = match(&ms, src, p);
        if (e) {
            n++;
            add_value(&ms, &b, src, e, tr);
        }
        // After a nonempty match the search resumes at its end. After an empty match or no match,
        // one byte is copied and the search moves on by one; at the end of the subject the loop
        // stops.
        if (e && e > src)
            src = e;
        else if (src < ms.src_end)
            luaL_addchar(&b, *src++);
        else
            break;
        // An anchored pattern is tried only once, at the start.
        if (anchor) break;
    }
    // The rest of the subject, past the last search position, is copied unchanged.
    luaL_addlstring(&b, src, static_cast<size_t>(ms.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

// ---------------------------------------------------------------------------
// Formatting.

static const char kFormatFlags[] = "-+ #0";
// Room for one formatted item.
static const size_t kMaxItem = 512;
// Room for a conversion specification: '%', flags, width, precision, the
// length modifier, the letter and a zero.
static const size_t kMaxFormat = 32;

// Writes the argument as a quoted literal. '"', '\\' and newline get a backslash, with the newline
// kept as a real newline; zero and other control bytes become decimal escapes.
static void addquoted(lua_State *L, luaL_Buffer *b, int arg) {
    size_t l;
    const char *s = luaL_checklstring(L, arg, &l);
    luaL_addchar(b, '"');
    while (l--) {
        if (*s == '"' || *s == '\\' || *s == '\n') {
            luaL_addchar(b, '\\');
            luaL_addchar(b, *s);
        } else if (*s == '\0' || iscntrl(uchar(*s))) {
            char buff[10];
            // Three digits are used when a digit follows, so byte 1 before '2' becomes "\0012"
            // rather than "\12", which would read back as a different byte.
            if (!isdigit(uchar(*(s + 1))))
                snprintf(buff, sizeof buff, "\\%d", static_cast<int>(uchar(*s)));
            else
                snprintf(buff, sizeof buff, "\\%03d", static_cast<int>(uchar(*s)));
            luaL_addstring(b, buff);
        } else {
            luaL_addchar(b, *s);
        }
        s++;
    }
    luaL_addchar(b, '"');
}

// Copies one conversion spec into form: '%', at most five flag bytes, up to two width digits, up
// to two precision digits, and the letter. "5.2f" gives "%5.2f" and returns a pointer at 'f'.
static const char *scanformat(lua_State *L, const char *strfrmt, char *form) {
    const char *p = strfrmt;
    while (*p != '\0' && strchr(kFormatFlags, *p) != nullptr) p++;
    // sizeof(kFormatFlags) is 6 because it counts the zero, so six or more flag bytes are
    // rejected.
    if (static_cast<size_t>(p - strfrmt) >= sizeof(kFormatFlags)) luaL_error(L, "invalid format (repeated flags)");
    if (isdigit(uchar(*p))) p++;
    if (isdigit(uchar(*p))) p++;
    if (*p == '.') {
        p++;
        if (isdigit(uchar(*p))) p++;
        if (isdigit(uchar(*p))) p++;
    }
    if (isdigit(uchar(*p))) luaL_error(L, "invalid format (width or precision too long)");
    *(form++) = '%';
    size_t n = static_cast<size_t>(p - strfrmt) + 1;  // with the conversion letter
    memcpy(form, strfrmt, n);
    form[n] = '\0';
    return p;
}

// Puts the length modifier before the conversion letter.
static void addlenmod(char *form, const char *lenmod) {
    // "%5d" with "ll" becomes "%5lld"; form needs room for the added bytes, which kMaxFormat
    // leaves.
    size_t l = strlen(form);
    size_t lm = strlen(lenmod);
    char spec = form[l - 1];
    memcpy(form + l - 1, lenmod, lm);
    form[l + lm - 1] = spec;
    form[l + lm] = '\0';
}

// Plain text and "%%" are copied as they are; every other spec takes the next argument and is
// formatted into room reserved in the buffer.
int str_format(lua_State *L) {
    int top = lua_gettop(L);
    int arg = 1;
    size_t sfl;
    const char *strfrmt = luaL_checklstring(L, arg, &sfl);
    const char *strfrmt_end = strfrmt + sfl;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (strfrmt < strfrmt_end) {
        if (*strfrmt != L_ESC) {
            luaL_addchar(&b, *strfrmt++);
        } else if (*++strfrmt == L_ESC) {
            luaL_addchar(&b, *strfrmt++);
        } else {
            char form[kMaxFormat];
            // kMaxItem bytes are reserved before formatting; snprintf writes into them and
            // luaL_addsize commits what was written.
            char *buff = luaL_prepbuffsize(&b, kMaxItem);
            int nb = 0;
            // Each spec consumes one argument, and a missing argument is an argument error.
            if (++arg > top) luaL_argerror(L, arg, "no value");
            strfrmt = scanformat(L, strfrmt, form);
            switch (*strfrmt++) {
                case 'c':
                    nb = snprintf(buff, kMaxItem, form, luaL_checkint(L, arg));
                    break;
                case 'd':
                case 'i': {  // the raw value; 64 bits wide in every build
                    // The number is converted to long long, which drops any fraction: 3.7 prints
                    // as 3.
                    lua_Number n = luaL_checknumber(L, arg);
                    addlenmod(form, "ll");
                    nb = snprintf(buff, kMaxItem, form, static_cast<long long>(n));
                    break;
                }
                case 'o':
                case 'u':
                case 'x':
                case 'X': {  // the raw value, sign-extended
                    lua_Number n = luaL_checknumber(L, arg);
                    addlenmod(form, "ll");
                    // Negative values reach unsigned through long long, so -1 with "%x" prints all
                    // bits set, as 16 f digits.
                    nb = snprintf(buff, kMaxItem, form, static_cast<unsigned long long>(static_cast<long long>(n)));
                    break;
                }
                case 'e':
                case 'E':
                case 'f':
                case 'g':
                case 'G': {
                    lua_Number n = luaL_checknumber(L, arg);
                    nb = snprintf(buff, kMaxItem, form, static_cast<double>(n));
                    break;
                }
                case 'q':
                    addquoted(L, &b, arg);
                    break;
                case 's': {
                    size_t l;
                    const char *s = luaL_tolstring(L, arg, &l);
                    // luaL_tolstring has pushed the text. Without a precision, a text of 100 bytes
                    // or more is added whole from the stack, so it is not cut at kMaxItem; shorter
                    // ones go through snprintf, and the pushed copy is popped.
                    if (!strchr(form, '.') && l >= 100) {
                        luaL_addvalue(&b);  // a long text goes in whole
                    } else {
                        nb = snprintf(buff, kMaxItem, form, s);
                        lua_pop(L, 1);
                    }
                    break;
                }
                default:
                    return luaL_error(L, "invalid option '%%%c' to 'format'", *(strfrmt - 1));
            }
            // snprintf returns the length it wanted, so a result cut at kMaxItem is committed as
            // kMaxItem - 1 bytes, which is what it wrote before its zero.
            if (nb > 0) luaL_addsize(&b, static_cast<size_t>(nb) < kMaxItem ? static_cast<size_t>(nb) : kMaxItem - 1);
        }
    }
    luaL_pushresult(&b);
    return 1;
}

// These are the names scripts see; the table ends with a null entry.
static const luaL_Reg str_funcs[] = {
    {"byte", str_byte},   {"char", str_char},       {"dump", str_dump},   {"find", str_find},
    {"format", str_format}, {"gmatch", gmatch},     {"gsub", str_gsub},   {"len", str_len},
    {"lower", str_lower}, {"match", str_match},     {"rep", str_rep},     {"reverse", str_reverse},
    {"sub", str_sub},     {"upper", str_upper},     {nullptr, nullptr},
};

// Leaves the library table on the stack and makes it the __index of the string metatable, so
// ("x"):upper() reaches string.upper.
int luaopen_string(lua_State *L) {
    luaL_newlib(L, str_funcs);
    lua_createtable(L, 0, 1);  // the metatable of strings
    lua_pushliteral(L, "");
    lua_pushvalue(L, -2);
    // Setting the metatable on the empty string sets it for every string, since all strings share
    // one metatable.
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    // The stack now holds the library and then the metatable; the library is copied to serve as
    // the __index value.
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    return 1;
}
