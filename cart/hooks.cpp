/*
 * Routes the cart layer's console output, messages, include flattening, console memory access and
 * long-work reports through the cart_hooks table. When a hook is null, each call falls back to
 * something plain or does nothing. A flag records whether a call is waiting inside work_progress,
 * so that cart_work_begin can have that call ended before the shared buffers are reused.
 */
#include "cart/hooks.h"

#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "cart/working_state.h"
#include "framework/mebo.h"

cart_hooks_t cart_hooks = {};

void cart_print(const char *text, int colour) {
    if (!text) text = "";
    if (cart_hooks.print) {
        // The colour is masked to 0-15; a null text prints as empty.
        cart_hooks.print(text, colour & 15);
        return;
    }
    mebo_write_text(stdout, "%s\n", text);
}

void cart_print_2(const char *format, int a, int b, int colour) {
    char line[256];
    // The formatted line is cut to 255 characters.
    std::snprintf(line, sizeof line, format, a, b);
    cart_print(line, colour);
}

void cart_message(const char *text, int ms) {
    if (cart_hooks.message) cart_hooks.message(text ? text : "", ms);
}

void cart_message_naming(const char *before, const char *name, const char *after, int ms) {
    if (cart_hooks.message_naming) cart_hooks.message_naming(before, name, after, ms);
}

int cart_flatten(const char *text, char *out, size_t out_size) {
    if (cart_hooks.flatten) return cart_hooks.flatten(text, out, out_size);
    // The fallback copies the text unchanged, with no include handling. It returns 2 when the text
    // and its NUL do not fit; for example, a 10-character text into 10 bytes gives 2.
    if (out_size == 0) return 2;
    size_t length = std::strlen(text);
    if (length >= out_size) return 2;
    std::memcpy(out, text, length + 1);
    return 0;
}

int cart_console_peek(int address) {
    if (cart_hooks.peek) return cart_hooks.peek(address);
    address &= 0xFFFF;
    // Addresses are taken modulo 0x10000, and those past the cart image, or any address without a
    // working cart, read 0.
    return address < CART_IMAGE_SIZE && wcart.cart ? cart_image_read(wcart.cart, address) : 0;
}

void cart_console_poke(int address, int value) {
    if (cart_hooks.poke) {
        cart_hooks.poke(address, value);
        return;
    }
    // Without the hook, writes go to the working cart's image and are dropped when there is none.
    if (wcart.cart) cart_image_write(wcart.cart, address & 0xFFFF, value);
}

namespace {
// Set while a call waits in work_progress: it may be waiting for a later
// slice.
bool work_waiting = false;
}  // namespace

void cart_work_progress(cart_work_stage stage) {
    if (!cart_hooks.work_progress) return;
    // Cleared however the wait ends, a call ended there too.
    struct waiting {
        waiting() { work_waiting = true; }
        ~waiting() { work_waiting = false; }
    } mark;
    cart_hooks.work_progress(stage);
}

void cart_work_begin() {
    // Only a call actually waiting inside work_progress needs ending.
    if (work_waiting && cart_hooks.work_taken) cart_hooks.work_taken();
}
