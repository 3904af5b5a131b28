/*
 * Fetches carts, their info files and browser list pages from the BBS on a worker thread, and
 * finishes each result on the main thread. download_file records the request in app.bbs_download,
 * advances a generation counter under generation_lock and sets pstate.download_state to 1. The
 * worker downloads into a hidden temporary file; only while its generation is current does it
 * rename that file onto the target and set state 2, or 3 on failure. update_load_download and
 * update_trovex_download poll that state and dispatch on the target's extension. cancel_download
 * advances the generation, so a late worker leaves both the state and the target alone.
 */
#include "browser/bbs.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "browser/trovex.h"
#include "browser/trovex_ui.h"
#include "cart/cart.h"
#include "cart/label.h"
#include "cart/png.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/button.h"
#include "console/present.h"
#include "console/print.h"
#include "console/run.h"
#include "console/run_chain.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "framework/stable.h"
#include "shell/app_state.h"
#include "shell/message_bar.h"

// The worker calls this with the URL and its temporary path, and counts only a 0 return as
// success. Because it is a pointer, another downloader can be set in its place.
int (*bbs_downloader)(const char *url, const char *file) = mebo_wget;

namespace {

constexpr int MESSAGE_MS = 1500;
constexpr int SCANCODE_ESCAPE = 41;
// update_trovex_download leaves a finished download alone until this long after its start.
constexpr int BROWSER_SETTLE_MS = 500;

// What one worker serves, copied when it starts: after a cancel the main
// thread may start the next download and overwrite app.bbs_download.
struct download_job {
    char url[1024];
    char target[1024];
    // The value of current_generation taken when the job was started. The worker acts on pstate
    // only while the two still match.
    unsigned generation;
};

// Every start and cancel moves the generation on under this lock; a worker
// changes the state and its file only while its own generation is current.
std::mutex generation_lock;
// Only ever incremented, and always under generation_lock. It also gives each temporary file a
// distinct name.
unsigned current_generation;
// The workers not yet ended (under the lock), a cancelled one's too.
int workers_running;
// Notified each time a worker decrements workers_running; wait_for_download_workers waits on it.
std::condition_variable worker_ended;

// Every cache-name getter returns this buffer, so each call overwrites the last result. Callers
// that keep a name copy it first.
char shared_name[MEBO_PATH_MAX];

// Accepts 1 to 9 digits only, so atoi cannot overflow an int (999,999,999 at most).
bool is_numeric_lid(const char *lid, int *number) {
    if (!lid[0] || std::strlen(lid) > 9) return false;
    for (const char *p = lid; *p; p++)
        if (*p < '0' || *p > '9') return false;
    *number = std::atoi(lid);
    return true;
}

// The downloader's file: a hidden name beside the target, one per download.
void temporary_name(const char *target, unsigned generation, char *out, int size) {
    const char *slash = std::strrchr(target, '/');
    int folder = slash ? (int)(slash - target) + 1 : 0;
    // For target "/x/bbs/7.vx.png" and generation 12 this gives "/x/bbs/.dl12-7.vx.png". With no
    // slash in the target, the prefix goes at the front.
    std::snprintf(out, (size_t)size, "%.*s.dl%u-%s", folder, target, generation, target + folder);
}

bool png_decodes(const char *path) {
    cbitmap *picture = mebo_load_png(path);
    if (!picture) return false;
    mebo_destroy_bitmap(picture);
    return true;
}

void download_worker(void *data) {
    download_job *job = (download_job *)data;
    char temp[MEBO_PATH_MAX + 32];
    temporary_name(job->target, job->generation, temp, sizeof temp);
    int status = bbs_downloader(job->url, temp);
    // A download counts only if the downloader returned 0 and the file exists. For a target
    // containing ".png", the file must also decode as a PNG.
    bool usable = status == 0 && mebo_file_exists(temp) && (!std::strstr(job->target, ".png") || png_decodes(temp));
    {
        std::lock_guard<std::mutex> hold(generation_lock);
        int state = pstate.download_state;
        // If a cancel or a newer start has moved the generation or reset the state, this result is
        // dropped and the target is left untouched.
        if (job->generation == current_generation && (state == 1 || state == -1)) {
            bool kept = usable && std::rename(temp, job->target) == 0;
            pstate.download_state.replace(state, kept ? 2 : 3);
        }
    }
    // After a successful rename the temporary name is gone, so this only clears an unused or
    // failed file.
    std::remove(temp);
    delete job;
    // Decremented last, after the file is removed, so a successful wait_for_download_workers means
    // no worker still touches the disk.
    std::lock_guard<std::mutex> hold(generation_lock);
    workers_running--;
    worker_ended.notify_all();
}

// A name temporary_name gives: ".dl", the generation's digits, '-'.
bool is_temporary_name(const char *name) {
    // ".dl12-7.vx.png" matches, but ".dl-7" does not, because at least one digit must follow
    // ".dl".
    if (std::strncmp(name, ".dl", 3) != 0 || !std::isdigit((unsigned char)name[3])) return false;
    const char *p = name + 3;
    while (std::isdigit((unsigned char)*p)) p++;
    return *p == '-';
}

void forget_worker() {
    mebo_destroy_thread(app.bbs_download.thread);
    app.bbs_download.thread = nullptr;
}

bool cart_is_running() { return pstate.running != 0; }

// A report for the console: replaces the "downloading.." line.
void print_over_last_line(const char *text, int colour = 6) {
    pstate.draw_state.cursor_y -= 6;
    vemo_print_col(text, colour);
}

// A running cart gets the message bar for 1.5 s; otherwise the text goes on the console, over the
// last line.
void report(const char *text) {
    if (cart_is_running())
        show_message(text, MESSAGE_MS);
    else
        print_over_last_line(text);
}

// Returns null for errors with no message. The wrong-size text is given only in the browser.
const char *png_error_text(int error, bool browser) {
    switch (error) {
        case PNG_LOAD_NOT_PNG: return "could not connect to bbs";
        case PNG_LOAD_NO_STREAM: return "could not load";
        case PNG_LOAD_FUTURE: return "future version. please update!";
        case PNG_LOAD_CORRUPTED: return "cartridge data is corrupted";
        case PNG_LOAD_WRONG_SIZE: return browser ? "wrong size for a vemo-x cart" : nullptr;
        case PNG_LOAD_TOO_BIG: return png_load_error_text(error);
        default: return nullptr;
    }
}

void print_loaded(const char *title, const char *lid, int code_length) {
    print_over_last_line("downloading.. ok");
    vemo_print_col(title, 14);
    char line[256];
    std::snprintf(line, sizeof line, "loaded #%s (%d chars)", lid, code_length);
    vemo_print(line);
}

int working_code_length() {
    vemox_cart *cart = working_cart();
    return cart && cart->code ? (int)std::strlen(cart->code) : 0;
}

// A cart picture arrived (state 2, not a reply).
void finish_cart_picture() {
    const char *target = app.bbs_download.target;
    vemox_cart *cart = load_vemox_cart_png(target);
    if (!cart) {
        // A file too big was read as no picture before its refusal had a
        // text of its own: carts that read stat(107) still see that.
        int error = wcart.png_load_error == PNG_LOAD_TOO_BIG ? PNG_LOAD_NOT_PNG : wcart.png_load_error;
        // Each load error gets its own result value, -10 minus its code, after the too-big remap
        // above.
        pstate.download_result = -10 - error;
        if (const char *text = png_error_text(wcart.png_load_error, false)) show_message(text, MESSAGE_MS);
        return;
    }
    prepare_loaded_cart(cart, target);
    pstate.download_result = 6;
    // Without a running cart, or when headless, the load is only reported on the console.
    // Otherwise the pending run chain is confirmed and a cart run is requested.
    if (!cart_is_running() || pstate.headless) {
        print_loaded(app.pending_title, get_lid_from_filename(target), working_code_length());
    } else {
        run_chain_confirm_pending();
        pstate.request = VEMOX_REQUEST_RUN_CART;
        wcart.busy_ticks = 20;
    }
}

// The reply to a load by id (an .nfo of kind 0).
void finish_load_reply() {
    char target[MEBO_PATH_MAX];
    copy_field(target, app.bbs_download.target, sizeof target);
    char kept[MEBO_PATH_MAX];
    copy_field(kept, target, sizeof kept);
    // Strips "temp-" from the file name, so ".../temp-abc.nfo" is also kept as ".../abc.nfo";
    // memmove moves the terminator too.
    if (char *slash = std::strrchr(kept, '/'))
        if (!std::strncmp(slash + 1, "temp-", 5)) std::memmove(slash + 1, slash + 6, std::strlen(slash + 6) + 1);

    // A lid names cache files: one that could leave the cache is no lid.
    auto usable_lid = [](const cdict *t) {
        const char *lid = mebo_sts(t, "lid", 0);
        return std::strlen(lid) > 1 && lid_is_valid(lid);
    };
    cdict *table = mebo_load_stable_config(target);
    // A fresh reply with a usable lid is copied to the kept name. A missing reply, or one whose
    // catsub is not "0", falls back to the kept copy from an earlier load. A reply with catsub "0"
    // is kept as it is, so the not-found case is reported.
    if (table && usable_lid(table)) {
        mebo_copy_file(target, kept);
    } else if (!table || std::strcmp(mebo_sts(table, "catsub", 0), "0") != 0) {
        mebo_destroy_stable(table);
        table = mebo_load_stable_config(kept);
    }
    if (!table) {
        if (!cart_is_running()) print_over_last_line("could not connect to bbs");
        run_chain_cancel_pending();
        pstate.download_result = -3;
        return;
    }
    const char *lid = mebo_sts(table, "lid", 0);
    // The result is -1 when the reply says catsub "0" (no such cart), and -2 for any other
    // unusable reply.
    if (!usable_lid(table)) {
        if (!std::strcmp(mebo_sts(table, "catsub", 0), "0")) {
            if (!cart_is_running()) print_over_last_line("could not find cart");
            pstate.download_result = -1;
        } else {
            report("could not fetch cart");
            pstate.download_result = -2;
        }
        run_chain_cancel_pending();
        wcart.busy_ticks = 0;
        pstate.spinner_frames = 0;
        mebo_destroy_stable(table);
        return;
    }
    char title[1024];
    copy_field(title, mebo_sts(table, "title", 0), sizeof title);
    sanitise_title_string(title);
    set_running_item_from_nfo(table);
    // A nonzero return means the cart is not cached, so its picture is fetched. The title is kept
    // for print_loaded, which runs once finish_cart_picture does. The caller reset download_state
    // to 0 first, so this new download is not refused.
    if (load_working_cart(get_bbs_cart_filename(lid)) != 0) {
        download_bbs_cart(lid);
        copy_field(app.pending_title, title, sizeof app.pending_title);
    } else {
        // Result 5 marks a cart loaded from the cache; finish_cart_picture sets 6 for one just
        // downloaded.
        pstate.download_result = 5;
        if (!cart_is_running() || pstate.headless) {
            print_loaded(title, lid, working_code_length());
        } else {
            run_chain_confirm_pending();
            pstate.request = VEMOX_REQUEST_RUN_CART;
            wcart.busy_ticks = 20;
        }
    }
    mebo_destroy_stable(table);
    pstate.spinner_frames = 0;
}

bool timed_out() {
    // Only state 1 times out, so a download marked background (-1) never does. A timeout of 10
    // gives 10,000 ms from the start.
    return pstate.download_state == 1 && mebo_get_time() > app.bbs_download.start_ms + 1000 * cconfig.timeout;
}

}  // namespace

const char *bbs_host() {
    static char host[300];
    const char *h = cconfig.web_host;
    std::snprintf(host, sizeof host, "%s%s", std::strstr(h, "://") ? "" : "http://", h);
    return host;
}

// Keeps letters, digits and "-_.:" and writes every other byte as %XX, so "a b" becomes "a%20b".
// It stops at the first character that would not fit with the terminator, so the output never
// holds a cut %XX. With size 0, nothing is written.
void bbs_escape_query(const char *text, char *out, int size) {
    int used = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        bool keep = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                    std::strchr("-_.:", *p);
        int need = keep ? 1 : 3;
        if (used + need >= size) break;
        if (keep) out[used++] = (char)*p;
        else used += std::snprintf(out + used, 4, "%%%02X", *p);
    }
    if (size > 0) out[used] = 0;
}

// ---- cache names ----

const char *get_bbs_cart_filename_legacy(int number, int reply) {
    char folder[MEBO_PATH_MAX], name[64];
    mebo_mkdir(mebo_prefix_with_appdata_path("bbs", folder));
    // Numeric carts are grouped 10,000 to a folder: number 123456 goes in "bbs/12/" as
    // 123456.vx.png, or as temp-123456.nfo for a reply.
    std::snprintf(name, sizeof name, "bbs/%d/", number / 10000);
    mebo_mkdir(mebo_prefix_with_appdata_path(name, folder));
    int n = reply ? std::snprintf(shared_name, sizeof shared_name, "%stemp-%d.nfo", folder, number)
                  : std::snprintf(shared_name, sizeof shared_name, "%s%d.vx.png", folder, number);
    if (n >= (int)sizeof shared_name) shared_name[0] = 0;  // never a cut name
    return shared_name;
}

const char *get_bbs_cart_filename_ex(const char *lid, int reply) {
    int number;
    // A null or invalid lid gives an empty name, and so does a path too long for shared_name.
    if (!lid || !lid_is_valid(lid)) {
        shared_name[0] = 0;
        return shared_name;
    }
    if (is_numeric_lid(lid, &number)) return get_bbs_cart_filename_legacy(number, reply);
    char folder[MEBO_PATH_MAX];
    mebo_mkdir(mebo_prefix_with_appdata_path("bbs", folder));
    mebo_mkdir(mebo_prefix_with_appdata_path("bbs/carts", folder));
    int n = std::snprintf(shared_name, sizeof shared_name, reply ? "%s/temp-%s.nfo" : "%s/%s.vx.png", folder, lid);
    if (n >= (int)sizeof shared_name) shared_name[0] = 0;
    return shared_name;
}

const char *get_bbs_cart_filename(const char *lid) { return get_bbs_cart_filename_ex(lid, 0); }
const char *get_bbs_cart_filename_nfo(const char *lid) { return get_bbs_cart_filename_ex(lid, 1); }

const char *get_bbs_cart_url(const char *lid) {
    static char url[1024];
    url[0] = 0;
    // Left empty for a null, one-character or invalid lid; download_bbs_cart treats an empty URL
    // as a failure.
    if (lid && std::strlen(lid) >= 2 && lid_is_valid(lid))
        std::snprintf(url, sizeof url, "%s/bbs/get_cart.php?cat=7&play_src=%d&lid=%s", bbs_host(), app.play_src, lid);
    return url;
}

// ---- downloads ----

int download_file(const char *url, const char *target, int kind) {
    // Returns the state found on entry. 0 means a download was started, even if its thread then
    // failed; anything else means an earlier download is still unhandled, and nothing was done.
    int state = pstate.download_state;
    if (state != 0) return state;
    download_job *job = new download_job{};
    copy_field(job->url, url, sizeof job->url);
    copy_field(job->target, target, sizeof job->target);
    copy_field(app.bbs_download.url, url, sizeof app.bbs_download.url);
    copy_field(app.bbs_download.target, target, sizeof app.bbs_download.target);
    app.bbs_download.start_ms = mebo_get_time();
    app.bbs_download.kind = kind;
    {
        std::lock_guard<std::mutex> hold(generation_lock);
        job->generation = ++current_generation;
        pstate.download_state = 1;
        workers_running++;
    }
    // Drops any previous worker's handle before this one is stored.
    forget_worker();
    app.bbs_download.thread = mebo_create_thread_with(download_worker, job);
    // If no thread starts, the job is freed and state 3 is set, so the next update reports a
    // failed download.
    if (!app.bbs_download.thread) {
        delete job;
        std::lock_guard<std::mutex> hold(generation_lock);
        workers_running--;
        pstate.download_state = 3;
    }
    return state;
}

void download_bbs_cart(const char *lid) {
    const char *url = get_bbs_cart_url(lid);
    if (!url[0]) {
        cancel_download("download failed");
        return;
    }
    char target[MEBO_PATH_MAX];
    // The URL and the name both live in static buffers that later calls overwrite, so they are
    // copied before use.
    copy_field(target, get_bbs_cart_filename(lid), sizeof target);
    char kept_url[1024];
    copy_field(kept_url, url, sizeof kept_url);
    app.bbs_download.cache_copy[0] = 0;
    download_file(kept_url, target, APP_DOWNLOAD_CART);
}

void download_list(const char *name, const char *query, int first_index) {
    if (pstate.download_state != 0) return;
    char target[MEBO_PATH_MAX], file[MEBO_PATH_MAX];
    // A first page goes to temp_<name>.zel.png, with bbs/<name>.zel.png as its cache copy. Later
    // pages go to temp_<name>__.zel.png with no cache copy, and the "__" marks them as pages to
    // append.
    if (first_index == 0) {
        std::snprintf(file, sizeof file, "bbs/temp_%s.zel.png", name);
        mebo_prefix_with_appdata_path(file, target);
        std::snprintf(file, sizeof file, "bbs/%s.zel.png", name);
        mebo_prefix_with_appdata_path(file, app.bbs_download.cache_copy);
    } else {
        std::snprintf(file, sizeof file, "bbs/temp_%s__.zel.png", name);
        mebo_prefix_with_appdata_path(file, target);
        app.bbs_download.cache_copy[0] = 0;
    }
    char folder[MEBO_PATH_MAX];
    mebo_mkdir(mebo_prefix_with_appdata_path("bbs", folder));
    char url[2048];
    std::snprintf(url, sizeof url, "%s/bbs/cpost_lister3.php?max=32&start_index=%d&%s&version=%s%c&cfil=%d", bbs_host(),
                  first_index, query, BBS_VERSION_TEXT, get_platform_char(), app.trovex_filter);
    download_file(url, target, APP_DOWNLOAD_CART);
}

void cancel_download(const char *message) {
    {
        std::lock_guard<std::mutex> hold(generation_lock);
        // Moving the generation on makes the running worker drop its result, and state 0 lets a
        // new download start at once.
        ++current_generation;
        pstate.download_state = 0;
    }
    // The abandoned worker's downloader ends too, rather than running on
    // until its own time-out; the worker then removes its file.
    mebo_stop_downloads();
    forget_worker();
    if (message) show_message(message, MESSAGE_MS);
    wcart.busy_ticks = 0;
}

bool wait_for_download_workers(int ms) {
    std::unique_lock<std::mutex> hold(generation_lock);
    return worker_ended.wait_for(hold, std::chrono::milliseconds(ms), [] { return workers_running == 0; });
}

// Moves only a running download (1) to -1, which still finishes but never times out.
void mark_download_background() { pstate.download_state.replace(1, -1); }

int check_bbs_file_ok(const char *path) {
    if (!mebo_file_exists(path)) return 0;
    return !std::strstr(path, ".png") || png_decodes(path);
}

void remove_partial_downloads() {
    char folder[MEBO_PATH_MAX];
    if (!mebo_prefix_with_appdata_path("bbs", folder)[0]) return;
    std::error_code error;
    std::vector<std::filesystem::path> partial;
    // Paths are gathered first and removed after the walk, so removal does not disturb the
    // iterator. Any error simply ends the walk.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error) && is_temporary_name(it->path().filename().c_str())) partial.push_back(it->path());
    for (const std::filesystem::path &path : partial) std::filesystem::remove(path, error);
}

// ---- completion ----

void update_load_download() {
    if (pstate.download_state == 0) return;
    if (timed_out()) {
        cancel_download(nullptr);
        run_chain_cancel_pending();
        if (!cart_is_running()) print_over_last_line("download timed out");
        if (pstate.download_state == 0) return;
    }
    bool pause_held = cart_is_running() && pstate.buttons.held[0][VEMOX_BUTTON_PAUSE];
    if (mebo_get_key_state(SCANCODE_ESCAPE) || pause_held) {
        cancel_download(nullptr);
        run_chain_cancel_pending();
        if (!cart_is_running()) print_over_last_line("downloading.. cancelled");
        pstate.buttons.held[0][VEMOX_BUTTON_PAUSE] = 0;
        pstate.buttons.blocked[0][VEMOX_BUTTON_PAUSE] = 1;
        return;
    }
    if (pstate.download_state == 2) {
        // The state goes back to 0 before the result is handled, so a handler may start the next
        // download, as finish_load_reply does for a cart picture.
        pstate.download_state = 0;
        forget_worker();
        const char *target = app.bbs_download.target;
        // An .nfo fetched for a cart load is a load reply; any other .nfo is an update check;
        // anything else is a cart picture.
        if (std::strstr(target, ".nfo") && app.bbs_download.kind == APP_DOWNLOAD_CART)
            finish_load_reply();
        else if (std::strstr(target, ".nfo"))
            check_cart_update_nfo();
        else
            finish_cart_picture();
    }
    if (pstate.download_state == 3) {
        pstate.download_state = 0;
        forget_worker();
        pstate.download_result = -3;
        run_chain_cancel_pending();
        report("download failed");
    }
}

namespace {

void finish_list_page() {
    const char *target = app.bbs_download.target;
    struct trovex_list *list = nullptr;
    // Starts at 1, skipping list 0; the last list whose name occurs in the target wins.
    for (int i = 1; i < trovex_lists; i++)
        if (std::strstr(target, trovex_list[i].name)) list = &trovex_list[i];
    if (!list) return;
    bool further = std::strstr(target, "__") != nullptr;
    if (populate_trovex_list_from_png_file(list, target, further) != 0) {
        show_message("could not connect to bbs", MESSAGE_MS);
    } else {
        if (app.bbs_download.cache_copy[0]) mebo_copy_file(target, app.bbs_download.cache_copy);
        // On a fresh page, row 1 (the first after the header) is selected in the current list when
        // that list holds more than the header.
        if (!further && trovex_list[list_index].count > 1) trovex_list[list_index].selected = 1;
    }
    validate_current_list();
}

}  // namespace

void update_trovex_download() {
    if (timed_out()) {
        cancel_download("timeout");
        return;
    }
    // With a start at 1000 ms, this returns through 1499 and handles the result from 1500 on.
    if (app.bbs_download.start_ms + BROWSER_SETTLE_MS - 1 >= mebo_get_time()) return;
    if (pstate.download_state == 3) {
        pstate.download_state = 0;
        forget_worker();
        show_message("could not connect to bbs.", MESSAGE_MS);
    }
    if (pstate.download_state != 2) return;
    pstate.download_state = 0;
    forget_worker();
    const char *target = app.bbs_download.target;
    if (std::strstr(target, ".zel")) {
        finish_list_page();
    } else if (std::strstr(target, ".nfo")) {
        check_cart_update_nfo();
    } else if (std::strstr(target, ".vx.png")) {
        vemox_cart *cart = load_vemox_cart_png(target);
        if (cart) {
            prepare_loaded_cart(cart, target);
            browser_cart_arrived();
        } else if (const char *text = png_error_text(wcart.png_load_error, true)) {
            show_message(text, MESSAGE_MS);
            tell_load_failure(target, text);
        }
    }
}

// ---- list pages ----

const char *get_string_from_rgb(const unsigned char *pixels) {
    static char text[129];
    // Reads byte 1 of each of 128 four-byte pixels as one character. The static buffer holds 128
    // characters and a terminator.
    for (int k = 0; k < 128; k++) text[k] = (char)pixels[k * 4 + 1];
    text[128] = 0;
    return text;
}

int populate_trovex_list_from_png_file(struct trovex_list *list, const char *path, int append) {
    cbitmap *page = mebo_load_png(path);
    list->first_item = 0;
    bool is_favourites = list->name && !std::strcmp(list->name, "fav");
    // Appending needs a page, and first drops a trailing [load more] row.
    if (append) {
        if (!page) return 1;
        if (list->count > 0 && list->items[list->count - 1].type == TROVEX_LOAD_MORE)
            remove_trovex_item(list, list->count - 1);
    } else if (!is_favourites) {
        // A refresh clears the list and adds a header row only when the page loaded or the list is
        // empty, so a failed refresh keeps the old items. Favourites are never cleared here.
        if (page || list->count == 0) {
            clear_trovex_list(list);
            trovex_item *head = add_trovex_item(list, 0);
            if (head) {
                head->icon = TROVEX_ICON_HEAD_ROW;
                bool search = list->name && !std::strcmp(list->name, "search");
                copy_field(head->title, search ? "[search]" : "[update]", sizeof head->title);
                head->type = search ? TROVEX_SEARCH_ROW : TROVEX_UPDATE_ROW;
            }
            list->first_item = 1;
        }
        if (!page) return 1;
    } else if (!page) {
        return 1;
    }
    // Returns 2 for a page of the wrong size or depth, 1 for no page, and 0 once the page is read.
    if (page->width != BBS_PAGE_WIDTH || page->height != BBS_PAGE_HEIGHT || page->depth != 32) {
        mebo_destroy_bitmap(page);
        return 2;
    }
    bool empty_slot = false;
    for (int s = 0; s < BBS_PAGE_SLOTS; s++) {
        // Slots sit 8 to a row in cells of 128 by 136 pixels, so slot 9 is at x 128, y 136. Rows
        // 128 to 132 of a cell hold the ids and catsub, then the title, author, lid and mid.
        int x = (s % 8) * 128, y = (s / 8) * 136;
        auto row = [&](int r) { return get_string_from_rgb(page->rows[y + r] + x * 4); };
        int id = 0, id2 = 0, catsub = 0;
        std::sscanf(row(128), "%d %d %d", &id, &id2, &catsub);
        // An id of 0 marks an empty slot, which also keeps a [load more] row from being added.
        if (id == 0) {
            empty_slot = true;
            continue;
        }
        char lid[TROVEX_TEXT_SIZE], mid[TROVEX_TEXT_SIZE];
        copy_field(lid, row(131), sizeof lid);
        copy_field(mid, row(132), sizeof mid);
        // A slot with no text lid falls back to its number as the lid, and likewise for mid.
        if (!lid[0]) std::snprintf(lid, sizeof lid, "%d", id);
        if (!mid[0]) std::snprintf(mid, sizeof mid, "%d", id2);
        // A lid names cache files: one that could leave the cache is refused.
        if (!lid_is_valid(lid)) continue;
        if (!lid_is_valid(mid)) mid[0] = 0;
        trovex_item *item = add_trovex_item(list, 0);
        if (!item) break;
        item->catsub = catsub;
        copy_field(item->title, row(129), sizeof item->title);
        copy_field(item->author, row(130), sizeof item->author);
        copy_field(item->lid, lid, sizeof item->lid);
        copy_field(item->mid, mid, sizeof item->mid);
        sanitise_title_string(item->title);
        sanitise_author_string(item->author);
        item->type = TROVEX_CART;
        cbitmap *area = mebo_create_bitmap(TROVEX_LABEL_SIDE, TROVEX_LABEL_SIDE, 32);
        item->label = mebo_create_bitmap(TROVEX_LABEL_SIDE, TROVEX_LABEL_SIDE, 8);
        if (area && item->label) {
            mebo_blit(page, area, x, y, 0, 0, TROVEX_LABEL_SIDE, TROVEX_LABEL_SIDE);
            vemox_convert_bitmap(area, item->label, mebo_palette);
        }
        mebo_destroy_bitmap(area);
        extract_label_palette(item);
    }
    // Only a page with every slot filled, in a list with more than one item, gets a [load more]
    // row.
    if (list->count > 1 && !empty_slot) {
        trovex_item *more = add_trovex_item(list, 0);
        if (more) {
            more->icon = TROVEX_ICON_HEAD_ROW;
            copy_field(more->title, "[load more]", sizeof more->title);
            more->type = TROVEX_LOAD_MORE;
            more->label = mebo_create_bitmap(TROVEX_LABEL_SIDE, TROVEX_LABEL_SIDE, 8);
        }
    }
    mebo_destroy_bitmap(page);
    if (list != &trovex_list[TROVEX_LIST_FAVOURITES]) update_list_favourites(list);
    return 0;
}

// ---- update checks ----

int check_cart_update_nfo() {
    if (!pstate.running || !pstate.cart_id[0]) return 0;
    cdict *table = mebo_load_stable_config(app.bbs_download.target);
    if (!table) return 0;
    char lid[TROVEX_TEXT_SIZE];
    copy_field(lid, mebo_sts(table, "lid", 0), sizeof lid);
    mebo_destroy_stable(table);
    if (std::strlen(lid) < 2) return 0;
    const char *cache = get_bbs_cart_filename(lid);
    const char *chain = get_run_chain_label();
    // An update is flagged, and 1 returned, only when an overlay is shown, there is no run chain
    // label, and the cache name differs from the working cart's file. Otherwise it returns 0.
    if (pstate.overlay != 0 && (!chain || !chain[0]) && std::strcmp(cache, wcart.working_filename) != 0) {
        app.pause_menu.update_available = 1;
        return 1;
    }
    return 0;
}

void set_item_from_nfo(trovex_item *item, const cdict *table) {
    if (!item || !table) return;
    // Clears the item first, so fields the reply lacks come out empty. An unreadable catsub
    // becomes 0, and invalid lids are emptied.
    std::memset(item, 0, sizeof *item);
    copy_field(item->title, mebo_sts(table, "title", 0), sizeof item->title);
    copy_field(item->author, mebo_sts(table, "author", 0), sizeof item->author);
    copy_field(item->lid, mebo_sts(table, "lid", 0), sizeof item->lid);
    copy_field(item->mid, mebo_sts(table, "mid", 0), sizeof item->mid);
    if (std::sscanf(mebo_sts(table, "catsub", 0), "%d", &item->catsub) != 1) item->catsub = 0;
    item->type = TROVEX_CART;
    sanitise_trovex_item(item);
    if (!lid_is_valid(item->lid)) item->lid[0] = 0;
    if (!lid_is_valid(item->mid)) item->mid[0] = 0;
}

void set_running_item_from_nfo(const cdict *table) { set_item_from_nfo(&running_item, table); }

void trovex_update_cartridge_to_newer_version() {
    cdict *table = mebo_load_stable_config(app.bbs_download.target);
    if (!table) return;
    struct trovex_list *list = &trovex_list[list_index];
    trovex_item *item = get_trovex_item(list, list->selected);
    // The label is freed here because set_item_from_nfo clears the whole item, including this
    // pointer.
    mebo_destroy_bitmap(item->label);
    set_item_from_nfo(item, table);
    if (list_index == TROVEX_LIST_FAVOURITES) save_trovex_favourites();
    suspend_program();
    pstate.stop_state = 2;
    action_current_trovex_item();
    mebo_destroy_stable(table);
}
