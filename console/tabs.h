#pragma once
// The 16 code tabs: the working cart's code split at "\n-->8\n", one piece
// per tab, each a text buffer with its own undo history.

// Makes the 16 tab buffers in pstate.code_tab when they are missing; 0, or
// 1 when memory ran out.
int vemox_init_code_tabs();
void vemox_free_code_tabs();
// Replaces one tab's text (cut to the tab's capacity); the cursor, selection
// and view go back to the start.
void vemox_set_code_tab_text(int tab, const char *text);

// Clears the tabs and fills them from the working cart's code: tabs 0-14
// take one piece each, tab 15 the rest. Nothing without a working cart.
void split_code_to_tabs();
// Sets the working cart's code to the tabs joined with the separator, from
// tab 0 to the last tab that is non-empty or current (cut at 65,535
// characters).
void merge_code_from_tabs();
// Empties each tab's undo history; its present text becomes the first state.
void clear_code_tab_undo();
