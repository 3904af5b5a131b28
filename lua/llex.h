#pragma once
// The lexer: cuts a chunk's source text into tokens for the parser.
#include "lua/lobject.h"
#include "lua/lzio.h"

#define FIRST_RESERVED 257

// Token codes above the single characters, in code order.
enum RESERVED {
    TK_AND = FIRST_RESERVED,
    TK_BREAK,
    TK_DO,
    TK_ELSE,
    TK_ELSEIF,
    TK_END,
    TK_FALSE,
    TK_FOR,
    TK_FUNCTION,
    TK_GOTO,
    TK_IF,
    TK_IN,
    TK_LOCAL,
    TK_NIL,
    TK_NOT,
    TK_OR,
    TK_REPEAT,
    TK_RETURN,
    TK_THEN,
    TK_TRUE,
    TK_UNTIL,
    TK_WHILE,
    // other multi-character tokens
    TK_CONCAT,
    TK_DOTS,
    TK_EQ,
    TK_GE,
    TK_LE,
    TK_NE,
    TK_DBCOLON,
    TK_EOS,
    TK_NUMBER,
    TK_NAME,
    TK_STRING,
    TK_SHL,   // <<
    TK_SHR,   // >>
    TK_LSHR,  // >>>
    TK_ROTL,  // <<>
    TK_ROTR,  // >><
    TK_BXOR,  // ^^
    TK_ATAT   // has a printable name; never produced
};

// Number of reserved words.
#define NUM_RESERVED (static_cast<int>(TK_WHILE - FIRST_RESERVED + 1))

union SemInfo {
    lua_Number r;  // numerals: the raw 16.16 value
    TString *ts;   // names and strings
};

struct Token {
    int token;
    SemInfo seminfo;
};

struct FuncState;
struct Dyndata;

// One lexer per parse.
struct LexState {
    int current;           // current character (0-255) or EOZ
    int linenumber;        // line of the current character
    int lastline;          // line of the last token consumed
    Token t;               // current token
    Token lookahead;       // one token of lookahead (TK_EOS when none)
    FuncState *fs;         // function being compiled
    lua_State *L;
    ZIO *z;                // input stream
    Mbuffer *buff;         // text of the token being read
    Dyndata *dyd;          // the parser's active locals, gotos and labels
    TString *source;       // chunk name
    TString *envn;         // name of the environment upvalue ("_ENV")
    char decpoint;         // decimal-point character
};

// Interns the reserved words, fixes them and stores their index (1..22).
void luaX_init(lua_State *L);
// Readies a lexer over a stream whose first character is `firstchar`.
void luaX_setinput(lua_State *L, LexState *ls, ZIO *z, TString *source, int firstchar);
// Interns a text and anchors it in the current function's constant map.
TString *luaX_newstring(LexState *ls, const char *str, size_t l);
// Moves to the next token.
void luaX_next(LexState *ls);
// Reads one token ahead and returns its code.
int luaX_lookahead(LexState *ls);
// Raises a syntax error naming the current token.
[[noreturn]] void luaX_syntaxerror(LexState *ls, const char *msg);
// The printable form of a token (pushed on the stack).
const char *luaX_token2str(LexState *ls, int token);
