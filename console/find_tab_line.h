#pragma once
// Placing a line of the compiled program in the cart's code tabs.
//
// The program the runner compiles is the joined text of the 16 code tabs
// (pstate.code_tab), each taking its own lines plus 2.

// Returns the line within its code tab of line `chunk_line` of the compiled
// text and stores the tab index (0-15) in *tab when tab is not null; a line
// beyond the last tab gives 0 and tab 0.
int find_tab_line(int chunk_line, int *tab);
