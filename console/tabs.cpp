/*
 * Keeps the working cart's code and sixteen editable text buffers in step. split_code_to_tabs cuts
 * the cart's code at the separator into the buffers, and merge_code_from_tabs joins them back into
 * the cart. Each buffer's text lives in a static array of CART_CODE_MAX + 1 bytes, and the set,
 * split and merge functions first make any missing buffers, doing nothing if that fails.
 */
#include "console/tabs.h"

#include <cstring>

#include "cart/cart.h"
#include "cart/working.h"
#include "console/state.h"
#include "framework/ctext.h"

// The separator between two tabs in a cart's code.
static const char *const code_tab_separator = "\n-->8\n";

namespace {
// The tabs' text lives here rather than in blocks of their own: a block is
// zeroed when made and overwritten when freed, which touched all sixteen
// tabs' 64 KiB on every start. Pages here are touched only as text is
// written to them.
char code_tab_text[VEMOX_CODE_TABS][CART_CODE_MAX + 1];
}  // namespace

int vemox_init_code_tabs() {
    for (int t = 0; t < VEMOX_CODE_TABS; t++) {
        ctext *&tab = pstate.code_tab[t];
        // Tabs already made keep their text, so a repeated call only fills gaps left by a failed
        // start or a free.
        if (tab) continue;
        code_tab_text[t][0] = 0;
        tab = mebo_create_ctext(code_tab_text[t], CART_CODE_MAX);
        // Tabs made before the failure stay in place, and the next call makes only the rest.
        if (!tab) return 1;
    }
    return 0;
}

void vemox_free_code_tabs() {
    for (ctext *&tab : pstate.code_tab) {
        mebo_destroy_ctext(tab);
        // Clearing the pointer lets a later vemox_init_code_tabs make the tab again.
        tab = nullptr;
    }
}

static void set_tab_text(ctext *tab, const char *text, size_t length) {
    // Longer text is cut to the tab's capacity, leaving room for the terminator.
    if (length > (size_t)tab->capacity) length = (size_t)tab->capacity;
    std::memcpy(tab->text, text, length);
    tab->text[length] = 0;
    tab->cursor = tab->selection_start = tab->selection_end = 0;
    tab->scroll_x = tab->scroll_y = tab->preferred_column = 0;
}

void vemox_set_code_tab_text(int tab, const char *text) {
    // Null text empties the tab.
    if (tab < 0 || tab >= VEMOX_CODE_TABS || vemox_init_code_tabs() != 0) return;
    set_tab_text(pstate.code_tab[tab], text ? text : "", text ? std::strlen(text) : 0);
}

void split_code_to_tabs() {
    vemox_cart *cart = working_cart();
    if (!cart || vemox_init_code_tabs() != 0) return;
    const size_t separator_length = std::strlen(code_tab_separator);
    const char *piece = cart->code;
    for (int t = 0; t < VEMOX_CODE_TABS; t++) {
        const char *end = piece ? std::strstr(piece, code_tab_separator) : nullptr;
        // Once the text runs out, each later tab is emptied. The last tab takes all that is left,
        // separators included. For "a\n-->8\nb", tab 0 gets "a", tab 1 gets "b" and tabs 2 onward
        // get "".
        if (!piece) {
            set_tab_text(pstate.code_tab[t], "", 0);
        } else if (!end || t == VEMOX_CODE_TABS - 1) {
            set_tab_text(pstate.code_tab[t], piece, std::strlen(piece));
            piece = nullptr;
        } else {
            set_tab_text(pstate.code_tab[t], piece, (size_t)(end - piece));
            piece = end + separator_length;
        }
    }
}

void merge_code_from_tabs() {
    vemox_cart *cart = working_cart();
    if (!cart || vemox_init_code_tabs() != 0) return;
    int last = 0;
    // Trailing empty tabs are dropped. Empty tabs before the last kept one, and an empty current
    // tab, still add a separator: tabs "a" and "" with current tab 1 give "a\n-->8\n".
    for (int t = 0; t < VEMOX_CODE_TABS; t++)
        if (pstate.code_tab[t]->text[0] || t == pstate.current_code_tab) last = t;
    size_t length = 0;
    auto append = [&](const char *text) {
        size_t n = std::strlen(text);
        // Each piece is cut to what still fits under CART_CODE_MAX, so the joined code never runs
        // past that length.
        if (n > (size_t)CART_CODE_MAX - length) n = (size_t)CART_CODE_MAX - length;
        std::memcpy(cart->code + length, text, n);
        length += n;
    };
    for (int t = 0; t <= last; t++) {
        if (t > 0) append(code_tab_separator);
        append(pstate.code_tab[t]->text);
    }
    cart->code[length] = 0;
}

void clear_code_tab_undo() {
    for (ctext *tab : pstate.code_tab) {
        if (!tab) continue;
        mebo_clear_undo_stack(tab->undo_stack);
        mebo_backup_ctext(tab);
    }
}
