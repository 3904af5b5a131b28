/*
 * Unpacks the runtime's framework pod into a macOS framework folder and writes the bundle's
 * Info.plist. save_osx_framework loads the pod from the start of its stream and creates the
 * Versions folders. It then runs write_framework_pass three times over the same items, each time
 * with a different base folder. Each pass checks every name with stays_below, makes a folder for
 * each empty item, and marks files over 1 MiB executable. create_plist_file fills a fixed key
 * table with the XML-escaped program name.
 */
#include "browser/export_osx.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "browser/export_b.h"
#include "framework/disk.h"
#include "framework/p_common.h"
#include "framework/pod.h"
#include "framework/podfile.h"

namespace {

constexpr int BIG_FILE = 1048576;  // larger files are the libraries: executable

// A relative path that stays below its folder: no leading '/', no empty,
// "." or ".." part, no backslash.
bool stays_below(const char *path) {
    // "lib/a.dylib" and "res/" pass. "/etc/x", "a//b", "a/../b" and any name with a backslash
    // fail. A trailing '/' passes because the final empty part is only checked against "." and
    // "..".
    if (!path[0] || path[0] == '/' || std::strchr(path, '\\')) return false;
    std::string part;
    for (const char *p = path;; p++) {
        if (*p == '/' || !*p) {
            if (part == "." || part == "..") return false;
            if (part.empty() && *p) return false;
            part.clear();
            if (!*p) return true;
        } else {
            part += *p;
        }
    }
}

int write_framework_pass(const std::string &folder, cpod *pod, bool skip_signatures) {
    int failures = 0;
    for (int slot = 0; slot < pod->capacity; slot++) {
        cfile *item = static_cast<cfile *>(cpod_get_item(pod, slot, CPOD_STREAM));
        // Empty slots give null. The first two characters of each name are dropped, so shorter
        // names are skipped.
        if (!item || std::strlen(item->name) < 2) continue;
        if (skip_signatures && std::strstr(item->name, "_CodeSignature")) continue;
        const char *relative = item->name + 2;
        if (!stays_below(relative)) {
            export_print_could_not_write(relative);
            failures++;
            continue;
        }
        std::string path = folder + relative;
        // The folder's creation result is not counted among the failures.
        if (item->size == 0) {
            mebo_mkdir(path.c_str());
            continue;
        }
        if (export_write_file(path.c_str(), item->data, item->size) != 0) {
            export_print_could_not_write(relative);
            failures++;
            continue;
        }
        // Only files over 1 MiB get mode 0755; the others keep the mode export_write_file gave
        // them.
        if (item->size > BIG_FILE) chmod(path.c_str(), 0755);
    }
    return failures;
}

// The name as XML text.
std::string xml_text(const char *name) {
    std::string out;
    for (const char *p = name; *p; p++) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += *p;
        }
    }
    return out;
}

}  // namespace

int save_osx_framework(const char *folder, cfile *framework_pod) {
    if (!framework_pod) return 0;
    // Rewinds the stream so the pod is read from its first byte even if the stream was read
    // before.
    framework_pod->position = 0;
    cpod *pod = mebo_load_pod_file("", framework_pod);
    // A pod that cannot be loaded returns 0 with nothing written.
    if (!pod) return 0;
    std::string top = folder;
    // The parent folders are made before the passes that write into them.
    mebo_mkdir((top + "Versions").c_str());
    mebo_mkdir((top + "Versions/A").c_str());
    mebo_mkdir((top + "Versions/Current").c_str());
    // Only this top-level pass skips paths containing "_CodeSignature".
    int failures = write_framework_pass(top, pod, true);
    failures += write_framework_pass(top + "Versions/A/", pod, false);
    failures += write_framework_pass(top + "Versions/Current/", pod, false);
    mebo_destroy_pod(pod);
    return failures;
}

int create_plist_file(const char *path, const char *name) {
    static const char *const keys[][2] = {
        {"CFBundleExecutable", "%s"},
        {"CFBundleGetInfoString", "%s"},
        {"CFBundleIconFile", "%s.icns"},
        {"CFBundleIdentifier", "com.vemox_author.%s"},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"CFBundleName", "%s"},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", "%s"},
        {"CFBundleSignature", "????"},
        {"CFBundleVersion", "%s"},
        {"LSMinimumSystemVersion", "10.6"},
        {"NSHighResolutionCapable", "YES"},
        {"NSSupportsAutomaticGraphicsSwitching", "TRUE"},
    };
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n";
    // The name is escaped once and used in every value.
    std::string value_name = xml_text(name);
    for (const auto &key : keys) {
        std::string value = key[1];
        // Only the first %s is replaced: with name "Foo", "%s.icns" becomes "Foo.icns". Values
        // without %s, such as "6.0", are written unchanged.
        size_t at = value.find("%s");
        if (at != std::string::npos) value.replace(at, 2, value_name);
        text += "\t<key>" + std::string(key[0]) + "</key>\n";
        text += "\t<string>" + value + "</string>\n";
    }
    text += "</dict>\n</plist>\n";
    return export_write_file(path, text.data(), (int)text.size());
}
