// Host work paid for in units of the budget.
#include "console/host_work.h"

#include <algorithm>
#include <iterator>

#include "console/script_services.h"
#include "console/state.h"

bool host_call_pays(host_work_kind kind) { return ++pstate.host_calls[kind] > HOST_FREE_CALLS; }

void host_call(host_work_kind kind) {
    if (host_call_pays(kind)) host_work_charge(kind);
}

void host_work_charge(host_work_kind kind, int64_t count) {
    if (count <= 0) return;
    int64_t units = std::min<int64_t>(count * host_work_units[kind], INT32_MAX);
    spend_cpu(static_cast<int>(units));
}

void host_work_new_frame() { std::fill(std::begin(pstate.host_calls), std::end(pstate.host_calls), 0); }
