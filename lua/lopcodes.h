#pragma once
// The instruction set of the virtual machine: the layout of an instruction
// word, the opcodes and their operand modes.
//
// Layout of a 32-bit instruction (bit 0 is the lowest):
//   iABC:  opcode 0-5 | A 6-13 | C 14-22 | B 23-31
//   iABx:  opcode 0-5 | A 6-13 | Bx 14-31 (unsigned)
//   iAsBx: opcode 0-5 | A 6-13 | sBx 14-31 (Bx - MAXARG_sBx)
//   iAx:   opcode 0-5 | Ax 6-31
#include <cstdint>

typedef uint32_t Instruction;

enum OpMode { iABC, iABx, iAsBx, iAx };

#define SIZE_OP 6
#define SIZE_A 8
#define SIZE_C 9
#define SIZE_B 9
#define SIZE_Bx (SIZE_C + SIZE_B)
#define SIZE_Ax (SIZE_C + SIZE_B + SIZE_A)

#define POS_OP 0
#define POS_A (POS_OP + SIZE_OP)
#define POS_C (POS_A + SIZE_A)
#define POS_B (POS_C + SIZE_C)
#define POS_Bx POS_C
#define POS_Ax POS_A

#define MAXARG_A ((1 << SIZE_A) - 1)
#define MAXARG_B ((1 << SIZE_B) - 1)
#define MAXARG_C ((1 << SIZE_C) - 1)
#define MAXARG_Bx ((1 << SIZE_Bx) - 1)
#define MAXARG_sBx (MAXARG_Bx >> 1)
#define MAXARG_Ax ((1 << SIZE_Ax) - 1)

// A mask of n one bits starting at bit p, and its complement.
#define MASK1(n, p) ((~((~static_cast<Instruction>(0)) << (n))) << (p))
#define MASK0(n, p) (~MASK1(n, p))

enum OpCode {
    OP_MOVE,      // A B     R(A) := R(B)
    OP_LOADK,     // A Bx    R(A) := K(Bx)
    OP_LOADKX,    // A       R(A) := K(extra arg)
    OP_LOADBOOL,  // A B C   R(A) := (Bool)B; if (C) pc++
    OP_LOADNIL,   // A B     R(A), ..., R(A+B) := nil
    OP_GETUPVAL,  // A B     R(A) := UpValue[B]
    OP_GETTABUP,  // A B C   R(A) := UpValue[B][RK(C)]
    OP_GETTABLE,  // A B C   R(A) := R(B)[RK(C)]
    OP_SETTABUP,  // A B C   UpValue[A][RK(B)] := RK(C)
    OP_SETUPVAL,  // A B     UpValue[B] := R(A)
    OP_SETTABLE,  // A B C   R(A)[RK(B)] := RK(C)
    OP_NEWTABLE,  // A B C   R(A) := {} (size = B,C)
    OP_SELF,      // A B C   R(A+1) := R(B); R(A) := R(B)[RK(C)]
    OP_ADD,       // A B C   R(A) := RK(B) + RK(C)
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_POW,
    OP_BAND,      // &
    OP_BOR,       // |
    OP_BXOR,      // ^^
    OP_SHL,       // <<
    OP_SHR,       // >>
    OP_LSHR,      // >>>
    OP_ROTL,      // <<>
    OP_ROTR,      // >><
    OP_BNOT,      // A B C   R(A) := ~RK(B)   (C is the constant 0)
    OP_IDIV,      // A B C   R(A) := RK(B) \ RK(C)
    OP_PEEK,      // A B C   R(A) := @RK(B)   (C is the constant 0)
    OP_PEEK2,     // A B C   R(A) := %RK(B)   (C is the constant 0)
    OP_PEEK4,     // A B C   R(A) := $RK(B)   (C is the constant 0)
    OP_UNM,       // A B     R(A) := -R(B)
    OP_NOT,       // A B     R(A) := not R(B)
    OP_LEN,       // A B     R(A) := length of R(B)
    OP_CONCAT,    // A B C   R(A) := R(B).. ... ..R(C)
    OP_JMP,       // A sBx   pc += sBx; if (A) close upvalues >= R(A - 1)
    OP_EQ,        // A B C   if ((RK(B) == RK(C)) ~= A) then pc++
    OP_LT,
    OP_LE,
    OP_TEST,      // A C     if not (R(A) <=> C) then pc++
    OP_TESTSET,   // A B C   if (R(B) <=> C) then R(A) := R(B) else pc++
    OP_CALL,      // A B C   R(A), ..., R(A+C-2) := R(A)(R(A+1), ..., R(A+B-1))
    OP_TAILCALL,  // A B C   return R(A)(R(A+1), ..., R(A+B-1))
    OP_RETURN,    // A B     return R(A), ..., R(A+B-2)
    OP_FORLOOP,   // A sBx
    OP_FORPREP,   // A sBx
    OP_TFORCALL,  // A C     R(A+3), ..., R(A+2+C) := R(A)(R(A+1), R(A+2))
    OP_TFORLOOP,  // A sBx   if R(A+1) ~= nil then { R(A) = R(A+1); pc += sBx }
    OP_SETLIST,   // A B C   R(A)[(C-1)*FPF+i] := R(A+i), 1 <= i <= B
    OP_CLOSURE,   // A Bx    R(A) := closure(KPROTO[Bx])
    OP_VARARG,    // A B     R(A), R(A+1), ..., R(A+B-2) = vararg
    OP_EXTRAARG,  // Ax      extra argument of the previous instruction

    // Faster forms that loading gives instructions with one register and
    // one constant operand (luaV_specialise): a number where the operator
    // needs one, a short string where it is a key. They run as their
    // source opcode does, with its charge, and everything that reads code
    // for its meaning (messages, listings, dumps) sees the source opcode.
    OP_ADDK,        // A B C   R(A) := R(B) + K(C)
    OP_SUBK,        // A B C   R(A) := R(B) - K(C)
    OP_EQK,         // A B C   if ((R(B) == K(C)) ~= A) then pc++
    OP_LTRK,        // A B C   if ((R(B) <  K(C)) ~= A) then pc++
    OP_LTKR,        // A B C   if ((K(B) <  R(C)) ~= A) then pc++
    OP_LERK,        // A B C   if ((R(B) <= K(C)) ~= A) then pc++
    OP_LEKR,        // A B C   if ((K(B) <= R(C)) ~= A) then pc++
    OP_GETUPFIELD,  // A B C   R(A) := UpValue[B][K(C)]
    OP_GETFIELD,    // A B C   R(A) := R(B)[K(C)]
    OP_SETUPFIELD,  // A B C   UpValue[A][K(B)] := RK(C)
    OP_SETFIELD     // A B C   R(A)[K(B)] := RK(C)
};

// The opcodes the compiler writes and a chunk may hold.
#define NUM_OPCODES (static_cast<int>(OP_EXTRAARG) + 1)

// Field access.
inline OpCode GET_OPCODE(Instruction i) { return static_cast<OpCode>((i >> POS_OP) & MASK1(SIZE_OP, 0)); }
inline int GETARG_A(Instruction i) { return static_cast<int>((i >> POS_A) & MASK1(SIZE_A, 0)); }
inline int GETARG_B(Instruction i) { return static_cast<int>((i >> POS_B) & MASK1(SIZE_B, 0)); }
inline int GETARG_C(Instruction i) { return static_cast<int>((i >> POS_C) & MASK1(SIZE_C, 0)); }
inline int GETARG_Bx(Instruction i) { return static_cast<int>((i >> POS_Bx) & MASK1(SIZE_Bx, 0)); }
inline int GETARG_Ax(Instruction i) { return static_cast<int>((i >> POS_Ax) & MASK1(SIZE_Ax, 0)); }
inline int GETARG_sBx(Instruction i) { return GETARG_Bx(i) - MAXARG_sBx; }

// The opcode the compiler wrote for a possibly specialised one.
inline OpCode luaP_source_opcode(OpCode op) {
    switch (op) {
        case OP_ADDK: return OP_ADD;
        case OP_SUBK: return OP_SUB;
        case OP_EQK: return OP_EQ;
        case OP_LTRK: case OP_LTKR: return OP_LT;
        case OP_LERK: case OP_LEKR: return OP_LE;
        case OP_GETUPFIELD: return OP_GETTABUP;
        case OP_GETFIELD: return OP_GETTABLE;
        case OP_SETUPFIELD: return OP_SETTABUP;
        case OP_SETFIELD: return OP_SETTABLE;
        default: return op;
    }
}

#define SET_FIELD_(i, v, pos, size) \
    ((i) = (((i) & MASK0(size, pos)) | ((static_cast<Instruction>(v) << (pos)) & MASK1(size, pos))))
#define SET_OPCODE(i, o) SET_FIELD_(i, o, POS_OP, SIZE_OP)

// An instruction as the compiler wrote it.
inline Instruction luaP_source_instruction(Instruction i) {
    SET_OPCODE(i, luaP_source_opcode(GET_OPCODE(i)));
    return i;
}
#define SETARG_A(i, v) SET_FIELD_(i, v, POS_A, SIZE_A)
#define SETARG_B(i, v) SET_FIELD_(i, v, POS_B, SIZE_B)
#define SETARG_C(i, v) SET_FIELD_(i, v, POS_C, SIZE_C)
#define SETARG_Bx(i, v) SET_FIELD_(i, v, POS_Bx, SIZE_Bx)
#define SETARG_Ax(i, v) SET_FIELD_(i, v, POS_Ax, SIZE_Ax)
#define SETARG_sBx(i, b) SETARG_Bx((i), static_cast<unsigned int>((b) + MAXARG_sBx))

inline Instruction CREATE_ABC(int o, int a, int b, int c) {
    return (static_cast<Instruction>(o) << POS_OP) | (static_cast<Instruction>(a) << POS_A) |
           (static_cast<Instruction>(b) << POS_B) | (static_cast<Instruction>(c) << POS_C);
}
inline Instruction CREATE_ABx(int o, int a, unsigned int bc) {
    return (static_cast<Instruction>(o) << POS_OP) | (static_cast<Instruction>(a) << POS_A) |
           (static_cast<Instruction>(bc) << POS_Bx);
}
inline Instruction CREATE_Ax(int o, unsigned int a) {
    return (static_cast<Instruction>(o) << POS_OP) | (static_cast<Instruction>(a) << POS_Ax);
}

// RK operands: bit 8 set names a constant, else a register.
#define BITRK (1 << (SIZE_B - 1))
#define ISK(x) ((x) & BITRK)
#define INDEXK(r) (static_cast<int>(r) & ~BITRK)
#define MAXINDEXRK (BITRK - 1)
#define RKASK(x) ((x) | BITRK)

// The register value that stands for "no register" (a TESTSET's A).
#define NO_REG MAXARG_A

// Operand modes of B and C.
enum OpArgMask {
    OpArgN,  // not used
    OpArgU,  // used as a plain number
    OpArgR,  // a register or a jump offset
    OpArgK   // a constant or a register
};

// Mode byte per opcode: bit 7 test flag (the next instruction is a jump),
// bit 6 writes A, bits 4-5 B mode, bits 2-3 C mode, bits 0-1 format.
extern const uint8_t luaP_opmodes[NUM_OPCODES];

inline OpMode getOpMode(OpCode m) { return static_cast<OpMode>(luaP_opmodes[m] & 3); }
inline OpArgMask getBMode(OpCode m) { return static_cast<OpArgMask>((luaP_opmodes[m] >> 4) & 3); }
inline OpArgMask getCMode(OpCode m) { return static_cast<OpArgMask>((luaP_opmodes[m] >> 2) & 3); }
inline bool testAMode(OpCode m) { return (luaP_opmodes[m] & (1 << 6)) != 0; }
inline bool testTMode(OpCode m) { return (luaP_opmodes[m] & (1 << 7)) != 0; }

// Every opcode's name, for listings.
extern const char *const luaP_opfullnames[NUM_OPCODES + 1];

// Number of list items flushed by one SETLIST.
#define LFIELDS_PER_FLUSH 50
