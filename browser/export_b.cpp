/*
 * Builds the stand-alone player package for the working cart and any extra carts. export_bin
 * parses its text with extract_parameters, checks the arguments, draws the icon and loads the
 * runtime pod from data.pod. It then puts the title into the resource pod and builds the new
 * data.pod with generate_dat_file. Each platform folder gets the -e file, that data.pod, its
 * runtime programs and icons, and each folder is then zipped. A failed write is reported and
 * clears the success flag, but the later steps still run.
 */
#include "browser/export_b.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/export_icon.h"
#include "browser/export_osx.h"
#include "browser/export_zip.h"
#include "cart/cart.h"
#include "cart/embedded.h"
#include "cart/image.h"
#include "cart/text.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/p_common.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "shell/export.h"
#include "shell/shell.h"

// The one record extract_parameters clears and fills on each call, so a pointer it returned is
// valid only until the next call.
static export_params param_list0;

namespace {

constexpr int HEADING_COLOUR = 12;
constexpr int FOLDER_COLOUR = 14;
constexpr int TEXT_COLOUR = 6;
// The resource pod item that icon_bitmap reads as the window icon.
constexpr int RESOURCE_ICON_ITEM = 6;
// Owner and group may read, write and run; others may read and run.
constexpr mode_t EXECUTABLE_MODE = 0775;

// snprintf cuts src to size - 1 characters and always ends dst with a NUL when size is above zero.
void copy_bounded(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src); }

// Splits only at '/': "carts/a.p8" gives "a.p8", and a path with no slash is returned whole.
std::string file_name_of(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void print_line(const std::string &text, int colour) { vemo_print_col(text.c_str(), colour); }

// A cart file named by an export argument: as written in a run from the
// command line, else below the console's current folder.
std::string cart_path(const char *argument) {
    // A non-empty export_path marks a run from the command line.
    if (pstate.export_path[0]) return argument;
    return std::string(pstate.root_path) + pstate.current_path + argument;
}

cbuffer *new_stream(const char *name) {
    cbuffer *b = mebo_create_buffer(4096);
    if (b) copy_bounded(b->name, sizeof b->name, name);
    return b;
}

// A 32 KiB image item named `name` (cut to 63 characters); null when the
// code does not fit.
cbuffer *cart_image_item(const vemox_cart *cart, const char *name) {
    cbuffer *b = cart ? new_stream("") : nullptr;
    if (!b) return nullptr;
    std::snprintf(b->name, sizeof b->name, "%.*s", EXPORT_ITEM_NAME_MAX, name);
    // The buffer is destroyed on any nonzero result from the flattening.
    if (save_cart_to_file_as_32k_flattened_block(cart, b) != 0) {
        mebo_destroy_buffer(b);
        return nullptr;
    }
    return b;
}

cfile *runtime_item(cpod *runtime, int item) {
    return runtime ? static_cast<cfile *>(cpod_get_item(runtime, item, CPOD_STREAM)) : nullptr;
}

// The runtime pod this program carries, or null: in a player's data.pod that
// item is a cart or missing.
cpod *load_runtime_pod() {
    cfile *item = wcart.data_pod ? static_cast<cfile *>(cpod_get_item(wcart.data_pod, EXPORT_RUNTIME_ITEM, CPOD_STREAM))
                                 : nullptr;
    if (!item) return nullptr;
    // Rewound so the pod is read from the stream's first byte.
    item->position = 0;
    return mebo_load_pod_file("", item);
}

// A null item still succeeds: save_binary_file then writes the five bytes "empty".
bool write_runtime_item(const std::string &path, cfile *item) {
    if (save_binary_file(path.c_str(), item) == 0) return true;
    export_print_could_not_write(path.c_str());
    return false;
}

// A runtime program: its mode is set whether or not it could be written.
bool write_runtime_program(const std::string &path, cfile *item) {
    bool ok = write_runtime_item(path, item);
    // The chmod result is ignored, so only the write decides the return value.
    chmod(path.c_str(), EXECUTABLE_MODE);
    return ok;
}

bool write_pod(const std::string &path, cpod *pod) {
    if (mebo_save_pod(path.c_str(), pod) == 0) return true;
    export_print_could_not_write(path.c_str());
    return false;
}

bool write_png(const std::string &path, cbitmap *icon) {
    if (mebo_save_png(path.c_str(), icon) == 0) return true;
    export_print_could_not_write(path.c_str());
    return false;
}

void set_title(const char *title) {
    // Replaces the item's bytes with the title and its terminating NUL. With no such item, nothing
    // changes.
    cfile *item = static_cast<cfile *>(cpod_get_item(resource_pod(), EMBEDDED_TITLE_ITEM, CPOD_STREAM));
    if (!item) return;
    mebo_clear_buffer(item);
    cbuffer_add_data(item, title, (int)std::strlen(title) + 1);
}

// The resource pod's window icon, which keeps the exported icon; a bitmap of
// the export's own when the pod has none of the right form.
cbitmap *icon_bitmap(bool *owned) {
    // The caller must destroy the bitmap only when *owned is true.
    cbitmap *icon = static_cast<cbitmap *>(cpod_get_item(resource_pod(), RESOURCE_ICON_ITEM, CPOD_BITMAP));
    *owned = !icon || icon->width != EXPORT_ICON_SIDE || icon->height != EXPORT_ICON_SIDE || icon->depth != 32;
    return *owned ? mebo_create_bitmap(EXPORT_ICON_SIDE, EXPORT_ICON_SIDE, 32) : icon;
}

// One platform folder begun: made, its progress line shown, the -e file
// copied in.
std::string begin_folder(const std::string &package, const std::string &below, const char *shown_from) {
    std::string folder = package + "/" + below;
    mebo_mkdir(folder.c_str());
    print_line(std::string(shown_from) + "/" + below, FOLDER_COLOUR);
    // Shows the progress line before the folder's files are written.
    show_vemox_screen();
    return folder;
}

}  // namespace

export_params *extract_parameters(const char *text) {
    export_params &p = param_list0;
    std::memset(&p, 0, sizeof p);
    // -1 marks an option letter as not given.
    for (int &v : p.options) v = -1;
    std::vector<std::string> tokens;
    std::string current;
    // The loop also handles the terminating NUL so that the last token is kept. Null text acts as
    // empty. For example, "game -i 3,x.p8" gives args game and x.p8, and options['i'] = 3.
    for (const char *c = text ? text : "";; c++) {
        if (*c == ' ' || *c == ',' || !*c) {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
            if (!*c) break;
        } else {
            current += *c;
        }
    }
    const int n = (int)tokens.size();
    for (int i = 0; i < n; i++) {
        const std::string &t = tokens[i];
        // Empty tokens are never stored, so t[0] always exists.
        if (t[0] != '-') {
            // Plain arguments past the 31st are dropped without a message.
            if (p.count < EXPORT_MAX_ARGS) copy_bounded(p.args[p.count++], EXPORT_ARG_SIZE, t.c_str());
            continue;
        }
        // For a lone "-" this reads the terminating NUL, which fails the range check below.
        unsigned char letter = (unsigned char)t.c_str()[1];
        if (letter < 'a' || letter > 'z') {
            vemo_print("bad argument");
            return nullptr;
        }
        if (letter == 'f' || letter == 'j' || letter == 'w') {
            p.options[letter] = 1;
            continue;
        }
        // The next token is always consumed as the value, even when it is not a number. At the end
        // of the text the value is "", so the number stays 0.
        const char *value = i + 1 < n ? tokens[++i].c_str() : "";
        int number = 0;
        // If the value does not start with a number, number stays 0. So "-p abc" stores 0 and
        // p_text "abc".
        std::sscanf(value, "%d", &number);
        p.options[letter] = number;
        if (letter == 'p') copy_bounded(p.p_text, sizeof p.p_text, value);
        if (letter == 'e') copy_bounded(p.e_text, sizeof p.e_text, value);
    }
    return &p;
}

// Returns 1 when the file cannot be opened, fewer bytes are written, or the flush fails. A size of
// zero or less writes an empty file and returns 0.
int export_write_file(const char *path, const void *data, int size) {
    cfile *f = mebo_fopen(path, "wb");
    if (!f) return 1;
    int written = size > 0 ? mebo_fwrite(data, 1, size, f) : 0;
    bool flushed = !f->file || std::fflush(f->file) == 0;
    mebo_fclose(f);
    return written == (size > 0 ? size : 0) && flushed ? 0 : 1;
}

void export_print_could_not_write(const char *path) {
    vemo_print(("could not write " + file_name_of(path)).c_str());
}

int save_binary_file(const char *path, cfile *stream) {
    if (!stream || !stream->data) return export_write_file(path, "empty", 5);
    return export_write_file(path, stream->data, stream->size);
}

int save_cart_to_file_as_32k_flattened_block(const vemox_cart *cart, cbuffer *buffer) {
    mebo_clear_buffer(buffer);
    // Clears the buffer and reserves CART_32K_SIZE bytes, returning -1 when that fails. The cart
    // is then flattened into those bytes.
    if (!cbuffer_add_data(buffer, nullptr, CART_32K_SIZE)) return -1;
    buffer->position = 0;
    return save_vemox_cart_32k_flattened(cart, buffer->data);
}

int save_extras(const char *folder, const char *name) {
    if (!name || !name[0]) return 0;
    // The copy is named after the argument's last path part, while the source is found through
    // cart_path.
    std::string destination = std::string(folder) + "/" + file_name_of(name);
    int result = mebo_copy_file(cart_path(name).c_str(), destination.c_str());
    if (result == 0 || result == 1) return 0;  // an unreadable source is passed over
    export_print_could_not_write(destination.c_str());
    return 1;
}

cpod *generate_dat_file(const export_params *params) {
    // Compression is forced to 1 while the three streams are serialised, and restored afterwards
    // whatever the outcome.
    int saved_compression = cconfig.pod_compression;
    cconfig.pod_compression = 1;
    cbuffer *boot = new_stream(""), *resources = new_stream(""), *font = new_stream("");
    vemox_cart *boot_source = boot_cart();
    // The && chain stops at the first failure, so the later streams are not written.
    bool written = boot && resources && font && boot_source &&
                   mebo_save_vemox_cart_to_file(boot_source, boot) == 0 &&
                   mebo_save_pod_file("", resource_pod(), resources) == 0 &&
                   mebo_save_pod_file("", font_pod(), font) == 0;
    cconfig.pod_compression = saved_compression;
    // Room for three fixed streams, the working cart and count - 1 extras. For example, count 3
    // gives 6 items.
    cpod *pod = mebo_create_pod(3 + params->count);
    // Each buffer is either added to the pod or destroyed here, so none is left over when the pod
    // cannot be made.
    for (cbuffer *b : {boot, resources, font}) {
        if (b) b->position = 0;
        if (pod && b)
            cpod_add_item(pod, CPOD_STREAM, b);
        else
            mebo_destroy_buffer(b);
    }
    if (!pod || !written) {
        vemo_print("could not write data.pod");
        mebo_destroy_pod(pod);
        return nullptr;
    }

    char name[MEBO_PATH_MAX], extension[MEBO_PATH_MAX];
    // The extension is kept in the item name unless it is ".png". So "demo.png" gives "demo" and
    // "demo.p8" gives "demo.p8".
    mebo_split_filename(wcart.working_filename, nullptr, name, extension);
    std::string working_name = name;
    if (std::strcmp(extension, ".png") != 0) working_name += extension;
    cbuffer *head = cart_image_item(working_cart(), working_name.c_str());
    if (!head) {
        vemo_print("failed: code block too large");
        mebo_destroy_pod(pod);
        return nullptr;
    }
    cpod_add_item(pod, CPOD_STREAM, head);

    // k starts at 1 because args[0] is the output name. Each extra cart's item is named by its
    // argument as written.
    for (int k = 1; k < params->count; k++) {
        const char *argument = params->args[k];
        vemox_cart *cart = load_vemox_cart_any_format(cart_path(argument).c_str());
        if (!cart) {
            print_line(std::string("** ") + argument + " not found", TEXT_COLOUR);
            mebo_destroy_pod(pod);
            return nullptr;
        }
        cbuffer *image = cart_image_item(cart, argument);
        // The loaded cart is needed only to make its image, so it is destroyed right away.
        mebo_destroy_vemox_cart(cart);
        if (!image) {
            vemo_print("failed: code block too large");
            // k is the cart's place among the arguments, so the first extra cart is #1.
            vemo_print_2("  (cart #%d)", k, 0);
            mebo_destroy_pod(pod);
            return nullptr;
        }
        cpod_add_item(pod, CPOD_STREAM, image);
    }
    return pod;
}

void export_bin(const char *text) {
    export_params *params = extract_parameters(text);
    if (!params) return;
    vemox_cart *cart = working_cart();
    if (params->count == 0) {
        vemo_print("no output file");
        return;
    }
    // Without a captured label, the icon must come from -i.
    if ((!cart || !cart->label) && params->options['i'] == -1) {
        vemo_print("no icon found");
        vemo_print("please capture a label or use -i");
        return;
    }
    // count includes the output name, which stands in for the working cart. So count 16 means the
    // working cart plus 15 extras.
    if (params->count > EXPORT_MAX_CARTS) {
        vemo_print("too many carts! max: 16");
        return;
    }
    if (params->count > 1) vemo_print_2("exporting %d carts", params->count, 0);

    bool own_icon = false;
    cbitmap *icon = icon_bitmap(&own_icon);
    // -s defaults to 1.
    int size = params->options['s'] == -1 ? 1 : params->options['s'];
    make_export_icon(icon, cart, params->options['i'] != -1, params->options['i'], size, params->options['c'],
                     mebo_palette);

    // The icon is already drawn at this point, so an icon the export owns must be freed on this
    // return.
    cpod *runtime = load_runtime_pod();
    if (!runtime) {
        vemo_print("no runtime in data.pod: nothing exported");
        if (own_icon) mebo_destroy_bitmap(icon);
        return;
    }

    char folder_part[MEBO_PATH_MAX], name[MEBO_PATH_MAX], extension[MEBO_PATH_MAX];
    mebo_split_filename(params->args[0], folder_part, name, extension);
    std::string base = pstate.export_path[0] ? folder_part
                                             : std::string(pstate.root_path) + pstate.current_path + folder_part;
    const std::string E = name;
    // Only the output name's folder and bare name are used. "out/game.zip" gives the package
    // "out/game.bin".
    const std::string package = base + E + ".bin";
    const std::string shown = E + ".bin";
    mebo_mkdir(package.c_str());
    print_line(shown, HEADING_COLOUR);
    pstate.draw_state.pen = HEADING_COLOUR;

    // Set before generate_dat_file so that the serialised resource pod carries E as its title. An
    // icon taken from that pod also goes in already drawn.
    set_title(E.c_str());
    cpod *pod = generate_dat_file(params);
    if (!pod) {
        mebo_destroy_pod(runtime);
        if (own_icon) mebo_destroy_bitmap(icon);
        return;
    }
    // Each failure below clears ok but the remaining steps still run. "ok" is printed only when
    // every step succeeded.
    bool ok = true;

    std::string windows = begin_folder(package, "windows", shown.c_str());
    ok &= save_extras(windows.c_str(), params->e_text) == 0;
    ok &= write_pod(windows + "/data.pod", pod);
    cfile *exe = runtime_item(runtime, RUNTIME_WINDOWS);
    // The icon goes into the Windows program stream before that stream is written. With no such
    // item, nothing is injected and "empty" is written.
    if (exe) inject_windows_icon(icon, exe);
    ok &= write_runtime_program(windows + "/" + E + ".exe", exe);
    ok &= write_runtime_item(windows + "/SDL2.dll", runtime_item(runtime, RUNTIME_WINDOWS_SDL));

    std::string linux_folder = begin_folder(package, "linux", shown.c_str());
    ok &= save_extras(linux_folder.c_str(), params->e_text) == 0;
    ok &= write_pod(linux_folder + "/data.pod", pod);
    ok &= write_runtime_program(linux_folder + "/" + E, runtime_item(runtime, RUNTIME_LINUX));
    ok &= write_png(linux_folder + "/" + E + ".png", icon);

    std::string app = begin_folder(package, E + ".app", shown.c_str());
    ok &= save_extras(app.c_str(), params->e_text) == 0;
    const std::string contents = app + "/Contents";
    const std::string framework = contents + "/Frameworks/SDL2.framework";
    // Created parent first, since each folder needs the one above it; "" makes Contents itself.
    for (const char *below : {"", "/MacOS", "/Resources", "/Frameworks", "/Frameworks/SDL2.framework",
                              "/Frameworks/SDL2.framework/Versions", "/Frameworks/SDL2.framework/Versions/A"})
        mebo_mkdir((contents + below).c_str());
    ok &= write_pod(contents + "/MacOS/data.pod", pod);
    ok &= write_runtime_program(contents + "/MacOS/" + E, runtime_item(runtime, RUNTIME_MACOS));
    std::string icns = contents + "/Resources/" + E + ".icns";
    if (save_icns(icon, icns.c_str()) != 0) {
        export_print_could_not_write(icns.c_str());
        ok = false;
    }
    // The framework path is passed with a trailing slash.
    ok &= save_osx_framework((framework + "/").c_str(), runtime_item(runtime, RUNTIME_MACOS_FRAMEWORK)) == 0;
    std::string plist = contents + "/Info.plist";
    if (create_plist_file(plist.c_str(), E.c_str()) != 0) {
        export_print_could_not_write(plist.c_str());
        ok = false;
    }

    std::string raspi = begin_folder(package, "raspi", shown.c_str());
    ok &= save_extras(raspi.c_str(), params->e_text) == 0;
    ok &= write_pod(raspi + "/data.pod", pod);
    ok &= write_runtime_program(raspi + "/" + E, runtime_item(runtime, RUNTIME_RASPI));
    ok &= write_runtime_program(raspi + "/" + E + "_dyn", runtime_item(runtime, RUNTIME_RASPI_DYNAMIC));
    ok &= write_png(raspi + "/" + E + ".png", icon);

    // Each archive is written into the package folder. Its folder's contents sit under the prefix,
    // so windows/ appears in the zip as E_windows/.
    const struct {
        std::string archive, folder, prefix;
    } archives[] = {
        {E + "_windows.zip", windows, E + "_windows/"},
        {E + "_linux.zip", linux_folder, E + "_linux/"},
        {E + "_osx.zip", app, E + ".app/"},
        {E + "_raspi.zip", raspi, E + "_raspi/"},
    };
    for (const auto &a : archives) {
        print_line(a.archive, HEADING_COLOUR);
        show_vemox_screen();
        char reason[256];
        // On failure, generate_zip_file fills reason, which is printed after the archive's name.
        if (generate_zip_file((package + "/" + a.archive).c_str(), a.folder.c_str(), a.prefix.c_str(), reason,
                              sizeof reason) != 0) {
            print_line("could not write " + a.archive + ": " + reason, TEXT_COLOUR);
            ok = false;
        }
    }
    if (ok) print_line("ok", TEXT_COLOUR);
    // The data.pod, the runtime pod and an owned icon are freed on every path that gets this far.
    mebo_destroy_pod(pod);
    mebo_destroy_pod(runtime);
    if (own_icon) mebo_destroy_bitmap(icon);
}
