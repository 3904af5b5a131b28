#pragma once
// Host buffers: bytes the host makes for a cart's call (a text converted to
// UTF-8, a log line, the clipboard's text) in a block kept from call to
// call, as the cart's arena keeps its blocks: once warm, a call touches no
// fresh page. A buffer that has grown is trimmed with the others when the
// program it served has ended (host_buffers_trim), back to
// HOST_BUFFER_KEPT bytes, so that one long text does not hold its block
// for good.
//
// A buffer that grows must outlive every program (a static record): it is
// listed for the trim when it first takes a block. Main thread only.
#include <cstddef>

struct host_buffer {
    char *bytes;      // a framework block (framework/mem.h), null before first use
    size_t size;      // bytes in use
    size_t capacity;  // bytes the block holds
    bool held;        // a call is using it (host_buffer_hold)
};

// What a trimmed buffer keeps.
constexpr size_t HOST_BUFFER_KEPT = size_t(1) << 20;

// When set, asked for `bytes` of memory the process holds touched but does
// not use before a buffer takes a block of that size, 1 MiB or more (the
// player's arena gives back its free pages): a long text's buffer then
// takes pages the run had, not more. Null: nothing is asked.
extern void (*host_buffer_room_hook)(size_t bytes);

// Makes room for n bytes in all, keeping those in use (growing to at least
// twice what it held): false, the buffer as it was, when no block could be
// had or n passes the largest block.
bool host_buffer_reserve(host_buffer *b, size_t n);
// Adds n bytes after those in use; false, nothing added, as above.
bool host_buffer_append(host_buffer *b, const void *bytes, size_t n);
// No bytes in use; the block stays.
inline void host_buffer_clear(host_buffer *b) { b->size = 0; }

// Hands a block between owners without a copy: adopt takes a framework
// block (or null) to write over, none of its bytes in use, freeing what the
// buffer held; release gives the block out (null when none) and leaves the
// buffer without one.
void host_buffer_adopt(host_buffer *b, char *block);
char *host_buffer_release(host_buffer *b);

// Gives back what each listed buffer holds past HOST_BUFFER_KEPT (past its
// bytes in use, when more).
void host_buffers_trim();

// A call's hold on a kept buffer, for the call's length: the kept buffer,
// or, while another call holds it (one parked mid-way, and a prompt
// command's call run meanwhile), a buffer of the call's own, freed with the
// hold.
class host_buffer_hold {
  public:
    explicit host_buffer_hold(host_buffer *kept);
    ~host_buffer_hold();
    host_buffer_hold(const host_buffer_hold &) = delete;
    host_buffer_hold &operator=(const host_buffer_hold &) = delete;
    host_buffer *get() const { return used; }

  private:
    host_buffer *used;
    host_buffer own{};
};
