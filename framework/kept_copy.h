#pragma once
// Kept copies of writes in place: what lets the next start finish a write
// a kill cut short, and only over a file that write could have left.
#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "framework/replace_file.h"

// The files of one write whole, as the step hook sees them.
struct replace_files {
    const std::string &target;
    std::string copy;  // the copy kept while the target is written in place
};
// Tells mebo_replace_step_hook of a step: `file` about to take `size`
// bytes of `data` at `offset`, or with no file, a step just made.
void replace_stepped(const replace_files &files, const std::string *file = nullptr, off_t offset = 0,
                     const unsigned char *data = nullptr, size_t size = 0);
// Writes all the bytes to fd (the file `file`) from `from`, each write told
// to the step hook first: 0, or the errno of the failed write.
int replace_put_all(int fd, const unsigned char *data, size_t size, const replace_files &files,
                    const std::string &file, off_t from = 0);

// A write in place under way: the writer holds the file's lock (an
// advisory one on the file itself, which finishers take too) from before
// its copy is kept until the copy is removed.
struct kept_write {
    int fd = -1;                       // the target, open for writing (and reading, when it may be)
    bool readable = false;             // its old bytes could be read
    std::string path;                  // its path, absolute, for the copy's head
    struct stat st = {};               // its status as the write began
    size_t from = 0, to = 0;           // the span of new bytes that differ from the old ones
    std::string copy_name;             // the copy's name in its folder, once kept
    int folder_fd = -1;                // that folder, held while the copy is there
};
// Locks the file open on w->fd for the write (waiting on another player's
// write of it, but not past a stop signal or a lock kept far longer than a
// write takes: EWOULDBLOCK) and finishes or sets aside a copy an earlier
// write of it left. 0, or the errno.
int kept_copy_begin(kept_write *w);
// Reads the old bytes of the file that the new ones (`size` of `data`) go
// over, for the span that changes, into w. 0, or the errno of the read.
int kept_copy_look_at_old(kept_write *w, const unsigned char *data, size_t size);
// Keeps the copy of the new contents, with the old bytes of the span they
// replace and a check of itself, in the folder of kept copies: named only
// once whole (and synced first when `sync_now`). 0, or the errno (then
// nothing is left).
int kept_copy_keep(kept_write *w, const unsigned char *data, size_t size, bool sync_now, replace_files &files);
// Ends the write: once the file holds the new contents (`written`),
// removes the copy (else it stays, for the next to open the file), then
// lets the file's lock go.
void kept_copy_end(kept_write *w, replace_files &files, bool written);
// Gives back the calling thread's block of old bytes once it has grown
// past 1 MiB.
void kept_copy_trim();

// Finishes every write a kill left unfinished whose copy is in a folder of
// kept copies, and says in log.txt which copies stay and why: for a
// program's start.
void kept_copies_finish_all();
// Before the file of status `st` (open on fd, or -1) is read or replaced:
// finishes its write left unfinished, when there is one. True when a copy
// of it was found.
bool kept_copy_finish_for(int fd, const struct stat &st);
