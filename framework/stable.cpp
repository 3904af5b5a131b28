/*
 * Builds string tables from two text forms. Each key gets a slot in keys and first, and its
 * strings are appended to one shared strings array, so a key's strings are the run from first[k]
 * up to the next key's first. The loaders feed lines to add_key and add_string, which only grow
 * the arrays. find_key serves lookups with the first matching key's run, and mebo_destroy_stable
 * frees everything and lowers mebo_items_created again.
 */
#include "framework/stable.h"

#include <cstring>

// Lines are read into this many bytes: at most 1022 characters and the NUL.
static const int STABLE_LINE_SIZE = 1023;

int is_key_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

static char *copy_text(const char *text, int n) {
    char *copy = (char *)mebo_malloc(n + 1);
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

// Grows an array of the table by one entry; false when memory runs out.
template <typename T> static bool grow(T **array, int count) {
    T *grown = (T *)mebo_realloc(*array, (int)sizeof(T) * (count + 1));
    if (!grown)
        return false;
    *array = grown;
    return true;
}

// Adds a key; the same key as the one added just before goes on under it.
static void add_key(cdict *table, const char *key, int n) {
    // Only the key just before is compared: "a", "a" merges into one key, but "a", "b", "a" makes
    // a second "a" that lookups never reach.
    if (table->key_count > 0) {
        const char *last = table->keys[table->key_count - 1];
        if ((int)strlen(last) == n && memcmp(last, key, n) == 0)
            return;
    }
    char *copy = copy_text(key, n);
    if (!copy || !grow(&table->keys, table->key_count) || !grow(&table->first, table->key_count)) {
        mebo_free(copy);
        return;
    }
    table->keys[table->key_count] = copy;
    // The key's strings start at the current end of strings, so a key with no strings has the same
    // first as the key after it.
    table->first[table->key_count] = table->string_count;
    table->key_count++;
}

static void add_string(cdict *table, const char *text, int n) {
    char *copy = copy_text(text, n);
    if (!copy || !grow(&table->strings, table->string_count)) {
        mebo_free(copy);
        return;
    }
    table->strings[table->string_count++] = copy;
}

static cdict *new_table() {
    cdict *table = (cdict *)mebo_malloc(sizeof(cdict));
    if (table)
        mebo_items_created++;
    return table;
}

// One line of the key-value form.
static void read_config_line(cdict *table, const char *line) {
    if (line[0] == 0 || line[0] == '/')
        return;
    const char *p = line;
    // Leading non-key characters are skipped, but a '/' stops the search, so a line whose first
    // key character comes after a '/' adds nothing.
    while (*p && *p != '/' && !is_key_char((unsigned char)*p))
        p++;
    if (!is_key_char((unsigned char)*p))
        return;
    const char *key = p;
    while (is_key_char((unsigned char)*p))
        p++;
    add_key(table, key, (int)(p - key));

    // A double colon splits the rest into space-separated words; e.g. "sizes:: 8 16 32" gives the
    // key sizes with the strings 8, 16 and 32.
    if (p[0] == ':' && p[1] == ':') {
        while (*p == ' ' || *p == ':')
            p++;
        while (*p) {
            const char *word = p;
            while (*p && *p != ' ')
                p++;
            add_string(table, word, (int)(p - word));
            while (*p == ' ')
                p++;
        }
        return;
    }
    // Otherwise the rest of the line after separating spaces and colons is one string; e.g.
    // "title: Big Game" gives "Big Game", and a bare key gets none.
    if (*p == ':' || *p == ' ') {
        while (*p == ' ' || *p == ':')
            p++;
    }
    if (*p)
        add_string(table, p, (int)strlen(p));
}

cdict *mebo_load_stable_config(const char *path) {
    cfile *f = mebo_fopen(path, "r");
    if (!f)
        return nullptr;
    cdict *table = new_table();
    char line[STABLE_LINE_SIZE];
    while (table && mebo_fgets_sensitive(line, STABLE_LINE_SIZE, f))
        read_config_line(table, line);
    mebo_fclose(f);
    return table;
}

// Leaves f open; the caller closes it.
cdict *mebo_load_stable_from_file(cfile *f) {
    cdict *table = new_table();
    if (!table)
        return nullptr;
    char line[STABLE_LINE_SIZE];
    bool in_block = false;
    while (mebo_fgets_sensitive(line, STABLE_LINE_SIZE, f)) {
        if (line[0] == 0 || line[0] == '/')
            continue;
        const char *p = line;
        // Outside a block, the first run of key characters names the next key and the rest of that
        // line is ignored, so "names {" gives the key names.
        if (!in_block) {
            while (*p && !is_key_char((unsigned char)*p))
                p++;
            if (!*p)
                continue;
            const char *key = p;
            while (is_key_char((unsigned char)*p))
                p++;
            add_key(table, key, (int)(p - key));
            in_block = true;
            continue;
        }
        // The line holding '}' ends the block, and any quoted strings on it are dropped.
        if (strchr(line, '}')) {
            in_block = false;
            continue;
        }
        bool after_string = false;
        while (*p) {
            // A '/' counts as a comment only after a string; e.g. "a" "b" // c gives a and b. An
            // unclosed quote runs to the end of the line.
            if (after_string && *p == '/')
                break;  // a comment after the strings
            if (*p != '"') {
                p++;
                continue;
            }
            const char *text = ++p;
            while (*p && *p != '"')
                p++;
            add_string(table, text, (int)(p - text));
            if (*p)
                p++;
            after_string = true;
        }
    }
    return table;
}

cdict *mebo_load_stable(const char *path) {
    cfile *f = mebo_fopen(path, "r");
    if (!f)
        return nullptr;
    cdict *table = mebo_load_stable_from_file(f);
    mebo_fclose(f);
    return table;
}

void mebo_destroy_stable(cdict *table) {
    if (!table)
        return;
    for (int i = 0; i < table->key_count; i++)
        mebo_free(table->keys[i]);
    for (int i = 0; i < table->string_count; i++)
        mebo_free(table->strings[i]);
    mebo_free(table->keys);
    mebo_free(table->strings);
    mebo_free(table->first);
    mebo_free(table);
    mebo_items_created--;
}

// The range of strings of the key's first occurrence; false when missing.
static bool find_key(const cdict *table, const char *key, int *begin, int *end) {
    if (!table || !key)
        return false;
    for (int k = 0; k < table->key_count; k++) {
        if (strcmp(table->keys[k], key) == 0) {
            *begin = table->first[k];
            *end = k + 1 < table->key_count ? table->first[k + 1] : table->string_count;
            return true;
        }
    }
    return false;
}

const char *mebo_sts(const cdict *table, const char *key, int i) {
    int begin, end;
    if (!find_key(table, key, &begin, &end) || i < 0 || i >= end - begin)
        return " ";
    return table->strings[begin + i];
}

int cdict_entries(const cdict *table, const char *key) {
    int begin, end;
    return find_key(table, key, &begin, &end) ? end - begin : 0;
}
