// Times the code writer against the writer before its bounded search
// (bench/compress_before.h, whose search looked through every start of the
// same 3-byte hash) on ordinary cart code of several sizes and on the shapes
// that took either longest, checks that both write the same bytes and that
// they read back, and counts the writer's steps. The median of the runs is
// what counts on a loaded host. Targets: each shape of ordinary code (copied
// blocks in comment boxes among them) within 1.3x of the writer before, by
// the medians, and every shape under 30 ms.
#include "bench_program.h"
#include "bench/compress_before.h"
#include "cart/compress.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Game-like cart code: entities with fields, update and draw functions,
// tables, comments and messages, in the shapes hand-written carts have.
std::string game_code(unsigned seed, size_t length) {
    // Every choice draws from one generator seeded by `seed`, so a given seed and length always
    // give the same text. main seeds each size with the size itself.
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<std::string> &v) -> const std::string & { return v[rng() % v.size()]; };
    auto number = [&]() -> std::string {
        // Six kinds of literal: small counts, fractions such as 0.3, numbers up to 999, and
        // multiples of 8 from 0 to 120.
        switch (rng() % 6) {
        case 0: return std::to_string(rng() % 128);
        case 1: return std::to_string(rng() % 16);
        case 2: return "0." + std::to_string(1 + rng() % 9);
        case 3: return std::to_string(rng() % 4);
        case 4: return std::to_string(rng() % 1000);
        default: return std::to_string(8 * (rng() % 16));
        }
    };
    std::vector<std::string> kinds = {"player", "enemy", "bullet", "coin", "boss", "spark", "door", "key", "cloud",
                                      "star", "bat", "slime", "rock", "laser", "gem", "bomb", "ghost", "wave"};
    // The kinds are shuffled and cut to between 6 and 13, so each seed uses its own subset of
    // names.
    std::shuffle(kinds.begin(), kinds.end(), rng);
    kinds.resize(6 + rng() % 8);
    const std::vector<std::string> fields = {"x", "y", "dx", "dy", "w", "h", "hp", "t", "state", "timer", "frame",
                                             "spd", "dir", "anim", "flip", "col", "life", "r", "ang", "tgt", "grav"};
    const std::vector<std::string> locals = {"i", "j", "k", "v", "e", "p", "b", "n", "a", "s", "dist", "tx", "ty"};
    const std::vector<std::string> globals = {"score", "lives", "level", "shake", "cam_x", "cam_y", "t", "mode",
                                              "best", "fade", "msg", "combo", "gravity"};
    const std::vector<std::string> calls = {"spr", "rectfill", "circfill", "line", "print", "pset",
                                            "rect", "circ", "sspr", "map", "pal", "sfx"};
    const std::vector<std::string> maths = {"flr", "abs", "rnd", "sin", "cos", "sgn", "sqrt"};
    const std::vector<std::string> words = {"the", "player", "jumps", "when", "hit", "enemy", "falls", "spawn",
                                            "next", "wave", "keep", "score", "draw", "above", "map", "move",
                                            "toward", "target", "slow", "down", "near", "edge", "of", "screen",
                                            "reset", "timer", "press", "start", "game", "over"};
    auto comment = [&]() {
        std::string c = "-- ";
        // A comment of 2 to 7 words, with a space between each pair and none after the last.
        for (int n = 2 + (int)(rng() % 6); n > 0; n--) c += pick(words) + (n > 1 ? " " : "");
        return c;
    };
    auto operand = [&](const std::string &obj) -> std::string {
        switch (rng() % 5) {
        case 0: return number();
        case 1: return pick(globals);
        case 2: return pick(maths) + "(" + obj + "." + pick(fields) + ")";
        default: return obj + "." + pick(fields);
        }
    };
    auto expression = [&](const std::string &obj) {
        static const char *ops[] = {"+", "-", "*", "/", "%"};
        std::string e = operand(obj);
        // Adds zero to two more operands, each joined by one of five operators.
        for (int n = (int)(rng() % 3); n > 0; n--) e += std::string(ops[rng() % 5]) + operand(obj);
        return e;
    };
    auto condition = [&](const std::string &obj) {
        static const char *compare[] = {"<", ">", "==", "~=", "<=", ">="};
        switch (rng() % 4) {
        case 0: return "btn(" + std::to_string(rng() % 6) + ")";
        case 1: return "btnp(" + std::to_string(rng() % 6) + ")";
        default: return obj + "." + pick(fields) + compare[rng() % 6] + operand(obj);
        }
    };
    std::string s;
    auto line = [&](int depth, const std::string &text) { s += std::string((size_t)depth, ' ') + text + "\n"; };
    // One statement about `obj`, with blocks under it now and then.
    std::function<void(int, const std::string &, int)> statement = [&](int depth, const std::string &obj, int nest) {
        static const char *assign[] = {"=", "+=", "-=", "*="};
        // While nest is above 0 the draw is over ten cases, and three of them (7, 8 and default)
        // open blocks whose statements get nest - 1. At nest 0 only the single-line cases 0 to 6
        // can come up. Starting at nest 2, blocks go at most two levels deep.
        switch (rng() % (nest > 0 ? 10 : 7)) {
        case 0:
        case 1:
        // Field assignment is the commonest statement: three draws in ten, or three in seven at
        // nest 0.
        case 2: line(depth, obj + "." + pick(fields) + assign[rng() % 4] + expression(obj)); break;
        case 3: line(depth, pick(calls) + "(" + operand(obj) + "," + operand(obj) + "," + operand(obj) + ")"); break;
        case 4: line(depth, "local " + pick(locals) + "=" + expression(obj)); break;
        case 5:
            // One draw in three of this case writes a comment line; the others assign to a global.
            if (rng() % 3 == 0) line(depth, comment());
            else line(depth, pick(globals) + assign[rng() % 4] + expression(obj));
            break;
        case 6: line(depth, "if (" + condition(obj) + ") " + obj + "." + pick(fields) + "=" + operand(obj)); break;
        case 7:
            line(depth, "if " + condition(obj) + " then");
            for (int n = 1 + (int)(rng() % 3); n > 0; n--) statement(depth + 2, obj, nest - 1);
            if (rng() % 3 == 0) {
                line(depth, "else");
                statement(depth + 2, obj, nest - 1);
            }
            line(depth, "end");
            break;
        case 8: {
            // The loop variable, one of the local names, becomes the object of the statements
            // inside the loop.
            std::string list = pick(kinds) + "s", e = pick(locals);
            line(depth, "for " + e + " in all(" + list + ") do");
            for (int n = 1 + (int)(rng() % 3); n > 0; n--) statement(depth + 2, e, nest - 1);
            line(depth, "end");
            break;
        }
        default:
            line(depth, "for i=1," + number() + " do");
            for (int n = 1 + (int)(rng() % 2); n > 0; n--) statement(depth + 2, obj, nest - 1);
            line(depth, "end");
        }
    };
    // A header comment comes first, then an _init that makes each kind's list and sets every
    // global.
    line(0, comment());
    line(0, "function _init()");
    for (const std::string &k : kinds) line(2, k + "s={}");
    for (const std::string &g : globals) line(2, g + "=" + number());
    line(0, "end");
    line(0, "");
    // Functions follow until the text reaches `length`. About one in three builds a table, adds it
    // to its kind's list and returns it; the others run 2 to 9 statements on their argument.
    while (s.size() < length) {
        static const char *verbs[] = {"update", "draw", "new", "hit", "move", "spawn", "kill"};
        const std::string &k = pick(kinds);
        std::string name = std::string(verbs[rng() % 7]) + "_" + k;
        if (rng() % 4 == 0) line(0, comment());
        if (rng() % 3 == 0) {
            line(0, "function " + name + "(x,y)");
            std::string table = "{x=x,y=y";
            for (int n = 2 + (int)(rng() % 5); n > 0; n--) table += "," + pick(fields) + "=" + number();
            line(2, "local " + k + "=" + table + "}");
            line(2, "add(" + k + "s," + k + ")");
            line(2, "return " + k);
        } else {
            line(0, "function " + name + "(" + k + ")");
            for (int n = 2 + (int)(rng() % 8); n > 0; n--) statement(2, k, 2);
            if (rng() % 4 == 0)
                line(2, "print(\"" + pick(words) + " " + pick(words) + "\"," + number() + "," + number() + ",7)");
        }
        line(0, "end");
        line(0, "");
    }
    // The last function usually runs past `length`, so the text is cut to exactly `length` bytes,
    // possibly mid-line.
    s.resize(length);
    return s;
}

// Lines of a small cart drawn again and again: code that repeats more than
// most.
std::string cart_lines(size_t length) {
    static const char *lines[] = {
        "function _init()\n", "function _update60()\n", "function _draw()\n", "end\n",
        "  cls(0)\n", "  local x,y=p.x,p.y\n", "  if btn(0) then p.dx-=0.25 end\n",
        "  if btn(1) then p.dx+=0.25 end\n", "  for e in all(enemies) do\n",
        "    e.x+=e.dx e.y+=e.dy\n", "    spr(e.s,e.x,e.y,1,1,e.fx)\n",
        "  print(\"score \"..score,2,2,7)\n", "  map(0,0,0,0,16,16)\n",
        "  sfx(3) music(-1)\n", "  t=(t+1)%32768\n", "  -- move the camera with the player\n",
        "  camera(mid(0,p.x-64,896),0)\n", "  add(parts,{x=x,y=y,c=8+rnd(3)})\n",
    };
    std::mt19937 rng(2024);
    std::string s;
    // Each step appends one of the fixed lines. One step in five also adds an assignment to one of
    // 500 numbered variables, so the repeats are not all exact.
    while (s.size() < length) {
        s += lines[rng() % (sizeof lines / sizeof *lines)];
        if (rng() % 5 == 0) s += "  v" + std::to_string(rng() % 500) + "=" + std::to_string(rng() % 10000) + "\n";
    }
    s.resize(length);
    return s;
}

// Code copied block by block with small edits, in comment boxes of dashes
// with blank lines around them: the repeats across the text and the runs of
// dashes and newlines together (29 KB).
std::string copied_blocks_in_boxes() {
    auto dashes = [](int n) { return std::string((size_t)n, '-'); };
    static const char *names[] = {"m", "k", "boss", "bat", "a", "b", "c", "d", "e", "f", "g", "h"};
    std::string code;
    // Twelve copies of an update and a draw function, each headed by a box of dashes. The copies
    // differ only in the name, the state string and a few numbers.
    for (int k = 0; k < 12; k++) {
        std::string name = names[k], state = "\"combat_" + name + "\"";
        code += dashes(45) + "\n" + dashes(45) + "\n---combat " + name + "\n" + dashes(46) + "\n" + dashes(46) + "\n\n";
        code += "function update_combat_" + name + "()\n\tif state==" + state + " then\n";
        // For each of the four strings, b[0] is the digit passed to btnp and b[1] the note letter
        // compared with notes[1].s.
        for (const char *b : {"5x", "4o", "3d", "2u"}) {
            code += std::string("\t\tif (btnp(") + b[0] + ")) then\n\t\t\tif (notes[1]!=nil and notes[1].x>=27 and " +
                    "notes[1].x<=40 and notes[1].s==\"" + b[1] + "\") then\n\t\t\t\tdel(notes,notes[1])\n" +
                    "\t\t\t\tsfx(30+combo)\n\t\t\t\tdamage_" + name + "()\n\t\t\t\tcombo+=1\n" +
                    "\t\t\t\tif (combo>9) combo=0\n\t\t\telse\n\t\t\t\tsfx(40)\n\t\t\t\tlose_life()\n" +
                    "\t\t\t\tcombo=0\n\t\t\t\toffset=0.0" + std::to_string(k) + "\n\n\t\t\tend\n\t\tend\n\n";
        }
        code += "\t\tfor i=1,#notes do\n\t\t\tif (notes[i]!=nil) then\n\t\t\t\tnotes[i].x-=0." + std::to_string(k + 5) +
                "0\n\t\t\t\tif (notes[i].x<20) then\n\t\t\t\t\tadd(missed,notes[i])\n\t\t\t\t\tdel(notes,notes[i])\n" +
                "\t\t\t\t\tsfx(40)\n\t\t\t\t\tlose_life()\n\t\t\t\tend\n\t\t\tend\n\t\tend\n\tend\nend\n\n";
        code += "function draw_combat_" + name + "()\n\tif state==" + state + " then\n\t\tcls()\n" +
                "\t\trect(0,52,63,62,1)\n\t\trectfill(1,53,62,61,0)\n\t\tdraw_life()\n\t\tline(27,53,27,61,11)\n" +
                "\t\tline(40,53,40,61,11)\n\t\tfor i=1,#notes do\n\t\t\tlocal n=notes[i]\n" +
                "\t\t\tprint(n.s,n.x,n.y," + std::to_string(k + 7) + ")\n\t\tend\n\tend\nend\n\n";
    }
    // A box after most ends of a block, with blank lines around it.
    std::mt19937 rng(2);
    // Returns a number from low to high inclusive; for example between(2, 6) is one of 2 to 6.
    auto between = [&](int low, int high) { return low + (int)(rng() % (unsigned)(high - low + 1)); };
    std::string s;
    std::istringstream lines(code);
    for (std::string line; std::getline(lines, line);) {
        s += line + "\n";
        // Only lines that start with "end" can take a box, and of those three draws in five do.
        // The generator is drawn from only on such lines.
        if (line.compare(0, 3, "end") != 0 || rng() % 5 >= 3) continue;
        s += "\n\n\n";
        // A box is three blank lines, 2 to 6 rules of 38 to 46 dashes, a comment, 2 to 6 more
        // rules and three more blank lines.
        for (int n = between(2, 6); n > 0; n--) s += dashes(between(38, 46)) + "\n";
        static const char *what[] = {"update", "draw", "init"};
        s += std::string("-- the ") + what[rng() % 3] + " function of the game\n";
        for (int n = between(2, 6); n > 0; n--) s += dashes(between(38, 46)) + "\n";
        s += "\n\n\n";
    }
    return s;
}

// The fixed seed means the same letters and length always give the same text.
// block_past_the_reach's block is therefore the same on every run.
std::string letters_in_no_order(size_t length, const char *letters) {
    std::mt19937 rng(7);
    std::string s(length, ' ');
    for (char &c : s) c = letters[rng() % std::strlen(letters)];
    return s;
}

// Three-byte pieces that share one hash, which the writer before met as
// one bucket.
std::string pieces_of_one_hash(size_t length) {
    std::vector<std::string> pieces;
    // Tries every triple of the 94 characters from '!' to '~'. It keeps those whose weighted sum,
    // masked to 12 bits, equals 0x123, so all kept pieces give that one value under this formula.
    for (char a = '!'; a <= '~'; a++)
        for (char b = '!'; b <= '~'; b++)
            for (char c = '!'; c <= '~'; c++)
                if (((7 * a + 1503 * b + 51717 * c) & 0xFFF) == 0x123) pieces.push_back({a, b, c});
    std::mt19937 rng(11);
    std::vector<std::string> used;
    // Picks twelve of those pieces, repeats possible, and strings them together in random order.
    for (int i = 0; i < 12; i++) used.push_back(pieces[rng() % pieces.size()]);
    std::string s;
    while (s.size() < length) s += used[rng() % used.size()];
    s.resize(length);
    return s;
}

// A block of eight letters in no order, again past the reach of a reference.
std::string block_past_the_reach(size_t length) {
    // 40,000 bytes of eight letters, repeated until `length`. At 65,535 bytes the second copy
    // starts at 40,000, so each of its bytes repeats the byte 40,000 back.
    std::string block = letters_in_no_order(40000, "abcdefgh"), s;
    while (s.size() < length) s += block;
    s.resize(length);
    return s;
}

// The code of a text cart (its __lua__ section), else the whole file; bytes
// 0 become 1, as no code holds them.
std::string code_of_file(const char *path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    std::string s = all.str(), code;
    // Only the first "__lua__" line is looked at. It counts at the file's start or right after a
    // newline; anywhere else the whole file is taken as code.
    size_t at = s.find("__lua__\n");
    if (at != 0 && at != std::string::npos && s[at - 1] != '\n') at = std::string::npos;
    if (at == std::string::npos) {
        code = s;
    } else {
        // Up to the next section's header line, such as __gfx__.
        std::istringstream lines(s.substr(at + 8));
        for (std::string line; std::getline(lines, line);) {
            // A header is a line longer than four characters that starts and ends with two
            // underscores, as __gfx__ does.
            bool header = line.size() > 4 && line.compare(0, 2, "__") == 0 && line.compare(line.size() - 2, 2, "__") == 0;
            if (header) break;
            code += line + "\n";
        }
    }
    for (char &c : code)
        if (c == 0) c = 1;
    // The code is cut to PXA_MAX_TEXT bytes, the length the generated shapes use.
    code.resize(std::min(code.size(), (size_t)PXA_MAX_TEXT));
    return code;
}

// Only ordinary shapes count toward the mean and the largest ratio. Every shape counts toward the
// slowest time.
struct shape {
    std::string name;
    std::string text;
    bool ordinary;
};

// Milliseconds of the middle run and of the fastest run.
struct timing {
    double median, best;
};

// Runs `write` 21 times, or for about a second when it is slow (at least 3),
// each after `untimed`.
timing time_runs(const std::function<void()> &write, const std::function<void()> &untimed = {}) {
    std::vector<double> ms;
    double spent = 0;
    // Stops after 21 runs, or earlier once at least 3 runs together took a second. Runs of 400 ms
    // stop after 3 (1,200 ms); runs of 10 ms go to 21.
    while (ms.size() < 21 && (ms.size() < 3 || spent < 1000)) {
        // `untimed` runs before the clock starts, so its cost stays out of the measurement.
        if (untimed) untimed();
        auto t0 = std::chrono::steady_clock::now();
        write();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        spent += ms.back();
    }
    std::sort(ms.begin(), ms.end());
    // With an even number of runs this takes the upper of the two middle ones; for example 4 runs
    // give ms[2].
    return {ms[ms.size() / 2], ms[0]};
}

// Minor page faults of this process so far. main takes differences around a call to count the new
// pages that call touched.
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

// Accepts up to 1,000 file paths. Any other argument starting with '-' prints the usage and ends
// the run.
int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_compress [FILE...]\n"
                    "  Times the code writer against the writer before its bounded search, on ordinary code of\n"
                    "  several sizes, on each FILE's code (a text cart's code, else the whole file) and on the\n"
                    "  shapes that took either longest. Targets: each shape of ordinary code within 1.3x of the\n"
                    "  writer before, every shape under 30 ms.",
                    1000);
    std::vector<uint8_t> out(0x40000, 0), out_before(0x40000, 0);

    // A first call, as a player that saves at start makes it: the pages its
    // state touches for the first time, and its time.
    {
        std::string code = game_code(99, 5000);
        // The second fault reading also marks the start of before::compress_mini's timing. Each
        // writer's new pages are counted over its own call only.
        long faults = minor_faults();
        auto t0 = std::chrono::steady_clock::now();
        compress_mini(code.data(), out.data(), (int)code.size());
        auto t1 = std::chrono::steady_clock::now();
        long faults_now = minor_faults();
        before::compress_mini(code.data(), out_before.data(), (int)code.size());
        auto t2 = std::chrono::steady_clock::now();
        std::printf("first call, 5,000 bytes of code: %.3f ms and %ld new pages; the writer before %.3f ms and %ld\n",
                    std::chrono::duration<double, std::milli>(t1 - t0).count(), faults_now - faults,
                    std::chrono::duration<double, std::milli>(t2 - t1).count(), minor_faults() - faults_now);
    }

    std::vector<shape> shapes;
    // Eight sizes of game code, each seeded by its size, so the texts differ from each other but
    // are the same on every run.
    for (size_t size : {2000, 5000, 8000, 12000, 20000, 32000, 48000, 65535})
        shapes.push_back({"game code " + std::to_string(size), game_code((unsigned)size, size), true});
    shapes.push_back({"cart lines 65535", cart_lines(PXA_MAX_TEXT), true});
    shapes.push_back({"copied blocks in boxes", copied_blocks_in_boxes(), true});
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        // Long paths are cut to "..." plus their last 21 characters, 24 in all, to fit the
        // 26-column name field.
        if (name.size() > 24) name = "..." + name.substr(name.size() - 21);
        shapes.push_back({name, code_of_file(argv[i]), true});
    }
    const size_t length = PXA_MAX_TEXT;
    shapes.push_back({"two letters in no order", letters_in_no_order(length, "ab"), false});
    shapes.push_back({"five letters in no order", letters_in_no_order(length, "abcde"), false});
    shapes.push_back({"ten letters in no order", letters_in_no_order(length, "abcdefghij"), false});
    shapes.push_back({"pieces of one 3-byte hash", pieces_of_one_hash(length), false});
    shapes.push_back({"95 letters in no order", letters_in_no_order(length, " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGH"
                                                                           "IJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopq"
                                                                           "rstuvwxyz{|}~"),
                      false});
    shapes.push_back({"a block past the reach", block_past_the_reach(length), false});
    shapes.push_back({"one letter", std::string(length, 'a'), false});

    std::printf("%-26s %5s -> %5s  %15s  %15s  %6s  %9s %7s\n", "text", "bytes", "out", "median/best ms",
                "before: ms", "x", "steps", "ns/step");
    bool all_ok = true;
    double log_ratios = 0, largest_ratio = 0;
    int ordinary = 0;
    double slowest = 0;
    // A 4,096-byte text that each timed run writes first, in its untimed step.
    const std::string other_text(4096, 'x');
    std::vector<uint8_t> other_out(0x40000, 0);
    std::vector<char> back(length + 1);
    for (const shape &s : shapes) {
        // Empty texts are skipped, such as a file that yields no code.
        if (s.text.empty()) continue;
        int n = (int)s.text.size(), size = 0, size_before = 0;
        int64_t steps = 0;
        // The writer keeps the block of the last long text it wrote: another
        // text written first makes each run write this one.
        timing now = time_runs(
            [&] {
                // Steps are the global counter's difference around the call, so only this call
                // counts. The value kept and printed is the last run's.
                int64_t steps_before = compress_steps_taken();
                size = compress_mini(s.text.data(), out.data(), n);
                steps = compress_steps_taken() - steps_before;
            },
            [&] { compress_mini(other_text.data(), other_out.data(), (int)other_text.size()); });
        timing then = time_runs([&] { size_before = before::compress_mini(s.text.data(), out_before.data(), n); });
        // Sizes are compared first, so memcmp only covers bytes both outputs have.
        bool same = size == size_before && std::memcmp(out.data(), out_before.data(), (size_t)size) == 0;
        // Output without the compressed format's header must equal the text in size and bytes.
        // Other output is read back with decompress_mini and compared with the text.
        bool plain = is_compressed_format_header(out.data(), size) == 0;
        bool back_ok = plain ? size == n && std::memcmp(out.data(), s.text.data(), (size_t)n) == 0
                             : decompress_mini(out.data(), size, back.data(), (int)back.size()) == 0 &&
                                   std::memcmp(back.data(), s.text.data(), (size_t)n) == 0;
        all_ok = all_ok && same && back_ok;
        // A ratio above 1 means compress_mini is slower than before::compress_mini. Medians of 3.9
        // and 3.0 ms give 1.30, the target's limit.
        double ratio = now.median / then.median;
        if (s.ordinary) {
            // Summing logs and taking exp of their mean gives the geometric mean. A 2x shape and a
            // 0.5x shape average to 1x rather than 1.25x.
            log_ratios += std::log(ratio);
            largest_ratio = std::max(largest_ratio, ratio);
            ordinary++;
        }
        slowest = std::max(slowest, now.median);
        // ns/step divides the median by the last run's step count; for example 2 ms over 1,000,000
        // steps gives 2 ns.
        std::printf("%-26s %5d -> %5d  %7.3f/%7.3f  %7.2f/%7.2f  %6.2f  %9lld %7.2f%s%s\n", s.name.c_str(), n, size,
                    now.median, now.best, then.median, then.best, ratio, (long long)steps,
                    now.median * 1e6 / (double)steps, same ? "" : "  OUTPUT DIFFERS", back_ok ? "" : "  ROUND TRIP FAILED");
    }
    std::printf("ordinary code: %.2fx the writer before (geometric mean of %d), %.2fx at most (target 1.3 at most "
                "each); slowest %.1f ms (target under 30)\n",
                std::exp(log_ratios / ordinary), ordinary, largest_ratio, slowest);
    // Exits 0 only when every shape matched before::compress_mini and read back. The timing
    // targets are printed but do not affect the status.
    return all_ok ? 0 : 1;
}
