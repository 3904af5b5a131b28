// favourites.txt: read into the favourites list, and written back changing
// only the entries the list changed, every other line kept as it was.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

// What the reader makes of one of its lines that names a cart it could
// take: the key it looks the cart up by (a line whose key an entry read
// before matches repeats that entry and gives nothing), and the entry it
// gave the list.
struct favourites_piece {
    std::string lid, path;  // the key; when lid is empty, path names a cart without ids
    std::string entry;      // as the file writes it; empty: it gave none (a repeat, or not read)
};
// A line of favourites.txt whole. The reader cuts a line longer than 510
// characters into several, each of which may give an entry: the line
// stays or goes whole.
struct favourites_line {
    std::string text;                      // as in the file, with its line end
    std::vector<favourites_piece> pieces;  // the reader's lines in it that name a cart
    int reads;                             // the reader's lines in it
};

// favourites.txt as last read or written. A save of the list it holds
// writes nothing, so that a loop of installs does not rewrite it each time.
struct favourites_file_record {
    std::string path;                    // empty: not known (no file)
    std::vector<favourites_line> lines;  // the lines the reader reaches, the last whole even if read in part
    std::string past;                    // what follows them: never read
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

// The list's cart entries.
std::vector<const trovex_item *> favourite_entries(const struct trovex_list *list) {
    std::vector<const trovex_item *> entries;
    for (int i = 0; i < list->count; i++)
        if (list->items[i].type == TROVEX_CART) entries.push_back(&list->items[i]);
    return entries;
}

std::string favourites_text(const struct trovex_list *list) {
    std::string text;
    for (const trovex_item *entry : favourite_entries(list)) text += favourite_line(*entry);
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

// The entry one line the reader cut names, cleaned; false when the line
// can never give one: no leading '|', a refused lid, or a key that matches
// no entry, not even its own (no lid, and a second id or no path).
bool favourite_in_line(const char *line, trovex_item *item) {
    *item = {};
    if (line[0] != '|') return false;
    item->type = TROVEX_CART;
    read_favourite_fields(line + 1, item);
    sanitise_trovex_item(item);
    // A lid that could name files outside the cache is refused here.
    if (item->lid[0] && !lid_is_valid(item->lid)) return false;
    return item_matches(item, item->lid, item->path);
}

// One line the reader cut, taken into the list when `read`: its entry
// added, unless an entry of the list matches it.
favourites_piece take_favourite_line(struct trovex_list *list, const char *line, bool read) {
    trovex_item item;
    if (!favourite_in_line(line, &item)) return {};
    favourites_piece piece{item.lid, item.path, ""};
    if (!read || find_item_index(list, item.lid, item.path) >= 0) return piece;
    trovex_item *added = add_trovex_item(list, 0);
    if (!added) return piece;
    *added = item;
    added->icon = get_icon_for_item(added);
    piece.entry = favourite_line(*added);
    return piece;
}

bool names_cart(const favourites_piece &piece) { return !piece.lid.empty() || !piece.path.empty(); }

// Whether the text ends with a line end as the reader reads one: LF, CR
// LF or a lone CR.
bool ends_line(const std::string &text) { return !text.empty() && (text.back() == '\n' || text.back() == '\r'); }

// A memory stream over the text, for the reader.
cfile text_stream(const std::string &text) {
    cfile f{};
    f.kind = CFILE_MEMORY;
    f.data = (unsigned char *)text.data();
    f.size = (int)text.size();
    return f;
}

// Splits the file's text into its lines, and reads the entries of the
// reader's first 2,048 into the list; the lines begun past them go to
// `past` whole.
void read_favourites_text(struct trovex_list *list, const std::string &text, favourites_file_record *record) {
    cfile f = text_stream(text);
    char line[FAVOURITE_LINE_MAX + 1];
    int start = 0, reads = 0;
    bool open = false;  // the last line is not whole yet
    while ((open || reads < FAVOURITE_LINES_MAX) && mebo_fgets_sensitive(line, sizeof line, &f)) {
        // The rest of a line cut at the last line read is not read, but it
        // is named: were the line to come earlier, the reader would read it.
        favourites_piece piece = take_favourite_line(list, line, reads < FAVOURITE_LINES_MAX);
        if (!open) record->lines.push_back({"", {}, 0});
        favourites_line &whole = record->lines.back();
        whole.text.append(text, (size_t)start, (size_t)(f.position - start));
        start = f.position;
        whole.reads++;
        reads++;
        record->list_text += piece.entry;
        if (names_cart(piece)) whole.pieces.push_back(std::move(piece));
        open = !ends_line(whole.text);
    }
    record->past = text.substr((size_t)start);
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
    read_favourites_text(list, std::string((const char *)bytes->data, (size_t)bytes->size), record);
    mebo_destroy_buffer(bytes);
}

// How many lines the reader reads in the text of a line, as it reads it
// with a line that follows.
int reader_lines(const std::string &text) {
    std::string ended = ends_line(text) ? text : text + '\n';
    cfile f = text_stream(ended);
    char line[FAVOURITE_LINE_MAX + 1];
    int reads = 0;
    while (mebo_fgets_sensitive(line, sizeof line, &f)) reads++;
    return reads;
}

// The entries written so far, by what the reader looks them up by: a line
// they match repeats one of them and gives nothing.
struct favourites_keys {
    std::unordered_set<std::string> lids, paths;  // paths of entries without ids
    void add(const std::string &lid, const std::string &mid, const std::string &path) {
        if (!lid.empty()) lids.insert(lid);
        else if (mid.empty() && !path.empty()) paths.insert(path);
    }
    bool match(const favourites_piece &piece) const {
        return (!piece.lid.empty() && lids.count(piece.lid)) || (!piece.path.empty() && paths.count(piece.path));
    }
};

// A line of the file to write.
struct favourites_out {
    const std::string *text;
    int reads;   // the reader's lines in it
    bool gives;  // an entry is read from it
};

// The entries placed by each of the file's lines, in list order: those it
// gave that the list holds, each after the last placed before. A line stays
// as it is when it places all it gave, in a row; else it goes, and those it
// placed are written anew where it stood.
struct favourites_places {
    std::vector<std::vector<int>> entries;  // of each line
    std::vector<bool> whole;                // the line can stay as it is
    int last_giving;                        // the last line that gave an entry; -1: none
};

favourites_places place_favourites(const std::vector<favourites_line> &lines,
                                   const std::vector<std::string> &entries) {
    std::unordered_map<std::string, int> listed;
    for (int i = 0; i < (int)entries.size(); i++) listed.emplace(entries[i], i);
    favourites_places places{std::vector<std::vector<int>>(lines.size()), std::vector<bool>(lines.size()), -1};
    int last = -1;
    for (int i = 0; i < (int)lines.size(); i++) {
        bool whole = true;
        for (const favourites_piece &piece : lines[i].pieces) {
            if (piece.entry.empty()) continue;
            places.last_giving = i;
            auto found = listed.find(piece.entry);
            if (found == listed.end() || found->second <= last) {
                whole = false;
                continue;
            }
            std::vector<int> &placed = places.entries[i];
            if (!placed.empty() && found->second != placed.back() + 1) whole = false;
            placed.push_back(last = found->second);
        }
        places.whole[i] = whole;
    }
    return places;
}

// The file's lines with the list's changes made, so that the reader reads
// back the list: each line kept whole or left out whole. A line stays while
// the entries it gave are in the list, in the file's order, and each cart
// it repeats is an entry written before it; an entry whose line goes is
// written anew in its place, and one the file did not give where the list
// shows it (before the line of the next entry placed; after the last line
// that gave one, or with none at the file's end, or at its start where the
// end lies past what the reader reads). Every entry lies within the lines
// the reader reads: lines without one move past the last entry, in their
// order, as far as that needs. What follows the lines the reader reached
// stays past them: empty lines take the place of those that went.
std::string merged_favourites(const favourites_file_record &file, const std::vector<const trovex_item *> &list) {
    const std::vector<favourites_line> &lines = file.lines;
    std::vector<std::string> entries;
    for (const trovex_item *entry : list) entries.push_back(favourite_line(*entry));
    favourites_places places = place_favourites(lines, entries);
    std::vector<favourites_out> out;
    favourites_keys written;
    int next = 0;  // the first entry not yet written
    auto write_entries = [&](int before) {
        for (; next < before; next++) {
            out.push_back({&entries[next], reader_lines(entries[next]), true});
            written.add(list[next]->lid, list[next]->mid, list[next]->path);
        }
    };
    int reads = 0;
    for (const favourites_line &line : lines) reads += line.reads;
    if (places.last_giving < 0 && reads + (int)entries.size() > FAVOURITE_LINES_MAX)
        write_entries((int)entries.size());
    for (int i = 0; i < (int)lines.size(); i++) {
        const std::vector<int> &placed = places.entries[i];
        bool stays = places.whole[i];
        if (stays) {
            if (!placed.empty()) write_entries(placed.front());
            // The carts it names past those it gives are entries written
            // before, in the file or in the line.
            favourites_keys own;
            for (const favourites_piece &piece : lines[i].pieces) {
                if (!piece.entry.empty()) own.add(piece.lid, "", piece.path);
                else if (!written.match(piece) && !own.match(piece)) stays = false;
            }
            if (stays) {
                // Counted as ended: a line that comes to follow it ends it.
                const std::string &text = lines[i].text;
                out.push_back({&text, ends_line(text) ? lines[i].reads : reader_lines(text), !placed.empty()});
                written.lids.insert(own.lids.begin(), own.lids.end());
                written.paths.insert(own.paths.begin(), own.paths.end());
                if (!placed.empty()) next = placed.back() + 1;
            }
        }
        if (!stays && !placed.empty()) write_entries(placed.back() + 1);
        if (i == places.last_giving) write_entries((int)entries.size());
    }
    write_entries((int)entries.size());

    // Lines without an entry before the last that gives one move past it,
    // the last first, until the entries fit in the lines the reader reads.
    int last_giving = -1, ahead = 0, total = 0;
    for (int i = 0; i < (int)out.size(); i++) {
        total += out[i].reads;
        if (out[i].gives) last_giving = i, ahead = total;
    }
    std::vector<bool> moves(out.size());
    for (int i = last_giving - 1; i >= 0 && ahead > FAVOURITE_LINES_MAX; i--)
        if (!out[i].gives) moves[i] = true, ahead -= out[i].reads;
    std::vector<const favourites_out *> order;
    for (int i = 0; i <= last_giving; i++)
        if (!moves[i]) order.push_back(&out[i]);
    for (int i = 0; i <= last_giving; i++)
        if (moves[i]) order.push_back(&out[i]);
    for (int i = last_giving + 1; i < (int)out.size(); i++) order.push_back(&out[i]);

    std::string text;
    auto add = [&text](const std::string &line) {
        if (!text.empty()) {
            char end = text.back();
            // A last line without its end gets one when a line follows. A
            // lone CR before an empty line would read as CR LF with it: it
            // takes an LF of its own, so that the empty line stays a line.
            if ((end != '\n' && end != '\r') || (end == '\r' && line[0] == '\n')) text += '\n';
        }
        text += line;
    };
    for (const favourites_out *line : order) add(*line->text);
    if (!file.past.empty()) {
        // Empty lines, ending as the last line does, stand in for the
        // reader's lines that went, so that it stops where it stopped.
        std::string end = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 ? "\r\n"
                          : !text.empty() && text.back() == '\r'                               ? "\r"
                                                                                               : "\n";
        for (; total < FAVOURITE_LINES_MAX; total++) add(end);
        add(file.past);
    }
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
    std::string list_text = favourites_text(&trovex_list[TROVEX_LIST_FAVOURITES]);
    bool known = favourites_file.path == path;
    if (known && favourites_file.list_text == list_text) return;
    if (known && favourites_file.unreadable) {
        int error = favourites_file.read_error;
        favourites_not_saved(path, std::string("could not read it: ") +
                                       (error == EINVAL ? "not a file" : mebo_file_error_text(error)));
        return;
    }
    favourites_file_record none{};
    std::string text = merged_favourites(known ? favourites_file : none,
                                         favourite_entries(&trovex_list[TROVEX_LIST_FAVOURITES]));
    // A failed write leaves the file, and so the record, as they were.
    if (write_favourites(path, text) != 0) {
        favourites_not_saved(path, mebo_file_error_text(errno));
        return;
    }
    // The record of the file as written: its lines as the reader takes them.
    favourites_file = {path, {}, "", list_text, false, 0};
    struct trovex_list written{};
    read_favourites_text(&written, text, &favourites_file);
    favourites_file.list_text = list_text;
    clear_trovex_list(&written);
    mebo_destroy_buffer(written.buffer);
}

void reload_favourites() {
    clear_trovex_list(&trovex_list[TROVEX_LIST_FAVOURITES]);
    favourites_read = 0;
    read_favourites_once();
}
