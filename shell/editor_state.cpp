#include "shell/editor_state.h"

#include "console/state.h"

editor_state editor;

void init_editor_state() {
    editor = editor_state{};
    editor.current_sprite = 1;
    pstate.current_code_tab = 0;
}

void set_code_tab(int tab) { (void)tab; }

void update_window_title() {}
