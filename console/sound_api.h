#pragma once
// The cart's sound calls sfx() and music(), on the sound engine.
struct lua_State;

int vx_sfx(lua_State *L);
int vx_music(lua_State *L);
