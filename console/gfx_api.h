#pragma once
// Cart functions of console memory, drawing, sprites, the map, text and the
// displays. Each reads its arguments as raw 16.16 numbers (missing or
// non-numeric ones read 0), decides optional arguments by the argument count,
// subtracts the camera from screen coordinates and charges its drawing.
struct lua_State;

// Memory.
int vx_peek(lua_State *L);
int vx_poke(lua_State *L);
int vx_peek2(lua_State *L);
int vx_poke2(lua_State *L);
int vx_peek4(lua_State *L);
int vx_poke4(lua_State *L);
int vx_memcpy(lua_State *L);
int vx_memset(lua_State *L);

// Draw state and primitives.
int vx_pset(lua_State *L);
int vx_pget(lua_State *L);
int vx_line(lua_State *L);
int vx_rect(lua_State *L);
int vx_rectfill(lua_State *L);
int vx_circ(lua_State *L);
int vx_circfill(lua_State *L);
int vx_oval(lua_State *L);
int vx_ovalfill(lua_State *L);
int vx_cls(lua_State *L);
int vx_color(lua_State *L);
int vx_cursor(lua_State *L);
int vx_camera(lua_State *L);
int vx_clip(lua_State *L);
int vx_fillp(lua_State *L);

// Sprites, map, textured lines, text and palettes.
int vx_spr(lua_State *L);
int vx_sspr(lua_State *L);
int vx_map(lua_State *L);
int vx_tline(lua_State *L);
int vx_print(lua_State *L);
int vx_sget(lua_State *L);
int vx_sset(lua_State *L);
int vx_mget(lua_State *L);
int vx_mset(lua_State *L);
int vx_fget(lua_State *L);
int vx_fset(lua_State *L);
int vx_pal(lua_State *L);
int vx_palt(lua_State *L);

// Displays.
int vx_map_display(lua_State *L);
int vx_set_draw_slice(lua_State *L);
