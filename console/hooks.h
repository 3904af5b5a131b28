#pragma once
// Start-up wiring of the layers below the console: sets the hooks through
// which the sound engine, the cart layer and the interpreter reach the
// console (console lines, include flattening, code tabs, console memory,
// the tab of a compiled line, the API names of the token lexer, cycle
// charges and peeks). Programs call it once before using those layers; the
// shell calls it as part of its own.
void vemox_install_console_hooks();
