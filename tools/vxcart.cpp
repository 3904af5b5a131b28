// The cart tool: reports on a cart file in any form and converts between
// the forms.
//   vxcart info FILE         form, version, code length, compressed size, hash
//   vxcart convert IN OUT    writes OUT in the form its name asks for:
//                            .vx text, .vx.png picture, .bin 32 KiB image
//                            (refused for code that does not compress)
// A cart that does not load ends the tool with status 1 and the reason.
// Pictures are drawn with the resource and font pods of the data.pod that
// the build leaves next to the tool.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "cart/cart.h"
#include "cart/compress.h"
#include "cart/image.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/print_hook.h"
#include "console/hooks.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "cart/working_state.h"

namespace {

enum cart_form { FORM_NONE, FORM_TEXT, FORM_PNG, FORM_32K };

const char *form_name(cart_form form) {
    switch (form) {
    case FORM_TEXT: return "text";
    case FORM_PNG: return "png";
    case FORM_32K: return "32k";
    default: return "none";
    }
}

bool ends_with(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The form an output file name asks for.
cart_form form_for_name(const std::string &name) {
    if (ends_with(name, ".png")) return FORM_PNG;
    if (ends_with(name, ".bin")) return FORM_32K;
    if (ends_with(name, ".vx")) return FORM_TEXT;
    return FORM_NONE;
}

// The console's own lines (a refused or corrupted picture) go to stderr.
void print_to_stderr(const char *text, int) { mebo_write_text(stderr, "vxcart: %s\n", text); }

// The resource pod, font pod and palette of data.pod next to the tool.
cpod *data_pod = nullptr;
cpalette *palette = nullptr;

// Why a pod file gave no pod: missing, unreadable, or damaged.
std::string pod_file_problem(const std::string &path) {
    errno = 0;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return errno == ENOENT ? "not found" : std::string("could not be read: ") + std::strerror(errno);
    fclose(f);
    return "could not be read: the pod file is damaged";
}

// The pod held in data.pod's item `slot`; says so when it cannot be read.
cpod *load_inner_pod(const std::string &path, int slot, const char *what) {
    cfile *f = (cfile *)cpod_get_item(data_pod, slot, CPOD_STREAM);
    if (f) f->position = 0;
    cpod *pod = f ? mebo_load_pod_file("", f) : nullptr;
    if (!pod)
        fprintf(stderr, "vxcart: %s: its %s (item %d) %s: pictures are drawn without it\n", path.c_str(), what, slot,
                f ? "is damaged" : "is missing");
    return pod;
}

void load_data_pod() {
    char exe[MEBO_PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = n > 0 ? std::string(exe, (size_t)n) : std::string("./vxcart");
    path = path.substr(0, path.rfind('/') + 1) + "data.pod";
    data_pod = mebo_load_pod(path.c_str());
    if (!data_pod) {
        fprintf(stderr, "vxcart: %s %s: pictures are drawn without their template and font\n", path.c_str(),
                pod_file_problem(path).c_str());
        return;
    }
    wcart.resource_pod = load_inner_pod(path, 1, "resource pod");
    wcart.font_pod = load_inner_pod(path, 2, "font pod");
    const cpalette *pal = wcart.resource_pod ? (const cpalette *)cpod_get_item(wcart.resource_pod, 1, CPOD_PALETTE) : nullptr;
    if (pal) {
        palette = mebo_create_palette();
        std::memcpy(palette, pal, MEBO_PALETTE_BYTES);
        mebo_palette = palette;
    } else if (wcart.resource_pod) {
        fprintf(stderr, "vxcart: %s: its resource pod holds no palette (item 1): labels are left out\n",
                path.c_str());
    }
}

void unload_data_pod() {
    if (mebo_palette == palette) mebo_palette = nullptr;
    mebo_destroy_palette(palette);
    mebo_destroy_pod(wcart.font_pod);
    mebo_destroy_pod(wcart.resource_pod);
    mebo_destroy_pod(data_pod);
    wcart.font_pod = wcart.resource_pod = nullptr;
}

// Reads a cart file in whichever form it is; null with the reason in *error,
// as the player gives it.
vemox_cart *load_any(const char *path, cart_form *form, std::string *error) {
    unsigned char head[8] = {};
    size_t got = 0;
    if (cfile *f = mebo_fopen(path, "rb")) {  // regular files only: a pipe would block
        got = (size_t)std::max(0, mebo_fread(head, 1, sizeof head, f));
        mebo_fclose(f);
    }
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    vemox_cart *cart = nullptr;
    if (got == sizeof head && std::memcmp(head, png_signature, sizeof head) == 0) {
        *form = FORM_PNG;
        cart = load_vemox_cart_png(path);
    } else if (got > 0) {
        *form = FORM_TEXT;
        cart = mebo_load_vemox_cart(path);
        if (!cart && wcart.cart_load_error == TEXT_CART_NO_ERROR) {
            *form = FORM_32K;
            cart = load_vemox_cart_raw(path);
        }
    }
    if (!cart) {
        *form = FORM_NONE;
        *error = cart_load_reason(path);
    }
    return cart;
}

// Size of the cart's code as the 32 KiB image would store it.
int compressed_size(const vemox_cart *cart) {
    std::vector<uint8_t> out(CART_SCRATCH_SIZE);
    int length = (int)strnlen(cart->code, CART_CODE_BLOCK);
    return length > PXA_MAX_TEXT ? length : compress_mini(cart->code, out.data(), length);
}

int info(const char *path) {
    cart_form form;
    std::string error;
    vemox_cart *cart = load_any(path, &form, &error);
    if (!cart) {
        fprintf(stderr, "vxcart: %s: %s\n", path, error.c_str());
        return 1;
    }
    char hash[CART_HASH_SIZE];
    hash_cart(cart, hash);
    printf("form: %s\n", form_name(form));
    printf("version: %d\n", cart->version);
    printf("code: %d characters\n", (int)strnlen(cart->code, CART_CODE_BLOCK));
    printf("compressed: %d bytes\n", compressed_size(cart));
    printf("hash: %s\n", hash);
    mebo_destroy_vemox_cart(cart);
    return 0;
}

// 0 written; 1 the code does not fit; 2 a write failure; 3 the code is
// stored plain, which no reader of 32 KiB image files accepts.
int write_32k(const vemox_cart *cart, const char *path) {
    std::vector<uint8_t> image(CART_32K_SIZE);
    int result = save_vemox_cart_32k(cart, image.data());
    if (result != 0) return result == 1 ? 1 : 2;
    if (!cart_32k_has_compressed_code(image.data())) return 3;
    FILE *f = fopen(path, "wb");
    if (!f) return 2;
    bool ok = fwrite(image.data(), 1, image.size(), f) == image.size();
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : 2;
}

int convert(const char *in, const char *out) {
    cart_form to = form_for_name(out);
    if (to == FORM_NONE) {
        fprintf(stderr, "vxcart: %s: name the output .vx, .vx.png or .bin\n", out);
        return 2;
    }
    cart_form from;
    std::string error;
    vemox_cart *cart = load_any(in, &from, &error);
    if (!cart) {
        fprintf(stderr, "vxcart: %s: %s\n", in, error.c_str());
        return 1;
    }
    char why[TEXT_CART_REFUSAL_SIZE];
    if (to == FORM_TEXT && text_cart_refuses_code(cart->code, why, sizeof why)) {
        fprintf(stderr, "vxcart: %s: %s; %s not written (convert to .vx.png)\n", in, why, out);
        mebo_destroy_vemox_cart(cart);
        return 1;
    }
    errno = 0;
    int result = to == FORM_TEXT  ? mebo_save_vemox_cart(cart, out) != 0 ? 2 : 0
                 : to == FORM_PNG ? save_vemox_cart_png(cart, out)
                                  : write_32k(cart, out);
    if (result == 1)
        fprintf(stderr, "vxcart: %s: compressed code is %d bytes, over the %d a cart image holds\n", in,
                compressed_size(cart), CART_CODE_AREA_SIZE);
    else if (result == 3)
        fprintf(stderr,
                "vxcart: %s: %d characters of code do not compress, and a 32 KiB image file must hold compressed "
                "code; %s not written (convert to .vx or .vx.png)\n",
                in, (int)strnlen(cart->code, CART_CODE_BLOCK), out);
    else if (result != 0)
        fprintf(stderr, "vxcart: could not write %s%s%s\n", out, errno ? ": " : "", errno ? std::strerror(errno) : "");
    mebo_destroy_vemox_cart(cart);
    return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    const char *usage = "usage: vxcart info FILE\n       vxcart convert IN OUT   (OUT: .vx, .vx.png or .bin)\n";
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        fputs(usage, stdout);
        fputs("info tells a cart's form, version, code size and hash; convert writes it in\n"
              "the form OUT's name asks for. A cart that does not load gives status 1.\n",
              stdout);
        return 0;
    }
    bool is_info = argc == 3 && std::strcmp(argv[1], "info") == 0;
    bool is_convert = argc == 4 && std::strcmp(argv[1], "convert") == 0;
    if (!is_info && !is_convert) {
        fputs(usage, stderr);
        return 2;
    }
    vemox_install_console_hooks();
    console_print_hook = print_to_stderr;
    mebo_config_default();  // text carts carry the default header address
    load_data_pod();
    int status = is_info ? info(argv[2]) : convert(argv[2], argv[3]);
    unload_data_pod();
    return status;
}
