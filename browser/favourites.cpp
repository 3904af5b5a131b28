// favourites.txt: read into the favourites list, and written back changing
// only the entries the list changed, every other line kept as it was.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/trovex.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/replace_file.h"

int favourites_read = 0;

namespace {

// The reader takes lines of at most 510 characters (a longer one reads as
// several), and at most 2,048 of them.
constexpr int FAVOURITE_LINE_MAX = 510;
constexpr int FAVOURITE_LINES_MAX = 2048;

// A piece of favourites.txt as the reader cut it: one line, or all that
// lies past the lines it reads.
struct favourites_line {
    std::string text;   // as in the file, with its line end
    std::string entry;  // the entry it gave the list or repeats, as the file writes it; empty: none
    bool taken;         // it gave the entry (else it repeats one the list had)
};

// favourites.txt as last read or written. A save of the list it holds
// writes nothing, so that a loop of installs does not rewrite it each time.
struct favourites_file_record {
    std::string path;                    // empty: not known (no file)
    std::vector<favourites_line> lines;  // the whole file
    std::string list_text;               // the entries the lines gave, as favourites_text writes them
    bool unreadable;                     // there but not read: never written over
};
favourites_file_record favourites_file;

// One entry as favourites.txt holds it.
std::string favourite_line(const trovex_item &e) {
    char line[sizeof e.lid + sizeof e.mid + sizeof e.author + sizeof e.path + sizeof e.title + 64];
    int length = std::snprintf(line, sizeof line, "|%-20s |%-20s |%-6d |%-16s |%-20s |%s\n", e.lid, e.mid,
                               e.catsub, e.author, e.path, e.title);
    return length > 0 ? std::string(line, (size_t)std::min(length, (int)sizeof line - 1)) : std::string();
}

// The list's cart entries as favourites.txt holds them, one a line.
std::vector<std::string> favourite_lines(const struct trovex_list *list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count; i++)
        if (list->items[i].type == TROVEX_CART) lines.push_back(favourite_line(list->items[i]));
    return lines;
}

std::string favourites_text(const struct trovex_list *list) {
    std::string text;
    for (const std::string &line : favourite_lines(list)) text += line;
    return text;
}

// A failed write keeps the old file: 0, else EOF.
int write_favourites(const char *path, const std::string &text) {
    auto write = [&text](cfile *f) { return mebo_fwrite(text.data(), 1, (int)text.size(), f) == (int)text.size(); };
    return mebo_replace_file(path, write) != 0 ? EOF : 0;
}

// Splits a favourites line (after its leading '|') into the entry's fields.
void read_favourite_fields(const char *line, trovex_item *item) {
    char *fields[6] = {item->lid, item->mid, nullptr, item->author, item->path, item->title};
    const char *p = line;
    for (int f = 0; f < 6 && p; f++) {
        const char *bar = std::strchr(p, '|');
        int n = bar ? (int)(bar - p) : (int)std::strlen(p);
        char text[FAVOURITE_LINE_MAX + 1];
        std::snprintf(text, sizeof text, "%.*s", n, p);
        if (fields[f]) copy_field(fields[f], text, TROVEX_TEXT_SIZE);
        else if (std::sscanf(text, "%d", &item->catsub) != 1) item->catsub = 0;
        p = bar ? bar + 1 : nullptr;
    }
}

// One line the reader cut, as the list takes it: its entry added to the
// list, or the entry it repeats, or nothing.
favourites_line take_favourite_line(struct trovex_list *list, const char *line, std::string text) {
    favourites_line taken{std::move(text), "", false};
    if (line[0] != '|') return taken;
    trovex_item *item = add_trovex_item(list, 0);
    if (!item) return taken;
    item->type = TROVEX_CART;
    read_favourite_fields(line + 1, item);
    sanitise_trovex_item(item);
    int index = list->count - 1;
    // A lid that could name files outside the cache is refused here.
    bool refused = item->lid[0] && !lid_is_valid(item->lid);
    int first = refused ? -1 : find_item_index(list, item->lid, item->path);
    if (first != index) {
        remove_trovex_item(list, index);
        if (first >= 0) taken.entry = favourite_line(list->items[first]);
        return taken;
    }
    item->icon = get_icon_for_item(item);
    taken.entry = favourite_line(*item);
    taken.taken = true;
    return taken;
}

// Reads the file's entries into the list, and the file whole into the
// record; a file that is not there leaves the record empty.
void read_favourites_file(struct trovex_list *list, const char *path, favourites_file_record *record) {
    *record = {};
    cbuffer *bytes = mebo_load_file(path);
    if (!bytes) {
        mebo_debugf("could not load favourites file: %s\n", path);
        record->unreadable = errno != ENOENT && errno != ENOTDIR;
        if (record->unreadable) record->path = path;
        return;
    }
    record->path = path;
    // The file's bytes, read line by line as a stream.
    cfile *f = bytes;
    f->position = 0;
    const char *data = (const char *)f->data;
    char line[FAVOURITE_LINE_MAX + 1];
    int start = 0;
    for (int lines = 0; lines < FAVOURITE_LINES_MAX && mebo_fgets_sensitive(line, sizeof line, f); lines++) {
        std::string text(data + start, (size_t)(f->position - start));
        start = f->position;
        record->lines.push_back(take_favourite_line(list, line, std::move(text)));
        if (record->lines.back().taken) record->list_text += record->lines.back().entry;
    }
    if (start < f->size) record->lines.push_back({std::string(data + start, (size_t)(f->size - start)), "", false});
    mebo_destroy_buffer(bytes);
}

// The file's lines with the list's changes made: the line of an entry no
// longer in the list (and its repeats) left out, a new entry written where
// the list shows it (before the line of the next entry kept; after the
// last entry line of the file, or with none at its end, or at its start
// where the end lies past what the reader reads); every other line as it
// was. What the lines then are goes to `after`.
std::string merged_favourites(const std::vector<favourites_line> &lines, const std::vector<std::string> &entries,
                              std::vector<favourites_line> *after) {
    std::unordered_map<std::string, int> listed;
    for (int i = 0; i < (int)entries.size(); i++) listed.emplace(entries[i], i);
    // The list's entry each taken line keeps, in the list's order: -1 for none.
    std::vector<int> kept(lines.size(), -1);
    int last_kept = -1, last_taken = -1;
    for (int i = 0; i < (int)lines.size(); i++) {
        if (!lines[i].taken) continue;
        last_taken = i;
        auto found = listed.find(lines[i].entry);
        if (found != listed.end() && found->second > last_kept) kept[i] = last_kept = found->second;
    }
    std::string text;
    after->clear();
    // A piece is written after the piece it followed in the file, or after
    // a line end: the first part of a long line goes on with its rest, and
    // a last line without its end gets one when something follows it.
    int last_line = -2;  // the line of the file written last; -2: a new entry, or none
    auto add = [&](const favourites_line &line, int from) {
        bool ended = text.empty() || text.back() == '\n' || text.back() == '\r';
        if (!ended && !(from >= 0 && from == last_line + 1)) {
            text += '\n';
            after->back().text += '\n';
        }
        last_line = from;
        text += line.text;
        after->push_back(line);
    };
    int next = 0;  // the first entry not yet written
    auto add_new_entries = [&](int before) {
        for (; next < before; next++) add({entries[next], entries[next], true}, -2);
    };
    bool new_first = last_taken < 0 && (int)lines.size() + (int)entries.size() > FAVOURITE_LINES_MAX;
    if (new_first) add_new_entries((int)entries.size());
    for (int i = 0; i < (int)lines.size(); i++) {
        const favourites_line &line = lines[i];
        if (line.taken && kept[i] >= 0) {
            add_new_entries(kept[i]);
            next = kept[i] + 1;
            add(line, i);
        } else if (!line.taken && (line.entry.empty() || listed.count(line.entry))) {
            add(line, i);
        }
        if (i == last_taken) add_new_entries((int)entries.size());
    }
    add_new_entries((int)entries.size());
    return text;
}

}  // namespace

const char *favourites_file_path(char *out) { return mebo_prefix_with_appdata_path("favourites.txt", out); }

int save_trovex_list_to_file(struct trovex_list *list, const char *path) {
    return write_favourites(path, favourites_text(list));
}

void populate_trovex_list_from_text_file(struct trovex_list *list, const char *path) {
    favourites_file_record record;
    read_favourites_file(list, path, &record);
}

void read_favourites_once() {
    if (favourites_read) return;
    char path[MEBO_PATH_MAX];
    read_favourites_file(&trovex_list[TROVEX_LIST_FAVOURITES], favourites_file_path(path), &favourites_file);
    favourites_read = 1;
}

void save_trovex_favourites() {
    // The file is written whole: a save before this run read it would lose
    // its entries.
    read_favourites_once();
    char path[MEBO_PATH_MAX];
    favourites_file_path(path);
    struct trovex_list *favourites = &trovex_list[TROVEX_LIST_FAVOURITES];
    std::vector<std::string> entries = favourite_lines(favourites);
    std::string list_text;
    for (const std::string &line : entries) list_text += line;
    bool known = favourites_file.path == path;
    if (known && favourites_file.unreadable) {
        mebo_debugf("favourites not saved: %s could not be read\n", path);
        return;
    }
    if (known && favourites_file.list_text == list_text) return;
    std::vector<favourites_line> none, after;
    std::string text = merged_favourites(known ? favourites_file.lines : none, entries, &after);
    // A failed write leaves the file, and so the record, as they were.
    if (write_favourites(path, text) == 0) favourites_file = {path, std::move(after), list_text, false};
}

void reload_favourites() {
    clear_trovex_list(&trovex_list[TROVEX_LIST_FAVOURITES]);
    favourites_read = 0;
    read_favourites_once();
}
