#pragma once
// The syncing thread: a file written whole is in the file system when its
// write returns; its flush to the disk follows here, off the writer's
// thread, once the file has rested a second. It also lets go of old files
// replaced, whose blocks the system frees as they are closed.
#include <string>

// Hands fd, open on the target's new contents (or, with no target, on a
// file to let go of), to the syncing thread, which closes it: a close that
// drops a file the system still flushes or frees waits there, never on the
// caller's thread. A target waiting already is synced once, for its newest
// contents: written in place it is the same file, replaced the old one is
// gone, and only let go of.
void mebo_sync_later(std::string target, int fd);
// For the program's end: waits until every file handed to the syncing
// thread is synced and closed, unless the program is asked to stop (looked
// for as it waits): then the syncs not begun are dropped and the one under
// way is not waited for, as every file is in the file system already and
// the system flushes it.
void mebo_replace_syncs_end();
