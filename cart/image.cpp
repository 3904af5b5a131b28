#include "cart/image.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cart/cart.h"
#include "cart/compress.h"
#include "cart/hooks.h"
#include "cart/text.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/not_traced.h"
#include "framework/sha1.h"

// The memory image of the cart into the first CART_IMAGE_SIZE bytes.
static void put_memory_image(const vemox_cart *cart, uint8_t *image) {
    cart_image_read_range(cart, 0, image, CART_IMAGE_SIZE);
}

// A block of the host's heap, given back however the call ends: the code
// writer may leave a call waiting for a later slice, and a call waiting
// there may be ended.
struct heap_block {
    void *bytes;
    explicit heap_block(int size) : bytes(size > 0 ? mebo_malloc(size) : nullptr) {}
    ~heap_block() { mebo_free(bytes); }
    heap_block(const heap_block &) = delete;
    heap_block &operator=(const heap_block &) = delete;
};

int save_vemox_cart_32k_ex(const vemox_cart *cart, uint8_t *image, int flatten) {
    std::memset(image, 0, CART_32K_SIZE);
    put_memory_image(cart, image);
    const char *text = cart->code ? cart->code : "";
    heap_block flat(flatten ? CART_SCRATCH_SIZE : 0);
    if (flatten) {
        if (!flat.bytes) return -1;
        if (cart_flatten(text, (char *)flat.bytes, CART_SCRATCH_SIZE) != 0) return 2;
        text = (const char *)flat.bytes;
    }
    heap_block packed_block(CART_SCRATCH_SIZE);
    uint8_t *packed = (uint8_t *)packed_block.bytes;
    if (!packed) return -1;
    size_t length = strnlen(text, flatten ? CART_SCRATCH_SIZE : CART_CODE_BLOCK);
    // compress_mini hands back texts beyond PXA_MAX_TEXT as they are; such a
    // text never fits, so only its length matters.
    int size = length > PXA_MAX_TEXT ? (int)length : compress_mini(text, packed, (int)length);
    if (size > CART_CODE_AREA_SIZE) return 1;
    std::memcpy(image + CART_CODE_AREA, packed, (size_t)size);
    return 0;
}

int save_vemox_cart_32k(const vemox_cart *cart, uint8_t *image) { return save_vemox_cart_32k_ex(cart, image, 0); }

int save_vemox_cart_32k_flattened(const vemox_cart *cart, uint8_t *image) {
    return save_vemox_cart_32k_ex(cart, image, 1);
}

int load_vemox_cart_32k(vemox_cart *cart, const uint8_t *image) {
    for (int a = 0; a < CART_IMAGE_SIZE; a++) cart_image_write(cart, a, image[a]);
    if (!cart->code) {
        cart->code = (char *)mebo_malloc(CART_CODE_BLOCK);
        if (!cart->code) return -1;
    }
    const uint8_t *area = image + CART_CODE_AREA;
    if (is_compressed_format_header(area, CART_CODE_AREA_SIZE)) {
        std::memset(cart->code, 0, CART_CODE_BLOCK);
        if (decompress_mini(area, CART_CODE_AREA_SIZE, cart->code, CART_CODE_MAX + 2) < 0) {
            std::memset(cart->code, 0, CART_CODE_BLOCK);
            return -1;
        }
        // Both formats store a 16-bit length, so the text always ends inside
        // the block; the last byte stays a NUL whatever the stream said.
        cart->code[CART_CODE_BLOCK - 1] = 0;
        return 0;
    }
    std::memcpy(cart->code, area, CART_CODE_AREA_SIZE);
    std::memset(cart->code + CART_CODE_AREA_SIZE, 0, CART_CODE_BLOCK - CART_CODE_AREA_SIZE);
    return 0;
}

// Up to `size` bytes of a file into `out` (the rest left as it is); the
// number read, or -1 when the file cannot be opened.
static int read_file_start(const char *path, uint8_t *out, int size) {
    cfile *f = mebo_fopen(path, "rb");
    if (!f) return -1;
    int got = 0;
    while (got < size) {
        int n = mebo_fread(out + got, 1, size - got, f);
        if (n <= 0) break;
        got += n;
    }
    mebo_fclose(f);
    return got;
}

bool cart_32k_has_compressed_code(const uint8_t *image) {
    return is_compressed_format_header(image + CART_CODE_AREA, CART_CODE_AREA_SIZE) != 0;
}

vemox_cart *load_vemox_cart_raw(const char *path) {
    // One byte more than an image, so that a longer file shows itself.
    uint8_t *image = (uint8_t *)mebo_malloc(CART_32K_SIZE + 1);
    if (!image) return nullptr;
    vemox_cart *cart = nullptr;
    if (read_file_start(path, image, CART_32K_SIZE + 1) == CART_32K_SIZE && cart_32k_has_compressed_code(image)) {
        cart = mebo_create_vemox_cart();
        if (cart && load_vemox_cart_32k(cart, image) != 0) {
            mebo_destroy_vemox_cart(cart);
            cart = nullptr;
        }
    }
    mebo_free(image);
    return cart;
}

static vemox_cart *cart_from_memory_bytes(const uint8_t *bytes) {
    vemox_cart *cart = mebo_create_vemox_cart();
    if (!cart) return nullptr;
    for (int a = 0; a < CART_IMAGE_SIZE; a++) cart_image_write(cart, a, bytes[a]);
    return cart;
}

vemox_cart *load_vemox_cart_hex(const char *path) {
    uint8_t *text = (uint8_t *)mebo_malloc(CART_IMAGE_SIZE * 2);
    uint8_t *bytes = (uint8_t *)mebo_malloc(CART_IMAGE_SIZE);
    vemox_cart *cart = nullptr;
    if (text && bytes && read_file_start(path, text, CART_IMAGE_SIZE * 2) >= 0) {
        for (int a = 0; a < CART_IMAGE_SIZE; a++)
            bytes[a] = (uint8_t)(hexchar2int(text[2 * a]) << 4 | hexchar2int(text[2 * a + 1]));
        cart = cart_from_memory_bytes(bytes);
    }
    mebo_free(bytes);
    mebo_free(text);
    return cart;
}

vemox_cart *load_vemox_cart_bin(const char *path) {
    uint8_t *bytes = (uint8_t *)mebo_malloc(CART_IMAGE_SIZE);
    vemox_cart *cart = nullptr;
    if (bytes && read_file_start(path, bytes, CART_IMAGE_SIZE) >= 0) cart = cart_from_memory_bytes(bytes);
    mebo_free(bytes);
    return cart;
}

void hash_cart(const vemox_cart *cart, char *hash) {
    std::memset(hash, '0', CART_HASH_SIZE - 1);
    hash[CART_HASH_SIZE - 1] = 0;
    if (!cart) return;
    char code_digest[MEBO_SHA1_TEXT_SIZE];
    const char *code = cart->code ? cart->code : "";
    mebo_sha1(code, (int)strnlen(code, CART_CODE_BLOCK), code_digest);

    // Work space kept between calls (carts are hashed at every load and run),
    // made unfilled: only the pages the packed digest uses are touched. The
    // packed one is static: at its size the heap would map and unmap it.
    static std::unique_ptr<uint8_t[]> image_buffer(new (std::nothrow) uint8_t[CART_32K_SIZE]);
    static uint8_t packed[CART_SCRATCH_SIZE];
    // The last cart hashed, by its memory image and code digest: a run
    // hashes the same cart three times or more.
    static std::unique_ptr<uint8_t[]> last_memory(new (std::nothrow) uint8_t[CART_IMAGE_SIZE]);
    static char last_code_digest[MEBO_SHA1_TEXT_SIZE] = {};
    static char last_hash[CART_HASH_SIZE] = {};
    uint8_t *image = image_buffer.get();
    if (!image || !last_memory) return;
    std::memset(image, 0, CART_32K_SIZE);
    put_memory_image(cart, image);
    if (last_hash[0] && std::strcmp(code_digest, last_code_digest) == 0 &&
        std::memcmp(image, last_memory.get(), CART_IMAGE_SIZE) == 0) {
        std::memcpy(hash, last_hash, CART_HASH_SIZE);
        return;
    }
    int size = compress_mini(code_digest, packed, MEBO_SHA1_TEXT_SIZE - 1);
    if (size <= CART_CODE_AREA_SIZE) {
        std::memcpy(image + CART_CODE_AREA, packed, (size_t)size);
        mebo_sha1(image, CART_32K_SIZE, hash);
    } else {
        std::memcpy(hash, code_digest, CART_HASH_SIZE);
    }
    std::memcpy(last_memory.get(), image, CART_IMAGE_SIZE);
    std::memcpy(last_code_digest, code_digest, sizeof last_code_digest);
    std::memcpy(last_hash, hash, CART_HASH_SIZE);
}

void calculate_checksum() {}
