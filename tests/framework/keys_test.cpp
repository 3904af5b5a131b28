// Key states, the character queue, hotkeys, the mouse and window events.
#include <cstring>
#include <string>

#include "framework/text.h"
#include "log_capture.h"
#include "window_fixture.h"

enum { SC_A = 4, SC_Q = 20, SC_2 = 31, SC_RETURN = 40, SC_TAB = 43, SC_F4 = 61, SC_F11 = 68, SC_LCTRL = 224,
       SC_LSHIFT = 225, SC_LALT = 226 };

using Keys = PlatformTest;

static std::vector<int> chars(std::initializer_list<int> list) { return std::vector<int>(list); }

TEST_F(Keys, HeldKeyRepeatsAfterHalfASecondThenEveryEightyMs) {
    fake::keys[SC_A] = 1;
    pass();
    EXPECT_EQ(mebo_get_key_state(SC_A), MEBO_KEY_NEW);
    int pressed_at = fake::now;
    std::vector<int> due;  // times after the press at which the key read 3
    while (fake::now - pressed_at < 700) {
        pass(20);
        if (mebo_get_key_state(SC_A) == MEBO_KEY_NEW) due.push_back(fake::now - pressed_at);
        else EXPECT_EQ(mebo_get_key_state(SC_A), MEBO_KEY_DOWN);
    }
    EXPECT_EQ(due, chars({500, 580, 660}));
    fake::keys[SC_A] = 0;
    pass();
    EXPECT_EQ(mebo_get_key_state(SC_A), MEBO_KEY_UP);
}

// A press that arrives as an event repeats half a second later like one the
// keyboard reading finds, and mebo_key_went_down reads it on its first pass
// only, never on a repeat.
TEST_F(Keys, APressRepeatsAfterHalfASecondAndWentDownOnItsFirstPassOnly) {
    fake::now += 5000;  // long after any earlier press
    push_key(SC_A, SDLK_a);
    pass();
    fake::keys[SC_A] = 1;  // the keyboard reads it down from the next pass on
    EXPECT_EQ(mebo_get_key_state(SC_A), MEBO_KEY_NEW);
    EXPECT_EQ(mebo_key_went_down(SC_A), 1);
    int pressed_at = fake::now;
    std::vector<int> due, went_down;
    while (fake::now - pressed_at < 700) {
        pass(20);
        if (mebo_get_key_state(SC_A) == MEBO_KEY_NEW) due.push_back(fake::now - pressed_at);
        if (mebo_key_went_down(SC_A)) went_down.push_back(fake::now - pressed_at);
    }
    EXPECT_EQ(due, chars({500, 580, 660}));
    EXPECT_EQ(went_down, chars({}));
    fake::keys[SC_A] = 0;
    pass();
    EXPECT_EQ(mebo_key_went_down(SC_A), 0);
    fake::keys[SC_A] = 1;
    pass();
    EXPECT_EQ(mebo_key_went_down(SC_A), 1);
    block_mebokey[SC_A] = 1;
    EXPECT_EQ(mebo_key_went_down(SC_A), 0);  // a blocked key reads up
    EXPECT_EQ(mebo_key_went_down(-1) + mebo_key_went_down(MEBO_NUM_KEYS), 0);
}

// A key that went down while Control was held stays marked until it is let
// go, also after Control is; one that was down first, or a Control key, is not.
TEST_F(Keys, AKeyThatWentDownWithControlStaysMarkedUntilReleased) {
    const int SC_M = 16, SC_Z = 29;
    struct chord_case {
        const char *name;
        bool by_event;    // the press arrives as an event, else in the keyboard reading
        int control_mods; // Control from the modifier state instead of its key
    };
    for (const chord_case &c : {chord_case{"reading", false, 0}, chord_case{"event", true, 0},
                                chord_case{"system key", false, KMOD_LGUI}}) {
        SCOPED_TRACE(c.name);
        std::memset(fake::keys, 0, sizeof fake::keys);
        fake::mods = 0;
        pass();
        if (c.control_mods)
            fake::mods = c.control_mods;
        else
            fake::keys[SC_LCTRL] = 1;
        fake::keys[SC_Z] = 1;  // down before M, with Control too
        pass();
        if (c.by_event) push_key(SC_M, SDLK_m);
        else fake::keys[SC_M] = 1;
        pass();
        fake::keys[SC_M] = 1;
        EXPECT_EQ(mebo_key_went_down_with_control(SC_M), 1);
        EXPECT_EQ(mebo_key_went_down_with_control(SC_LCTRL), 0);
        fake::keys[SC_LCTRL] = 0;
        fake::mods = 0;
        pass();
        EXPECT_EQ(mebo_get_key_state(MEBO_VKEY_CONTROL), MEBO_KEY_UP);
        EXPECT_EQ(mebo_key_went_down_with_control(SC_M), 1);  // Control let go first
        EXPECT_EQ(mebo_key_went_down_with_control(SC_Z), 1);
        fake::keys[SC_M] = 0;
        pass();
        EXPECT_EQ(mebo_key_went_down_with_control(SC_M), 0);
        fake::keys[SC_M] = 1;  // pressed again without Control
        pass();
        EXPECT_EQ(mebo_key_went_down_with_control(SC_M), 0);
    }
    // Down before Control: not marked.
    std::memset(fake::keys, 0, sizeof fake::keys);
    pass();
    fake::keys[SC_M] = 1;
    pass();
    fake::keys[SC_LCTRL] = 1;
    pass();
    EXPECT_EQ(mebo_key_went_down_with_control(SC_M), 0);
}

TEST_F(Keys, PressAndReleaseBetweenPassesReadsAsOneNewPress) {
    push_key(SC_A, SDLK_a);  // the keyboard already reads it as up
    pass();
    EXPECT_EQ(mebo_get_key_state(SC_A), MEBO_KEY_NEW);
    EXPECT_EQ(mebo_get_any_key_down(), SC_A);
    EXPECT_EQ(queued(), chars({-1}));
    pass();
    EXPECT_EQ(mebo_get_key_state(SC_A), MEBO_KEY_UP);
    EXPECT_EQ(mebo_get_any_key_down(), 0);
}

TEST_F(Keys, VirtualKeysReadEitherOfTheirKeys) {
    fake::keys[229] = 1;  // right shift
    fake::mods = KMOD_RGUI;
    pass();
    EXPECT_EQ(mebo_get_key_state(MEBO_VKEY_SHIFT), MEBO_KEY_NEW);
    EXPECT_EQ(mebo_get_key_state(MEBO_VKEY_CONTROL), MEBO_KEY_NEW);  // the system key counts as control
    EXPECT_EQ(mebo_get_key_state(MEBO_VKEY_SYSTEM), MEBO_KEY_NEW);
    EXPECT_EQ(mebo_get_key_state(MEBO_VKEY_ALT), MEBO_KEY_UP);
    EXPECT_EQ(mebo_get_key_state(MEBO_VKEY_SPARE), MEBO_KEY_UP);
    pass();
    EXPECT_EQ(mebo_get_key_state(MEBO_VKEY_SHIFT), MEBO_KEY_DOWN);
    EXPECT_EQ(mebo_get_key_state(-7), MEBO_KEY_UP);
    EXPECT_EQ(mebo_get_key_state(512), MEBO_KEY_UP);
}

TEST_F(Keys, ShiftAloneQueuesANewPressWithoutCharacterOnEachRepeat) {
    fake::keys[SC_LSHIFT] = 1;
    pass();
    EXPECT_EQ(queued(), chars({-1}));
    pass();
    EXPECT_EQ(queued(), chars({}));
    pass(500);
    EXPECT_EQ(queued(), chars({-1}));
}

TEST_F(Keys, CharactersFromKeysAndText) {
    push_key(42, SDLK_BACKSPACE);
    push_key(SC_RETURN, SDLK_RETURN);
    push_key(88, SDLK_KP_ENTER);
    push_key(41, SDLK_ESCAPE);
    push_text("h");
    push_text("\xc3\xa9");  // more than one byte: ignored
    push_key(79, SDLK_RIGHT);
    pass();
    EXPECT_EQ(queued(), chars({8, 13, 13, 27, 'h'}));
    EXPECT_EQ(mebokey[79], 1);  // arrows mark their keys
}

TEST_F(Keys, ControlLettersAndDigits) {
    fake::keys[SC_LCTRL] = 1;
    pass();
    queued();
    fake::now += 100;
    push_key(SC_A + 2, SDLK_c);
    pass();
    EXPECT_EQ(queued(), chars({'c'}));
    EXPECT_EQ(mebo_get_key_state(SC_A + 2), MEBO_KEY_NEW);
    // Within 40 ms of the previous character: dropped, leaving a press without character.
    push_key(SC_A + 21, SDLK_v);
    pass(10);
    EXPECT_EQ(queued(), chars({-1}));
    push_key(SC_2, SDLK_2);
    pass(50);
    EXPECT_EQ(queued(), chars({'2'}));
    EXPECT_EQ(mebo_get_key_state(SC_2), MEBO_KEY_NEW);
}

// A quick Ctrl chord (Ctrl down, the key down and up, Ctrl up) is over
// before the keyboard is read again: whether in one pass or across two, the
// key reads as gone down with Control on its pass, and its character is
// read with Control however late; Ctrl+Q quits. A key typed alone, or let
// go before Control went down, is not a Control chord.
TEST_F(Keys, AQuickControlChordIsReadWithControlOnceItIsLetGo) {
    struct chord_case {
        int scancode, keycode;
    };
    const chord_case chords[] = {{25, SDLK_v}, {16, SDLK_m}, {21, SDLK_r}, {19, SDLK_p},
                                 {35, SDLK_6}, {37, SDLK_8}, {38, SDLK_9}, {SC_Q, SDLK_q}};
    for (bool split : {false, true})
        for (const chord_case &c : chords) {
            SCOPED_TRACE(std::string(split ? "across two passes, key " : "in one pass, key ") +
                         SDL_GetKeyName(c.keycode));
            mebo_keys_init();
            fake::ended = 0;
            fake::now += 1000;  // long after the last character
            pass();
            queued();
            // The keyboard reads nothing held: the chord is over when it is read.
            push_key(SC_LCTRL, SDLK_LCTRL, false, true, KMOD_LCTRL);
            push_key(c.scancode, c.keycode, false, true, KMOD_LCTRL);
            if (split) {
                pass();
                EXPECT_EQ(mebo_key_went_down(c.scancode), 1);
                EXPECT_EQ(mebo_key_went_down_with_control(c.scancode), 1);
            }
            push_key_up(c.scancode, c.keycode, KMOD_LCTRL);
            push_key_up(SC_LCTRL, SDLK_LCTRL, 0);
            pass();
            if (!split) {
                EXPECT_EQ(mebo_key_went_down(c.scancode), 1);
                EXPECT_EQ(mebo_key_went_down_with_control(c.scancode), 1);
            }
            pass();  // read as up: the queue is read passes later
            EXPECT_EQ(mebo_get_key_state(MEBO_VKEY_CONTROL), MEBO_KEY_UP);
            EXPECT_EQ(mebo_key_went_down_with_control(c.scancode), 0);
            if (c.keycode == SDLK_q) {
                EXPECT_EQ(fake::ended, 1);
                SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
                continue;
            }
            EXPECT_EQ(fake::ended, 0);
            ASSERT_TRUE(mebo_keypressed());
            int mods = 0;
            EXPECT_EQ(mebo_readkey_mods(&mods), c.keycode);
            EXPECT_EQ(mods, MEBO_MOD_CONTROL);
            queued();
        }

    // Typed alone, let go before Control went down, or pressed just after
    // Control was let go (still held when the keyboard was read): a
    // character without Control.
    for (const char *order : {"alone", "before Control", "after Control"}) {
        SCOPED_TRACE(order);
        bool before = !std::strcmp(order, "before Control"), after = !std::strcmp(order, "after Control");
        mebo_keys_init();
        fake::now += 1000;
        fake::keys[SC_LCTRL] = after;
        pass();
        queued();
        if (after) push_key_up(SC_LCTRL, SDLK_LCTRL, 0);
        push_key(25, SDLK_v, false, true, 0);
        push_text("v");
        push_key_up(25, SDLK_v, 0);
        if (before) {
            push_key(SC_LCTRL, SDLK_LCTRL, false, true, KMOD_LCTRL);
            push_key_up(SC_LCTRL, SDLK_LCTRL, 0);
        }
        pass();
        fake::keys[SC_LCTRL] = 0;
        EXPECT_EQ(mebo_key_went_down_with_control(25), 0);
        pass();
        int mods = -1;
        EXPECT_EQ(mebo_readkey_mods(&mods), 'v');
        EXPECT_EQ(mods, 0);
        EXPECT_EQ(queued(), chars({}));
    }
}

TEST_F(Keys, EmulatedTextInputTypesAsAUsKeyboard) {
    cconfig.emulate_textinput = 1;
    fake::keys[SC_LSHIFT] = 1;
    pass();
    queued();
    push_key(SC_2, SDLK_2);
    push_key(SC_A, SDLK_a);
    push_key(52, SDLK_QUOTE);
    push_text("x");  // ignored while emulating
    pass();
    EXPECT_EQ(queued(), chars({'@', 'a', '"'}));
    fake::keys[SC_LSHIFT] = 0;
    pass();
    push_key(56, SDLK_SLASH);
    push_key(39, SDLK_0);
    push_key(SC_RETURN, SDLK_RETURN);  // a key's own character is not emulated again
    pass();
    EXPECT_EQ(queued(), chars({13, '/', '0'}));

    EXPECT_EQ(mebo_us_keyboard_char(SDLK_9, 1), '(');
    EXPECT_EQ(mebo_us_keyboard_char(SDLK_BACKQUOTE, 1), '~');
    EXPECT_EQ(mebo_us_keyboard_char(SDLK_BACKSLASH, 0), '\\');
    EXPECT_EQ(mebo_us_keyboard_char(SDLK_F1, 0), 0);
}

TEST_F(Keys, TabRightAfterTheWindowComesBackIsNotQueued) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    pass();
    EXPECT_EQ(last_inactive_time, fake::now);
    push_key(SC_TAB, SDLK_TAB);
    pass(39);
    EXPECT_EQ(queued(), chars({-1}));  // a new press without a character
    push_key(SC_TAB, SDLK_TAB);
    pass(1);
    EXPECT_EQ(queued(), chars({9}));
}

TEST_F(Keys, AltReturnTogglesFullscreenOnceWhileHeld) {
    cconfig.windowed = 1;
    mebo_set_window_size(320, 240);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    fake::keys[SC_LALT] = 1;
    fake::mods = KMOD_LALT;
    fake::keys[SC_RETURN] = 1;
    push_key(SC_RETURN, SDLK_RETURN);
    pass();
    EXPECT_EQ(mebo_screen_mode, 1);
    EXPECT_EQ(queued(), chars({-1}));  // alt's new press; Return made no character
    // Held: the key's repeats do not toggle again.
    push_key(SC_RETURN, SDLK_RETURN);
    pass(100);
    EXPECT_EQ(mebo_screen_mode, 1);
    EXPECT_EQ(mebo_get_key_state(SC_RETURN), MEBO_KEY_UP);  // blocked
    // Released and pressed again: toggles back.
    fake::keys[SC_RETURN] = 0;
    pass(100);
    fake::keys[SC_RETURN] = 1;
    push_key(SC_RETURN, SDLK_RETURN);
    pass(100);
    EXPECT_EQ(mebo_screen_mode, 0);
    int w, h;
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

// The platform forgets the keys held as the toggle closes the window, and a
// held Return's next auto-repeat arrives as a new press: Return stays
// blocked until it is seen let go. Let go unseen while the window changed,
// its next press is a new one, taken as it is let go.
TEST_F(Keys, AltReturnHeldWhileTheWindowIsMadeAgainTogglesOnce) {
    cconfig.windowed = 1;
    mebo_set_window_size(320, 240);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    fake::keys[SC_LALT] = 1;
    fake::mods = KMOD_LALT;
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "let go unseen");
        mebo_keys_init();
        int mode = mebo_screen_mode;
        fake::keys[SC_RETURN] = 1;
        push_key(SC_RETURN, SDLK_RETURN);
        pass(100);
        ASSERT_EQ(mebo_screen_mode, 1 - mode);
        // The old window's keys are let go by the platform.
        fake::keys[SC_RETURN] = 0;
        push_key_up(SC_RETURN, SDLK_RETURN);
        pass(100);
        // Down again: a repeat arriving as a new press, or a new press.
        fake::keys[SC_RETURN] = 1;
        push_key(SC_RETURN, SDLK_RETURN);
        pass(100);
        EXPECT_EQ(mebo_screen_mode, 1 - mode);
        EXPECT_EQ(mebo_get_key_state(SC_RETURN), MEBO_KEY_UP);
        if (held) {
            for (int i = 0; i < 20; i++) {
                push_key(SC_RETURN, SDLK_RETURN, true);
                pass(40);
            }
            EXPECT_EQ(mebo_screen_mode, 1 - mode);
            EXPECT_EQ(mebo_get_key_state(SC_RETURN), MEBO_KEY_UP);
        }
        fake::keys[SC_RETURN] = 0;
        push_key_up(SC_RETURN, SDLK_RETURN);
        pass(100);
        EXPECT_EQ(mebo_screen_mode, held ? 1 - mode : mode);
        if (held) {  // a new press toggles back
            fake::keys[SC_RETURN] = 1;
            push_key(SC_RETURN, SDLK_RETURN);
            pass(100);
            EXPECT_EQ(mebo_screen_mode, mode);
        }
    }
    queued();
}

// Alt+Return as a quick chord, as a script sends it: Return goes down with
// Alt held, and by the pass that reads its release both keys are up.
TEST_F(Keys, QuickAltReturnChordsEachToggle) {
    cconfig.windowed = 1;
    mebo_set_window_size(320, 240);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    mebo_keys_init();
    int mode = mebo_screen_mode;
    for (int chord = 1; chord <= 4; chord++) {
        SCOPED_TRACE(chord);
        fake::keys[SC_LALT] = fake::keys[SC_RETURN] = 1;
        fake::mods = KMOD_LALT;
        push_key(SC_RETURN, SDLK_RETURN, false, true, KMOD_LALT);
        pass(20);
        fake::keys[SC_LALT] = fake::keys[SC_RETURN] = 0;
        fake::mods = 0;
        push_key_up(SC_RETURN, SDLK_RETURN);
        pass(20);
        pass(500);
        EXPECT_EQ(mebo_screen_mode, chord % 2 ? 1 - mode : mode);
    }
    queued();
}

TEST_F(Keys, F11TogglesOnlyWithACharacter) {
    cconfig.windowed = 1;
    mebo_set_window_size(320, 240);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    fake::keys[SC_F11] = 1;
    push_key(SC_F11, SDLK_F11);
    pass();
    EXPECT_EQ(mebo_screen_mode, 0);
    queued();
    push_text("k");
    pass(100);
    EXPECT_EQ(mebo_screen_mode, 1);
    EXPECT_EQ(queued(), chars({}));
    EXPECT_EQ(block_mebokey[SC_F11], 1);
}

TEST_F(Keys, ControlQAndAltF4Quit) {
    mebo_inited = 0;  // nothing to shut down
    fake::keys[SC_LCTRL] = 1;
    pass();
    queued();
    push_key(SC_Q, SDLK_q);
    push_key(SC_A, SDLK_a);  // not read: the program is ending
    pass(100);
    EXPECT_EQ(fake::ended, 1);
    EXPECT_EQ(fake::end_status, 0);
    EXPECT_EQ(queued(), chars({}));
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // The system key is a control key too.
    fake::keys[SC_LCTRL] = 0;
    fake::mods = KMOD_LGUI;
    pass();
    push_key(SC_Q, SDLK_q);
    pass(100);
    EXPECT_EQ(fake::ended, 2);

    // Alt with F4, with a character typed.
    fake::mods = KMOD_LALT;
    fake::keys[SC_LALT] = fake::keys[SC_F4] = 1;
    pass();
    push_text("x");
    pass(100);
    EXPECT_EQ(fake::ended, 3);
}

TEST_F(Keys, QuitEventEndsTheProcessAndCloseSetsTheQuitFlag) {
    log_capture log;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    pass();
    EXPECT_EQ(mebo_quit, 1);
    EXPECT_TRUE(log.has("window closed (14)\n"));
    EXPECT_EQ(fake::ended, 0);
    mebo_quit = 0;
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    pass();
    EXPECT_EQ(fake::ended, 1);
}

TEST_F(Keys, FullQueueDropsNewCharacters) {
    for (int i = 0; i < 40; i++) push_text("z");
    pass();
    EXPECT_EQ(mebokey_buffer_pos, MEBO_KEY_BUFFER_SIZE);
    EXPECT_TRUE(mebo_keypressed());
    EXPECT_EQ(mebo_readkey(), 'z');
    EXPECT_EQ(mebokey_buffer_pos, MEBO_KEY_BUFFER_SIZE - 1);
}

TEST_F(Keys, KeyNames) {
    EXPECT_STREQ(mebo_get_key_name(SC_A), "A");
    EXPECT_STREQ(mebo_get_key_name(SC_RETURN), "RETURN");
    EXPECT_STREQ(mebo_get_key_name(0), "?");
    EXPECT_STREQ(mebo_get_key_name(9999), "?");
}

TEST_F(Keys, QuickClickWheelFingersAndDroppedFiles) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONUP;  // a release without a press in this step: nothing
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    pass();
    EXPECT_EQ(mebo_state.quick_click_button, 0);
    e.type = SDL_MOUSEBUTTONDOWN;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    pass();
    EXPECT_EQ(mebo_state.quick_click_button, SDL_BUTTON_LEFT);
    EXPECT_EQ(mebo_state.quick_click_time, fake::now);

    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    SDL_PushEvent(&e);
    e.wheel.y = -3;
    e.wheel.x = 1;
    SDL_PushEvent(&e);
    std::memset(&e, 0, sizeof e);
    e.type = SDL_FINGERDOWN;
    SDL_PushEvent(&e);
    pass();
    EXPECT_EQ(mebo_state.wheel_total_y, -1);
    EXPECT_EQ(mebo_state.wheel_total_x, 1);
    EXPECT_EQ(mebo_state.wheel_copy_y, -1);
    EXPECT_EQ(sdl_fingerdown, 1);

    std::memset(&e, 0, sizeof e);
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup("/tmp/some cart.vx");
    SDL_PushEvent(&e);
    pass();
    EXPECT_STREQ(mebo_state.dropped_file, "/tmp/some cart.vx");
    // A path too long for the record is not taken, rather than cut.
    std::string long_path = "/" + std::string(1100, 'd');
    e.drop.file = SDL_strdup(long_path.c_str());
    SDL_PushEvent(&e);
    pass();
    EXPECT_STREQ(mebo_state.dropped_file, "/tmp/some cart.vx");
}

TEST_F(Keys, ActivityChoosesTheSleep) {
    cconfig.foreground_sleep_ms = 5;
    cconfig.background_sleep_ms = 500;  // clamped to 200
    mebo_system_active = 0;
    int before = fake::now;
    mebo_handle_system_messages();
    EXPECT_EQ(fake::now - before, 200);
    mebo_system_active = 1;
    before = fake::now;
    mebo_handle_system_messages();
    EXPECT_EQ(fake::now - before, 5);
    cconfig.foreground_sleep_ms = -3;
    before = fake::now;
    mebo_handle_system_messages();
    EXPECT_EQ(fake::now - before, 0);
}

// ---- the mouse -------------------------------------------------------------------

TEST_F(Keys, MouseIsMappedThroughTheDestinationRectangle) {
    int x = 7, y = 7, b = 7;
    mebo_get_mouse(&x, &y, &b);  // no back page yet
    EXPECT_EQ(x, 0);
    EXPECT_EQ(b, 0);

    cconfig.windowed = 1;
    mebo_set_window_size(640, 540);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    // The page lies at (64, 14) scaled 4 times.
    fake::mouse_x = 64 + 4 * 10 + 3;
    fake::mouse_y = 14 + 4 * 20;
    fake::mouse_buttons = SDL_BUTTON_LMASK | SDL_BUTTON_MMASK;
    mebo_get_mouse(&x, &y, &b);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(b, MEBO_MOUSE_LEFT | MEBO_MOUSE_MIDDLE);
    // Outside the picture the position maps outside the page.
    fake::mouse_x = 0;
    fake::mouse_y = 600;
    mebo_get_mouse(&x, &y, nullptr);
    EXPECT_EQ(x, -16);
    EXPECT_EQ(y, 146);
    // A page without a window, as a run without one has: every output is 0.
    SDL_Window *window = sdl_window;
    sdl_window = nullptr;
    x = y = b = 7;
    mebo_get_mouse(&x, &y, &b);
    sdl_window = window;
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(b, 0);

    // The rmb key turns the left button into the right one; the button keys add buttons.
    cconfig.rmb_key = SC_LALT;
    fake::keys[SC_LALT] = 1;
    fake::mouse_buttons = SDL_BUTTON_LMASK;
    pass();
    mebo_get_mouse(nullptr, nullptr, &b);
    EXPECT_EQ(b, MEBO_MOUSE_RIGHT);
    mebo_state.left_button_key = SC_A;
    fake::keys[SC_A] = 1;
    fake::mouse_buttons = 0;
    pass();
    mebo_get_mouse(nullptr, nullptr, &b);
    EXPECT_EQ(b, MEBO_MOUSE_LEFT);
}

TEST_F(Keys, PositionSetByTheProgramHoldsUntilThePointerMovesBothWays) {
    cconfig.windowed = 1;
    mebo_set_window_size(640, 540);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    fake::mouse_x = 100;
    fake::mouse_y = 100;
    mebo_set_mouse(50, 60);
    int x, y;
    mebo_get_mouse(&x, &y, nullptr);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    fake::mouse_x = 300;  // moved one way only
    mebo_get_mouse(&x, &y, nullptr);
    EXPECT_EQ(x, 50);
    fake::mouse_y = 300;
    mebo_get_mouse(&x, &y, nullptr);
    EXPECT_EQ(x, (300 - 64) / 4);
    EXPECT_EQ(y, (300 - 14) / 4);
    mebo_last_mouse_x = 50;
    mebo_last_mouse_y = 60;
    int dx, dy;
    mebo_get_mouse_deltas(&dx, &dy);
    EXPECT_EQ(dx, x - 50);
    EXPECT_EQ(dy, y - 60);
}

TEST_F(Keys, BuiltInCursorIsAnOpenCrosshair) {
    ASSERT_NE(mebo_mouse_bmp, nullptr);
    EXPECT_EQ(mebo_current_mouse_bmp, mebo_mouse_bmp);
    EXPECT_EQ(mebo_mouse_bmp->width, 33);
    auto at = [](int x, int y) { return mebo_getpixel(mebo_mouse_bmp, x, y); };
    EXPECT_EQ(at(16, 16), 0u);           // open centre
    EXPECT_EQ(at(16, 19), 0xFFFFFFFFu);  // inner white line
    EXPECT_EQ(at(16, 22), 0xFFA0A0A0u);  // grey core
    EXPECT_EQ(at(15, 8), 0xFFFFFFFFu);   // white border
    EXPECT_EQ(at(12, 12), 0u);
    EXPECT_EQ(at(0, 0), 0u);

    // Drawn at the mouse position less the hot spot.
    cconfig.windowed = 1;
    mebo_set_window_size(128, 128);
    ASSERT_EQ(mebo_set_screen(128, 128, 32, MEBO_SCREEN_FROM_SETTINGS), 0);
    fake::mouse_x = 40;
    fake::mouse_y = 50;
    cbitmap *target = mebo_create_bitmap(128, 128, 32);
    mebo_draw_mouse_cursor(target);
    EXPECT_EQ(mebo_getpixel(target, 40 - 16 + 15, 50 - 16 + 8) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(mebo_getpixel(target, 40, 50), 0u);
    mebo_clear_bitmap(target);
    mebo_hide_mouse();
    mebo_draw_mouse_cursor(target);
    EXPECT_EQ(mebo_getpixel(target, 40 - 16 + 15, 50 - 16 + 8), 0u);
    mebo_destroy_bitmap(target);
}

namespace {
int waits;  // sleeps of the input step during one text entry
// Should the entry go on waiting once the window is closed, Enter comes
// after many passes, so that the test fails instead of hanging.
void delay_then_enter(int ms) {
    fake::delay(ms);
    if (++waits == 100000) PlatformTest::push_key(SC_RETURN, SDLK_RETURN);
}
} // namespace

TEST_F(Keys, ClosingTheWindowEndsTextEntry) {
    cconfig.windowed = 1;
    mebo_set_window_size(128, 128);
    ASSERT_EQ(mebo_set_screen(128, 128, 32, MEBO_SCREEN_FROM_SETTINGS), 0);
    mebo_text_init();
    mebo_clock.delay = delay_then_enter;
    struct entry_case {
        const char *name;
        bool closed;
        int result;
        const char *text;
    };
    for (const entry_case &c : {entry_case{"entered", false, 1, "ab"}, entry_case{"closed", true, 0, ""}}) {
        SCOPED_TRACE(c.name);
        mebo_quit = 0;
        waits = 0;
        push_text("a");
        push_text("b");
        if (c.closed) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            SDL_PushEvent(&e);
        } else {
            push_key(SC_RETURN, SDLK_RETURN);
        }
        char buffer[16] = "old";
        EXPECT_EQ(mebo_get_keyboard_string_ex(buffer, 0, 0, mebo_font1, sizeof buffer, 100), c.result);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_LT(waits, 100000);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    mebo_quit = 0;
    mebo_text_exit();
}
