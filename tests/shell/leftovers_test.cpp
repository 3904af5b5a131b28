// Editor leftovers: backup records, undo states, the sprite sheet kept
// before a dropped picture, sfx and pattern copy and paste, and Base64.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/clipcodes.h"
#include "cart/working.h"
#include "console/serial.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/undo.h"
#include "shell/app_state.h"
#include "shell/base64.h"
#include "shell/dbmp.h"
#include "shell/edit.h"
#include "shell/editor_state.h"
#include "shell/hooks.h"
#include "support/test_support.h"

namespace {

// Each test gets a new cart, set both as pitem[0]'s cart and as the working cart. SetUp creates
// the backup records before init_editor_state and clears the message bar, so message() reads only
// this test's text. TearDown detaches the cart from both places before destroying it, so neither
// global is left pointing at a freed cart.
struct editor_test : ::testing::Test {
    vemox_cart *cart = mebo_create_vemox_cart();
    void SetUp() override {
        vemox_install_hooks();
        create_editor_backups();
        init_editor_state();
        pitem[0].cart = cart;
        pstate.work->cart = cart;
        app.message_bar = message_bar_state{};
    }
    void TearDown() override {
        pitem[0].cart = nullptr;
        pstate.work->cart = nullptr;
        mebo_destroy_vemox_cart(cart);
        destroy_editor_backups();
    }
    static std::string message() { return app.message_bar.text; }
    // The cart a clipboard text of temp's first n sfx (or patterns) reads as.
    static vemox_cart *through_text(vemox_cart *temp, int n, bool patterns) {
        // through_text writes a copy of the sfx or patterns into a buffer of BBS_CODE_SIZE and
        // reads it back as a new cart. The caller owns that cart, and every test here destroys it
        // with mebo_destroy_vemox_cart.
        std::vector<char> text(BBS_CODE_SIZE);
        if (patterns)
            convert_patterns_to_bbs_code(temp, n, text.data(), 0);
        else
            convert_sfxes_to_bbs_code(temp, n, text.data(), 0);
        return convert_bbs_code_to_song(text.data());
    }
    static void set_note(sfx_record &s, int i, int pitch, int wave, int volume, int custom = 0) {
        s.notes[i].pitch = pitch, s.notes[i].waveform = wave, s.notes[i].volume = volume, s.notes[i].custom = custom;
    }
};

}  // namespace

TEST_F(editor_test, BackupGfxPushesOneUndoStateAndKeepsTheSheet) {
    cart->gfx->rows[3][4] = 7;
    cart->gff[9] = 0x21;
    backup_gfx();
    cundostack *stack = cart->undo_stacks[CART_UNDO_GFX];
    ASSERT_NE(stack->current, nullptr);
    // Pixels, 0, the flags, the record's backup, 8 fields, the tag.
    EXPECT_EQ(stack->current->size, 16384 + 4 + 256 + 16384 + 32 + 4);
    // backup_gfx also copies the sheet into gfx_backup's backup bitmap, as well as pushing an undo
    // state.
    EXPECT_EQ(editor.gfx_backup->backup->rows[3][4], 7);

    // A changed sheet backed up again can be undone to the first state.
    cart->gfx->rows[3][4] = 1;
    backup_gfx();
    cbuffer *before = mebo_undo(stack);
    ASSERT_NE(before, nullptr);
    // The flag is cleared first, so the 0x21 seen after the restore can only have come from the
    // undo state.
    cart->gff[9] = 0;
    // restore_undo_bmp_state returns 0 when it applies a state and -1 when given no buffer.
    EXPECT_EQ(restore_undo_bmp_state(before, cart->gfx, stack->last_patch), 0);
    EXPECT_EQ(cart->gfx->rows[3][4], 7);
    EXPECT_EQ(cart->gff[9], 0x21);
    EXPECT_EQ(restore_undo_bmp_state(nullptr, cart->gfx, nullptr), -1);
}

// The picture is a 2x2 all-zero RGBA png. Before loading it, handle_dropped_file backs up the
// sheet, so the 12 written at (0,0) appears in the record, and one undo state is pushed.
TEST_F(editor_test, ADroppedPictureIsPrecededByTheSheetsBackup) {
    test_temp_dir dir;
    unsigned char rgba[16] = {};
    ASSERT_EQ(lodepng_encode32_file(dir.file("p.png").c_str(), rgba, 2, 2), 0u);
    cart->gfx->rows[0][0] = 12;
    // snprintf is bounded by dropped_file's size, so a long temp path is cut rather than
    // overrunning the buffer.
    std::snprintf(mebo_state.dropped_file, sizeof mebo_state.dropped_file, "%s", dir.file("p.png").c_str());
    handle_dropped_file();
    EXPECT_EQ(editor.gfx_backup->backup->rows[0][0], 12);
    ASSERT_NE(cart->undo_stacks[CART_UNDO_GFX]->current, nullptr);
    EXPECT_GT(cart->undo_stacks[CART_UNDO_GFX]->current->size, 0);
    EXPECT_EQ(mebo_undo(cart->undo_stacks[CART_UNDO_GFX]), nullptr) << "one state, nothing to undo yet";
    reset_serial_file_buffers();
}

TEST_F(editor_test, BackupRecordsAndSelections) {
    // Passing null must do nothing, because the record is still used below.
    destroy_dbmp(nullptr);
    dbmp *record = editor.map_backup;
    int rect[4];
    EXPECT_EQ(selection_active(record), 0);
    editor.map_x = 10, editor.map_y = 20;
    // With no selection the call returns 0 and fills rect with a default area. For the map record
    // this is the view from map_x,map_y: 10..25 by 20..35.
    EXPECT_EQ(get_selected_area(record, rect), 0);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{10, 20, 25, 35})) << "the map view";
    editor.current_sprite = 17;
    // For the sheet the default area is the current sprite's 8x8 cell. Sprite 17 is column 1, row
    // 1 in rows of 16 sprites, which gives 8..15 on each axis.
    EXPECT_EQ(get_selected_area(editor.gfx_backup, rect), 0);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{8, 8, 15, 15})) << "the current sprite";
    // Rows are indexed [y][x], so these cells are (30,9) and (40,2). Their bounding rect is x
    // 30..40 and y 2..9, and the call returns 1 because a selection exists.
    record->selection->rows[9][30] = 1;
    record->selection->rows[2][40] = 1;
    EXPECT_EQ(selection_active(record), 1);
    EXPECT_EQ(get_selected_area(record, rect), 1);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{30, 2, 40, 9}));

    // backup and restore swap the sheet and the flags, and drop the selection.
    cart->gfx->rows[1][1] = 4;
    cart->gff[0] = 3;
    // backup_bmp stores the sheet (4) and the flags (3) in the record. restore_bmp then swaps: the
    // sheet gets 4 and 3 back, the record now holds the overwritten 9, and the selection is
    // cleared.
    backup_bmp(cart->gfx, editor.gfx_backup);
    cart->gfx->rows[1][1] = 9;
    cart->gff[0] = 5;
    editor.gfx_backup->selection->rows[0][0] = 1;
    restore_bmp(cart->gfx, editor.gfx_backup);
    EXPECT_EQ(cart->gfx->rows[1][1], 4);
    EXPECT_EQ(cart->gff[0], 3);
    EXPECT_EQ(editor.gfx_backup->backup->rows[1][1], 9);
    EXPECT_EQ(selection_active(editor.gfx_backup), 0);

    // Re-initialising returns 0 and resets current_sprite to 1, but keeps the same record
    // pointers.
    EXPECT_EQ(init_editor_state(), 0);
    EXPECT_EQ(editor.current_sprite, 1);
    EXPECT_EQ(editor.map_backup, record) << "the records outlive a new cart";
}

TEST_F(editor_test, SoundStatesRoundTrip) {
    set_note(cart->sfx[4], 7, 30, 3, 5);
    cart->music[2][1] = 9;
    // The state is SFX64_BYTES followed by 4 bytes for each of the SFX64_EDITOR_FIELDS. Restoring
    // returns 1 when a state is given and 0 for null.
    cbuffer *state = create_undo_sfx64_state(cart);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->size, SFX64_BYTES + 4 * SFX64_EDITOR_FIELDS);
    cart->sfx[4].notes[7].pitch = 1;
    cart->music[2][1] = 0x42;
    EXPECT_EQ(restore_undo_sfx64_state(state, cart), 1);
    EXPECT_EQ(cart->sfx[4].notes[7].pitch, 30);
    EXPECT_EQ(cart->music[2][1], 9);
    EXPECT_EQ(restore_undo_sfx64_state(nullptr, cart), 0);
    mebo_destroy_buffer(state);

    vemox_cart *other = mebo_create_vemox_cart();
    // Afterwards other holds cart's pitch (30) and cart holds the fresh cart's 0, just as a swap
    // of the two would leave them.
    restore_audio(cart, other);
    EXPECT_EQ(other->sfx[4].notes[7].pitch, 30);
    EXPECT_EQ(cart->sfx[4].notes[7].pitch, 0);
    mebo_destroy_vemox_cart(other);
}

TEST_F(editor_test, MarkedMoveRenumbersPatternAndInstrumentReferences) {
    set_note(cart->sfx[2], 0, 24, 1, 5);
    cart->music[0][0] = 2;
    cart->music[1][3] = 2;
    set_note(cart->sfx[10], 4, 12, 2, 6, 0x80);  // plays sfx 2 as an instrument
    vemox_cart *temp = mebo_create_vemox_cart();
    // The range is 2..2, and the last argument 1 marks it to move rather than copy. The paste at 5
    // then moves the sfx: slot 2 is cleared, and both pattern references and the instrument
    // reference change from 2 to 5.
    do_copy_sfxes(cart, temp, 2, 2, 1);
    EXPECT_EQ(message(), "marked 1 sfx to move");
    vemox_cart *from = through_text(temp, 1, false);
    ASSERT_NE(from, nullptr);
    do_paste_sfxes(from, cart, 5);
    EXPECT_EQ(message(), "moved 1 sfx");
    EXPECT_EQ(cart->sfx[5].notes[0].pitch, 24);
    EXPECT_EQ(cart->sfx[2].notes[0].volume, 0) << "the old place is cleared";
    EXPECT_EQ(cart->music[0][0], 5);
    EXPECT_EQ(cart->music[1][3], 5);
    EXPECT_EQ(cart->sfx[10].notes[4].waveform, 5);

    // A plain copy pastes without moving anything.
    do_copy_sfxes(cart, temp, 5, 6, 0);
    EXPECT_EQ(message(), "copied sfxes 5..6");
    mebo_destroy_vemox_cart(from);
    // The previous cart is destroyed before from is reassigned, so it does not leak.
    from = through_text(temp, 2, false);
    do_paste_sfxes(from, cart, 20);
    EXPECT_EQ(message(), "pasted 2 sfx");
    EXPECT_EQ(cart->sfx[20].notes[0].pitch, 24);
    EXPECT_EQ(cart->music[0][0], 5);
    mebo_destroy_vemox_cart(from);
    mebo_destroy_vemox_cart(temp);
}

TEST_F(editor_test, PatternsPasteWithTheirSfx) {
    vemox_cart *source = mebo_create_vemox_cart();
    set_note(source->sfx[3], 0, 20, 2, 4);  // also in the target, at 7
    set_note(source->sfx[8], 0, 33, 4, 7);  // new to the target
    source->music[0][0] = 3;
    source->music[0][1] = 8;
    source->music_flags[0] = 1;
    set_note(cart->sfx[7], 0, 20, 2, 4);
    set_note(cart->sfx[0], 0, 1, 1, 1);  // sfx 0 is taken
    vemox_cart *temp = mebo_create_vemox_cart();
    // The last argument 1 cuts the pattern: after the copy, the source's channel holds 0x41.
    do_copy_patterns(source, temp, 0, 0, 1);
    EXPECT_EQ(message(), "cut 1 patterns");
    EXPECT_EQ(source->music[0][0], 0x41) << "cut empties the pattern";
    vemox_cart *from = through_text(temp, 1, true);
    do_paste_patterns(from, cart, 3);
    EXPECT_EQ(message(), "pasted 1 patterns, added 1 sfx");
    EXPECT_EQ(cart->music[3][0], 7);
    EXPECT_EQ(cart->music[3][1], 1) << "the first silent sfx";
    EXPECT_EQ(cart->sfx[1].notes[0].pitch, 33);
    EXPECT_EQ(cart->music[3][2], 0x43) << "an empty channel stays off";
    // The pattern's flags are pasted along with its channels.
    EXPECT_EQ(cart->music_flags[3], 1);
    for (vemox_cart *c : {source, temp, from}) mebo_destroy_vemox_cart(c);
}

TEST_F(editor_test, NotesCopyTheSelectedCells) {
    sfx_record &s = cart->sfx[0];
    set_note(s, 2, 27, 3, 4);  // octave 2, pitch 3
    set_note(s, 5, 40, 6, 7);
    // The selection has one row per note and one column per field. Cells are chosen in rows 2 and
    // 5, so 2 notes are copied.
    cbitmap *selection = mebo_create_bitmap(NOTE_FIELDS, 32, 8);
    selection->rows[2][NOTE_PITCH] = selection->rows[2][NOTE_OCTAVE] = 1;
    selection->rows[5][NOTE_VOLUME] = 1;
    do_copy_sfx(s.notes, selection);
    EXPECT_EQ(message(), "copied 2 notes");
    sfx_record &t = cart->sfx[1];
    set_note(t, 10, 0, 5, 1);
    set_note(t, 11, 0, 5, 1);
    // With no selection, the copied notes land one after another from 10, so note 2 goes to 10 and
    // note 5 to 11. Fields that were not selected keep the target's values: waveform 5 and pitch
    // 0.
    do_paste_sfx(t.notes, nullptr, 10);
    EXPECT_EQ(message(), "pasted 2 notes");
    EXPECT_EQ(t.notes[10].pitch, 27);
    EXPECT_EQ(t.notes[10].waveform, 5) << "an empty cell keeps the field";
    EXPECT_EQ(t.notes[11].volume, 7);
    EXPECT_EQ(t.notes[11].pitch, 0);
    mebo_destroy_bitmap(selection);
}

// encode_block writes only whole 4-character groups and holds 1 or 2 leftover bytes in the state.
// blockend flushes them with padding: "ab" gives "YW" and then "I=". Empty input writes nothing.
TEST(base64, EncodeEndsAndStreams) {
    struct {
        std::string in, body, end;
    } cases[] = {{"abc", "YWJj", ""}, {"ab", "YW", "I="}, {"a", "Y", "Q=="}, {"", "", ""},
                 {std::string("\xff\x00\x80", 3), "/wCA", ""}};
    for (auto &c : cases) {
        base64_encodestate state;
        base64_init_encodestate(&state);
        char out[16] = {};
        int n = base64_encode_block(c.in.data(), (int)c.in.size(), out, &state);
        EXPECT_EQ(std::string(out, n), c.body) << c.in;
        int m = base64_encode_blockend(out + n, &state);
        EXPECT_EQ(std::string(out + n, m), c.end) << c.in;
    }
    // Fed a byte at a time it writes the same.
    std::string all;
    for (int i = 0; i < 256; i++) all += (char)i;
    base64_encodestate whole, pieces;
    base64_init_encodestate(&whole);
    base64_init_encodestate(&pieces);
    std::vector<char> a(400), b(400);
    int na = base64_encode_block(all.data(), 256, a.data(), &whole);
    na += base64_encode_blockend(a.data() + na, &whole);
    int nb = 0;
    // Fed one byte at a time, the state carries partial groups between calls. The 256 bytes become
    // 85 groups plus a padded one, 344 characters, which fits in 400.
    for (char ch : all) nb += base64_encode_block(&ch, 1, b.data() + nb, &pieces);
    nb += base64_encode_blockend(b.data() + nb, &pieces);
    EXPECT_EQ(std::string(a.data(), na), std::string(b.data(), nb));

    base64_decodestate d;
    base64_init_decodestate(&d);
    std::vector<char> back(256);
    // Decoding those 344 characters gives back all 256 bytes.
    EXPECT_EQ(base64_decode_block(a.data(), na, back.data(), &d), 256);
    EXPECT_EQ(std::string(back.data(), 256), all);
}

TEST(base64, DecodeSkipsWhatIsNotInTheAlphabet) {
    struct {
        std::string in, out;
    } cases[] = {{"YWJj", "abc"}, {"YW\r\nJj", "abc"}, {"Y{W=J\nj", "abc"}, {"YQ==", "a"}, {"YWI=", "ab"}};
    for (auto &c : cases) {
        base64_decodestate d;
        base64_init_decodestate(&d);
        char out[16];
        int n = base64_decode_block(c.in.data(), (int)c.in.size(), out, &d);
        EXPECT_EQ(std::string(out, n), c.out) << c.in;
    }
    // decode_value returns -2 for the pad character and -1 for any other character outside the
    // alphabet. encode_value(64) gives the pad character.
    EXPECT_EQ(base64_decode_value('='), -2);
    EXPECT_EQ(base64_decode_value('{'), -1);
    EXPECT_EQ(base64_decode_value('/'), 63);
    EXPECT_EQ(base64_encode_value(64), '=');
}
