// Gui elements: slots, mouse messages and key messages.
#include "window_fixture.h"

namespace {
// One record per callback call: the element's slot, the message code and the x, y and buttons
// arguments. operator== compares all five fields, so whole vectors of records can be compared in
// one EXPECT_EQ.
struct message {
    int slot, code, x, y, buttons;
    bool operator==(const message &o) const {
        return slot == o.slot && code == o.code && x == o.x && y == o.y && buttons == o.buttons;
    }
};
// Shared by every test and every element, so SetUp and codes() empty it. The record order is the
// order in which the GUI sent its messages, and the tests' expected lists rely on that order.
std::vector<message> received;

// The callback given to every element. The slot is looked up as the element's index in mebo_gui.
// The code comes last among the arguments but is stored second, next to the slot.
void record(guie *e, int x, int y, int buttons, int code) {
    received.push_back({cpod_get_item_index(mebo_gui, e), code, x, y, buttons});
}

// The codes received since the last call, in order.
std::vector<int> codes() {
    // Reading the codes also drains received, so each check sees only what the steps since the
    // previous check produced.
    std::vector<int> out;
    for (const message &m : received) out.push_back(m.code);
    received.clear();
    return out;
}
// Turns a braced list into a std::vector<int>, so it can be compared with what codes() returns.
std::vector<int> list(std::initializer_list<int> l) { return l; }
} // namespace

struct Gui : PlatformTest {
    cbitmap *target = nullptr;  // 640 wide: presses within 10 pixels pair up
    void SetUp() override {
        PlatformTest::SetUp();
        // received is a namespace-level vector, so records left by an earlier test would otherwise
        // leak into this one.
        received.clear();
        // A 640 x 540 window over a page of the same size maps the pointer one to one.
        cconfig.windowed = 1;
        mebo_set_window_size(640, 540);
        ASSERT_EQ(mebo_set_screen(640, 540, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
        target = mebo_create_bitmap(640, 8, 8);
    }
    void TearDown() override {
        mebo_destroy_bitmap(target);
        PlatformTest::TearDown();
    }
    // Sets the fake pointer and buttons, moves the fake clock on by ms (50 by default) and runs
    // one GUI pass. The gap decides pairing: presses 100 ms apart count as double presses in these
    // tests, and 1000 ms apart they do not.
    static void step(int x, int y, uint32_t buttons, int ms = 50) {
        fake::mouse_x = x;
        fake::mouse_y = y;
        fake::mouse_buttons = buttons;
        fake::now += ms;
        mebo_process_gui();
    }
};

TEST_F(Gui, SlotsRunOutWithMinusOne) {
    EXPECT_EQ(mebo_gui_num_elements(), 0);
    // Slots fill in order from 0, so each add returns the loop index.
    for (int i = 0; i < MEBO_GUI_SLOTS; i++) ASSERT_EQ(mebo_add_guie(target, i, 0, 1, 1, 0, record), i);
    EXPECT_EQ(mebo_add_guie(target, 0, 0, 1, 1, 0, record), -1);
    EXPECT_EQ(mebo_gui_num_elements(), MEBO_GUI_SLOTS);
    // Deleting slot 5 frees it. The next add takes 5 again, with the new element's x and type and
    // flags starting at 0.
    EXPECT_EQ(mebo_delete_guie(5), 0);
    EXPECT_EQ(mebo_get_gui_element(5), nullptr);
    EXPECT_EQ(mebo_get_gui_element(-1), nullptr);
    EXPECT_EQ(mebo_get_gui_element(MEBO_GUI_SLOTS), nullptr);
    int again = mebo_add_guie(target, 9, 9, 2, 2, 3, record);
    EXPECT_EQ(again, 5);
    guie *e = mebo_get_gui_element(again);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->x, 9);
    EXPECT_EQ(e->type, 3);
    EXPECT_EQ(e->flags, 0);
    mebo_gui_clear();
    EXPECT_EQ(mebo_gui_num_elements(), 0);
    mebo_gui_message(0, GUI_DRAW);  // to an empty slot: nothing
    EXPECT_TRUE(received.empty());
}

// Hovering sends HOVER then ENTER. Pressing sends PRESS and DRAG, and releasing 2 pixels away
// still makes RELEASE, CLICK and DROP.
TEST_F(Gui, PressAndReleaseMakeAClickAndASecondClickADoubleClick) {
    int button = mebo_add_guie(target, 100, 100, 50, 20, 0, record);
    step(110, 105, 0);
    EXPECT_EQ(codes(), list({GUI_HOVER, GUI_ENTER}));
    EXPECT_EQ(mebo_gui_cursor_element(), button);
    step(110, 105, SDL_BUTTON_LMASK);
    EXPECT_EQ(codes(), list({GUI_PRESS, GUI_DRAG}));
    step(112, 106, 0);
    EXPECT_EQ(codes(), list({GUI_RELEASE, GUI_CLICK, GUI_DROP}));

    // A press 100 ms after the release, at the same point, is paired with the first press.
    step(112, 106, SDL_BUTTON_LMASK, 100);
    std::vector<int> press = codes();
    EXPECT_EQ(press, list({GUI_PRESS, GUI_DOUBLE_PRESS, GUI_DRAG}));
    step(112, 106, 0, 100);
    EXPECT_EQ(codes(), list({GUI_RELEASE, GUI_CLICK, GUI_DOUBLE_CLICK, GUI_DROP}));
    // A third press soon after makes a triple press.
    step(112, 106, SDL_BUTTON_LMASK, 100);
    // The triple press comes before the double press in the message order.
    EXPECT_EQ(codes(), list({GUI_PRESS, GUI_TRIPLE_PRESS, GUI_DOUBLE_PRESS, GUI_DRAG}));
    step(112, 106, 0, 100);
    // Drains the codes of the third release unchecked, so the next check starts empty.
    codes();
    // Long after: a plain press again.
    step(112, 106, SDL_BUTTON_LMASK, 1000);
    EXPECT_EQ(codes(), list({GUI_PRESS, GUI_DRAG}));
}

TEST_F(Gui, ClickButtonsAndPositions) {
    mebo_add_guie(target, 0, 0, 100, 100, 0, record);
    step(10, 10, 0);
    // A right press. The SDL mask is reported to elements as MEBO_MOUSE_RIGHT.
    step(10, 10, SDL_BUTTON_RMASK);
    received.clear();
    step(20, 10, 0);
    // The click carries the buttons of the step before.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], (message{0, GUI_RELEASE, 20, 10, 0}));
    EXPECT_EQ(received[1], (message{0, GUI_CLICK, 20, 10, MEBO_MOUSE_RIGHT}));
    // A press far from the last one is no double press.
    received.clear();
    // 80 pixels from the right press at (10, 10), well past the 10-pixel pairing distance.
    step(90, 90, SDL_BUTTON_LMASK);
    EXPECT_EQ(codes(), list({GUI_PRESS, GUI_DRAG}));
}

TEST_F(Gui, DragFollowsThePressedElementOutside) {
    int a = mebo_add_guie(target, 0, 0, 100, 100, 0, record);
    int b = mebo_add_guie(target, 200, 0, 100, 100, 0, record);
    step(50, 50, 0);
    step(50, 50, SDL_BUTTON_LMASK);
    received.clear();
    // Moving with the left button held from a to b. The three records show the order of the walk
    // over the elements.
    step(250, 50, SDL_BUTTON_LMASK);
    // Walked from the last element to the first: b is entered, a is left and dragged.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], (message{b, GUI_ENTER, 250, 50, MEBO_MOUSE_LEFT}));
    EXPECT_EQ(received[1], (message{a, GUI_LEAVE, 250, 50, MEBO_MOUSE_LEFT}));
    EXPECT_EQ(received[2], (message{a, GUI_DRAG, 250, 50, MEBO_MOUSE_LEFT}));
    received.clear();
    step(250, 50, 0);
    // The release goes to a although b is under the mouse; b, hovered, gets the drop.
    std::vector<message> expected = {{b, GUI_HOVER, 250, 50, 0}, {b, GUI_DROP, 250, 50, 0}, {a, GUI_RELEASE, 250, 50, 0}};
    EXPECT_EQ(received, expected);
}

TEST_F(Gui, ElevatedElementKeepsTheMouse) {
    int under = mebo_add_guie(target, 0, 0, 100, 100, 0, record);
    // over is added later and covers (50..150, 50..150), so at (60, 60) it is the element the
    // cursor finds first.
    int over = mebo_add_guie(target, 50, 50, 100, 100, 0, record);
    step(60, 60, 0);
    EXPECT_EQ(mebo_gui_cursor_element(), over);
    mebo_gui_elevate_element(mebo_get_gui_element(under));
    step(60, 60, 0);
    EXPECT_EQ(mebo_gui_cursor_element(), under);
    EXPECT_EQ(mebo_get_gui_element(over)->flags & GUIE_HOVERED, 0);
    // Leaving it clears the elevation.
    step(300, 300, 0);
    EXPECT_EQ(mebo_get_gui_element(under)->flags & GUIE_ELEVATED, 0);
    EXPECT_EQ(mebo_gui_cursor_element(), -1);
}

// After a clear, a button already held when the new element appears yields only ENTER. A press is
// reported only once the button is released and pressed again. That press still pairs as a double
// press with the one made before the clear, 150 ms earlier at the same point.
TEST_F(Gui, ClearWithTheButtonHeldSendsNoPress) {
    mebo_add_guie(target, 0, 0, 100, 100, 0, record);
    step(10, 10, SDL_BUTTON_LMASK);
    mebo_gui_clear();
    mebo_add_guie(target, 0, 0, 100, 100, 0, record);
    received.clear();
    step(10, 10, SDL_BUTTON_LMASK);
    EXPECT_EQ(codes(), list({GUI_ENTER}));
    step(10, 10, 0);
    step(10, 10, SDL_BUTTON_LMASK);
    EXPECT_EQ(codes(), list({GUI_HOVER, GUI_DROP, GUI_PRESS, GUI_DOUBLE_PRESS, GUI_DRAG}));
}

TEST_F(Gui, WheelAndQuickClick) {
    mebo_add_guie(target, 0, 0, 100, 100, 0, record);
    step(10, 10, 0);
    received.clear();
    // The wheel and quick-click fields are set directly. The next step turns them into WHEEL (x 0,
    // y the wheel total) and CLICK (buttons 1), and zeroes both fields.
    mebo_state.wheel_total_y = -2;
    mebo_state.quick_click_button = 1;
    // 40 ms ahead of the clock, which the 50 ms step then passes.
    mebo_state.quick_click_time = fake::now + 40;
    step(10, 10, 0);
    std::vector<message> expected = {{0, GUI_HOVER, 10, 10, 0}, {0, GUI_WHEEL, 0, -2, 0}, {0, GUI_CLICK, 10, 10, 1}};
    EXPECT_EQ(received, expected);
    EXPECT_EQ(mebo_state.wheel_total_y, 0);
    EXPECT_EQ(mebo_state.quick_click_button, 0);
}

TEST_F(Gui, KeysGoToKeyElementsAndTheFocusedTextField) {
    // Type 7 receives every key. The two type-4 elements receive keys only while focused.
    int keys = mebo_add_guie(target, 0, 0, 1, 1, 7, record);
    int field = mebo_add_guie(target, 0, 0, 1, 1, 4, record);
    int other = mebo_add_guie(target, 0, 0, 1, 1, 4, record);
    mebo_gui_key_event('k');
    EXPECT_EQ(received, (std::vector<message>{{keys, GUI_KEY, 'k', 0, 0}}));
    received.clear();
    mebo_gui_set_keyboard_focus(mebo_get_gui_element(other));
    // Focus moves from other to field, so only field gets the key that follows.
    mebo_gui_set_keyboard_focus(mebo_get_gui_element(field));
    EXPECT_EQ(mebo_gui_get_keyboard_focus(), mebo_get_gui_element(field));
    mebo_gui_key_event(13);
    EXPECT_EQ(received, (std::vector<message>{{keys, GUI_KEY, 13, 0, 0}, {field, GUI_KEY, 13, 0, 0}}));
    received.clear();
    fake::mouse_x = 3;
    // Broadcast picks elements by type 4, in slot order. x comes from the fake pointer, here 3.
    mebo_gui_broadcast(GUI_DRAW, 4);
    EXPECT_EQ(received, (std::vector<message>{{field, GUI_DRAW, 3, 0, 0}, {other, GUI_DRAW, 3, 0, 0}}));
    received.clear();
    mebo_gui_message_ex(keys, 99, 1, 2, 3);
    EXPECT_EQ(received, (std::vector<message>{{keys, 99, 1, 2, 3}}));
}

TEST_F(Gui, EmptyStepTakesNoAudioLock) {
    int locked = mebo_audio_is_locked;
    // With no elements, a GUI pass leaves the audio lock count as it was.
    mebo_process_gui();
    EXPECT_EQ(mebo_audio_is_locked, locked);
    // After exit the table is gone. A pass still returns, the count reads 0 and adds fail with -1.
    mebo_gui_exit();
    mebo_process_gui();  // without the table
    EXPECT_EQ(mebo_gui_num_elements(), 0);
    EXPECT_EQ(mebo_add_guie(target, 0, 0, 1, 1, 0, record), -1);
}
