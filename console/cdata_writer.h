#pragma once
// Cart-data files written off the main thread, so that no frame waits on
// the disk: the main thread hands over the file's whole new text, and one
// worker writes the texts in turn (beside the file and renamed, with the
// file's sync). A text handed over for a file whose earlier text still
// waits takes that one's place. Every function here is for the main
// thread; only cdata_writer_hook runs on the worker.
#include <string>
#include <vector>

// Hands over the text for the file at path, which must lie in folder (a
// missing folder is made).
void cdata_writer_put(const std::string &path, const std::string &folder, const std::string &text);
// The newest text handed over for path that is not yet written: what the
// file is about to hold.
bool cdata_writer_pending(const std::string &path, std::string *text);

struct cdata_write_failure {
    std::string path;
    int error;  // an errno value
};
// The writes that failed since the last call, oldest first. Cheap while
// none did: the runner asks after every slice.
std::vector<cdata_write_failure> cdata_writer_take_failures();
// Waits until every text handed over is written or has failed: before the
// player ends and before a run's home is emptied.
void cdata_writer_wait();

// Called on the thread that writes, before each write (tests count the
// writes and see where they are made).
extern void (*cdata_writer_hook)(const char *path);
