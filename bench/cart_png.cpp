// Times the cart forms on a cart whose code nearly fills its image: the
// 32 KiB image both ways, the cart hash, and a PNG cart written to and read
// from a file. Run by hand.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "bench_program.h"
#include "cart/cart.h"
#include "cart/image.h"
#include "cart/png.h"
#include "framework/mem.h"

namespace {

// Prints the mean time of `count` calls of `step` in milliseconds. The label is left-aligned in 28
// columns so that the rows line up.
template <typename F>
void measure(const char *what, int count, F step) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) step();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %8.2f ms each over %d runs\n", what, ms / count, count);
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_cart_png\n"
                    "  Times the 32 KiB cart image both ways, the cart hash, and a PNG cart written and read.");
    vemox_cart *cart = mebo_create_vemox_cart();
    // A fixed seed makes every run fill the image and the code with the same bytes, so timings
    // compare from one run to the next.
    std::mt19937 gen(7);
    for (int a = 0; a < CART_IMAGE_SIZE; a++) cart_image_write(cart, a, (int)(gen() & 0xFF));
    std::string code;
    // Appends short lines until the code reaches 30,000 bytes. The line that crosses that size is
    // kept, so the text ends a little over 30,000.
    for (int i = 0; code.size() < 30000; i++)
        code += "local v" + std::to_string(gen() % 400) + "=spr(" + std::to_string(gen() % 256) + ",x,y)\n";
    std::memcpy(cart->code, code.data(), code.size());

    uint8_t *image = (uint8_t *)mebo_malloc(CART_32K_SIZE);
    // The result is checked once here. The timed builds below ignore it.
    if (save_vemox_cart_32k(cart, image) != 0) {
        std::printf("the sample code does not fit\n");
        return 1;
    }
    measure("32 KiB image, build", 20, [&] { save_vemox_cart_32k(cart, image); });
    // Each read run creates and destroys a cart, so the time includes that allocation as well as
    // the decode.
    measure("32 KiB image, read", 20, [&] {
        vemox_cart *c = mebo_create_vemox_cart();
        load_vemox_cart_32k(c, image);
        mebo_destroy_vemox_cart(c);
    });
    char hash[CART_HASH_SIZE];
    measure("cart hash", 20, [&] { hash_cart(cart, hash); });
    std::string folder = bench_scratch_folder("bench_cart_png");
    if (folder.empty()) return 1;
    std::string file = folder + "/cart.vx.png";
    const char *path = file.c_str();
    measure("PNG cart, write", 10, [&] { save_vemox_cart_png(cart, path); });
    bool ok = true;
    // `ok` stays true only if every read returns a cart whose code string equals the source
    // cart's. One bad run marks the whole round trip failed.
    measure("PNG cart, read", 10, [&] {
        vemox_cart *c = load_vemox_cart_png(path);
        ok = ok && c && std::strcmp(c->code, cart->code) == 0;
        mebo_destroy_vemox_cart(c);
    });
    std::remove(path);
    std::remove(folder.c_str());
    mebo_free(image);
    mebo_destroy_vemox_cart(cart);
    std::printf("%s\n", ok ? "round trip ok" : "ROUND TRIP FAILED");
    return ok ? 0 : 1;
}
