// Game controllers, driven through the platform's virtual devices.
#include "log_capture.h"
#include "window_fixture.h"

// Fixture whose virtual devices go through SDL and are read back through mebo_get_joystick.
// Handles opened here are closed in TearDown, before the base fixture tears down.
struct Controllers : PlatformTest {
    std::vector<SDL_Joystick *> handles;  // the test's own handles, to set values

    // Attaches a virtual controller and returns its device index.
    int attach(SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
        // Each device has 6 axes, 15 buttons and no hats, so button 14 below is the last one. SDL
        // returns -1 when it refuses the device.
        int index = SDL_JoystickAttachVirtual(type, 6, 15, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    SDL_Joystick *handle(int index) {
        SDL_Joystick *j = SDL_JoystickOpen(index);
        // SDL's virtual setters need an open joystick, and recording each one lets TearDown close
        // all of them.
        handles.push_back(j);
        return j;
    }
    void TearDown() override {
        for (SDL_Joystick *j : handles) SDL_JoystickClose(j);
        PlatformTest::TearDown();
    }
    static void update() {
        // Both layers are pumped so values set since the last read reach the controller state
        // before mebo_get_joystick samples it.
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
    }
    static void read(int index, int *x, int *y, int *buttons) {
        update();
        mebo_get_joystick(index, x, y, buttons);
    }
};

TEST_F(Controllers, AxesAndButtonsCountOnlyAfterBeingSeenAtRest) {
    int index = attach();
    SDL_Joystick *j = handle(index);
    pass();  // the hot-plug event connects it
    ASSERT_NE(sdl_controller[index], nullptr);
    // The added event carries the device index with 0x100 set, so index 0 gives 0x100.
    EXPECT_EQ(mebo_state.controller_added, index | 0x100);

    // The stick rests to the right and A is held down from the start.
    SDL_JoystickSetVirtualAxis(j, 0, 30000);
    SDL_JoystickSetVirtualAxis(j, 1, -20000);
    SDL_JoystickSetVirtualButton(j, 0, 1);
    SDL_JoystickSetVirtualButton(j, 14, 1);
    // The capture starts before the read, so the warning logged by that first read is visible.
    log_capture log;
    int x, y, b;
    read(index, &x, &y, &b);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(log.has("** button 0 not validated on joystick"));

    // Per the expectations, x starts reporting once it is seen at 16383, while y, still at -20000,
    // keeps reading 0.
    SDL_JoystickSetVirtualAxis(j, 0, 16383);
    read(index, &x, &y, &b);
    EXPECT_EQ(x, 16383);
    EXPECT_EQ(y, 0);
    // Once validated, x passes its full 32767, and y now counts at -16383.
    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    SDL_JoystickSetVirtualAxis(j, 1, -16383);
    read(index, &x, &y, &b);
    EXPECT_EQ(x, 32767);
    EXPECT_EQ(y, -16383);
    EXPECT_EQ(b, 0);

    // Releasing button 0 marks it as seen at rest, so its next press sets bit 0.
    SDL_JoystickSetVirtualButton(j, 0, 0);
    read(index, &x, &y, &b);
    EXPECT_EQ(b, 0);
    SDL_JoystickSetVirtualButton(j, 0, 1);
    read(index, &x, &y, &b);  // 14 is still held, never seen released
    EXPECT_EQ(b, 1);
    SDL_JoystickSetVirtualButton(j, 14, 0);
    read(index, &x, &y, &b);
    SDL_JoystickSetVirtualButton(j, 14, 1);
    read(index, &x, &y, &b);
    // Bits 0 and 14 give 0x4001, now that button 14 has also been seen released.
    EXPECT_EQ(b, 1 | 1 << 14);

    // Connecting again starts the validation anew.
    connect_joystick(index);
    // Buttons 0 and 14 are still held, so after reconnecting the mask is 0 again.
    read(index, &x, &y, &b);
    EXPECT_EQ(b, 0);
}

TEST_F(Controllers, RemovalClosesTheControllerInItsOwnSlot) {
    int first = attach(), second = attach();
    pass();
    ASSERT_NE(sdl_controller[first], nullptr);
    ASSERT_NE(sdl_controller[second], nullptr);
    SDL_GameController *kept = (SDL_GameController *)sdl_controller[first];
    // The instance ID is taken before detaching, because the device index means nothing once the
    // device is gone.
    SDL_JoystickID removed_id = SDL_JoystickGetDeviceInstanceID(second);

    ASSERT_EQ(SDL_JoystickDetachVirtual(second), 0);
    pass();
    // Removal reports the instance ID with 0x100 set, not the device index that the added event
    // uses.
    EXPECT_EQ(mebo_state.controller_removed, removed_id | 0x100);
    EXPECT_EQ(sdl_controller[second], nullptr);
    // The first slot keeps its pointer; only the second slot is cleared.
    EXPECT_EQ(sdl_controller[first], kept);
    // Closed: the platform no longer knows it.
    EXPECT_EQ(SDL_GameControllerFromInstanceID(removed_id), nullptr);
    EXPECT_TRUE(SDL_GameControllerGetAttached(kept));
}

TEST_F(Controllers, AtMostEightAreConnectedAtStart) {
    // Exiting first makes the next init find all nine attached devices at once.
    mebo_joystick_exit();
    for (int i = 0; i < 9; i++) attach();
    // Dropping the queued hot-plug events leaves init as the only path that connects the devices.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    log_capture log;
    mebo_joystick_init();
    EXPECT_TRUE(log.has("found 9 joysticks\n"));
    // Indices 0 to 7 connect; the ninth is counted but never opened.
    EXPECT_TRUE(log.has("connecting joystick 7\n"));
    EXPECT_FALSE(log.has("connecting joystick 8\n"));
    for (int i = 0; i < MEBO_MAX_CONTROLLERS; i++) EXPECT_NE(sdl_controller[i], nullptr) << i;
    // Starting from 5 each, indices 8 and -1 must zero all three outputs.
    int x = 5, y = 5, b = 5;
    mebo_get_joystick(8, &x, &y, &b);
    EXPECT_EQ(x + y + b, 0);
    mebo_get_joystick(-1, &x, &y, &b);
    EXPECT_EQ(x + y + b, 0);
    for (int i = 0; i < MEBO_MAX_CONTROLLERS; i++) {
        SDL_GameControllerClose((SDL_GameController *)sdl_controller[i]);
        sdl_controller[i] = nullptr;
    }
}

TEST_F(Controllers, MappingFilesAddAndReplaceRows) {
    // Start-up left the application-data file with its one comment line.
    EXPECT_EQ(test_read_file(home.file("sdl_controllers.txt")), "// add SDL2 game controller mappings to this file\n");

    const char *row = "03000000aaaa0000bbbb000000000000,Test Pad,a:b0,b:b1,leftx:a0,lefty:a1,platform:Linux,";
    // The row is surrounded by spaces and a trailing "\r". The file also holds a comment line, a
    // blank line, a line that is not a mapping and a line starting with '/'.
    test_write_file(home.file("sdl_controllers.txt"), std::string("// a comment\n\n   ") + row +
                                                           "  \r\nnot a mapping\n/also skipped\n");
    log_capture log;
    add_sdl_controllers();
    EXPECT_TRUE(log.has("Reading controller mappings: " + home.file("sdl_controllers.txt") + "\n"));
    // The logged row has none of the surrounding whitespace.
    EXPECT_TRUE(log.has(std::string(" added controller mapping: ") + row + "\n"));
    EXPECT_TRUE(log.has(" failed to add controller mapping: not a mapping\n"));
    EXPECT_FALSE(log.has("comment"));
    EXPECT_FALSE(log.has("also skipped"));
    // Reading the same row again logs an update instead of an add.
    add_sdl_controllers();
    EXPECT_TRUE(log.has(std::string(" updated controller mapping: ") + row + "\n"));
}

TEST_F(Controllers, UnmappedDevicesOpenAsPlainJoysticks) {
    // A mapping file row names the virtual device so it is known...
    int known = attach();
    pass();
    ASSERT_NE(sdl_controller[known], nullptr);
    // ...while connecting an index the controller layer does not know opens a plain joystick.
    log_capture log;
    // A wheel with 2 axes and 3 buttons; the test is skipped when SDL maps it as a controller
    // anyway.
    int plain = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 2, 3, 0);
    ASSERT_GE(plain, 0);
    if (SDL_IsGameController(plain)) GTEST_SKIP() << "this platform maps every virtual device";
    connect_joystick(plain);
    EXPECT_TRUE(log.has("Unmapped Joystick"));
    EXPECT_EQ(mebo_count_joystick_buttons(plain), 3);
    // An index with no device counts 0 buttons.
    EXPECT_EQ(mebo_count_joystick_buttons(99), 0);
}
