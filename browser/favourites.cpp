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
#include "shell/message_bar.h"

int favourites_read = 0;

namespace {

// The reader takes lines of at most 510 characters (a longer one reads as
// several), and at most 2,048 of them.
constexpr int FAVOURITE_LINE_MAX = 510;
constexpr int FAVOURITE_LINES_MAX = 2048;
constexpr int MESSAGE_MS = 1500;

// A line of favourites.txt whole, and what the reader took from it. The
// reader cuts a line longer than 510 characters into several, each of which
// may give an entry: the line stays or goes whole.
struct favourites_piece {
    std::string entry;  // the entry it gave the list or repeats, as the file writes it
    bool taken;         // it gave the entry (else it repeats one the list had)
};
struct favourites_line {
    std::string text;                      // as in the file, with its line end
    std::vector<favourites_piece> pieces;  // the reader's lines in it that give or repeat an entry
    int reads;                             // the reader's lines in it (1 for all past what it reads)
};

// favourites.txt as last read or written. A save of the list it holds
// writes nothing, so that a loop of installs does not rewrite it each time.
struct favourites_file_record {
    std::string path;                    // empty: not known (no file)
    std::vector<favourites_line> lines;  // the whole file
    std::string list_text;               // the entries the lines gave, as favourites_text writes them
    bool unreadable;                     // there but not read: never written over
    int read_error;                      // why, when unreadable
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
favourites_piece take_favourite_line(struct trovex_list *list, const char *line) {
    favourites_piece taken{"", false};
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

// Whether the text ends with a line end as the reader reads one: LF, CR
// LF or a lone CR.
bool ends_line(const std::string &text) { return !text.empty() && (text.back() == '\n' || text.back() == '\r'); }

// The length of the text's first line with its end.
size_t first_line_length(const char *text, size_t size) {
    for (size_t i = 0; i < size; i++) {
        if (text[i] == '\n') return i + 1;
        if (text[i] == '\r') return i + 1 < size && text[i + 1] == '\n' ? i + 2 : i + 1;
    }
    return size;
}

// Reads the file's entries into the list, and the file whole into the
// record; a file that is not there leaves the record empty.
void read_favourites_file(struct trovex_list *list, const char *path, favourites_file_record *record) {
    *record = {};
    cbuffer *bytes = mebo_load_file(path);
    if (!bytes) {
        record->read_error = errno;
        mebo_debugf("could not load favourites file: %s\n", path);
        record->unreadable = record->read_error != ENOENT && record->read_error != ENOTDIR;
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
        favourites_piece piece = take_favourite_line(list, line);
        // What follows a piece without its line end is the rest of its line.
        if (record->lines.empty() || ends_line(record->lines.back().text)) record->lines.push_back({"", {}, 0});
        favourites_line &whole = record->lines.back();
        whole.text.append(data + start, (size_t)(f->position - start));
        start = f->position;
        whole.reads++;
        if (piece.taken) record->list_text += piece.entry;
        if (!piece.entry.empty()) whole.pieces.push_back(std::move(piece));
    }
    if (start < f->size) {
        // All past the lines read, but for the rest of a line cut there.
        size_t rest = (size_t)(f->size - start), cut = 0;
        if (!record->lines.empty() && !ends_line(record->lines.back().text)) {
            cut = first_line_length(data + start, rest);
            record->lines.back().text.append(data + start, cut);
        }
        if (cut < rest) record->lines.push_back({std::string(data + start + cut, rest - cut), {}, 1});
    }
    mebo_destroy_buffer(bytes);
}

// The file's lines with the list's changes made, each line kept whole or
// left out whole: a line stays while the entries it gave are in the list,
// in the file's order, and those it repeats are listed; an entry in the
// list that no line keeps is written as a new line where the list shows it
// (before the line of the next entry kept; after the last entry line of the
// file, or with none at its end, or at its start where the end lies past
// what the reader reads). What the lines then are goes to `after`.
std::string merged_favourites(const std::vector<favourites_line> &lines, const std::vector<std::string> &entries,
                              std::vector<favourites_line> *after) {
    std::unordered_map<std::string, int> listed;
    for (int i = 0; i < (int)entries.size(); i++) listed.emplace(entries[i], i);
    std::vector<bool> stays(lines.size()), entry_kept(entries.size());
    std::vector<int> first(lines.size(), -1);  // the first entry a line that stays keeps; -1: none
    int last_kept = -1, last_taken = -1, reads = 0;
    for (int i = 0; i < (int)lines.size(); i++) {
        reads += lines[i].reads;
        std::vector<int> keeps;
        bool stay = true;
        for (const favourites_piece &piece : lines[i].pieces) {
            if (piece.taken) last_taken = i;
            auto found = listed.find(piece.entry);
            int after_kept = keeps.empty() ? last_kept : keeps.back();
            if (found == listed.end() || (piece.taken && found->second <= after_kept)) stay = false;
            else if (piece.taken) keeps.push_back(found->second);
        }
        if (!stay) continue;
        stays[i] = true;
        for (int entry : keeps) entry_kept[entry] = true;
        if (!keeps.empty()) first[i] = keeps.front(), last_kept = keeps.back();
    }
    std::string text;
    after->clear();
    auto add = [&](const favourites_line &line) {
        if (!text.empty()) {
            char end = text.back();
            // A last line without its end gets one when a line follows. A
            // lone CR before an empty line would read as CR LF with it: it
            // takes an LF of its own, so that the empty line stays a line.
            if ((end != '\n' && end != '\r') || (end == '\r' && line.text[0] == '\n')) {
                text += '\n';
                after->back().text += '\n';
            }
        }
        text += line.text;
        after->push_back(line);
    };
    int next = 0;  // the first entry not yet looked at
    auto add_new_entries = [&](int before) {
        for (; next < before; next++)
            if (!entry_kept[next]) add({entries[next], {{entries[next], true}}, 1});
    };
    if (last_taken < 0 && reads + (int)entries.size() > FAVOURITE_LINES_MAX) add_new_entries((int)entries.size());
    for (int i = 0; i < (int)lines.size(); i++) {
        if (stays[i]) {
            if (first[i] >= 0) add_new_entries(first[i]);
            add(lines[i]);
        }
        if (i == last_taken) add_new_entries((int)entries.size());
    }
    add_new_entries((int)entries.size());
    return text;
}

// A save that could not be made is said, and the list is put back as the
// file holds it.
void favourites_not_saved(const char *path, const std::string &reason) {
    mebo_debug_error("could not save the favourites in %s: %s", path, reason.c_str());
    const char *slash = std::strrchr(path, '/');
    show_message_naming("could not save ", slash ? slash + 1 : path, (": " + reason).c_str(), MESSAGE_MS);
    reload_favourites();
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
    if (known && favourites_file.list_text == list_text) return;
    if (known && favourites_file.unreadable) {
        int error = favourites_file.read_error;
        favourites_not_saved(path, std::string("could not read it: ") +
                                       (error == EINVAL ? "not a file" : mebo_file_error_text(error)));
        return;
    }
    std::vector<favourites_line> none, after;
    std::string text = merged_favourites(known ? favourites_file.lines : none, entries, &after);
    // A failed write leaves the file, and so the record, as they were.
    if (write_favourites(path, text) != 0) {
        favourites_not_saved(path, mebo_file_error_text(errno));
        return;
    }
    favourites_file = {path, std::move(after), list_text, false, 0};
}

void reload_favourites() {
    clear_trovex_list(&trovex_list[TROVEX_LIST_FAVOURITES]);
    favourites_read = 0;
    read_favourites_once();
}
