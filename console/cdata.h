#pragma once
// Cart data: 64 numbers a cart keeps between runs in a text file named by an
// id it chooses ("cartdata"), read and written with "dget" and "dset" and
// seen as bytes at 0x5E00-0x5EFF. The words and the dirty flag live in
// pstate (cdata_words, cdata_dirty); the open id in pstate.cdata_id.
#include <cstddef>

#include "lua/lua.h"

constexpr int CDATA_WORDS = 64;
constexpr int CDATA_ID_MAX = 64;
// The file: 8 lines of 8 words, "%08x" each, ended by '\n'.
constexpr int CDATA_FILE_SIZE = 8 * (8 * 8 + 1);
// New ids (no file yet) a program may open and have kept: a cart that
// restarts itself with a new id each time would otherwise make files
// without end. Past it an id is not kept, as in a home that cannot be
// written: "cartdata" returns false and the numbers live in memory only.
// A program is what the user starts, with every load, run and restart the
// cart itself asks for, as for the write allowance.
constexpr int CDATA_NEW_IDS_MAX = 32;

// Opens the cart data of the id (length bytes, a zero byte among them
// refused as any bad character is) for the running cart and reads its file:
// 0 read, 1 not running or no file (the words are then 0), 2 refused with a
// runtime error naming the bad character (a second call, a bad id), 3 no id. A new id past
// CDATA_NEW_IDS_MAX is opened but not kept, told once in the log.
int load_cdata(const char *id, size_t length);
// Hands the open cart data file's text to the writer (console/cdata_writer.h),
// which writes it off the main thread, unless the file holds that text
// already: 0 handed over or nothing to write, 1 when the file's name does
// not fit or the id is not kept. The dirty flag is cleared; a write that
// fails sets it again once heard of, so that the next autosave tries again.
int save_cdata();
// Hears of the writes that failed: logs them and marks the open id's data
// dirty again. The number of failures.
int cdata_hear_of_writes();
// Waits until every text handed over is written (before the player ends):
// 0, or 1 when a write failed.
int cdata_wait_writes();
// A cart starts: no id open and all words 0, so no cart reads the numbers
// another left.
void reset_cdata();
// A program the user starts may open CDATA_NEW_IDS_MAX new ids again.
void cdata_program_starts();
// Characters a cart data id may hold: a-z, 0-9, '-' and '_'.
bool is_legal_cdata_cart_label_char(int c);

int vx_cartdata(lua_State *L);
int vx_dget(lua_State *L);
int vx_dset(lua_State *L);
