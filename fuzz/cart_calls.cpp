// Turns bytes into a cart that calls the console's globals with odd
// arguments, and runs it through the player without a window. Where raw
// bytes mostly make code that does not compile, every input here is a
// program: each call takes a global, a place (the top level, _init,
// _update, _draw), whether it runs inside a coroutine (so an error ends
// only that call), and its arguments, picked from odd values, raw 16.16
// numbers, texts, or the result of an earlier call.
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/api_table.h"
#include "fuzz/cstack_input.h"
#include "fuzz/headless_cart.h"

namespace {

const char *const odd_values[] = {
    "nil", "false", "true", "0", "-1", "1", "0.5", "-0.5", "2", "3", "4", "7", "8", "15", "16", "17", "31", "32",
    "63", "64", "127", "128", "255", "256", "0x7fff.ffff", "0x8000", "-0x7fff.ffff", "0x.0001", "-0x.0001",
    "0x1000", "0x2000", "0x3100", "0x3200", "0x4300", "0x5e00", "0x5f00", "0x5f28", "0x5f40", "0x5f54", "0x5f80",
    "0x5fff", "0x6000", "0x7fff", "0x8000.0001", "-32767", "-129", "1000", "32767", "''", "'x'", "'\\0'",
    "'../a'", "'/etc/x'", "'#0'", "'a b c'", "'\\^#\\^t\\^wab\\^i\\14'", "'\\^c7\\^@56780001'", "'\\^!5f000'",
    "'1,2,,3'", "'screen'", "'reset'", "'label'", "'breadcrumb'", "'pause'", "'rec'", "'video'", "'audio_rec'",
    "'audio_end'", "'go_back'", "'set_title'", "'set_filename'", "'folder'", "'shutdown'", "'@clip'",
    "'#x.vx'", "'x.vx.png'", "'0x10'", "'0b101'", "'1e9'", "'nan'", "{}", "{1,2,3}", "{x=1,[0]=2}",
    "function() end", "function() return 1 end", "cocreate(function() yield() end)", "r", "r2", "rnd(-1)",
    "t()", "-t()", "sqrt(-1)", "1/0", "-1/0", "0x7fff.ffff*2", "tostr(-1)..'\\n\\t\\r\\a\\b\\f\\v'..chr(127,128,255)",
};
constexpr int ODD_COUNT = sizeof odd_values / sizeof odd_values[0];

struct reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    int byte() { return at < size ? data[at++] : 0; }
};

std::string argument(reader &in) {
    int b = in.byte();
    if (b < 0xE0) return odd_values[b % ODD_COUNT];
    char text[48];
    if (b < 0xF0) {
        unsigned raw = static_cast<unsigned>(in.byte()) | in.byte() << 8 | in.byte() << 16 |
                       static_cast<unsigned>(in.byte()) << 24;
        std::snprintf(text, sizeof text, "0x%04x.%04x", raw >> 16, raw & 0xFFFF);
        return text;
    }
    // A short text of any bytes, escaped.
    std::string s = "'";
    for (int n = b & 7; n > 0; n--) {
        std::snprintf(text, sizeof text, "\\%d", in.byte());
        s += text;
    }
    return s + "'";
}

std::string program(reader &in) {
    std::string places[4];
    while (in.more()) {
        const char *name = cart_api[in.byte() % API_GLOBAL_COUNT].name;
        int how = in.byte();
        int place = how & 3;
        bool guarded = (how >> 2) & 1;
        const char *target = (how >> 3) & 1 ? "r" : "r2";
        std::string call = std::string(target) + "=" + name + "(";
        for (int n = (how >> 4) % 8, i = 0; i < n; i++) call += (i ? "," : "") + argument(in);
        call += ")";
        if (guarded) call = "coresume(cocreate(function() " + call + " end))";
        places[place] += call + "\n";
    }
    return places[0] + "function _init()\n" + places[1] + "end\nfunction _update()\n" + places[2] +
           "end\nfunction _draw()\n" + places[3] + "end\n";
}

}  // namespace

static int one_input(const uint8_t *data, size_t size) {
    reader in{data, size};
    fuzz_cart::run(program(in));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_with_cstack(one_input, data, size);
}
