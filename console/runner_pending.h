#pragma once
// Runner services the run chain calls, as stand-ins that change nothing
// until the runner defines them (then this file and its .cpp go).
struct vemox_state;
struct vemox_cart;

int reset_runtime_state();
void vemox_reload(vemox_state *console, vemox_cart *cart, int dest, int src, int len);
