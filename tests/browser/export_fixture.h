/*
 * Builds a console for export tests. SetUp loads the built data.pod, takes its item 0 as the boot
 * cart and items 1 and 2 as resource and font pods, and points the framework palette at a copy of
 * the resource palette. It then installs a data pod whose item 7 is a runtime pod of eight small
 * files, one per program slot. Pods are made by saving them into a buffer and returning the bytes,
 * so one pod can be nested as an item of another. TearDown restores the palette pointer and frees
 * the data pod, boot cart and shipped pod before the console's own teardown.
 */
#pragma once
// A console set up as the exporter finds it: the built data.pod's boot cart,
// resource and font pods, a working cart with a label, and a data.pod whose
// item 7 is a runtime pod of small stand-in programs. Exports go to a
// temporary folder, the console's root.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/export_b.h"
#include "browser/export_icon.h"
#include "cart/image.h"
#include "cart/text.h"
#include "cart/working_state.h"
#include "console/console_fixture.h"
#include "framework/disk.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "support/test_support.h"

// The stand-in Windows program: its icon marker lies this far in.
constexpr int FIXTURE_MARKER_AT = 20000;

inline cbuffer *fixture_stream(const std::string &name, const std::string &bytes) {
    cbuffer *b = mebo_create_buffer((int)bytes.size());
    if (!bytes.empty()) cbuffer_add_data(b, bytes.data(), (int)bytes.size());
    // Rewound so a reader starts at the first byte.
    b->position = 0;
    std::snprintf(b->name, sizeof b->name, "%s", name.c_str());
    return b;
}

// Saves the pod into a buffer and returns its bytes. It also destroys the pod, so the caller hands
// it over.
inline std::string pod_bytes(cpod *pod) {
    cbuffer *b = mebo_create_buffer(4096);
    mebo_save_pod_file("", pod, b);
    std::string bytes(reinterpret_cast<const char *>(b->data), (size_t)b->size);
    mebo_destroy_buffer(b);
    mebo_destroy_pod(pod);
    return bytes;
}

inline std::string windows_program() {
    // Fills FIXTURE_MARKER_AT + EXPORT_ICON_BLOCK_SIZE bytes with 'W' and puts the marker at
    // FIXTURE_MARKER_AT. The bytes from the marker to the end then number exactly
    // EXPORT_ICON_BLOCK_SIZE.
    std::string exe(FIXTURE_MARKER_AT + EXPORT_ICON_BLOCK_SIZE, 'W');
    std::memcpy(&exe[FIXTURE_MARKER_AT], export_icon_marker, sizeof export_icon_marker);
    return exe;
}

// The framework pod: its items are named "./" and a path; empty ones are
// folders.
inline std::string framework_pod(const std::vector<std::pair<std::string, std::string>> &files) {
    cpod *pod = mebo_create_pod(8);
    for (const auto &f : files) cpod_add_item(pod, CPOD_STREAM, fixture_stream(f.first, f.second));
    return pod_bytes(pod);
}

inline std::string default_framework() {
    // Library holds 1048577 bytes, one more than 1048576.
    return framework_pod({{"./Headers", ""},
                          {"./Headers/lib.h", "header"},
                          {"./_CodeSignature", ""},
                          {"./_CodeSignature/CodeResources", "signature"},
                          {"./Library", std::string(1048577, 'L')}});
}

inline std::string runtime_pod(const std::string &linux_program, const std::string &framework) {
    cpod *pod = mebo_create_pod(8);
    // The order fixes each file's item number: the Windows program is 0, the linux program 2 and
    // the framework 5.
    const std::string items[8] = {windows_program(), "dll",     linux_program, "mac program",
                                  "unused",          framework, "raspi program", "raspi dynamic"};
    for (const std::string &bytes : items) cpod_add_item(pod, CPOD_STREAM, fixture_stream("", bytes));
    return pod_bytes(pod);
}

struct export_test : console_test {
    test_temp_dir dir;
    cpod *shipped = nullptr;  // the built data.pod
    uint8_t palette[768] = {};
    cpalette *saved_palette = nullptr;

    void SetUp() override {
        console_test::SetUp();
        std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", dir.path.c_str());
        shipped = mebo_load_pod((test_binary_dir() + "/data.pod").c_str());
        ASSERT_NE(shipped, nullptr);
        cfile *boot = static_cast<cfile *>(cpod_get_item(shipped, 0, CPOD_STREAM));
        boot->position = 0;
        pstate.boot_cart = mebo_load_vemox_cart_from_file(boot);
        wcart.resource_pod = read_item_pod(shipped, 1);
        wcart.font_pod = read_item_pod(shipped, 2);
        // The palette is copied so mebo_palette points at memory owned by the fixture for the
        // test's length.
        std::memcpy(palette, cpod_get_item(wcart.resource_pod, 1, CPOD_PALETTE), sizeof palette);
        saved_palette = mebo_palette;
        mebo_palette = palette;
        set_data_pod(runtime_pod("linux program", default_framework()));

        vemox_cart *cart = working_cart();
        cart->label = mebo_create_bitmap(128, 128, 8);
        // Squares of 16 pixels whose colour is (x/16 + y/16) mod 16. For example, pixel (40, 70)
        // gets (2 + 4) % 16 = 6.
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) cart->label->rows[y][x] = (uint8_t)((x / 16 + y / 16) % 16);
        std::snprintf(cart->code, CART_CODE_MAX + 1, "%s", "printh('head cart')\n");
        std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s/carts/mygame.vx.png",
                      dir.path.c_str());
    }

    void TearDown() override {
        mebo_palette = saved_palette;
        replace_data_pod(nullptr);
        mebo_destroy_vemox_cart(pstate.boot_cart);
        mebo_destroy_pod(shipped);
        wcart.working_filename[0] = 0;
        console_test::TearDown();
    }

    static cpod *read_item_pod(cpod *pod, int item) {
        cfile *f = static_cast<cfile *>(cpod_get_item(pod, item, CPOD_STREAM));
        f->position = 0;
        return mebo_load_pod_file("", f);
    }

    // data.pod with placeholder items 0-6 and `item7` as item 7 (none when
    // null).
    void set_data_pod(const std::string &item7, bool with_item7 = true) {
        // Any earlier data pod is freed first, so a test can call this again to change item 7.
        // with_item7 false leaves only seven items.
        mebo_destroy_pod(wcart.data_pod);
        wcart.data_pod = mebo_create_pod(8);
        for (int i = 0; i < 7; i++) cpod_add_item(wcart.data_pod, CPOD_STREAM, fixture_stream("", "x"));
        if (with_item7) cpod_add_item(wcart.data_pod, CPOD_STREAM, fixture_stream("", item7));
    }

    std::string path(const std::string &below) const { return dir.path + "/" + below; }
    bool exists(const std::string &below) const {
        struct stat st;
        return stat(path(below).c_str(), &st) == 0;
    }
    int mode(const std::string &below) const {
        struct stat st;
        // The permission bits including setuid, setgid and sticky (07777), or -1 when the path is
        // missing.
        return stat(path(below).c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
    }

    // A text cart with the code, written below the root.
    void write_cart(const std::string &name, const std::string &code) {
        test_write_file(path(name), "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n" + code + "\n");
    }
};

// Runs a command, returning what it printed on standard output (and its
// exit status through `status`).
inline std::string run_command(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    int s = pclose(p);
    // status is -1 when the command did not end through exit, as when a signal killed it.
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

inline bool have_command(const char *name) {
    // True when the shell finds the name as a command.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}
