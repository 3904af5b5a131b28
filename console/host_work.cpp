// Host work paid for in units of the budget.
#include "console/host_work.h"

#include "cart/compress.h"
#include "lua/lcpu.h"

void host_work_charge(host_work_kind kind, int64_t count) {
    if (count > 0) lua_host_work(count * host_work_units[kind]);
}

void host_work_charge_code_writer(int64_t steps_before) {
    host_work_charge(HOST_CODE_COMPRESSED, compress_steps_taken() - steps_before);
}
