#pragma once
// Installers of the carts data.pod may carry: the demo carts (item 3, a pod
// of .vx text carts) into root + "demos/", and the preinstalled web-service
// carts (item 6, a pod of .vx.png carts) into their cache names and into
// root + "games/".

constexpr int INSTALL_DEMO_ITEM = 3;
constexpr int INSTALL_GAMES_ITEM = 6;
constexpr int INSTALL_DEMO_COUNT = 12;
constexpr int INSTALL_GAME_ROWS = 8;  // row 0 unused

// The tables of what this build ships, ended by an empty slot.
extern const char *const demo_cart_names[INSTALL_DEMO_COUNT + 1];
extern const char *const preinstalled_lids[INSTALL_GAME_ROWS + 1];
extern const char *const preinstalled_titles[INSTALL_GAME_ROWS];
extern const char *const preinstalled_files[INSTALL_GAME_ROWS];

void install_demo_carts();
void install_preloaded_bbs_carts();
