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
// Mounts every embedded cart of wcart.data_pod, the working cart left as it
// is: a cart named on the command line finds them as the head cart does.
// The mount is done when the carts are first looked for (by name or hash
// below, or on the virtual disk under one of their names): hashing and
// writing them is most of a short run's start, and most runs never look.
void mount_embedded_carts();
// Does the mount that mount_embedded_carts left owed; for readers of
// hash_to_filename that do not go through the look-ups below.
void mount_owed_embedded_carts();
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
