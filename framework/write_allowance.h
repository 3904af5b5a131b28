#pragma once
// One allowance for what a cart makes on disk in a run: every file and
// folder it makes and every byte by which it grows a file count against it,
// whichever call writes them (mkdir, save, cstore, printh, the screenshots
// and GIFs it asks for), so that no loop of any of them fills the disk. A
// write that no longer fits is refused, the way its call reports a failure;
// the first refusal of a run is logged. Writing a file again no larger than
// it is always fits. What the user saves with a key, and cart data (one
// small file a cart id), never pass here.
//
// Every cart writer writes through write_allowance_write, which asks, writes
// and counts what grew; the saver's worker, writing a picture the cart asked
// for, takes its bytes as it writes them (write_allowance_take_bytes), from
// the allowance of the program that asked, and a save that fails gives
// back what it took (write_allowance_give_back).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "framework/disk.h"
#include "framework/once_notice.h"
#include "framework/p_common.h"

constexpr int WRITE_ALLOWANCE_FILES = 1000;
constexpr int64_t WRITE_ALLOWANCE_BYTES = int64_t(64) << 20;
// The bytes of a write whose writer cannot tell them beforehand.
constexpr int64_t WRITE_SIZE_UNKNOWN = -1;

struct write_allowance_state {
    int files;  // files and folders made this run
    // Bytes they and the files grown hold more than before: the saver's
    // worker takes its share while the main thread writes too.
    std::atomic<int64_t> bytes;
    once_notice spent_told;
    // Which program the user started this run is (the resets so far): a
    // save still being written when the next starts counts against the
    // program that asked for it, kept as `ended`, never against the next.
    int program;
    int64_t ended_bytes;  // the program before's bytes
    // Held by the worker's takes and whatever changes which program is
    // current or its record (the main thread's takes need it not: only the
    // main thread moves on to the next program).
    std::mutex lock;
};
extern write_allowance_state write_allowance;

// The run starts over: nothing spent, and the log's count of refused
// writes ends. The program ended keeps its bytes for its saves still being
// written.
void write_allowance_reset();
// Takes `files` files or folders and `bytes` bytes when they still fit,
// else nothing: whether they did. A take of nothing always fits; one of
// WRITE_SIZE_UNKNOWN bytes fits while any bytes are left and takes none
// (its writer takes them as it writes). For the main thread: the first
// refusal of a run is logged.
bool write_allowance_take(int files, int64_t bytes);
// The bytes alone, from any thread, taken from the allowance of the
// program (write_allowance.program when the save was asked for), the
// refusal told nowhere: for a writer on the saver's worker. A program two
// starts back has nothing left.
bool write_allowance_take_bytes(int program, int64_t bytes);
// Gives back what a write for the program took and did not keep (a save
// that failed or was abandoned): for the main thread. Files given back to
// an ended program are not counted: it makes none any more.
void write_allowance_give_back(int program, int files, int64_t bytes);
// Says in the log, once a run, that the allowance is spent: for what the
// saver's worker found for this program.
void write_allowance_tell_spent();

// How write_allowance_write puts its bytes: the file's whole new content
// (through mebo_replace_file, so that a failed write or a kill leaves the
// old one whole), in the file system when the call returns and synced off
// the frame; the same left to the system's flush (a print log, rewritten
// often); added at its end, whole or not at all (bytes past the size the
// program may write are refused before any is written); or a folder made.
// No frame waits on the disk's sync.
enum write_how { WRITE_REPLACE, WRITE_OVERWRITE, WRITE_APPEND, WRITE_FOLDER };
// Its results.
enum { WRITE_DONE = 0, WRITE_FAILED = 1, WRITE_REFUSED = 2 };
// The cause of a WRITE_REFUSED, as calls and the log name it.
constexpr const char *WRITE_REFUSED_TEXT = "too much written to disk this run";
// The cause of a write's result that is not WRITE_DONE: the allowance's
// refusal, or the file error `error` (an errno) of a failed write.
inline const char *write_result_cause(int result, int error) {
    return result == WRITE_REFUSED ? WRITE_REFUSED_TEXT : mebo_file_error_text(error);
}

// Writes a file or folder for a cart: takes what the write makes from the
// allowance (the file or folder when it is not there yet, the bytes by
// which the file will grow), writes, and counts what the write really made
// and grew by. `write` puts `size` bytes into the stream it is given (not
// called for a folder). With a folder, the file or folder must lie in it,
// a link on its way followed only while it stays inside, and be a regular
// file (mebo_open_inside, p_common.h): refused with EXDEV, ELOOP or EPERM;
// without one, the bound of the thread's mebo_files_inside holds. WRITE_DONE;
// WRITE_FAILED, errno saying why; WRITE_REFUSED when the allowance takes
// no more (nothing written).
int write_allowance_write(const char *path, write_how how, int64_t size, const std::function<bool(cfile *f)> &write,
                          const char *folder = nullptr);
