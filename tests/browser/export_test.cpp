// The stand-alone export: arguments, the exported data.pod, the package
// tree, the archives as an independent reader sees them, and the package's
// program booting its cart.
#include "browser/export_fixture.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "cart/embedded.h"
#include "framework/config.h"

namespace {

TEST(export_arguments, SplitAtSpacesAndCommas) {
    // Options and arguments are split at spaces and commas alike; "-p" and "-e" take text, and the
    // other letters take a number or stand alone as 1.
    export_params *p = extract_parameters("out,a.vx  -i 16 -s 2,-c -3 -f -p hello -e notes.txt b.vx -w");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 3);
    EXPECT_STREQ(p->args[0], "out");
    EXPECT_STREQ(p->args[1], "a.vx");
    EXPECT_STREQ(p->args[2], "b.vx");
    EXPECT_EQ(p->options['i'], 16);
    EXPECT_EQ(p->options['s'], 2);
    EXPECT_EQ(p->options['c'], -3);  // a value is taken even when it begins with '-'
    EXPECT_EQ(p->options['f'], 1);
    EXPECT_EQ(p->options['w'], 1);
    // "-p" keeps its text in p_text, and its numeric value is 0 because "hello" is not a number.
    EXPECT_EQ(p->options['p'], 0);  // not a number
    EXPECT_STREQ(p->p_text, "hello");
    EXPECT_STREQ(p->e_text, "notes.txt");
    // An option that was not given reads as -1.
    EXPECT_EQ(p->options['j'], -1);

    std::string many;
    for (int i = 0; i < 40; i++) many += " c" + std::to_string(i);
    // Forty arguments are cut to 31.
    EXPECT_EQ(extract_parameters(many.c_str())->count, 31);
    // A single argument of 2,000 characters is kept to its first 1,023.
    EXPECT_EQ(std::string(extract_parameters(std::string(2000, 'a').c_str())->args[0]).size(), 1023u);
}

// Every refused command prints only its reason and must write nothing into the output folder.
TEST_F(export_test, RefusalsMakeNothing) {
    const struct {
        const char *args;
        bool label;
        std::vector<std::string> lines;
    } cases[] = {
        {"-3 out", true, {"bad argument"}},
        {"- out", true, {"bad argument"}},
        {"", true, {"no output file"}},
        {"-i 3", true, {"no output file"}},
        {"o 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", true, {"too many carts! max: 16"}},
        {"out", false, {"no icon found", "please capture a label or use -i"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // Without a label and without -i there is nothing to draw the icon from.
        if (!c.label) working_cart()->label = mebo_destroy_bitmap(working_cart()->label);
        collected_lines().clear();
        export_bin(c.args);
        EXPECT_EQ(texts(), c.lines);
        // An empty listing from ls -A means the command created nothing, not even hidden files.
        EXPECT_EQ(run_command("ls -A " + dir.path), "");
    }
}

// A data.pod that holds only a cart image, with or without a pod item around it, has no runtime to
// package, so nothing is exported.
TEST_F(export_test, ThePlayerDataPodHoldsNoRuntime) {
    std::vector<uint8_t> image(CART_32K_SIZE);
    ASSERT_EQ(save_vemox_cart_32k(working_cart(), image.data()), 0);
    for (bool with_item : {true, false}) {
        set_data_pod(std::string(image.begin(), image.end()), with_item);
        collected_lines().clear();
        export_bin("game");
        EXPECT_EQ(texts(), std::vector<std::string>{"no runtime in data.pod: nothing exported"});
        EXPECT_EQ(run_command("ls -A " + dir.path), "");
    }
}

TEST_F(export_test, TheExportedDataPodReadsBack) {
    export_bin("game.bin");
    // With a single cart no "exporting N carts" line is printed.
    EXPECT_FALSE(printed("exporting 1 carts"));
    EXPECT_EQ(collected_lines().back().text, "ok");
    // The export changes the compression setting while it writes and sets it back afterwards.
    EXPECT_EQ(cconfig.pod_compression, 0);  // restored
    EXPECT_STREQ(get_embedded_cart_title(), "game");

    cpod *pod = mebo_load_pod(path("game.bin/linux/data.pod").c_str());
    ASSERT_NE(pod, nullptr);
    // The four items are a cart that boots, the resource pod holding the title, the font pod, and
    // the working cart as a 32K image.
    ASSERT_EQ(pod->count, 4);
    for (int i = 0; i < 4; i++) ASSERT_NE(cpod_get_item(pod, i, CPOD_STREAM), nullptr) << i;
    cfile *boot = static_cast<cfile *>(cpod_get_item(pod, 0, CPOD_STREAM));
    vemox_cart *boot_cart = mebo_load_vemox_cart_from_file(boot);
    EXPECT_NE(boot_cart, nullptr);
    mebo_destroy_vemox_cart(boot_cart);
    for (int item : {1, 2}) {
        cfile *f = static_cast<cfile *>(cpod_get_item(pod, item, CPOD_STREAM));
        // Written compressed: bitmaps in their LZ4 form.
        EXPECT_NE(std::string(reinterpret_cast<char *>(f->data), (size_t)f->size).find("cBMP"), std::string::npos);
        cpod *inner = read_item_pod(pod, item);
        ASSERT_NE(inner, nullptr);
        // Item 1 repacks the resource pod and item 2 the font pod, each with its item count
        // unchanged.
        EXPECT_EQ(inner->count, (item == 1 ? wcart.resource_pod : wcart.font_pod)->count);
        if (item == 1) {
            cfile *title = static_cast<cfile *>(cpod_get_item(inner, EMBEDDED_TITLE_ITEM, CPOD_STREAM));
            EXPECT_STREQ(reinterpret_cast<char *>(title->data), "game");
        }
        mebo_destroy_pod(inner);
    }
    cfile *head = static_cast<cfile *>(cpod_get_item(pod, 3, CPOD_STREAM));
    EXPECT_EQ(head->size, CART_32K_SIZE);
    EXPECT_STREQ(head->name, "mygame.vx");
    vemox_cart *cart = mebo_create_vemox_cart();
    EXPECT_EQ(load_vemox_cart_32k(cart, head->data), 0);
    EXPECT_STREQ(cart->code, working_cart()->code);
    mebo_destroy_vemox_cart(cart);
    mebo_destroy_pod(pod);
    // Every platform receives the same data.pod, byte for byte.
    for (const char *other : {"game.bin/windows/data.pod", "game.bin/game.app/Contents/MacOS/data.pod",
                              "game.bin/raspi/data.pod"})
        EXPECT_EQ(test_read_file(path(other)), test_read_file(path("game.bin/linux/data.pod"))) << other;
}

TEST_F(export_test, ExtraCartsUpToSixteen) {
    std::string args = "sub/my.game.bin";
    // Fifteen extra carts, each with its own code, bring the total to 16 with the working cart.
    for (int k = 1; k < 16; k++) {
        write_cart("c" + std::to_string(k) + ".vx", "x=" + std::to_string(k));
        args += " c" + std::to_string(k) + ".vx";
    }
    ASSERT_EQ(std::system(("mkdir " + path("sub")).c_str()), 0);
    export_bin(args.c_str());
    EXPECT_TRUE(printed("exporting 16 carts"));
    EXPECT_TRUE(printed("my.game.bin"));
    cpod *pod = mebo_load_pod(path("sub/my.game.bin/raspi/data.pod").c_str());
    ASSERT_NE(pod, nullptr);
    // Three fixed items come before the carts: the working cart is item 3 and c1 to c15 are items
    // 4 to 18.
    EXPECT_EQ(pod->count, 19);
    cfile *last = static_cast<cfile *>(cpod_get_item(pod, 18, CPOD_STREAM));
    EXPECT_STREQ(last->name, "c15.vx");
    vemox_cart *cart = mebo_create_vemox_cart();
    load_vemox_cart_32k(cart, last->data);
    EXPECT_STREQ(cart->code, "x=15");
    mebo_destroy_vemox_cart(cart);
    mebo_destroy_pod(pod);
    // Only ".bin" is stripped from the output name, so the program and the .app are named
    // "my.game".
    EXPECT_TRUE(exists("sub/my.game.bin/my.game.app/Contents/MacOS/my.game"));

    // A missing or oversized extra cart leaves the package folder empty.
    std::string noise;
    unsigned seed = 1;
    // A fixed-seed linear congruential generator yields 40,000 random letters that should not
    // compress into the 32K cart image.
    for (int i = 0; i < 40000; i++) noise += (char)('a' + (seed = seed * 1103515245u + 12345u) / 65536 % 26);
    write_cart("big.vx", "s=\"" + noise + "\"");
    for (const char *bad : {"gone.vx", "big.vx"}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(std::system(("rm -rf " + path("sub/*")).c_str()), 0);
        collected_lines().clear();
        // The output "sub/e" has ".bin" appended, which is why the check looks at sub/e.bin.
        export_bin((std::string("sub/e c1.vx ") + bad).c_str());
        if (std::string(bad) == "gone.vx") {
            EXPECT_TRUE(printed("** gone.vx not found"));
        } else {
            EXPECT_TRUE(printed("failed: code block too large"));
            // big.vx is the second cart counted in this command.
            EXPECT_TRUE(printed("  (cart #2)"));
        }
        EXPECT_FALSE(printed("ok"));
        // A failed extra cart must leave the package folder with nothing in it.
        EXPECT_EQ(run_command("ls -A " + path("sub/e.bin")), "");
    }
}

TEST_F(export_test, ThePackageTree) {
    test_write_file(path("notes.txt"), "read me");
    export_bin("game -e notes.txt");
    const char *files[] = {
        "game.bin/windows/notes.txt", "game.bin/windows/game.exe", "game.bin/windows/SDL2.dll",
        "game.bin/linux/notes.txt", "game.bin/linux/game", "game.bin/linux/game.png",
        "game.bin/game.app/notes.txt", "game.bin/game.app/Contents/MacOS/game",
        "game.bin/game.app/Contents/Resources/game.icns", "game.bin/game.app/Contents/Info.plist",
        "game.bin/raspi/notes.txt", "game.bin/raspi/game", "game.bin/raspi/game_dyn", "game.bin/raspi/game.png",
        "game.bin/game_windows.zip", "game.bin/game_linux.zip", "game.bin/game_osx.zip", "game.bin/game_raspi.zip",
    };
    for (const char *f : files) EXPECT_TRUE(exists(f)) << f;
    // Every program in the package is written with mode 0775.
    for (const char *f : {"game.bin/windows/game.exe", "game.bin/linux/game", "game.bin/game.app/Contents/MacOS/game",
                          "game.bin/raspi/game", "game.bin/raspi/game_dyn"})
        EXPECT_EQ(mode(f), 0775) << f;
    // The program files are copied as they are from the runtime items that the fixture's data.pod
    // holds.
    EXPECT_EQ(test_read_file(path("game.bin/linux/game")), "linux program");
    EXPECT_EQ(test_read_file(path("game.bin/raspi/game_dyn")), "raspi dynamic");
    EXPECT_EQ(test_read_file(path("game.bin/windows/SDL2.dll")), "dll");
    EXPECT_EQ(test_read_file(path("game.bin/game.app/Contents/Resources/game.icns")).size(), 65948u);

    // The icon went into the Windows program.
    std::string exe = test_read_file(path("game.bin/windows/game.exe"));
    ASSERT_EQ(exe.size(), windows_program().size());
    // The fixture's Windows program is filled with 'W' where the icon block goes, so a change here
    // shows the icon was written in, and the file keeps its size.
    EXPECT_NE(exe.substr(FIXTURE_MARKER_AT - 14632, 65536), std::string(65536, 'W'));

    // The framework three times, signatures only in the versions.
    const std::string fw = "game.bin/game.app/Contents/Frameworks/SDL2.framework/";
    // The framework is written three times: at its top and under Versions/A and Versions/Current;
    // only the two versions get _CodeSignature.
    for (const char *below : {"", "Versions/A/", "Versions/Current/"}) {
        EXPECT_EQ(test_read_file(path(fw + below + "Headers/lib.h")), "header") << below;
        EXPECT_EQ(mode(fw + below + "Library"), 0755) << below;
        EXPECT_EQ(exists(fw + below + "_CodeSignature/CodeResources"), below[0] != 0) << below;
    }

    // The progress lines, then "ok".
    EXPECT_EQ(texts(), (std::vector<std::string>{"game.bin", "game.bin/windows", "game.bin/linux", "game.bin/game.app",
                                                 "game.bin/raspi", "game_windows.zip", "game_linux.zip",
                                                 "game_osx.zip", "game_raspi.zip", "ok"}));
    // The first progress line is drawn in colour 12 and the following ones in colour 14, and the
    // pen ends on 12.
    EXPECT_EQ(collected_lines()[0].colour, 12);
    EXPECT_EQ(collected_lines()[1].colour, 14);
    EXPECT_EQ(pstate.draw_state.pen, 12);
}

TEST_F(export_test, TheFrameworkNeverLeavesItsFolder) {
    // Three of the entries climb out of the framework folder or name an absolute path; only "./ok"
    // may be written.
    set_data_pod(runtime_pod("linux program", framework_pod({{"./../../escaped", "bad"},
                                                             {"./Headers/../../../up", "bad"},
                                                             {".//abs", "bad"},
                                                             {"./ok", "fine"}})));
    export_bin("game");
    EXPECT_TRUE(printed("could not write escaped"));
    EXPECT_FALSE(printed("ok"));
    // None of the refused names may appear anywhere under the test folder, so they were not
    // written outside it either.
    EXPECT_EQ(run_command("find " + dir.path + " -name escaped -o -name up -o -name abs"), "");
    EXPECT_EQ(test_read_file(path("game.bin/game.app/Contents/Frameworks/SDL2.framework/ok")), "fine");
    // A refused entry does not stop the rest: the macOS archive is still made, but "ok" is not
    // printed.
    EXPECT_TRUE(exists("game.bin/game_osx.zip"));
}

TEST_F(export_test, MissingRuntimeItemsAreWrittenEmpty) {
    // A runtime pod that holds only the Windows program, the DLL and the Linux program.
    cpod *runtime = mebo_create_pod(3);
    for (const char *bytes : {"exe", "dll", "linux program"})
        cpod_add_item(runtime, CPOD_STREAM, fixture_stream("", bytes));
    set_data_pod(pod_bytes(runtime));
    export_bin("game");
    EXPECT_EQ(collected_lines().back().text, "ok");
    EXPECT_EQ(test_read_file(path("game.bin/linux/game")), "linux program");
    // The programs the pod lacks must still be present; the test expects each of them to hold the
    // text "empty".
    for (const char *f : {"game.bin/game.app/Contents/MacOS/game", "game.bin/raspi/game", "game.bin/raspi/game_dyn"})
        EXPECT_EQ(test_read_file(path(f)), "empty") << f;
    // With no framework items, only the Versions/A folders are created.
    EXPECT_EQ(run_command("cd " + path("game.bin/game.app/Contents/Frameworks/SDL2.framework") + " && find . | sort"),
              ".\n./Versions\n./Versions/A\n");
}

TEST_F(export_test, ThePropertyList) {
    if (!have_command("python3")) GTEST_SKIP() << "python3 missing";
    // "&" in the name has to be escaped in the XML; plistlib reading it back shows that every
    // value keeps the name as given.
    export_bin("a&b");
    std::string keys = run_command("python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                                   "print(\" \".join(k+\"=\"+v for k,v in d.items()))' " +
                                   path("a\\&b.bin/a\\&b.app/Contents/Info.plist"));
    EXPECT_EQ(keys,
              "CFBundleExecutable=a&b CFBundleGetInfoString=a&b CFBundleIconFile=a&b.icns "
              "CFBundleIdentifier=com.vemox_author.a&b CFBundleInfoDictionaryVersion=6.0 CFBundleName=a&b "
              "CFBundlePackageType=APPL CFBundleShortVersionString=a&b CFBundleSignature=???? CFBundleVersion=a&b "
              "LSMinimumSystemVersion=10.6 NSHighResolutionCapable=YES NSSupportsAutomaticGraphicsSwitching=TRUE\n");
}

// Each archive entry as an independent reader sees it.
struct zip_entry {
    unsigned attributes;
    // made_by packs the system that wrote the entry into the high byte and the version into the
    // low byte, as zipfile reports them; needed is the version needed to extract.
    int made_by, needed;
};
// Each listing line is "name attributes made_by needed". The map keeps one entry per name but
// entries counts every line, so a duplicate name shows up in the count.
std::map<std::string, zip_entry> read_archive(const std::string &path, int *entries) {
    std::string listing = run_command(
        "python3 -c 'import zipfile,sys\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist(): "
        "print(i.filename, i.external_attr, i.create_system << 8 | i.create_version, i.extract_version)' " +
        path);
    std::map<std::string, zip_entry> out;
    std::istringstream in(listing);
    std::string name;
    zip_entry e;
    *entries = 0;
    while (in >> name >> e.attributes >> e.made_by >> e.needed) {
        out[name] = e;
        ++*entries;
    }
    return out;
}

TEST_F(export_test, ArchivesCarryUnixModesAndAreMadeAnew) {
    if (!have_command("python3") || !have_command("unzip")) GTEST_SKIP() << "python3 or unzip missing";
    // The second round exports over the tree left by the first, so the archives must be rebuilt
    // rather than appended to.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        collected_lines().clear();
        export_bin("game");
        EXPECT_EQ(collected_lines().back().text, "ok");
        int count = 0;
        auto linux_zip = read_archive(path("game.bin/game_linux.zip"), &count);
        EXPECT_EQ(count, 3);  // exporting again gives one set of entries
        // The high 16 bits are Unix modes: 0x81FD is a regular file with 0775 and 0x81A4 a regular
        // file with 0644.
        EXPECT_EQ(linux_zip["game_linux/game"].attributes, 0x81FD0000u);
        EXPECT_EQ(linux_zip["game_linux/game.png"].attributes, 0x81A40000u);
        EXPECT_EQ(linux_zip["game_linux/data.pod"].attributes, 0x81A40000u);
        // 0x033F is a Unix system (3) with version 63, and 20 means version 2.0 is needed to
        // extract.
        EXPECT_EQ(linux_zip["game_linux/game"].made_by, 0x033F);
        EXPECT_EQ(linux_zip["game_linux/game"].needed, 20);

        auto windows_zip = read_archive(path("game.bin/game_windows.zip"), &count);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(windows_zip["game_windows/game.exe"].attributes, 0x81FD0000u);
        EXPECT_EQ(windows_zip["game_windows/SDL2.dll"].attributes, 0x81A40000u);

        auto osx_zip = read_archive(path("game.bin/game_osx.zip"), &count);
        EXPECT_EQ(osx_zip.count("game.app/"), 0u);  // no entry for the top folder
        // Folder entries carry permissions 0775 in the high bits and the MS-DOS directory bit 0x10
        // in the low byte.
        EXPECT_EQ(osx_zip["game.app/Contents/"].attributes, 0x01FD0010u);
        EXPECT_EQ(osx_zip["game.app/Contents/Frameworks/SDL2.framework/Versions/A/"].attributes, 0x01FD0010u);
        EXPECT_EQ(osx_zip["game.app/Contents/MacOS/game"].attributes, 0x81FD0000u);
        EXPECT_EQ(osx_zip["game.app/Contents/Info.plist"].attributes, 0x81A40000u);
        EXPECT_EQ(osx_zip["game.app/Contents/Frameworks/SDL2.framework/Versions/Current/Headers/lib.h"].attributes,
                  0x81A40000u);

        auto raspi_zip = read_archive(path("game.bin/game_raspi.zip"), &count);
        // The Raspberry Pi archive has a fourth entry, game_dyn, besides the program, game.png and
        // data.pod.
        EXPECT_EQ(count, 4);
        EXPECT_EQ(raspi_zip["game_raspi/game_dyn"].attributes, 0x81FD0000u);

        int status = -1;
        for (const char *zip : {"game_windows", "game_linux", "game_osx", "game_raspi"}) {
            // "unzip -tq" tests every entry's checksum; an exit status of 0 means the archive
            // reads back intact.
            run_command("unzip -tq " + path(std::string("game.bin/") + zip + ".zip") + " >/dev/null", &status);
            EXPECT_EQ(status, 0) << zip;
        }
    }
}

TEST_F(export_test, ArchiveErrorsAreReportedWithoutOk) {
    // A folder where game_linux.zip goes makes that archive impossible to write.
    ASSERT_EQ(std::system(("mkdir -p " + path("game.bin/game_linux.zip/in_the_way")).c_str()), 0);
    export_bin("game");
    bool reported = false;
    // rfind with position 0 checks whether the line starts with the message; the reason that
    // follows it is not checked.
    for (const std::string &line : texts()) reported |= line.rfind("could not write game_linux.zip", 0) == 0;
    EXPECT_TRUE(reported);
    EXPECT_FALSE(printed("ok"));
    // The failure is reported without "ok", yet the remaining archives are still written.
    EXPECT_TRUE(exists("game.bin/game_raspi.zip"));  // the other archives are made
}

TEST_F(export_test, TheLinuxPackageBootsItsCart) {
    if (!have_command("unzip")) GTEST_SKIP() << "unzip missing";
    std::string player = test_read_file(test_binary_dir() + "/vemox");
    ASSERT_FALSE(player.empty());
    // The built player binary becomes the Linux runtime, so the unpacked package runs a real
    // program.
    set_data_pod(runtime_pod(player, default_framework()));
    // The cart prints one line and shuts down, so the run ends by itself with a known output.
    std::snprintf(working_cart()->code, CART_CODE_MAX + 1, "%s",
                  "printh('hello from the package') extcmd('shutdown')\n");
    export_bin("game");
    ASSERT_EQ(collected_lines().back().text, "ok");
    const std::string unpacked = path("unpacked");
    int status = -1;
    run_command("unzip -q " + path("game.bin/game_linux.zip") + " -d " + unpacked, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(mode("unpacked/game_linux/game"), 0775);
    // HOME points at the test folder, SDL uses its dummy drivers so no display or sound device is
    // needed, and timeout stops a hung run after 60 seconds.
    std::string out = run_command("cd " + unpacked + "/game_linux && HOME=" + dir.path +
                                      " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 " + test_emulator() + "./game 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("hello from the package"), std::string::npos) << out;
}

}  // namespace
