#pragma once
// A readable listing of compiled prototypes (instructions with their
// operands and constants), for tests and for looking at generated code.
#include <string>

#include "lua/lobject.h"

// One instruction: "NAME a b c" by its format; an RK operand that names a
// constant reads "k<index>", and the constants used follow after "; ".
std::string luaP_instruction_text(const Proto *f, int pc);

// The whole function and its nested functions: a header line per function,
// then one line per instruction ("<pc> [<line>] <instruction>"), then the
// constants.
std::string luaP_listing(const Proto *f);

// The printable form of constant k of f: numbers in decimal, strings quoted.
std::string luaP_constant_text(const Proto *f, int k);
