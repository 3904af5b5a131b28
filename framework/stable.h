#pragma once
// String tables: keys mapped to lists of strings, read from small text files.
#include "framework/disk.h"

struct cdict {
    int key_count;
    int string_count;
    char **keys;     // key names in file order
    char **strings;  // all strings in file order
    int *first;      // per key, the index of its first string
};

// Reads the key-value form: "key value", "key: value" or "key:: a b c" per
// line; lines starting with '/' are comments. Null when the file cannot be
// opened (virtual-disk files count).
cdict *mebo_load_stable_config(const char *path);
// Reads the braced form (a key line, then lines of quoted strings up to a
// line holding '}') from the file.
cdict *mebo_load_stable(const char *path);
cdict *mebo_load_stable_from_file(cfile *f);
void mebo_destroy_stable(cdict *table);

// The i-th string of the key's first occurrence; " " when the key is missing
// or has no i-th string.
const char *mebo_sts(const cdict *table, const char *key, int i);
// Number of strings of the key; 0 when it is missing.
int cdict_entries(const cdict *table, const char *key);
// 1 for ASCII letters, digits and '_'.
int is_key_char(int c);
