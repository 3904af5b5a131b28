// Embedded carts of data.pod: the head cart installs, every cart is found
// by name on the virtual disk with its hash, the 64-cart table, the name
// variants, and the title.
#include "cart/embedded.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cart/cstore.h"
#include "cart/image.h"
#include "cart/text.h"
#include "cart_fixtures.h"
#include "cart/working_state.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "framework/vdisk.h"
#include "working_fixture.h"

namespace {

// Wraps bytes in a named buffer like a pod stream item; a zero length still allocates one byte of
// capacity, and no data is added.
cfile *named_stream(const std::string &name, const void *data, int length) {
    cbuffer *b = mebo_create_buffer(length > 0 ? length : 1);
    if (length > 0) cbuffer_add_data(b, data, length);
    b->position = length;  // booting must rewind
    std::snprintf(b->name, sizeof b->name, "%s", name.c_str());
    return b;
}

// Each embedded cart item holds the 32K image form of a cart, which load_vemox_cart_32k reads
// back.
std::vector<uint8_t> image_of(const vemox_cart *cart) {
    std::vector<uint8_t> image(CART_32K_SIZE);
    EXPECT_EQ(save_vemox_cart_32k(cart, image.data()), 0);
    return image;
}

// A data.pod with placeholders in items 0-2 and one cart per name after.
cpod *make_data_pod(const std::vector<std::string> &names) {
    cpod *pod = mebo_create_pod(8);
    // Each placeholder is a 1-byte stream, so items 0-2 exist in the pod but do not hold carts.
    for (int i = 0; i < 3; i++) cpod_add_item(pod, CPOD_STREAM, named_stream("item", "x", 1));
    for (size_t i = 0; i < names.size(); i++) {
        owned_cart cart;
        // Seed 100 + i and the code line "-- cart i" make each cart distinct, so its hash is
        // distinct and a loaded cart can be identified by its code.
        fill_cart(cart.get(), (unsigned)(100 + i), "-- cart " + std::to_string(i) + "\n");
        std::vector<uint8_t> image = image_of(cart.get());
        cpod_add_item(pod, CPOD_STREAM, named_stream(names[i], image.data(), (int)image.size()));
    }
    return pod;
}

std::string hash_of(const vemox_cart *cart) {
    char hash[CART_HASH_SIZE];
    hash_cart(cart, hash);
    return hash;
}

// Every listed cart reads back from the virtual disk with its listed hash
// and the image of its item.
void expect_mounted(cpod *pod, int entries) {
    // Slot i of hash_to_filename is expected to describe pod item EMBEDDED_HEAD_ITEM + i, in pod
    // order.
    ASSERT_EQ(embedded_carts, entries);
    for (int i = 0; i < entries; i++) {
        cfile *item = (cfile *)cpod_get_item(pod, EMBEDDED_HEAD_ITEM + i, CPOD_STREAM);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(hash_to_filename[i].filename, item->name);
        owned_cart from_item;
        ASSERT_EQ(load_vemox_cart_32k(from_item.get(), item->data), 0);
        // A load by the item's name reads the virtual disk copy, which comes back at the text
        // version.
        owned_cart back(mebo_load_vemox_cart(item->name));
        ASSERT_NE(back.get(), nullptr) << item->name;
        EXPECT_EQ(back->version, CART_TEXT_VERSION);
        EXPECT_EQ(hash_of(back.get()), hash_to_filename[i].hash) << item->name;
        // Both the disk copy and the item's image hash to the listed value, so mounting does not
        // change what the cart holds.
        EXPECT_EQ(hash_of(from_item.get()), hash_to_filename[i].hash) << item->name;
        EXPECT_STREQ(get_embedded_cart_hash_for_filename(item->name, 0), hash_to_filename[i].hash);
        EXPECT_STREQ(get_embedded_cart_filename_for_hash(hash_to_filename[i].hash), item->name);
    }
}

std::string built_data_pod() {
    // Uses VEMOX_BINARY_DIR when it is set; otherwise the pod is looked for two folders above the
    // running test executable, found through /proc/self/exe.
    if (std::getenv("VEMOX_BINARY_DIR")) return test_binary_dir() + "/data.pod";
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the symlink cannot be read, exe is empty and the path reduces to a relative "data.pod".
    return (exe.parent_path().parent_path() / "data.pod").string();
}

}  // namespace

TEST(EmbeddedCarts, BootsTheHeadCartAndMountsIt) {
    working_env env;
    wcart.data_pod = make_data_pod({"game.vx"});
    // Booting installs the first cart item, game.vx, as the working cart, sets the prompt mode and
    // requests a run.
    boot_embedded_cart();
    ASSERT_NE(working_cart(), nullptr);
    EXPECT_STREQ(wcart.working_filename, "game.vx");
    EXPECT_EQ(working_cart()->version, CART_TEXT_VERSION);
    EXPECT_STREQ(working_cart()->code, "-- cart 0\n");
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    expect_mounted(wcart.data_pod, 1);
    // loaded_hash is the head cart's hash from table slot 0.
    EXPECT_EQ(wcart.loaded_hash, std::string(hash_to_filename[0].hash));
    // The test owns the pod it made and destroys it.
    mebo_destroy_pod(wcart.data_pod);
}

// A mount for a cart named on the command line is done by the first look
// for data.pod's carts, whichever way it looks; a file missing under
// another name, or a clear, leaves it undone.
TEST(EmbeddedCarts, MountWaitsForTheFirstLook) {
    working_env env;
    wcart.data_pod = make_data_pod({"game.vx", "other.vx"});
    // The second cart's hash and sandboxed file name are worked out from its item directly,
    // without mounting anything.
    cfile *other = (cfile *)cpod_get_item(wcart.data_pod, EMBEDDED_HEAD_ITEM + 1, CPOD_STREAM);
    owned_cart other_cart;
    ASSERT_EQ(load_vemox_cart_32k(other_cart.get(), other->data), 0);
    const std::string other_hash = hash_of(other_cart.get());
    const std::string other_sandboxed = get_sandboxed_cstore_filename(other_hash.c_str());
    struct look {
        const char *name;
        std::function<bool()> found;
    } looks[] = {
        {"by name", [] { return get_embedded_cart_hash_for_filename("other", 1) != nullptr; }},
        {"by hash", [&] { return get_embedded_cart_filename_for_hash(other_hash.c_str()) != nullptr; }},
        {"on the virtual disk", [] { return owned_cart(mebo_load_vemox_cart("other.vx")).get() != nullptr; }},
        {"reload of its stored file", [&] { return reload_cart_partial(other_sandboxed.c_str(), 0, 0, 4) == 0; }},
    };
    for (const look &l : looks) {
        // This only schedules the mount: the checks that follow still find no carts listed and no
        // virtual disk files.
        mount_embedded_carts();
        EXPECT_EQ(owned_cart(mebo_load_vemox_cart("missing.vx")).get(), nullptr);
        EXPECT_EQ(embedded_carts, 0) << l.name;
        EXPECT_EQ(vdisk_files, 0) << l.name;
        // Any one of these looks mounts both carts at once.
        EXPECT_TRUE(l.found()) << l.name;
        EXPECT_EQ(embedded_carts, 2) << l.name;
        expect_mounted(wcart.data_pod, 2);
        // The virtual disk is cleared so that the next look again starts with nothing on it.
        vdisk_clear();
    }

    mount_embedded_carts();
    // A clear that follows a scheduled mount cancels it, so the later look finds nothing and
    // mounts nothing.
    clear_embedded_carts();
    EXPECT_EQ(get_embedded_cart_hash_for_filename("other", 1), nullptr);
    EXPECT_EQ(owned_cart(mebo_load_vemox_cart("other.vx")).get(), nullptr);
    EXPECT_EQ(vdisk_files, 0);
    mebo_destroy_pod(wcart.data_pod);
}

TEST(EmbeddedCarts, NoHeadCart) {
    working_env env;
    wcart.data_pod = make_data_pod({});
    // Leftover table entries from an earlier state must be dropped when the boot finds no head
    // cart.
    hash_to_filename[0].hash[0] = 'x';
    embedded_carts = 5;
    boot_embedded_cart();
    EXPECT_EQ(console_texts(), std::vector<std::string>{"head cart not found\n"});
    EXPECT_EQ(working_cart(), nullptr);
    EXPECT_EQ(embedded_carts, 0);
    // No run is requested when there is no cart to run.
    EXPECT_EQ(pstate.request, 0);
    mebo_destroy_pod(wcart.data_pod);
    wcart.data_pod = nullptr;
    boot_embedded_cart();  // no data.pod at all
    // Booting with no data.pod at all reports a second line rather than crashing.
    EXPECT_EQ(console_lines().size(), 2u);
}

TEST(EmbeddedCarts, SeventyCartsMountSixtyFour) {
    working_env env;
    std::vector<std::string> names;
    for (int i = 0; i < 70; i++) names.push_back("c" + std::to_string(i) + ".vx");
    wcart.data_pod = make_data_pod(names);
    boot_embedded_cart();
    // Of the 70 carts only EMBEDDED_CARTS_MAX are listed, taken from the front in pod order.
    ASSERT_EQ(embedded_carts, EMBEDDED_CARTS_MAX);
    for (int i = 0; i < EMBEDDED_CARTS_MAX; i++) EXPECT_EQ(hash_to_filename[i].filename, names[i]);
    // The first cart past the limit cannot be found by name, even with variants.
    EXPECT_EQ(get_embedded_cart_hash_for_filename("c64.vx", 1), nullptr);
    // The last one mounted is item 66; item 67 is neither listed nor on the virtual disk.
    owned_cart last(mebo_load_vemox_cart("c63.vx"));
    ASSERT_NE(last.get(), nullptr);
    EXPECT_STREQ(last->code, "-- cart 63\n");
    EXPECT_EQ(mebo_load_vemox_cart("c64.vx"), nullptr);
    mebo_destroy_pod(wcart.data_pod);
}

TEST(EmbeddedCarts, NameVariants) {
    working_env env;
    owned_cart a, b;
    fill_cart(a.get(), 1, "-- a\n");
    fill_cart(b.get(), 2, "-- b\n");
    // Cart a is listed as game.vx.png and cart b as other.vx, in slots 0 and 1.
    mount_embedded_cart(a.get(), "game.vx.png");
    mount_embedded_cart(b.get(), "other.vx");
    const std::string hash_a = hash_to_filename[0].hash, hash_b = hash_to_filename[1].hash;
    struct lookup {
        const char *name;
        int variants;
        const std::string *want;
    } cases[] = {
        {"game", 1, &hash_a},        {"game", 0, nullptr},      {"game.png", 1, &hash_a},
        {"game.vx.png", 0, &hash_a}, {"other", 1, &hash_b},     {"other.vx", 0, &hash_b},
        {"other.png", 1, nullptr},   {"missing", 1, nullptr},
    };
    // With variants, a bare name matches name.vx or name.vx.png, and name.png matches name.vx.png;
    // without them only the exact name matches, so other.png finds nothing.
    for (auto &c : cases) {
        const char *got = get_embedded_cart_hash_for_filename(c.name, c.variants);
        if (c.want)
            EXPECT_EQ(got ? std::string(got) : "(null)", *c.want) << c.name << c.variants;
        else
            EXPECT_EQ(got, nullptr) << c.name << c.variants;
    }
    EXPECT_EQ(get_embedded_cart_filename_for_hash("0000"), nullptr);

    // A name the virtual disk cannot hold is still listed.
    std::string long_name(80, 'l');
    // Mounting cart a again under a second name adds another table entry with the same hash.
    mount_embedded_cart(a.get(), long_name.c_str());
    EXPECT_EQ(get_embedded_cart_hash_for_filename(long_name.c_str(), 0), hash_a);
    // The name is too long for the virtual disk, so the lookup by name works but no file can be
    // loaded.
    EXPECT_EQ(mebo_load_vemox_cart(long_name.c_str()), nullptr);
}

TEST(EmbeddedCarts, TheBuiltDataPod) {
    working_env env;
    std::string path = built_data_pod();
    wcart.data_pod = mebo_load_pod(path.c_str());
    ASSERT_NE(wcart.data_pod, nullptr) << path;
    // The built pod carries the head cart at EMBEDDED_HEAD_ITEM.
    cfile *head = (cfile *)cpod_get_item(wcart.data_pod, EMBEDDED_HEAD_ITEM, CPOD_STREAM);
    ASSERT_NE(head, nullptr) << "the build embeds the demo carts from item 3 on";
    boot_embedded_cart();
    ASSERT_NE(working_cart(), nullptr);
    EXPECT_STREQ(wcart.working_filename, head->name);
    EXPECT_EQ(working_cart()->version, CART_TEXT_VERSION);
    EXPECT_NE(working_cart()->code[0], 0);
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    // A successful boot writes nothing to the console.
    EXPECT_TRUE(console_lines().empty());
    int carts = 0;
    // Every stream item from the head item to the pod's capacity counts as a cart; the table is
    // expected to hold that many, up to EMBEDDED_CARTS_MAX.
    for (int slot = EMBEDDED_HEAD_ITEM; slot < wcart.data_pod->capacity; slot++)
        carts += cpod_get_item(wcart.data_pod, slot, CPOD_STREAM) != nullptr;
    expect_mounted(wcart.data_pod, carts < EMBEDDED_CARTS_MAX ? carts : EMBEDDED_CARTS_MAX);
    // The head cart loads by name from the virtual disk like a file.
    ASSERT_EQ(load_working_cart(head->name), 0);
    EXPECT_EQ(wcart.saved_hash, std::string(hash_to_filename[0].hash));
    mebo_destroy_pod(wcart.data_pod);
}

// data.pod's resource and font pods are read from its streams when first
// asked for, each on its own, and once.
TEST(EmbeddedCarts, ResourceAndFontPodsReadWhenFirstAsked) {
    working_env env;
    // Without a data.pod, both lookups return null instead of reading anything.
    EXPECT_EQ(resource_pod(), nullptr);  // no data.pod
    EXPECT_EQ(font_pod(), nullptr);
    wcart.data_pod = mebo_load_pod_in_place(built_data_pod().c_str());
    ASSERT_NE(wcart.data_pod, nullptr);
    // Loading the pod does not read its resource pod; that happens on the first call below.
    EXPECT_EQ(wcart.resource_pod, nullptr);
    cpod *resources = resource_pod();
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(wcart.resource_pod, resources);
    // A second call returns the same pod as the first, with nothing read again.
    EXPECT_EQ(resource_pod(), resources);
    EXPECT_NE(cpod_get_item(resources, 1, CPOD_PALETTE), nullptr);
    EXPECT_STRNE(get_embedded_cart_title(), "");
    // Reading the resource pod leaves the font pod unread.
    EXPECT_EQ(wcart.font_pod, nullptr);
    ASSERT_NE(font_pod(), nullptr);
    EXPECT_EQ(font_pod()->count, 256);
    // A pod the program set itself is used as it is.
    cpod *own = mebo_create_pod(1);
    mebo_destroy_pod(wcart.font_pod);
    wcart.font_pod = own;
    EXPECT_EQ(font_pod(), own);
    // All three pods are destroyed and their pointers cleared, so none is left behind after the
    // test.
    for (cpod *&pod : {std::ref(wcart.font_pod), std::ref(wcart.resource_pod), std::ref(wcart.data_pod)}) {
        mebo_destroy_pod(pod);
        pod = nullptr;
    }
}

TEST(EmbeddedCarts, Title) {
    working_env env;
    // With no resource pod, the title is an empty string.
    EXPECT_STREQ(get_embedded_cart_title(), "");
    cpod *resources = mebo_create_pod(8);
    for (int i = 0; i < 4; i++) cpod_add_item(resources, CPOD_STREAM, named_stream("r", "", 0));
    // The title stream follows four placeholder streams; its 9 bytes are the eight characters of
    // "my carts" and the closing zero.
    cpod_add_item(resources, CPOD_STREAM, named_stream("title", "my carts", 9));
    wcart.resource_pod = resources;
    EXPECT_STREQ(get_embedded_cart_title(), "my carts");
    // The pointer is cleared before the pod is destroyed, so nothing keeps a pointer to the freed
    // pod.
    wcart.resource_pod = nullptr;
    mebo_destroy_pod(resources);
}
