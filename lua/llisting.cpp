// A readable listing of compiled prototypes.
#include "lua/llisting.h"

#include <cstdarg>
#include <cstdio>

#include "lua/lopcodes.h"
#include "lua/lstate.h"

// Appends printf-style text.
static void appendf(std::string &out, const char *fmt, ...) {
    // vsnprintf returns the length the whole text would need, so text longer than the 200-byte
    // buffer is cut to 199 characters; a negative result appends nothing.
    char buff[200];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buff, sizeof buff, fmt, ap);
    va_end(ap);
    if (n > 0) out.append(buff, static_cast<size_t>(n) < sizeof buff ? static_cast<size_t>(n) : sizeof buff - 1);
}

// The index is checked first, so a bad operand prints "?" instead of reading outside f->k; any
// type other than nil, boolean, number and the two string kinds also prints "?".
std::string luaP_constant_text(const Proto *f, int k) {
    std::string out;
    if (k < 0 || k >= f->sizek) return "?";
    const TValue *o = &f->k[k];
    switch (ttype(o)) {
        case LUA_TNIL:
            out = "nil";
            break;
        case LUA_TBOOLEAN:
            out = bvalue(o) ? "true" : "false";
            break;
        case LUA_TNUMBER: {
            char buff[LUAI_MAXNUMBER2STR];
            vemox_fixed_to_string(buff, nvalue(o));
            out = buff;
            break;
        }
        case LUA_TSHRSTR:
        case LUA_TLNGSTR: {
            const TString *ts = rawtsvalue(o);
            out.push_back('"');
            // Appends by the stored length, so a string holding zero bytes is copied whole; the
            // text goes between the quotes unescaped.
            out.append(getstr(ts), ts->len);
            out.push_back('"');
            break;
        }
        default:
            out = "?";
    }
    return out;
}

// An operand: a register or plain number, or k<index> for a constant.
static void append_operand(std::string &s, int x, bool rk) {
    // ISK is tested only when the operand's mode allows a constant; otherwise a value with the
    // constant bit set still prints as a plain number.
    if (rk && ISK(x))
        appendf(s, " k%d", INDEXK(x));
    else
        appendf(s, " %d", x);
}

// Decodes through luaP_source_instruction, prints the full opcode name and the operands its format
// defines, and collects the constants named by RK operands or LOADK's Bx into comment; a k3
// holding x, for example, ends the line with ; "x".
std::string luaP_instruction_text(const Proto *f, int pc) {
    Instruction i = luaP_source_instruction(f->code[pc]);
    OpCode o = GET_OPCODE(i);
    std::string s;
    if (o >= NUM_OPCODES) {
        appendf(s, "?%d", static_cast<int>(o));
        return s;
    }
    s = luaP_opfullnames[o];
    std::string comment;
    int a = GETARG_A(i);
    switch (getOpMode(o)) {
        case iABC: {
            appendf(s, " %d", a);
            int b = GETARG_B(i);
            int c = GETARG_C(i);
            bool b_rk = getBMode(o) == OpArgK;
            // The bitwise not and the peeks carry the constant 0 in C.
            bool unary_rk = o == OP_BNOT || o == OP_PEEK || o == OP_PEEK2 || o == OP_PEEK4;
            // Forcing the unary forms here makes their C print as a k operand even where its mode
            // says it is unused.
            bool c_used = getCMode(o) != OpArgN || unary_rk;
            bool c_rk = getCMode(o) == OpArgK || unary_rk;
            if (getBMode(o) != OpArgN) {
                append_operand(s, b, b_rk);
                if (b_rk && ISK(b)) {
                    comment += ' ';
                    comment += luaP_constant_text(f, INDEXK(b));
                }
            }
            if (c_used) {
                append_operand(s, c, c_rk);
                if (c_rk && ISK(c)) {
                    comment += ' ';
                    comment += luaP_constant_text(f, INDEXK(c));
                }
            }
            break;
        }
        case iABx: {
            int bx = GETARG_Bx(i);
            // LOADK's Bx is always a constant index, so it reads k<index> with the value in the
            // comment; every other iABx opcode prints Bx as a plain number.
            if (o == OP_LOADK) {
                appendf(s, " %d k%d", a, bx);
                comment += ' ';
                comment += luaP_constant_text(f, bx);
            } else {
                appendf(s, " %d %d", a, bx);
            }
            break;
        }
        case iAsBx:
            appendf(s, " %d %d", a, GETARG_sBx(i));
            break;
        case iAx:
            appendf(s, " %d", GETARG_Ax(i));
            break;
    }
    if (!comment.empty()) {
        s += " ;";
        s += comment;
    }
    return s;
}

static void list_function(const Proto *f, std::string &out) {
    appendf(out, "function <%d,%d> (%d instructions, %d params%s, %d slots, %d upvalues, %d constants, %d functions)\n",
            f->linedefined, f->lastlinedefined, f->sizecode, f->numparams, f->is_vararg ? ", vararg" : "",
            f->maxstacksize, f->sizeupvalues, f->sizek, f->sizep);
    for (int pc = 0; pc < f->sizecode; pc++) {
        int l = (f->lineinfo && pc < f->sizelineinfo) ? f->lineinfo[pc] : 0;
        appendf(out, "  %d [%d] ", pc + 1, l);
        out += luaP_instruction_text(f, pc);
        out += "\n";
    }
    for (int k = 0; k < f->sizek; k++) {
        appendf(out, "  k%d = ", k);
        out += luaP_constant_text(f, k);
        out += "\n";
    }
    // Nested functions come after their parent's constants, depth first, each with its own header
    // line.
    for (int p = 0; p < f->sizep; p++) list_function(f->p[p], out);
}

std::string luaP_listing(const Proto *f) {
    std::string out;
    list_function(f, out);
    return out;
}
