#pragma once
// What the cart layer asks of the layers above it. The console, the sound
// engine and the shell fill cart_hooks at start-up; while a hook is null the
// cart layer goes without: console lines go to standard output, messages and
// the code-tab passes are dropped, code is stored unflattened, and console
// memory is the cart image of wcart.cart alone.
#include <cstddef>

struct vemox_cart;

// Pieces of the cart layer's long work (cart_work_progress).
enum cart_work_stage {
    CART_WORK_STEP,     // more of the work: what was done so far is paid
    CART_WORK_PICTURE,  // a cart's picture is about to be made and encoded
};

struct cart_hooks_t {
    // A line on the console in a colour 0-15.
    void (*print)(const char *text, int colour);
    // The message bar: the text for ms milliseconds (and a little more).
    void (*message)(const char *text, int ms);
    // The same for before, name and after as one text, with the name cut as
    // far as the bar needs to show the rest.
    void (*message_naming)(const char *before, const char *name, const char *after, int ms);
    // "#include" flattening of a program text into out (always terminated):
    // 0, 1 at an "#include " line, 2 when it does not fit.
    int (*flatten)(const char *text, char *out, size_t out_size);
    // The working cart's code into the code tabs and back.
    void (*code_to_tabs)();
    void (*code_from_tabs)();
    // A cart was just installed as the working cart: the editors start over.
    void (*installed)();
    // The head cart of data.pod was installed at boot: run it from the prompt.
    void (*run_at_boot)();
    // Console memory by the address's low 16 bits.
    int (*peek)(int address);
    void (*poke)(int address, int value);
    // A cart is about to be freed: nothing may play from it any more.
    void (*release_cart)(vemox_cart *cart);
    // The cart layer's long work (the code writer over a whole text, a
    // cart's picture encoded, a cart file written) reports here before each
    // piece: the console pays its cart's call for what was done and may end
    // the slice there, the call going on in a later slice.
    void (*work_progress)(cart_work_stage stage);
    // Such work was started while another call waits inside it for a later
    // slice, with the layer's kept buffers in use: that call is ended first.
    void (*work_taken)();
};

extern cart_hooks_t cart_hooks;

// The calls the cart code makes through the hooks.
void cart_print(const char *text, int colour);
void cart_print_2(const char *format, int a, int b, int colour);
void cart_message(const char *text, int ms);
void cart_message_naming(const char *before, const char *name, const char *after, int ms);
int cart_flatten(const char *text, char *out, size_t out_size);
int cart_console_peek(int address);
void cart_console_poke(int address, int value);

// Long work reports a piece (cart_hooks.work_progress); its caller may wait
// there for a later slice.
void cart_work_progress(cart_work_stage stage);
// Work that uses the layer's kept buffers (the code writer's state, the
// bytes of a cart file) starts here: a call left waiting inside such work
// is ended first, since it would find them changed.
void cart_work_begin();
