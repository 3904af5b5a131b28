// A readable listing of compiled prototypes.
#include "lua/llisting.h"

#include <cstdio>

#include "lua/lopcodes.h"
#include "lua/lstate.h"

std::string luaP_constant_text(const Proto *f, int k) {
    if (k < 0 || k >= f->sizek) return "?";
    const TValue *o = &f->k[k];
    switch (ttype(o)) {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return bvalue(o) ? "true" : "false";
        case LUA_TNUMBER: {
            char buff[LUAI_MAXNUMBER2STR];
            vemox_fixed_to_string(buff, nvalue(o));
            return buff;
        }
        case LUA_TSHRSTR:
        case LUA_TLNGSTR: {
            const TString *ts = rawtsvalue(o);
            return "\"" + std::string(getstr(ts), ts->len) + "\"";
        }
        default:
            return "?";
    }
}

// An RK operand: a register number or k<index>.
static std::string rk_text(int x) {
    if (ISK(x)) return "k" + std::to_string(INDEXK(x));
    return std::to_string(x);
}

std::string luaP_instruction_text(const Proto *f, int pc) {
    Instruction i = f->code[pc];
    OpCode o = GET_OPCODE(i);
    if (o >= NUM_OPCODES) return "?" + std::to_string(static_cast<int>(o));
    std::string s = luaP_opfullnames[o];
    std::string comment;
    int a = GETARG_A(i);
    switch (getOpMode(o)) {
        case iABC: {
            s += " " + std::to_string(a);
            int b = GETARG_B(i);
            int c = GETARG_C(i);
            if (getBMode(o) != OpArgN) {
                s += " " + (getBMode(o) == OpArgK ? rk_text(b) : std::to_string(b));
                if (getBMode(o) == OpArgK && ISK(b)) comment += " " + luaP_constant_text(f, INDEXK(b));
            }
            // The bitwise not and the peeks carry the constant 0 in C.
            bool c_used = getCMode(o) != OpArgN || o == OP_BNOT || o == OP_PEEK || o == OP_PEEK2 || o == OP_PEEK4;
            bool c_rk = getCMode(o) == OpArgK || (c_used && getCMode(o) == OpArgN);
            if (c_used) {
                s += " " + (c_rk ? rk_text(c) : std::to_string(c));
                if (c_rk && ISK(c)) comment += " " + luaP_constant_text(f, INDEXK(c));
            }
            break;
        }
        case iABx: {
            int bx = GETARG_Bx(i);
            if (o == OP_LOADK) {
                s += " " + std::to_string(a) + " k" + std::to_string(bx);
                comment += " " + luaP_constant_text(f, bx);
            } else {
                s += " " + std::to_string(a) + " " + std::to_string(bx);
            }
            break;
        }
        case iAsBx:
            s += " " + std::to_string(a) + " " + std::to_string(GETARG_sBx(i));
            break;
        case iAx:
            s += " " + std::to_string(GETARG_Ax(i));
            break;
    }
    if (!comment.empty()) s += " ;" + comment;
    return s;
}

static void list_function(const Proto *f, std::string &out) {
    char line[160];
    std::snprintf(line, sizeof line, "function <%d,%d> (%d instructions, %d params%s, %d slots, %d upvalues, %d constants, %d functions)\n",
                  f->linedefined, f->lastlinedefined, f->sizecode, f->numparams, f->is_vararg ? ", vararg" : "",
                  f->maxstacksize, f->sizeupvalues, f->sizek, f->sizep);
    out += line;
    for (int pc = 0; pc < f->sizecode; pc++) {
        int l = (f->lineinfo && pc < f->sizelineinfo) ? f->lineinfo[pc] : 0;
        std::snprintf(line, sizeof line, "  %d [%d] ", pc + 1, l);
        out += line;
        out += luaP_instruction_text(f, pc);
        out += "\n";
    }
    for (int k = 0; k < f->sizek; k++) out += "  k" + std::to_string(k) + " = " + luaP_constant_text(f, k) + "\n";
    for (int p = 0; p < f->sizep; p++) list_function(f->p[p], out);
}

std::string luaP_listing(const Proto *f) {
    std::string out;
    list_function(f, out);
    return out;
}
