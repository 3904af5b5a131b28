#pragma once
// The key configuration screen: the player presses a key for each of the 13
// console buttons in turn (players 0 and 1, then pause).
struct cbitmap;

void keyconfig_init();
// Once per tick while the screen is open: waits until every key is up, then
// takes the next key down as the answer for the current button.
void keyconfig_update();
// A typed character while the screen is the prompt's overlay: Esc cancels,
// any character once all keys are set closes.
void keyconfig_keypress(int c);
// Restores the keys when not all 13 were set.
void keyconfig_close();
void keyconfig_draw(cbitmap *page);
// The button being asked for, 0-12; 13 when all are set.
int keyconfig_key_index();
