// Opcode modes and names.
#include "lua/lopcodes.h"

// Names are indexed by OpCode, so their order must follow the enum from OP_MOVE to OP_EXTRAARG,
// and the extra slot holds the nullptr that ends the list. The specialised opcodes lie at or above
// NUM_OPCODES and have no name here, so a specialised opcode is mapped through luaP_source_opcode
// before it is used as an index.
const char *const luaP_opfullnames[NUM_OPCODES + 1] = {
    "MOVE",    "LOADK",   "LOADKX",  "LOADBOOL", "LOADNIL", "GETUPVAL", "GETTABUP", "GETTABLE",
    "SETTABUP", "SETUPVAL", "SETTABLE", "NEWTABLE", "SELF",   "ADD",      "SUB",      "MUL",
    "DIV",     "MOD",     "POW",     "BAND",     "BOR",     "BXOR",     "SHL",      "SHR",
    "LSHR",    "ROTL",    "ROTR",    "BNOT",     "IDIV",    "PEEK",     "PEEK2",    "PEEK4",
    "UNM",     "NOT",     "LEN",     "CONCAT",   "JMP",     "EQ",       "LT",       "LE",
    "TEST",    "TESTSET", "CALL",    "TAILCALL", "RETURN",  "FORLOOP",  "FORPREP",  "TFORCALL",
    "TFORLOOP", "SETLIST", "CLOSURE", "VARARG",  "EXTRAARG", nullptr};

// Being constexpr, this is evaluated at compile time, so the whole table below is a constant. Each
// field lands where getOpMode, getBMode, getCMode, testAMode and testTMode shift and mask to read
// it back.
static constexpr uint8_t opmode(int t, int a, OpArgMask b, OpArgMask c, OpMode m) {
    // For MOVE, opmode(0, 1, OpArgR, OpArgN, iABC) is (1 << 6) | (2 << 4) = 0x60, and getBMode
    // then gives (0x60 >> 4) & 3 = 2, which is OpArgR.
    return static_cast<uint8_t>((t << 7) | (a << 6) | (b << 4) | (c << 2) | m);
}

// There is one row per compiled opcode, in enum order. Only EQ, LT, LE, TEST and TESTSET set T,
// which marks that the next instruction is the jump they skip or take. The array has just
// NUM_OPCODES rows, so a specialised opcode must go through luaP_source_opcode before any mode
// query.
const uint8_t luaP_opmodes[NUM_OPCODES] = {
    //     T  A  B       C       mode         opcode
    opmode(0, 1, OpArgR, OpArgN, iABC),   // MOVE
    opmode(0, 1, OpArgK, OpArgN, iABx),   // LOADK
    opmode(0, 1, OpArgN, OpArgN, iABx),   // LOADKX
    opmode(0, 1, OpArgU, OpArgU, iABC),   // LOADBOOL
    opmode(0, 1, OpArgU, OpArgN, iABC),   // LOADNIL
    opmode(0, 1, OpArgU, OpArgN, iABC),   // GETUPVAL
    opmode(0, 1, OpArgU, OpArgK, iABC),   // GETTABUP
    opmode(0, 1, OpArgR, OpArgK, iABC),   // GETTABLE
    opmode(0, 0, OpArgK, OpArgK, iABC),   // SETTABUP
    opmode(0, 0, OpArgU, OpArgN, iABC),   // SETUPVAL
    opmode(0, 0, OpArgK, OpArgK, iABC),   // SETTABLE
    opmode(0, 1, OpArgU, OpArgU, iABC),   // NEWTABLE
    opmode(0, 1, OpArgR, OpArgK, iABC),   // SELF
    opmode(0, 1, OpArgK, OpArgK, iABC),   // ADD
    opmode(0, 1, OpArgK, OpArgK, iABC),   // SUB
    opmode(0, 1, OpArgK, OpArgK, iABC),   // MUL
    opmode(0, 1, OpArgK, OpArgK, iABC),   // DIV
    opmode(0, 1, OpArgK, OpArgK, iABC),   // MOD
    opmode(0, 1, OpArgK, OpArgK, iABC),   // POW
    opmode(0, 1, OpArgK, OpArgK, iABC),   // BAND
    opmode(0, 1, OpArgK, OpArgK, iABC),   // BOR
    opmode(0, 1, OpArgK, OpArgK, iABC),   // BXOR
    opmode(0, 1, OpArgK, OpArgK, iABC),   // SHL
    opmode(0, 1, OpArgK, OpArgK, iABC),   // SHR
    opmode(0, 1, OpArgK, OpArgK, iABC),   // LSHR
    opmode(0, 1, OpArgK, OpArgK, iABC),   // ROTL
    opmode(0, 1, OpArgK, OpArgK, iABC),   // ROTR
    opmode(0, 1, OpArgR, OpArgN, iABC),   // BNOT
    opmode(0, 1, OpArgK, OpArgK, iABC),   // IDIV
    opmode(0, 1, OpArgR, OpArgN, iABC),   // PEEK
    opmode(0, 1, OpArgR, OpArgN, iABC),   // PEEK2
    opmode(0, 1, OpArgR, OpArgN, iABC),   // PEEK4
    opmode(0, 1, OpArgR, OpArgN, iABC),   // UNM
    opmode(0, 1, OpArgR, OpArgN, iABC),   // NOT
    opmode(0, 1, OpArgR, OpArgN, iABC),   // LEN
    opmode(0, 1, OpArgR, OpArgR, iABC),   // CONCAT
    opmode(0, 0, OpArgR, OpArgN, iAsBx),  // JMP
    opmode(1, 0, OpArgK, OpArgK, iABC),   // EQ
    opmode(1, 0, OpArgK, OpArgK, iABC),   // LT
    opmode(1, 0, OpArgK, OpArgK, iABC),   // LE
    opmode(1, 0, OpArgN, OpArgU, iABC),   // TEST
    opmode(1, 1, OpArgR, OpArgU, iABC),   // TESTSET
    opmode(0, 1, OpArgU, OpArgU, iABC),   // CALL
    opmode(0, 1, OpArgU, OpArgU, iABC),   // TAILCALL
    opmode(0, 0, OpArgU, OpArgN, iABC),   // RETURN
    opmode(0, 1, OpArgR, OpArgN, iAsBx),  // FORLOOP
    opmode(0, 1, OpArgR, OpArgN, iAsBx),  // FORPREP
    opmode(0, 0, OpArgN, OpArgU, iABC),   // TFORCALL
    opmode(0, 1, OpArgR, OpArgN, iAsBx),  // TFORLOOP
    opmode(0, 0, OpArgU, OpArgU, iABC),   // SETLIST
    opmode(0, 1, OpArgU, OpArgN, iABx),   // CLOSURE
    opmode(0, 1, OpArgU, OpArgN, iABC),   // VARARG
    opmode(0, 0, OpArgU, OpArgU, iAx),    // EXTRAARG
};
