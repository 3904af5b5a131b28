// One player running two carts in turn (the fuzz targets' way) gives each
// cart what a fresh vxrun process gives it: its printed lines, the sums of
// its screen and memory, and its sound, sample for sample. Also: vxrun runs
// the same with and without --wav, and sound advances without a device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cart/working_state.h"
#include "console/state.h"
#include "shell/app_state.h"
#include "shell/headless.h"
#include "shell/headless_fixture.h"
#include "shell/shell.h"
#include "support/test_support.h"

namespace {

constexpr int FRAMES = 90;

// An sfx of notes poked into memory, so that each cart has sound.
const char *const make_sfx =
    "for i=0,31 do poke2(0x3200+i*2,20+i%12+(i%4)*64+5*512) end poke(0x3200+65,2) ";

// Changes whatever it can of the machine: draw state, palettes, memory,
// cart data, menu items, frame rate, sound, files.
const std::string busy_cart =
    std::string("printh(tostr(cartdata('aa_restart'))) dset(3,77) menuitem(1,'x',function() end) srand(9) "
    "pal(1,8) pal(2,9,1) palt(0,false) camera(5,7) clip(3,3,90,90) fillp(0x5a5a) color(11) cursor(9,40) "
    "poke(0x5f2c,0) memset(0x4300,0x55,0x1b00) poke4(0x5e00,0x12345678) poke(0x5f40,15) "
    "printh('left','busy.txt') mkdir('stuff') "
    "music(0) ") + make_sfx + "sfx(0,2) "
    "function _update60() n=(n or 0)+1 circfill(n%128,40,9,n%16) print(n,10,10) "
    "if n==100 then local h=0 for x=0x6000,0x7ffc,4 do h=bxor(rotl(h,5),peek4(x)) end printh(tostr(h,1)) end end";

// Reports what a fresh start gives it (reading the cart data the busy cart
// wrote, writing no file), plays an sfx and waits for it to end.
const std::string report_cart =
    std::string("function sum(a,b) local h=0 for x=a,b,4 do h=bxor(h*31,peek4(x)) end return h end "
    "printh(tostr(cartdata('aa_restart'))..' '..dget(3)) "
    "printh(tostr(sum(0,0x7ffc),1)..' '..tostr(sum(0x4300,0x5ffc),1)) "
    "printh(stat(0)..' '..stat(7)..' '..stat(8)..' '..time()..' '..rnd()..' '..dget(3)) "
    "printh(tostr(peek4(0x5f00),1)..tostr(peek4(0x5f10),1)..tostr(peek4(0x5f20),1)..tostr(peek4(0x5f30),1)) ") +
    make_sfx + "sfx(0) f=0 "
    "function _update() f+=1 if stat(16)==-1 and not ended then ended=1 printh('sfx ended at '..f) end "
    "rectfill(0,0,f,8,f%16) end "
    "function _draw() if f==80 then printh('screen '..tostr(sum(0x6000,0x7ffc),1)) end end";

struct cart_output {
    std::string printed;
    std::vector<short> samples;
    int failed = 0;
};

struct headless_restart : headless_test {
    test_temp_dir dir;

    std::string write_cart(const std::string &name, const std::string &code) {
        std::string path = dir.file(name);
        test_write_file(path, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n" + code + "\n");
        return path;
    }

    // A fresh process: vxrun with or without --wav.
    cart_output fresh(const std::string &cart, bool wav) {
        std::string out = dir.file("out.txt"), sound = dir.file("out.wav");
        std::remove(sound.c_str());
        std::string command = "HOME=" + dir.path + " " + test_emulator() + test_binary_dir() + "/vxrun " + cart +
                              " -f " + std::to_string(FRAMES) + (wav ? " --wav " + sound : "") + " > " + out +
                              " 2>/dev/null";
        cart_output result;
        result.failed = WEXITSTATUS(std::system(command.c_str()));
        result.printed = test_read_file(out);
        if (wav) {
            std::string bytes = test_read_file(sound);
            size_t data = bytes.find("data");
            if (data != std::string::npos) {
                result.samples.resize((bytes.size() - data - 8) / 2);
                std::memcpy(result.samples.data(), bytes.data() + data + 8, result.samples.size() * 2);
            }
        }
        return result;
    }

    // The frames of a started run, as vxrun drives them, with standard output
    // caught.
    cart_output frames() {
        cart_output result;
        std::string out = dir.file("in_process.txt");
        std::fflush(stdout);
        int saved = dup(1);
        FILE *caught = std::fopen(out.c_str(), "w");
        dup2(fileno(caught), 1);
        std::vector<short> frame(22050);
        for (int f = 0; f < FRAMES && !headless_run_ended(); f++) {
            headless_run_frame(0);
            int n = headless_run_mix(frame.data(), static_cast<int>(frame.size()));
            result.samples.insert(result.samples.end(), frame.begin(), frame.begin() + n);
        }
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        std::fclose(caught);
        result.printed = test_read_file(out);
        result.failed = headless_run_failed() ? 1 : 0;
        return result;
    }
};

}  // namespace

TEST_F(headless_restart, SecondCartRunsAsInAFreshProcess) {
    std::string busy = write_cart("busy.vx", busy_cart), report = write_cart("report.vx", report_cart);
    cart_output busy_alone = fresh(busy, true), report_alone = fresh(report, true);
    ASSERT_NE(report_alone.printed.find("sfx ended at"), std::string::npos) << report_alone.printed;

    headless_run_options first = {busy.c_str(), nullptr}, second = {report.c_str(), nullptr};
    ASSERT_EQ(headless_run_start(first), 0);
    cart_output busy_first = frames();
    ASSERT_EQ(headless_run_restart(second), 0);
    cart_output report_second = frames();
    // The report cart wrote no file, so the home is left as it was: the busy
    // cart must still find no cart data of its own.
    ASSERT_EQ(headless_run_restart(first), 0);
    cart_output busy_again = frames();
    ASSERT_EQ(headless_run_restart(second), 0);
    cart_output report_again = frames();
    headless_run_finish();

    EXPECT_EQ(busy_first.printed, busy_alone.printed);
    EXPECT_EQ(busy_first.samples, busy_alone.samples);
    EXPECT_EQ(report_second.printed, report_alone.printed);
    EXPECT_EQ(report_second.failed, report_alone.failed);
    EXPECT_EQ(report_second.samples, report_alone.samples);
    EXPECT_EQ(busy_again.printed, busy_alone.printed);
    EXPECT_EQ(busy_again.samples, busy_alone.samples);
    EXPECT_EQ(report_again.printed, report_alone.printed);
}

TEST_F(headless_restart, WhatARunReadFromTheDataPodStaysRead) {
    // The boot cart and the resource and font pods are read when first
    // needed, maybe during a run: a restart keeps them (dropped, they would
    // leak and be read again by every run).
    std::string quiet = write_cart("quiet.vx", "x=1");
    headless_run_options options = {quiet.c_str(), nullptr};
    ASSERT_EQ(headless_run_start(options), 0);
    frames();
    vemox_cart *boot = boot_cart();
    cpod *resources = resource_pod(), *font = font_pod();
    ASSERT_NE(boot, nullptr);
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(headless_run_restart(options), 0);
    frames();
    EXPECT_EQ(pstate.boot_cart, boot);
    EXPECT_EQ(wcart.resource_pod, resources);
    EXPECT_EQ(wcart.font_pod, font);
    headless_run_finish();
}

// A start that says no restart follows (vxrun's) keeps no copy of itself:
// the cart runs as ever, and a restart is refused.
TEST_F(headless_restart, AStartForOneCartOnlyRefusesARestart) {
    std::string cart = write_cart("one.vx", "printh('one')");
    headless_run_options options = {cart.c_str(), nullptr};
    options.restartable = false;
    ASSERT_EQ(headless_run_start(options), 0);
    EXPECT_EQ(frames().printed, "one\n");
    EXPECT_EQ(headless_run_restart(options), 1);
    headless_run_finish();
}

TEST_F(headless_restart, ClipboardTextOfARunIsGoneAfterTheRestart) {
    // Found by fuzzing: printh to the clipboard kept a block the restart
    // dropped, a leak at every such run.
    std::string clip = write_cart("clip.vx", "printh('abc','@clip')");
    headless_run_options options = {clip.c_str(), nullptr};
    ASSERT_EQ(headless_run_start(options), 0);
    frames();
    ASSERT_NE(app.paste_text, nullptr);
    EXPECT_STREQ(app.paste_text, "abc");
    ASSERT_EQ(headless_run_restart(options), 0);
    EXPECT_EQ(app.paste_text, nullptr);
    frames();
    headless_run_finish();
}

TEST_F(headless_restart, VxrunRunsTheSameWithAndWithoutSoundOutput) {
    // Without --wav nobody takes the samples: the sfx still ends, on the
    // same frame.
    std::string report = write_cart("report.vx", report_cart);
    cart_output with = fresh(report, true), without = fresh(report, false);
    EXPECT_NE(with.printed.find("sfx ended at"), std::string::npos) << with.printed;
    EXPECT_EQ(with.printed, without.printed);
}
