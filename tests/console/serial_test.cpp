// Serial channels: the GPIO stream and its delivery at flip, loopback,
// dropped files and pictures, the sound queue and its post-mix hook, channel
// parameters, and the stream's overflow.
#include "console/serial.h"

#include <SDL.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cart/text.h"
#include "console/draw_fixture.h"
#include "console/host_work.h"
#include "console/shell_link.h"
#include "framework/disk.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "lodepng.h"
#include "support/test_support.h"

namespace {

// show_message writes the last shown message here, and helper_message reads it and clears it.
std::string last_message;

// The stream so far as hexadecimal pairs, the open record's bit count
// filled in as closing would.
int helper_stream(lua_State *L) {
    // The stream holds the whole bytes written, plus the partial byte of the open record,
    // (gpio_bpos + 7) / 8.
    std::vector<uint8_t> bytes(pstate.gpio_out, pstate.gpio_out + pstate.gpio_pos0 + (pstate.gpio_bpos + 7) / 8);
    // The open record's bit count is written low byte first at gpio_blen_pos, so the hex matches
    // what a closed record would show.
    if (pstate.gpio_bpos) {
        bytes[pstate.gpio_blen_pos] = (uint8_t)pstate.gpio_bpos;
        bytes[pstate.gpio_blen_pos + 1] = (uint8_t)(pstate.gpio_bpos >> 8);
    }
    std::string s;
    char hex[4];
    for (uint8_t b : bytes) std::snprintf(hex, sizeof hex, "%02x", b), s += hex;
    lua_pushstring(L, s.c_str());
    return 1;
}
int helper_flip(lua_State *) {
    serial_end_frame();
    return 0;
}
// drop(n): a dropped file of the bytes 1..n.
int helper_drop(lua_State *L) {
    // Script numbers are 16.16, so shifting right by 16 gives the integer count.
    int n = (int)(lua_tonumber(L, 1) >> 16);
    cbuffer *b = mebo_create_buffer(n);
    for (int i = 0; i < n; i++) cbuffer_add_uint8(b, i + 1);
    serial_set_dropped_file(b);
    mebo_destroy_buffer(b);
    return 0;
}
int helper_queued(lua_State *L) {
    // The queued count is shifted into 16.16 so the script sees it as an integer.
    lua_pushnumber(L, get_serial_sound_queued() << 16);
    return 1;
}
// param(ch, 'freq'|'leds'|'dma'): the channel's parameter.
int helper_param(lua_State *L) {
    serial_channel_record *r = allocate_channel((int)(lua_tonumber(L, 1) >> 16));
    std::string key = lua_tostring(L, 2);
    // Any key other than 'freq' or 'leds' reads dma.
    int v = key == "freq" ? r->freq : key == "leds" ? r->leds : r->dma;
    lua_pushnumber(L, v << 16);
    return 1;
}
int helper_ram(lua_State *L) {
    // This reads pstate.ram directly, masked to 16 bits, so it sees bytes that peek() returns as
    // 0.
    lua_pushnumber(L, pstate.ram[(lua_tonumber(L, 1) >> 16) & 0xFFFF] << 16);
    return 1;
}
int helper_error(lua_State *L) {
    // Request 4 holds a runtime error. Clearing it and preparing the CPU for resume lets the same
    // script go on and return its results.
    lua_pushstring(L, pstate.request == 4 ? pstate.vemox_error_string : "");
    pstate.request = 0;
    lua_cpu_prepare_for_resume();
    return 1;
}
int helper_message(lua_State *L) {
    lua_pushstring(L, last_message.c_str());
    last_message.clear();
    return 1;
}

struct serial_test : draw_test {
    void SetUp() override {
        draw_test::SetUp();
        serial_init_runtime();
        reset_serial_file_buffers();
        // The hook only stores the text, so tests can check overflow and drop refusals.
        shell_link.show_message = [](const char *text, int) { last_message = text; };
        last_message.clear();
        bind_api(std::initializer_list<const char *>{"serial"});
        // Each helper becomes a global that the test scripts can call.
        for (draw_api_entry e : {draw_api_entry{"stream", helper_stream},
                                 {"flip", helper_flip}, {"drop", helper_drop}, {"queued", helper_queued},
                                 {"param", helper_param}, {"ram", helper_ram}, {"err", helper_error},
                                 {"msg", helper_message}}) {
            lua_pushcclosure(lua.L, e.fn, 0);
            lua_setglobal(lua.L, e.name);
        }
    }
    void TearDown() override {
        shell_link.show_message = nullptr;
        serial_init_runtime();
        draw_test::TearDown();
    }
};

}  // namespace

// In the first case the stream reads 0500 (channel 5), 1000 (16 bits, low byte first) and then the
// data 12 34. After flip, channel 5's GPIO byte 0x5f85 holds the last byte, 0x34 = 52, and the
// stream is empty.
TEST_F(serial_test, ChannelCases) {
    struct {
        const char *what, *script, *want;
    } cases[] = {
        {"two bytes make one record; flip leaves the last in the GPIO byte",
         "poke(0x4300, 0x12) poke(0x4301, 0x34) local n = serial(5, 0x4300, 2) local s = stream() flip() "
         "return n, s, peek(0x5f85), stream()",
         "2\t050010001234\t52\t"},
        {"half bytes on one channel merge into one byte",
         "poke(0x4300, 0x1a) poke(0x4301, 0x2b) serial(5, 0x4300, 0.5) serial(5, 0x4301, 0.5) local s = stream() flip() "
         "return s, peek(0x5f85)",
         "05000800ba\t186"},
        {"channel 255 records a byte count and reads no memory",
         "local n = serial(255, 0x8000, 3) return n, stream(), err()", "3\tff0010000300\t"},
        {"a new channel starts a new record",
         "poke(0x4300, 1) poke(0x4301, 2) serial(1, 0x4300, 1) serial(2, 0x4301, 1) serial(1, 0x4300, 1) return stream()",
         "010008000102000800020100080001"},
        {"dropped file: its 10 bytes, then nothing",
         "drop(10) local a, b = serial(0x800, 0x4300, 100), serial(0x800, 0x4300, 100) "
         "return a, b, peek(0x4300), peek(0x4309), peek(0x430a)",
         "10\t0\t1\t10\t0"},
        {"dropped file read in pieces", "drop(3) return serial(0x800, 0x4300, 2), serial(0x800, 0x4302, 2), peek(0x4302)",
         "2\t1\t3"},
        {"sound queue takes 2,048 bytes and reports all", "return serial(0x808, 0x4300, 3000), queued()",
         "3000\t2048"},
        {"loopback rewrites the bytes with themselves",
         "poke4(0x4300, 0x0607.0809) return serial(0x100, 0x4300, 4), peek(0x4300), peek(0x4303), err()",
         "4\t9\t6\t"},
        {"loopback into the disabled upper half", "return serial(0x101, 0x8000, 1), err()", "1\tbad memory access"},
        {"parameters by key, on a channel first used here",
         "serial(77, 'freq:1000 leds:30') return param(77, 'freq'), param(77, 'leds'), param(77, 'dma')",
         "1000\t30\t10"},
        {"a bare number sets freq", "serial(7, '2000') return param(7, 'freq')", "2000"},
        {"parameters are ignored after a write",
         "serial(7, 0x4300, 1) serial(7, 'freq:5') serial(7, '9') return param(7, 'freq')", "0"},
        {"length or repeat 0 moves nothing", "return serial(3, 0x4300, 0), serial(3, 0x4300, 2, 0), stream()",
         "0\t0\t"},
        {"repeat adds the counts", "return serial(3, 0x4300, 2, 3)", "6"},
        {"channels outside 0-4095", "return serial(4096, 0x4300, 1), serial(-1, 0x4300, 1), stream()", "0\t0\t"},
        {"unused channels above 255 move nothing", "return serial(0x900, 0x4300, 1)", "0"},
        {"channels 128-254 land in image bytes the screen never shows",
         "poke(0x4300, 0x77) serial(200, 0x4300, 1) flip() return ram(0x6048), peek(0x6048), ram(0x5f80 + 72)",
         "119\t0\t0"},
    };
    // Each case starts from a fresh runtime and empty file buffers, so no channel state or dropped
    // file carries over.
    for (auto &c : cases) {
        serial_init_runtime();
        reset_serial_file_buffers();
        EXPECT_EQ(run(c.script), c.want) << c.what;
        // The loopback case into 0x8000 leaves an error request. Clearing it here stops it from
        // affecting the next case.
        pstate.request = 0;
        lua_cpu_prepare_for_resume();
    }
}

// In the 1023-byte case, 'freq:' plus 1018 zeros plus '9' is 1024 bytes, so the 9 is cut off and
// freq reads 0. With 1017 zeros the text is 1023 bytes and freq reads 9.
TEST_F(serial_test, ParameterTextsAreReadThroughAndChargedByLength) {
    struct {
        const char *what, *script, *want;
    } cases[] = {
        {"the next word may begin inside the last", "serial(7, 'freq:5leds:7') return param(7, 'freq'), param(7, 'leds')",
         "5\t7"},
        {"a long text is read to its end",
         "s='' for i=1,2000 do s=s..'a:1' end serial(7, s..' freq:77 leds:5') return param(7, 'freq'), param(7, 'leds')",
         "77\t5"},
        {"a word ends at its 1023rd byte, numbers with it",
         "z='' for i=1,1018 do z=z..'0' end serial(7, 'freq:'..z..'9') serial(8, 'freq:'..sub(z,2)..'9') "
         "return param(7, 'freq'), param(8, 'freq')",
         "0\t9"},
        {"a long word after its first colon", "z='9' for i=1,11 do z=z..z end serial(7, 'leds:-'..z) return param(7, 'leds')",
         "0"},
    };
    for (auto &c : cases) {
        serial_init_runtime();
        EXPECT_EQ(run(c.script), c.want) << c.what;
    }
    // Short texts stay free; a long one pays its bytes, 2 cycles per 64,
    // as long texts made or compared do, and each word read is host work
    // (each 'a' begins one), paid past the update's free share.
    serial_init_runtime();
    // s is 'a:1' repeated 2000 times, 6000 bytes and 2000 words. t is 12000 bytes and 4000 words.
    run("s='' for i=1,2000 do s=s..'a:1' end t=s..s");
    auto words = [](int n) { return n * host_work_units[HOST_PARAMETER_READ]; };
    // This starts a new update, so its free share of host work is available again.
    lua_host_work_new_update();
    EXPECT_EQ(charge_of("serial", "20, 'freq:1000 leds:30'"), 0);
    // 6000 / 64 = 93, so the charge is 186 cycles. The 2000 word reads still fit in the free
    // share.
    EXPECT_EQ(charge_of("serial", "21, s"), 2 * (6000 / 64)) << "within the free share";
    EXPECT_EQ(host_units_of("serial", "22, t"), words(4000));
    // This uses up the free share, so the word reads that follow are paid in cycles.
    spend_free_host_work();
    EXPECT_EQ(charge_of("serial", "21, s"), 2 * (6000 / 64) + paid_host_cycles(words(2000)));
    spend_free_host_work();
    // 12000 / 64 = 187, so the length alone charges 374 cycles.
    EXPECT_EQ(charge_of("serial", "22, t"), 2 * (12000 / 64) + paid_host_cycles(words(4000)));
    // Channel 23 has now been written, so a later parameter text on it is skipped without reading
    // any words.
    run("serial(23, 0x4300, 1)");
    EXPECT_EQ(host_units_of("serial", "23, t"), 0) << "a written channel reads no parameters";
}

// n is 7 × 32767 = 229369, which wraps to 32761, so the eighth write is refused. The last byte of
// each write is 0xc2fe = 0x4300 + 0x7ffe, poked to 0x5a = 90, and flip leaves it in channel 1's
// byte 0x5f81.
TEST_F(serial_test, OverflowRefusesTheWriteAndKeepsTheStreamWhole) {
    // Eight writes of 32,767 bytes pass the stream's 256 KiB; a record
    // longer than its 16-bit bit count can say is split, so the delivery
    // reads every record right.
    EXPECT_EQ(run("poke(0x5f36, 0x10) poke(0xc2fe, 0x5a) local n = serial(1, 0x4300, 0x7fff, 9) "
                  "flip() return n, msg(), peek(0x5f81)"),
              // 229,369 bytes, wrapped to a 16.16 number like any result.
              std::to_string(7 * 32767 % 65536) + "\tserial buffer overflow\t90");
    // Every other GPIO byte stays 0, so the split records delivered nothing to any other channel.
    for (int a = 0x5F80; a < 0x6000; a++)
        if (a != 0x5F81) {
            EXPECT_EQ(pstate.ram[a], 0) << std::hex << a;
        }
}

TEST_F(serial_test, ParametersOfTheRunStartOver) {
    // Channel 7 is written first and then the runtime is reset. The parameter text that follows is
    // therefore read, not ignored as it would be after a write.
    run("serial(7, 0x4300, 1)");
    serial_init_runtime();
    EXPECT_EQ(run("serial(7, 'freq:12 type:3 bogus:1 brightness:4') return param(7, 'freq')"), "12");
    EXPECT_EQ(allocate_channel(7)->type, 3);
    EXPECT_EQ(allocate_channel(7)->brightness, 4);
    EXPECT_EQ(allocate_channel(7)->dma, 0) << "a new run clears the records to zero";
}

// Each byte adds (b - 128) × 256 to four samples, wrapping at 16 bits. Byte 129 adds 256, so 32767
// becomes -32513. Byte 0 adds -32768, so -32768 + -32768 wraps to 0.
TEST_F(serial_test, PostMixHookAddsFourSamplesPerByteWrapping) {
    run("poke(0x4300, 129) poke(0x4301, 0) poke(0x4302, 200) serial(0x808, 0x4300, 3)");
    int16_t samples[8] = {0, 1, 2, 32767, -32768, 0, 0, 0};
    mix_serial_sound_buffer(samples, 8);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 8),
              (std::vector<int16_t>{256, 257, 258, -32513, 0, -32768, -32768, -32768}));
    // 8 samples hold two bytes, so byte 200 stays queued.
    EXPECT_EQ(get_serial_sound_queued(), 1) << "the third byte waits for the next block";
    int16_t next[6] = {};
    mix_serial_sound_buffer(next, 6);  // room for one byte
    // 200 - 128 = 72, which fills samples 0 to 3. Sample 4 has no byte left to take.
    EXPECT_EQ(next[3], 72 * 256);
    EXPECT_EQ(next[4], 0);
    EXPECT_EQ(get_serial_sound_queued(), 0);
}

TEST_F(serial_test, AppendAndDrainNeverInterleave) {
    // The audio thread drains while the main thread appends; every byte
    // comes out once, in order. Bytes below 128 over samples of 1 show
    // which slots a byte reached.
    constexpr int total = 20000;
    std::vector<int> heard;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        int16_t block[64];
        // After the writer finishes, the audio thread keeps draining until the queue is empty. The
        // spin cap ends the loop if it never drains.
        for (long spins = 0; !done.load() || get_serial_sound_queued() > 0; spins++) {
            std::fill(block, block + 64, 1);
            mix_serial_sound_buffer(block, 64);
            // Slot 4k carries byte k. A byte below 128 adds a nonzero negative amount, so a slot
            // still holding 1 means no byte reached it. (sample - 1) / 256 + 128 recovers the
            // byte.
            for (int k = 0; k < 16 && block[4 * k] != 1; k++) heard.push_back((block[4 * k] - 1) / 256 + 128);
            if (spins > 100000000) break;
        }
    });
    int sent = 0;
    while (sent < total) {
        int n = std::min(100, total - sent);
        // The writer waits instead of overflowing the queue, so every byte is accepted and the
        // count heard must equal total.
        if (get_serial_sound_queued() + n > SERIAL_SOUND_QUEUE) {
            std::this_thread::yield();
            continue;
        }
        // Bytes are masked to 0..127 so each one stays detectable against samples of 1.
        for (int i = 0; i < n; i++) vemox_poke(&pstate, cart, 0x4300 + i, (sent + i) & 0x7F);
        // n bytes were poked at 0x4300, and the length passed for them is n * 8.
        write_to_serial_channel(SERIAL_SOUND_OUT, 0x4300, n * 8);
        sent += n;
    }
    done = true;
    audio.join();
    ASSERT_EQ(heard.size(), (size_t)total);
    for (int i = 0; i < total; i++)
        if (heard[i] != (i & 0x7F)) {
            ADD_FAILURE() << "byte " << i << " came out as " << heard[i];
            break;
        }
}

namespace {

// A w x h PNG whose pixel (x, y) has colour rgb(x, y).
void write_png(const std::string &path, unsigned w, unsigned h, uint32_t (*rgb)(unsigned, unsigned)) {
    // The pixels are RGBA with full alpha, as lodepng_encode32_file takes them.
    std::vector<unsigned char> pixels(w * h * 4);
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            uint32_t c = rgb(x, y);
            unsigned char *p = &pixels[(y * w + x) * 4];
            p[0] = (unsigned char)(c >> 16);
            p[1] = (unsigned char)(c >> 8);
            p[2] = (unsigned char)c;
            p[3] = 255;
        }
    ASSERT_EQ(lodepng_encode32_file(path.c_str(), pixels.data(), w, h), 0u);
}

struct drop_test : serial_test {
    test_temp_dir dir;
    cpalette *saved_palette = mebo_palette;
    int backups = 0;
    // The backup_gfx hook is a lambda without captures, so it reaches the running fixture through
    // this pointer.
    static inline drop_test *current;
    void SetUp() override {
        serial_test::SetUp();
        // Colour i of the palette is (i, 2i, 3i).
        mebo_palette = mebo_create_palette();
        for (int i = 0; i < 256; i++)
            for (int ch = 0; ch < 3; ch++) mebo_palette[i * 3 + ch] = (cpalette)(i * (ch + 1));
        current = this;
        shell_link.backup_gfx = [] { current->backups++; };
    }
    void TearDown() override {
        shell_link.backup_gfx = nullptr;
        mebo_destroy_palette(mebo_palette);
        mebo_palette = saved_palette;
        serial_test::TearDown();
    }
    // Drops the file and takes it as the update does.
    std::string drop(const std::string &path) {
        // The path is stored where the update looks for a dropped file, and handle_dropped_file
        // must clear it again.
        std::snprintf(mebo_state.dropped_file, sizeof mebo_state.dropped_file, "%s", path.c_str());
        handle_dropped_file();
        EXPECT_STREQ(mebo_state.dropped_file, "");
        std::string message = last_message;
        last_message.clear();
        return message;
    }
    // The result is the count that serial() returns, as text.
    std::string read(int channel, int n) { return run("return serial(" + std::to_string(channel) + ", 0x4300, " + std::to_string(n) + ")"); }
    std::string bytes(int n) {
        std::string s;
        // The bytes come from raw RAM at 0x4300, joined by spaces.
        for (int i = 0; i < n; i++) s += (i ? " " : "") + std::to_string(pstate.ram[0x4300 + i]);
        return s;
    }
};

}  // namespace

TEST_F(drop_test, PicturesBecomeColourIndexesOnTheImageChannel) {
    // Screen colours 0-15 map to palette colours 0-15: a pixel of colour
    // (3, 6, 9) is colour 3.
    write_png(dir.file("pic.png"), 2, 2, [](unsigned x, unsigned y) -> uint32_t {
        // The colour indexes are c = 3, 4, 7, 8 for (0,0), (1,0), (0,1), (1,1). The palette maps c
        // to (c, 2c, 3c), so each pixel becomes index c.
        int c = 3 + x + 4 * y;
        return (uint32_t)(c << 16 | (2 * c) << 8 | 3 * c);
    });
    EXPECT_EQ(drop(dir.file("pic.png")), "");
    EXPECT_EQ(backups, 1) << "the sprite sheet is kept first";
    EXPECT_EQ(get_serial_image_file_remaining(), 8);
    EXPECT_EQ(read(0x802, 100), "8");
    // Two bytes each of 2, 0 come first, then the four indexes in row order, which makes the 8
    // bytes counted above.
    EXPECT_EQ(bytes(8), "2 0 2 0 3 4 7 8");
    EXPECT_EQ(read(0x802, 1), "0");

    // The 129-wide picture is refused with a message, but backups rises to 2, so the sheet is
    // backed up before the size check.
    write_png(dir.file("wide.png"), 129, 10, [](unsigned, unsigned) -> uint32_t { return 0; });
    EXPECT_EQ(drop(dir.file("wide.png")), "image is too large (128 max)");
    EXPECT_EQ(backups, 2);
    EXPECT_EQ(get_serial_image_file_remaining(), 0) << "the picture read before stays read";
}

TEST_F(drop_test, FilesAndRefusals) {
    test_write_file(dir.file("data.bin"), std::string("\x05\x06\x07", 3));
    EXPECT_EQ(drop(dir.file("data.bin")), "");
    EXPECT_EQ(read(0x800, 3), "3");
    EXPECT_EQ(bytes(3), "5 6 7");

    // Exactly 262144 bytes is accepted. One byte more is refused, and the earlier file is kept.
    test_write_file(dir.file("big.bin"), std::string(262144, 'x'));
    EXPECT_EQ(drop(dir.file("big.bin")), "");
    EXPECT_EQ(get_serial_file_remaining(), 262144);
    test_write_file(dir.file("bigger.bin"), std::string(262145, 'x'));
    EXPECT_EQ(drop(dir.file("bigger.bin")), "file is too large (256k max)");
    EXPECT_EQ(get_serial_file_remaining(), 262144) << "the last file stays";

    // Neither a missing file nor a folder changes anything.
    EXPECT_EQ(drop(dir.file("missing.bin")), "");
    EXPECT_EQ(drop(dir.path), "");
    EXPECT_EQ(get_serial_file_remaining(), 262144);

    vemox_cart *cart_file = mebo_create_vemox_cart();
    ASSERT_EQ(mebo_save_vemox_cart(cart_file, dir.file("game.vx").c_str()), 0);
    mebo_destroy_vemox_cart(cart_file);
    EXPECT_EQ(drop(dir.file("game.vx")), "can not load");
    test_write_file(dir.file("tune.vxm.png"), "x");
    EXPECT_EQ(drop(dir.file("tune.vxm.png")), "vxm.png not supported");
    // Only picture drops back up the sprite sheet, and none was made here.
    EXPECT_EQ(backups, 0);

    reset_serial_file_buffers();  // a new run forgets them
    EXPECT_EQ(read(0x800, 1), "0");
}

TEST_F(drop_test, ADropEventOfTheWindowReachesTheChannel) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    test_write_file(dir.file("note.txt"), "hi");
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // SDL_strdup is used because whoever receives SDL_DROPFILE releases the name with SDL_free.
    e.drop.file = SDL_strdup(dir.file("note.txt").c_str());
    SDL_PushEvent(&e);
    mebo_clock_funcs saved = mebo_clock;
    // A no-op delay keeps message handling from waiting.
    mebo_clock.delay = [](int) {};
    mebo_handle_system_messages();
    mebo_clock = saved;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    handle_dropped_file();
    EXPECT_EQ(read(0x800, 2), "2");
    // The two bytes are 'h' and 'i' of note.txt.
    EXPECT_EQ(bytes(2), "104 105");
}
