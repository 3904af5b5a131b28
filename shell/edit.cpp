/*
 * A clipboard for the sound editors. Selected note fields are copied into a small bitmap, and
 * ranges of sfx or patterns are gathered into a temporary cart that convert_sfxes_to_bbs_code or
 * convert_patterns_to_bbs_code then receives. The static clip holds what was copied last, and its
 * kind tells which paste applies. Copying sfx with move set marks a range, and the next
 * do_paste_sfxes clears that range, renumbers the references to it, pastes, and drops the mark.
 * Each operation reports its count through show_message_2 for two seconds.
 */
#include "shell/edit.h"

#include <algorithm>

#include "cart/cart.h"
#include "cart/clipcodes.h"
#include "framework/gfx.h"
#include "framework/sdl2.h"
#include "shell/message_bar.h"

// note_rows counts the filled rows of notes, and kind is one of the CLIP_ values.
struct edit_clipboard {
    cbitmap *notes;  // NOTE_FIELDS x 32; made on first use
    int note_rows;
    int kind;
    int move_first, move_last;  // sfx marked to move; -1 for none
};
static edit_clipboard clip = {nullptr, 0, CLIP_NONE, -1, -1};

namespace {

constexpr int MESSAGE_MS = 2000;

void copy_sfx(const sfx_record &from, sfx_record &to) {
    to.flags = from.flags.load();
    to.mode = from.mode.load();
    to.speed = from.speed.load();
    to.loop_start = from.loop_start.load();
    to.loop_end = from.loop_end.load();
    for (int i = 0; i < 32; i++) {
        const sfx_note &a = from.notes[i];
        sfx_note &b = to.notes[i];
        b.pitch = a.pitch.load(), b.waveform = a.waveform.load(), b.volume = a.volume.load();
        b.effect = a.effect.load(), b.custom = a.custom.load();
    }
}

bool same_sfx(const sfx_record &a, const sfx_record &b) {
    if (a.flags != b.flags || a.mode != b.mode || a.speed != b.speed || a.loop_start != b.loop_start ||
        a.loop_end != b.loop_end)
        return false;
    for (int i = 0; i < 32; i++) {
        const sfx_note &x = a.notes[i], &y = b.notes[i];
        if (x.pitch != y.pitch || x.waveform != y.waveform || x.volume != y.volume || x.effect != y.effect ||
            x.custom != y.custom)
            return false;
    }
    return true;
}

// An sfx with no note louder than 0.
bool silent_sfx(const sfx_record &s) {
    return std::all_of(std::begin(s.notes), std::end(s.notes), [](const sfx_note &n) { return n.volume == 0; });
}

void clear_sfx(vemox_cart *cart, int s) {
    sfx_record empty{};
    // The emptied sfx keeps the default speed of its own index.
    empty.speed = cart_default_sfx_speed(s);
    copy_sfx(empty, cart->sfx[s]);
}

// A channel that plays nothing, as a new cart has it.
int channel_off(int channel) { return 0x41 + channel; }

void clear_cart(vemox_cart *temp) {
    cart_reset_sfx(temp);
    for (int p = 0; p < 64; p++) {
        for (int c = 0; c < 4; c++) temp->music[p][c] = channel_off(c);
        temp->music_flags[p] = 0;
    }
}

int clamp_index(int v) { return std::clamp(v, 0, 63); }

int note_field(const sfx_note &n, int field) {
    switch (field) {
    // Pitch is split into the note within the octave and the octave: pitch 29 gives 5 and 2.
    case NOTE_PITCH: return n.pitch % 12;
    case NOTE_OCTAVE: return n.pitch / 12;
    case NOTE_INSTRUMENT: return n.waveform;
    case NOTE_VOLUME: return n.volume;
    case NOTE_EFFECT: return n.effect;
    default: return n.custom ? 1 : 0;
    }
}

void set_note_field(sfx_note &n, int field, int v) {
    switch (field) {
    // The other part of the pitch is kept and the result is capped at 63. Pitch 29 set to octave 5
    // becomes 65, then 63; a note value of 14 counts as 2.
    case NOTE_PITCH: n.pitch = std::min(n.pitch / 12 * 12 + v % 12, 63); break;
    case NOTE_OCTAVE: n.pitch = std::min(v * 12 + n.pitch % 12, 63); break;
    case NOTE_INSTRUMENT: n.waveform = v & 7; break;
    case NOTE_VOLUME: n.volume = v & 7; break;
    case NOTE_EFFECT: n.effect = v & 7; break;
    default: n.custom = v ? 0x80 : 0; break;
    }
}

}  // namespace

void do_copy_sfx(const sfx_note *notes, const cbitmap *selection) {
    if (!notes || !selection) return;
    // The note bitmap is made on first use; if it cannot be made, nothing is copied.
    if (!clip.notes && !(clip.notes = mebo_create_bitmap(NOTE_FIELDS, 32, 8))) return;
    mebo_set_clipboard_text("");
    clip.kind = CLIP_NOTES;
    // Unselected fields stay NOTE_EMPTY, so pasting leaves those fields of the target notes alone.
    std::fill(clip.notes->pixels, clip.notes->pixels + NOTE_FIELDS * 32, NOTE_EMPTY);
    int rows = 0;
    for (int i = 0; i < 32 && i < selection->height; i++) {
        bool any = false;
        for (int f = 0; f < NOTE_FIELDS && f < selection->width; f++)
            if (selection->rows[i][f]) {
                clip.notes->rows[rows][f] = (uint8_t)note_field(notes[i], f);
                any = true;
            }
        // Rows with no selected field are skipped, so a selection of rows 3 and 7 fills clip rows
        // 0 and 1.
        if (any) rows++;
    }
    clip.note_rows = rows;
    show_message_2("copied %d notes", MESSAGE_MS, rows, 0);
}

void do_paste_sfx(sfx_note *notes, sfx_note *, int index) {
    if (!notes || !clip.notes) return;
    int pasted = 0;
    // Rows are pasted one after another from index. Rows past 31 are dropped, and rows before 0
    // are skipped without being counted.
    for (int r = 0; r < clip.note_rows && index + r < 32; r++) {
        if (index + r < 0) continue;
        for (int f = 0; f < NOTE_FIELDS; f++)
            if (clip.notes->rows[r][f] != NOTE_EMPTY) set_note_field(notes[index + r], f, clip.notes->rows[r][f]);
        pasted++;
    }
    show_message_2("pasted %d notes", MESSAGE_MS, pasted, 0);
}

void do_copy_sfxes(vemox_cart *cart, vemox_cart *temp, int a, int b, int move) {
    if (!cart || !temp) return;
    a = clamp_index(a), b = clamp_index(b);
    if (a > b) std::swap(a, b);
    // The temporary cart is emptied, then sfx a..b are placed from 0 on. For a=10 and b=12, sfx
    // 10-12 land in 0-2 and 3 is passed as the count.
    clear_cart(temp);
    for (int s = a; s <= b; s++) copy_sfx(cart->sfx[s], temp->sfx[s - a]);
    convert_sfxes_to_bbs_code(temp, b - a + 1, nullptr, 0);
    clip.kind = CLIP_SFX;
    // Any earlier move mark is dropped; only a move copy sets a new one.
    clip.move_first = clip.move_last = -1;
    if (move) {
        clip.move_first = a, clip.move_last = b;
        show_message_2("marked %d sfx to move", MESSAGE_MS, b - a + 1, 0);
    } else if (a == b) {
        show_message_2("copied sfx %d", MESSAGE_MS, a, 0);
    } else {
        show_message_2("copied sfxes %d..%d", MESSAGE_MS, a, b);
    }
}

void do_copy_patterns(vemox_cart *cart, vemox_cart *temp, int a, int b, int cut) {
    if (!cart || !temp) return;
    a = clamp_index(a), b = clamp_index(b);
    if (a > b) std::swap(a, b);
    clear_cart(temp);
    // The patterns keep their sfx numbers, so the sfx come along as they are.
    for (int s = 0; s < 64; s++) copy_sfx(cart->sfx[s], temp->sfx[s]);
    for (int p = a; p <= b; p++) {
        for (int c = 0; c < 4; c++) temp->music[p - a][c] = cart->music[p][c].load();
        temp->music_flags[p - a] = cart->music_flags[p].load();
    }
    convert_patterns_to_bbs_code(temp, b - a + 1, nullptr, 0);
    clip.kind = CLIP_PATTERNS;
    if (cut) {
        // A cut turns the source patterns off only after they have been converted.
        for (int p = a; p <= b; p++) {
            for (int c = 0; c < 4; c++) cart->music[p][c] = channel_off(c);
            cart->music_flags[p] = 0;
        }
        show_message_2("cut %d patterns", MESSAGE_MS, b - a + 1, 0);
    } else {
        show_message_2("copied %d patterns", MESSAGE_MS, b - a + 1, 0);
    }
}

void do_paste_sfxes(vemox_cart *from, vemox_cart *cart, int index) {
    if (!from || !cart) return;
    index = clamp_index(index);
    // When from->gff[1] is positive all 64 sfx are taken, else gff[0] of them, capped by the room
    // after index: index 60 leaves 4.
    int count = std::min(from->gff[1] > 0 ? 64 : from->gff[0], 64 - index);
    bool moving = clip.move_first >= 0;
    if (moving) {
        // The marked range is cleared before the paste, and the pattern channels that point into
        // it are moved by the same offset: with first 10 and index 20, sfx 12 becomes 22.
        int first = clip.move_first, last = std::min(clip.move_last, first + count - 1);
        for (int s = first; s <= last; s++) clear_sfx(cart, s);
        auto moved = [&](int s) { return s >= first && s <= last; };
        for (auto &pattern : cart->music)
            for (shared_int &channel : pattern)
                if (moved(channel)) channel = channel - first + index;
        // Instruments are sfx 0-7: a reference follows when its new place
        // is one of them.
        for (sfx_record &s : cart->sfx)
            for (sfx_note &n : s.notes)
                if (n.custom && moved(n.waveform) && n.waveform - first + index < 8) n.waveform = n.waveform - first + index;
        clip.move_first = clip.move_last = -1;
    }
    for (int i = 0; i < count; i++) copy_sfx(from->sfx[i], cart->sfx[index + i]);
    show_message_2(moving ? "moved %d sfx" : "pasted %d sfx", MESSAGE_MS, count, 0);
}

void do_paste_patterns(vemox_cart *from, vemox_cart *cart, int index) {
    if (!from || !cart) return;
    index = clamp_index(index);
    // For each channel, an identical sfx in the cart is reused. Otherwise the sfx is copied into
    // the first silent slot, and with neither the channel plays nothing.
    int count = std::min(from->gff[1], 64 - index), added = 0;
    for (int p = 0; p < count; p++) {
        for (int c = 0; c < 4; c++) {
            int s = from->music[p][c];
            int placed = channel_off(c);
            if (s >= 0 && s < 64) {
                const sfx_record &wanted = from->sfx[s];
                int found = -1;
                for (int t = 0; t < 64 && found < 0; t++)
                    if (same_sfx(cart->sfx[t], wanted)) found = t;
                for (int t = 0; t < 64 && found < 0; t++)
                    if (silent_sfx(cart->sfx[t])) {
                        copy_sfx(wanted, cart->sfx[t]);
                        found = t;
                        added++;
                    }
                if (found >= 0) placed = found;
            }
            cart->music[index + p][c] = placed;
        }
        // The pattern's flags are copied as they are.
        cart->music_flags[index + p] = from->music_flags[p].load();
    }
    show_message_2("pasted %d patterns, added %d sfx", MESSAGE_MS, count, added);
}
