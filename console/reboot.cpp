#include "console/reboot.h"

#include "cart/cart.h"
#include "cart/image.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "console/tabs.h"

int reboot_machine() {
    mebo_destroy_vemox_cart(wcart.cart);
    wcart.cart = nullptr;
    mebo_destroy_vemox_cart(pitem[0].cart);
    pitem[0].cart = nullptr;
    vemox_free_code_tabs();

    // The console's machine state and the working cart's file start over;
    // what the program and the session keep stays (console/state.h).
    vemox_reset_machine_state();
    reset_working_file();

    shell_reset_editor();
    wcart.cart = mebo_create_vemox_cart();
    pitem[0].cart = mebo_create_vemox_cart();
    vemox_init_code_tabs();
    // The boot draws on the fresh sprite sheet: the saved hash comes after.
    shell_boot();
    wcart.working_filename[0] = 0;
    hash_cart(working_cart(), wcart.saved_hash);
    shell_update_window_title();
    return 0;
}
