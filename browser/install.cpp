/*
 * Copies carts packed in the working cart's data pod onto disk. Each installer loads one pod item
 * as a nested pod and walks a name table that ends with a null pointer. For each index it writes
 * the nested pod's stream with that index to disk, printing the name, or the failure that stopped
 * the loop. Games are written twice: once to the web-service cache file for their lid, and once
 * under games/ in the root.
 */
#include "browser/install.h"

#include <cstdio>

#include "browser/bbs.h"
#include "browser/trovex.h"
#include "cart/working_state.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/p_common.h"
#include "framework/pod.h"
#include "framework/podfile.h"

const char *const demo_cart_names[INSTALL_DEMO_COUNT + 1] = {
    "hello.vx", "bounce.vx", "sprites.vx", "mapper.vx", "tunes.vx",  "waves.vx",
    "buttons.vx", "drawing.vx", "stars.vx", "fonts.vx", "timers.vx", "collide.vx", nullptr,
};
// Row 0 is empty in each games table, so install_preloaded_bbs_carts starts at index 1 and reads
// nested pod item 1 for the first game; only the lid table ends with a null.
const char *const preinstalled_lids[INSTALL_GAME_ROWS + 1] = {
    "", "31001", "31002", "31003", "31004", "31005", "31006", "31007", nullptr,
};
const char *const preinstalled_titles[INSTALL_GAME_ROWS] = {
    "", "lantern run", "moss garden", "tide pool", "brick choir", "comet herd", "paper kite", "slow train",
};
const char *const preinstalled_files[INSTALL_GAME_ROWS] = {
    "",
    "lantern_run.vx.png",
    "moss_garden.vx.png",
    "tide_pool.vx.png",
    "brick_choir.vx.png",
    "comet_herd.vx.png",
    "paper_kite.vx.png",
    "slow_train.vx.png",
};

namespace {

constexpr int COLOUR_HEADING = 14;
constexpr int COLOUR_FAILURE = 8;
constexpr int COLOUR_NAME = 6;

// The pod held in a data.pod item, or null when the item is missing or is
// no pod (a player's data.pod holds carts there).
cpod *read_item_pod(int item) {
    if (!wcart.data_pod) return nullptr;
    cfile *stream = (cfile *)cpod_get_item(wcart.data_pod, item, CPOD_STREAM);
    if (!stream) return nullptr;
    // Rewinding before and after the load means the stream is read from its start and is left at
    // its start for later readers of the same item.
    stream->position = 0;
    cpod *pod = mebo_load_pod_file("", stream);
    stream->position = 0;
    return pod;
}

// Writes the stream's bytes to the path: false when the file could not be
// created or written.
bool write_stream(const char *path, cfile *stream, const char *mode) {
    cfile *out = mebo_fopen(path, mode);
    if (!out) return false;
    bool written = mebo_fwrite(stream->data, 1, stream->size, out) == stream->size;
    // A failed flush also counts as a failed write, since buffered bytes may not have reached the
    // disk; the flush is still tried when the write was already short.
    written = (std::fflush(out->file) == 0) && written;
    mebo_fclose(out);
    return written;
}

}  // namespace

void install_demo_carts() {
    cpod *pod = read_item_pod(INSTALL_DEMO_ITEM);
    vemo_print_col("installing demo carts to /demos/", COLOUR_HEADING);
    if (!pod) {
        vemo_print_col("no demo carts in this player", COLOUR_FAILURE);
        return;
    }
    // The loop stops at the first missing item or failed write, so carts after that point are not
    // installed; the nested pod is destroyed either way.
    for (int i = 0; demo_cart_names[i]; i++) {
        cfile *cart = (cfile *)cpod_get_item(pod, i, CPOD_STREAM);
        if (!cart) {
            vemo_print_col("no more demo carts in this player", COLOUR_FAILURE);
            break;
        }
        char folder[MEBO_PATH_MAX * 2], path[MEBO_PATH_MAX * 3];
        std::snprintf(folder, sizeof folder, "%s%s", pstate.root_path, "demos/");
        mebo_mkdir(folder);
        std::snprintf(path, sizeof path, "%s%s", folder, demo_cart_names[i]);
        if (!write_stream(path, cart, "w")) {
            vemo_print_col("could not write to disk", COLOUR_FAILURE);
            break;
        }
        vemo_print_col(demo_cart_names[i], COLOUR_NAME);
    }
    mebo_destroy_pod(pod);
}

void install_preloaded_bbs_carts() {
    cpod *pod = read_item_pod(INSTALL_GAMES_ITEM);
    if (!pod) {
        vemo_print_col("no games in this player", COLOUR_FAILURE);
        return;
    }
    for (int i = 1; preinstalled_lids[i]; i++) {
        cfile *cart = (cfile *)cpod_get_item(pod, i, CPOD_STREAM);
        if (!cart) {
            vemo_print_col("no more games in this player", COLOUR_FAILURE);
            break;
        }
        if (!write_stream(get_bbs_cart_filename(preinstalled_lids[i]), cart, "wb")) {
            vemo_print_col("could not write to disk", COLOUR_FAILURE);
            break;
        }
        // The title is printed once the cache copy is written, before the games/ copy is tried.
        vemo_print_col(preinstalled_titles[i], COLOUR_NAME);
        char folder[MEBO_PATH_MAX * 2], path[MEBO_PATH_MAX * 3];
        std::snprintf(folder, sizeof folder, "%s%s", pstate.root_path, "games/");
        mebo_mkdir(folder);
        std::snprintf(path, sizeof path, "%s%s", folder, preinstalled_files[i]);
        if (!write_stream(path, cart, "wb")) {
            vemo_print_col("could not write to disk", COLOUR_FAILURE);
            break;
        }
    }
    mebo_destroy_pod(pod);
}
