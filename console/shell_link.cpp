#include "console/shell_link.h"


vemox_shell_link shell_link;

int shell_pause_menu_page() { return shell_link.pause_menu_page ? shell_link.pause_menu_page() : 0; }

void shell_show_message(const char *text, int ms) {
    if (shell_link.show_message) shell_link.show_message(text, ms);
}

void update_paused_menu() {
    if (shell_link.update_paused_menu) shell_link.update_paused_menu();
}
