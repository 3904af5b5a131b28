#pragma once
// Runtime errors raised by console services (memory, cart data, print log).

// The text of the pending runtime error is pstate.vemox_error_string, and
// pstate.vemox_error_line the line of the compiled program whose call raised
// it (the innermost call in the cart's code), or 0 when the cart was not
// running.

// Unless a reset is pending: requests a stop with the error (request 4)
// and makes the script yield at its next instruction. The first error
// raised before the request is carried out is the one kept: later ones
// leave its message and line as they are. Returns 0.
int vemox_runtime_error(const char *message);
