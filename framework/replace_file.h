#pragma once
// Files written whole: a kill at any moment leaves the old contents or the
// new ones, and what the user set on the file (its links, its permissions,
// a read-only mark) stays.
#include <sys/stat.h>

#include <cstddef>
#include <functional>

#include "framework/disk.h"

// When a file written whole reaches the disk. Whichever is chosen, a kill
// at any moment leaves the old contents or the new ones whole: the sync
// guards only against a crash of the system.
enum replace_sync {
    // On the caller's thread, before the file takes the new contents: a
    // crash leaves the old one or the new one.
    REPLACE_SYNC_NOW,
    // On the syncing thread (framework/later_syncs.h) once the file has
    // them and has not been written again for a second (or as the program
    // ends, unless it was asked to stop), so that the caller never waits on
    // a sync (a cart's frame): the file holds them when the call returns,
    // and a crash of the system before the sync may lose them where the
    // file system does not flush a file renamed over another. A large old
    // file replaced is let go of there too: the file system frees its
    // blocks as it goes.
    REPLACE_SYNC_LATER,
    // Left to the system, for a file rewritten often whose loss in a crash
    // costs little (a print log); a large old file is let go of as above.
    REPLACE_SYNC_NONE,
};
// One step of a write whole, told to mebo_replace_step_hook: `file` (the
// target or its copy) is about to take `size` bytes of `data` at
// `offset`; with a null `file`, a step that changed which file holds what
// (a rename, a cut, a copy removed) was just made, or, `waits` set, the
// writer begins to wait for another's write of the file to end.
struct replace_step {
    const char *target;  // the file written whole, as the plan found it
    const char *copy;    // the kept copy of the new contents while the target is written in place, or null
    const char *file;
    long long offset;
    const unsigned char *data;
    size_t size;
    bool waits = false;
};
// Called, when set, at each step: a test works out there every state a
// kill could leave, also one in the midst of a write.
extern void (*mebo_replace_step_hook)(const replace_step &step);
// Writes a disk file whole, keeping what the user set on it: `write`
// writes the new contents into a memory stream (its block kept for the
// thread's next write), and only when it returns true do they go to the
// disk, so that a writer that gives up changes nothing.
//
// Links at the path's end are followed to the file they lead to, which is
// written, also one not there yet: a link stays a link. With a folder, the
// path and every link on its way must stay in it (EXDEV), and the file must
// be a regular one (EPERM). Everything is done in the folder the file lies
// in, held open from the first step, by the file's name there. A file the
// user marked read-only (no write permission bit, or none for this user)
// is refused with EACCES, even for the superuser. A file with several
// links, or in a folder that takes no new file, is written in place, so
// that its links and permissions stay; with `links_barred` a file with
// several links is replaced instead (EPERM where its folder takes no new
// file), never written through to names that may lie elsewhere. Any other
// file is replaced from beside it.
//
// Replaced from beside, the new file is made whole without a name (or
// under a fresh name no file holds: NAME.new, NAME.new.1, ...), with the
// old file's permission bits (whatever the umask), owner and group, then
// takes the name by a rename: the name never leads to a file half written,
// and a kill leaves nothing beside it where the system makes files without
// a name. Written in place, room is taken first where the file system can
// (a full disk then changes nothing), a shorter file is cut to its new
// length, and only the bytes that change are written, while the file's
// advisory lock is held and a copy of the new contents, with the old bytes
// they replace and a check of itself, is kept in the user's own folder of
// kept copies until the file holds them (framework/kept_copy.h): a kill in
// the midst leaves the copy, and the next stream of this module to open the
// file, or mebo_finish_unfinished_writes, finishes the write from it, but
// only over a file that holds, byte for byte, what the kill could have left
// (else the file stays as it is, the copy is set aside and the log names
// both). A write past the size the process may write fails with EFBIG, one
// whose file another program keeps locked with EWOULDBLOCK. 0, or 1 with
// errno saying why.
int mebo_replace_file(const char *path, const std::function<bool(cfile *f)> &write, const char *folder = nullptr,
                      replace_sync sync = REPLACE_SYNC_NOW, bool links_barred = false);
// Finishes every write in place a kill left unfinished whose copy can be
// checked, and says in log.txt which copies stay and why: for a program's
// start.
void mebo_finish_unfinished_writes();
// Before a file open on fd (of status *st) is read: finishes its write left
// unfinished, when there is one (unless a live writer holds the file), and
// takes its status again. True when a copy of it was found.
bool mebo_finish_unfinished_write(int fd, struct stat *st);
// Gives back the calling thread's kept stream of mebo_replace_file, and its
// block of old bytes read for a write in place, when they have grown past
// 1 MiB (one long file written once holds them no longer).
void mebo_replace_file_trim();
