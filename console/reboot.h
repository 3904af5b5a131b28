#pragma once
// Rebooting the console machine.

// Frees the carts and code tabs, starts the machine state and the working
// cart's file over, makes fresh carts and code tabs, then boots through the
// shell (shell_link). 0.
int reboot_machine();
