#pragma once
// "reload" and "cstore": cart data bytes between console memory and the
// working cart or other cart files. Another file feels like a slow device:
// a switch between files holds the cart for some updates (cart/cstore.h).
#include "lua/lua.h"

struct vemox_state;
struct vemox_cart;

// Both charge the bytes they copy; a call that names a file (or cstore's own
// file) also pays for its work on the file as host work (console/host_work.h).
// reload([dest, src, len[, name]]): the number of bytes asked for, 0 when
// a named file is refused or not read.
int vx_reload(lua_State *L);
// cstore([dest, src, len[, name]]): likewise, 0 when nothing was stored.
int vx_cstore(lua_State *L);
// Copies console memory into the cart object (only its 0x0000-0x42FF) and
// saves the working cart to its file: len, or 0 when there is no file or
// the save failed. No caller in the player.
int vemox_cstore(vemox_state *console, vemox_cart *cart, int dest, int src, int len);
