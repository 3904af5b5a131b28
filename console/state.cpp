#include "console/state.h"

vemox_state pstate;
