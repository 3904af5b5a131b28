#pragma once
// Placing a line of the compiled program in the cart's code tabs.
//
// The program the runner compiles is the joined text of the 16 code tabs,
// each taking its own lines plus 2. The texts are the ones the runner set
// before compiling (null for an empty tab).

#define VEMOX_CODE_TABS 16

extern const char *vemox_code_tab_text[VEMOX_CODE_TABS];

// Returns the line within its code tab of line `chunk_line` of the compiled
// text and stores the tab index (0-15) in *tab when tab is not null; a line
// beyond the last tab gives 0 and tab 0.
int find_tab_line(int chunk_line, int *tab);
