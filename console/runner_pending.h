#pragma once
// Runner services this module calls that the runner has not built yet.
struct vemox_state;
struct vemox_cart;

int reset_runtime_state();
void vemox_reload(vemox_state *console, vemox_cart *cart, int dest, int src, int len);
void save_cdata();
