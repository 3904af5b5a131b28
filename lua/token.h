#pragma once
// The source token lexer of the cart language: it counts a cart's tokens,
// splits program text into lines for the include check, and cuts lines into
// tokens for the source preprocessor. It knows the console's extra operators, both comment
// styles, the glyph characters and a table of keywords and API names.
//
// The lexer keeps one global state (the last token, the token before it and
// the text of the last name, number or string), shared by all its users.

// Token codes. A single character that is no other token is its own code
// (the character taken as a signed byte).
enum token_code {
    TOKEN_END = -1000,
    TOKEN_NEWLINE = -999,
    TOKEN_NAME = -998,  // an identifier that is no keyword
    TOKEN_NUMBER = -997,
    TOKEN_STRING = -996,
    TOKEN_COMMENT = -995,
    TOKEN_FUNCTION = -993,
    TOKEN_KW_END = -992,
    TOKEN_FOR = -991,
    TOKEN_IF = -990,
    TOKEN_THEN = -989,
    TOKEN_ELSE = -988,
    TOKEN_ELSEIF = -987,
    TOKEN_WHILE = -986,
    TOKEN_DO = -985,
    TOKEN_IN = -984,
    TOKEN_LOCAL = -983,
    TOKEN_RETURN = -982,
    TOKEN_REPEAT = -981,
    TOKEN_UNTIL = -980,
    TOKEN_GOTO = -979,
    TOKEN_BREAK = -978,
    TOKEN_API = -977,  // API names and foreach, all, menuitem, pairs, ipairs
    TOKEN_NOT = -974,
    TOKEN_AND = -973,
    TOKEN_OR = -972,
    TOKEN_LE = -968,        // <=
    TOKEN_GE = -967,        // >=
    TOKEN_NE = -965,        // ~= or !=
    TOKEN_EQ = -964,        // ==
    TOKEN_COMPOUND = -963,  // += -= *= /= %= &= |= <<= >>= >>>= ^^=
    TOKEN_CONCAT = -962,    // ..
    TOKEN_CONSTANT = -961,  // true, false, nil
    TOKEN_INCLUDE = -960,   // a "#include " line
    TOKEN_DOTS = -959,      // ...
    TOKEN_SHL = -957,       // <<
    TOKEN_SHR = -956,       // >>
    TOKEN_LSHR = -955,      // >>>
    TOKEN_ROTL = -954,      // <<>
    TOKEN_ROTR = -953,      // >><
    TOKEN_XOR = -952,       // ^^
};

// The most tokens a cart program may hold.
constexpr int VEMOX_MAX_TOKENS = 8192;

// Reading tokens. A token's text runs from the position given to the
// position returned, blanks (space, tab, carriage return, backspace) in front
// of it included. At the end of the text the position of the terminating NUL
// is returned and the token is TOKEN_END.

// Builds the keyword table on first use, clears the current and previous
// token, reads the first token of the text and returns the position after it.
const char *get_first_token(const char *text);
// Reads the next token from a position and returns the position after it;
// moves on by at least one character unless the text ends there.
const char *get_next_token(const char *position);
// The code of the token read last.
int get_token();
// The text of the last name, number or string read.
const char *get_token_ident();
// The code of the token before the last one, not counting line ends and
// comments.
int get_last_token();

// The number of tokens of a program that count against its limit.
int count_tokens(const char *text);
// 1 for the codes that count_tokens does not count.
int is_free_token(int code);
// The syntax colour (0-15) of a token code.
int get_token_color(int code);

// Character classes: identifier start (letters, '_', 30, 31 and 128-255;
// 0 for codes above 255), and identifier continuation (those and digits) of
// the low byte.
int is_identifier_char(int c);
int is_alphanum(int c);

// The API name list that the keyword table takes its API names from; the
// API registration empties and refills it.
constexpr int API_NAME_SLOTS = 256;
constexpr int API_NAME_SIZE = 64;
extern char api_function_name[API_NAME_SLOTS][API_NAME_SIZE];
extern int api_function_names;
void init_api_function_names();
// Appends a name (at most 63 characters kept); ignored when the list is full.
void add_api_function_name(const char *name);

// While no API has been registered the console's API names come from this
// hook, set by the console at start-up: it adds each with
// add_to_keyword_hash_table(name, TOKEN_API).
extern void (*token_api_names_hook)();

// Builds the keyword table with that start value unless it is built. The API
// names are those of the list at that moment, or the hook's when no API has
// been registered yet.
void init_keyword_hash_table(int start);
// Adds one name to the keyword table; names over 15 characters are ignored.
// A slot that is already taken is a fatal error.
void add_to_keyword_hash_table(const char *name, int code);

// Sets mask (parallel to the text) to 1 over the text of every string token
// the lexer would read from the start of the text, blanks in front included;
// leaves every other mask byte alone. A quick scan for what can start a
// string or hide one, with the lexer's own results.
void mark_string_tokens(const char *text, char *mask);

// The position after the "]]" that closes a block opened before the position,
// counting nested "[[", or null when there is none.
const char *find_multiline_end(const char *position);
