// Runs arbitrary bytes as a cart's code through the player without a window.
// Whatever the cart does (errors, runaway loops, loads of other carts), the
// player must keep running and shut down cleanly. The text may hold the
// sections of a text cart too, so sprite, map and sound data vary as well.
#include <cstdint>
#include <string>

#include "fuzz/cstack_input.h"
#include "fuzz/headless_cart.h"

static int one_input(const uint8_t *data, size_t size) {
    fuzz_cart::run(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_with_cstack(one_input, data, size);
}
