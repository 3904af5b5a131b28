#pragma once
// The carts embedded in data.pod from item 3 on, each a 32 KiB image in a
// memory-stream item named by the cart's file name. Booting installs the
// head cart (item 3) and writes every embedded cart as a text cart onto the
// virtual disk, where load, reload and cstore find it like a file.

constexpr int EMBEDDED_CARTS_MAX = 64;
constexpr int EMBEDDED_HEAD_ITEM = 3;
constexpr int EMBEDDED_NAME_SIZE = 256;
// The resource pod's item holding the embedded carts' title.
constexpr int EMBEDDED_TITLE_ITEM = 4;

struct vemox_cart;

struct embedded_cart_entry {
    char hash[41];
    char filename[EMBEDDED_NAME_SIZE];
};

extern embedded_cart_entry hash_to_filename[EMBEDDED_CARTS_MAX];
extern int embedded_carts;

// Installs the head cart of wcart.data_pod as the working cart (version
// 29), mounts every embedded cart and asks the console to run it; prints
// "head cart not found" when data.pod has no item 3.
void boot_embedded_cart();
// Mounts every embedded cart (as booting does) without installing one.
void mount_embedded_carts();
void clear_embedded_carts();
// Lists the cart under the name with its hash and writes it onto the
// virtual disk as a text cart. Nothing when the table is full.
void mount_embedded_cart(vemox_cart *cart, const char *name);
// The hash of the entry whose file name is the name or, with variants, the
// name with ".vx" put in or that with ".png" appended; null when none.
const char *get_embedded_cart_hash_for_filename(const char *name, int variants);
// The index of that entry, or -1.
int find_embedded_cart(const char *name, int variants);
const char *get_embedded_cart_filename_for_hash(const char *hash);
// The text of the resource pod's title item; empty without one.
const char *get_embedded_cart_title();
