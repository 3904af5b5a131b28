#pragma once
// Carts for the format tests: filled with varied data, compared by their
// memory image and code.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cart/cart.h"

// Owns a cart for the length of a test.
struct owned_cart {
    vemox_cart *cart;
    explicit owned_cart(vemox_cart *c = mebo_create_vemox_cart()) : cart(c) {}
    ~owned_cart() { mebo_destroy_vemox_cart(cart); }
    owned_cart(const owned_cart &) = delete;
    owned_cart &operator=(const owned_cart &) = delete;
    vemox_cart *operator->() const { return cart; }
    vemox_cart *get() const { return cart; }
};

inline std::vector<uint8_t> memory_image(const vemox_cart *cart) {
    std::vector<uint8_t> bytes(CART_IMAGE_SIZE);
    for (int a = 0; a < CART_IMAGE_SIZE; a++) bytes[a] = (uint8_t)cart_image_read(cart, a);
    return bytes;
}

// Every memory byte from a seeded generator, and a code text.
inline void fill_cart(vemox_cart *cart, unsigned seed, const std::string &code) {
    std::mt19937 gen(seed);
    for (int a = 0; a < CART_IMAGE_SIZE; a++) cart_image_write(cart, a, (int)(gen() & 0xFF));
    cart->code[code.copy(cart->code, CART_CODE_MAX)] = 0;
}

// A program text that compresses well, about `length` characters long.
inline std::string sample_code(int length) {
    std::string text = "-- sample\n-- by the tests\n";
    for (int i = 0; (int)text.size() < length; i++) {
        text += 'x';
        text += std::to_string(i % 97);
        text += "=spr(";
        text += std::to_string(i % 13);
        text += ",8,8)\n";
    }
    return text.substr(0, (size_t)length);
}

// Printable characters that do not compress.
inline std::string noise_code(int length, unsigned seed) {
    std::mt19937 gen(seed);
    std::string text;
    for (int i = 0; i < length; i++) text += (char)(33 + gen() % 94);
    return text;
}
