#include "console/run_chain.h"

#include <cstdio>
#include <cstring>

#include "cart/working.h"
#include "console/print.h"
#include "console/shell_link.h"
#include "console/state.h"

run_chain_entry run_chain_item[RUN_CHAIN_SIZE];
int run_chain_items;

static char glff_buffer[1024];

static void copy_text(char *dest, size_t size, const char *src) { snprintf(dest, size, "%s", src ? src : ""); }

void add_run_chain_item(const char *file, const char *label, int pending) {
    if (run_chain_items >= RUN_CHAIN_SIZE - 1) return;
    run_chain_entry &e = run_chain_item[run_chain_items++];
    copy_text(e.file, sizeof e.file, file);
    copy_text(e.label, sizeof e.label, label);
    copy_text(e.parameter, sizeof e.parameter, pstate.param_str);
    e.pending = pending;
}

void reset_run_chain() {
    run_chain_items = 0;
    pstate.devkit_message_shown = 0;
}

int pop_run_chain() {
    if (run_chain_items > 0) run_chain_items--;
    return run_chain_items;
}

static run_chain_entry *top() { return run_chain_items > 0 ? &run_chain_item[run_chain_items - 1] : nullptr; }

const char *get_run_chain_label() { return top() ? top()->label : nullptr; }
const char *get_run_chain_filename() { return top() ? top()->file : nullptr; }
const char *get_run_chain_param_str() { return top() ? top()->parameter : nullptr; }

void run_chain_cancel_pending() {
    if (top() && top()->pending) run_chain_items--;
}

void run_chain_confirm_pending() {
    if (top()) top()->pending = 0;
}

void follow_current_breadcrumb() {
    run_chain_entry *e = top();
    if (!e) return;
    // Going back to a cart that no longer loads would restart the current
    // one under the old parameter and lose the way back: keep the entry.
    if (load_working_cart(e->file) != 0) {
        shell_show_message("could not load", 2000);
        return;
    }
    pstate.request = VEMOX_REQUEST_RUN_CART;
    copy_text(pstate.pending_param, sizeof pstate.pending_param, e->parameter);
    pstate.busy_ticks = 20;
    run_chain_items--;
    if (shell_link.close_pause_menu) shell_link.close_pause_menu();
}

static bool id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

const char *get_lid_from_filename(const char *name) {
    glff_buffer[0] = '\0';
    const char *ext = name ? strstr(name, ".vx") : nullptr;
    if (!ext || ext == name) return glff_buffer;
    const char *start = ext;
    while (start > name && id_char(start[-1])) start--;
    size_t len = static_cast<size_t>(ext - start);
    if (len >= sizeof glff_buffer) len = sizeof glff_buffer - 1;
    memcpy(glff_buffer, start, len);
    glff_buffer[len] = '\0';
    return glff_buffer;
}
