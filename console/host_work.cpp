// Host work paid for in units of the budget.
#include "console/host_work.h"

#include "cart/compress.h"
#include "cart/hooks.h"
#include "lua/lcut.h"
#include "lua/lcpu.h"

void host_work_charge(host_work_kind kind, int64_t count) {
    if (count > 0) lua_host_work(count * host_work_units[kind]);
}

int64_t host_path_parts(const char *path) {
    int64_t parts = 0;
    for (const char *c = path; c && *c; c++)
        if (*c != '/' && *c != '\\' && (c == path || c[-1] == '/' || c[-1] == '\\')) parts++;
    return parts;
}

namespace {

// Every host_cart_work alive, newest first: a call waiting in a later slice
// keeps its own while another call runs.
host_cart_work *works = nullptr;
// The run whose call waits inside the cart layer's work, if one does.
lua_State *waiting_run = nullptr;

// The work of the call that runs now.
host_cart_work *running_work() {
    lua_State *run = lua_cut_running_thread();
    for (host_cart_work *w = works; w; w = w->next)
        if (w->run == run) return w;
    return nullptr;
}

void cart_work_progress_here(cart_work_stage stage) {
    host_cart_work *w = running_work();
    if (!w) return;
    w->pay_writer();
    if (stage == CART_WORK_PICTURE) host_work_charge(HOST_PICTURE_ENCODED);
    struct waiting {
        explicit waiting(lua_State *run) { waiting_run = run; }
        ~waiting() { waiting_run = nullptr; }
    } mark(w->run);
    lua_cut_when_spent(w->L);
}

void end_waiting_cart_work() {
    if (waiting_run) lua_cut_unwind(waiting_run);
}

}  // namespace

host_cart_work::host_cart_work(lua_State *L_)
    : L(L_), run(lua_cut_running_thread()), writer_paid(compress_steps_taken()), next(works) {
    works = this;
}

host_cart_work::~host_cart_work() {
    pay_writer();
    for (host_cart_work **w = &works; *w; w = &(*w)->next)
        if (*w == this) {
            *w = next;
            break;
        }
}

void host_cart_work::pay_writer() {
    int64_t now = compress_steps_taken();
    host_work_charge(HOST_CODE_COMPRESSED, now - writer_paid);
    writer_paid = now;
}

void host_cart_work_install() {
    cart_hooks.work_progress = cart_work_progress_here;
    cart_hooks.work_taken = end_waiting_cart_work;
}
