#pragma once
// Tokens of the lexer and its reserved words.
#include "lua/lobject.h"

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
    TK_SHL,
    TK_SHR,
    TK_LSHR,
    TK_ROTL,
    TK_ROTR,
    TK_BXOR,
    TK_ATAT
};

// Number of reserved words.
#define NUM_RESERVED (static_cast<int>(TK_WHILE - FIRST_RESERVED + 1))

// Printable forms of the tokens from FIRST_RESERVED on.
extern const char *const luaX_tokens[];

// Interns the reserved words, fixes them and stores their index (1..22).
void luaX_init(lua_State *L);
