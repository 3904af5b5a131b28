#pragma once
// The player application: the four functions the framework drives.

int mebo_main_init(int argc, char **argv);
void mebo_main_update();
void mebo_main_draw();
int mebo_main_exit();
