// Runs a script of edits on a small text buffer. The text must stay within
// its capacity, and undoing every step and redoing as many must give back
// the text reached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/ctext.h"

// Each step reads an op byte and two argument bytes through next, which returns 0 once the input
// runs out, so a trailing partial step still runs with zeros in place of the missing bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int capacity = 48;
    ctext *ct = mebo_create_ctext(nullptr, capacity);
    size_t i = 0;
    auto next = [&]() -> int { return i < size ? data[i++] : 0; };
    while (i < size) {
        // Opcodes 0 to 14 are reached; the cases below are not in numeric order, and 13 comes
        // after 14.
        int op = next() % 15;
        int a = next(), b = next();
        switch (op) {
        case 0: ctext_insert_character(ct, a); break;
        case 1: {
            std::string text;
            // Each character is OR-ed with 1, so it is never NUL and c_str() keeps the whole
            // string.
            for (int k = 0; k < a % 16; k++)
                text += (char)(next() | 1);
            // b - 8 gives positions from -8 to 247, well past both ends of the 48-character
            // buffer.
            ctext_insert_text_ex(ct, text.c_str(), b - 8, a & 1);
            break;
        }
        // a % 64 - 4 spans -4 to 59, e.g. a = 2 gives -2, so positions before the start and beyond
        // the capacity are both tried.
        case 2: ctext_remove_text(ct, a % 64 - 4, b % 16); break;
        case 3: ctextfield_delete_selected(ct); break;
        case 4: ct->selection_start = a % 64 - 4; ct->selection_end = b % 64 - 4; break;
        case 5: ct->cursor = a % 64 - 4; break;
        case 6: ctext_undo(ct); break;
        case 7: ctext_redo(ct); break;
        case 8: toggle_block_comment(ct); break;
        case 9: ctext_move_line(ct, a & 1 ? 1 : -1); break;
        case 10: ctext_duplicate_line(ct); break;
        case 11: {
            std::string text;
            for (int k = 0; k < a % 12; k++)
                text += (char)(next() | 1);
            ct->case_flag = b & 1;
            ctext_paste_text(ct, text.c_str());
            break;
        }
        case 12: ctext_select_from_double_click(ct, a % 64 - 4); break;
        case 14: {
            ctext_keys keys{};
            keys.code = a;
            int flags = b | next() << 8;
            // Bit k of flags sets the k-th key state in this order, e.g. flags 0x21 sets ctrl and
            // left.
            int *states[] = {&keys.ctrl, &keys.shift, &keys.alt, &keys.home, &keys.end, &keys.left,
                             &keys.right, &keys.up, &keys.down, &keys.page_up, &keys.page_down, &keys.del};
            for (int k = 0; k < 12; k++)
                *states[k] = flags >> k & 1;
            ct->char_width = 4;
            ct->line_height = 6;
            ctext_handle_key(ct, &keys, 32, 24);
            break;
        }
        case 13: {
            int length = a % 4;
            for (int k = 0; k < length; k++)
                ct->search_text[k] = (char)(next() | 1);
            ct->search_text[length] = 0;
            ctext_search_for_string(ct, b & 1 ? 1 : -1);
            break;
        }
        }
        // Checked after every step, so an overflow is caught at the edit that caused it.
        if ((int)strlen(ct->text) > capacity)
            abort();
        calculate_skip_steps(ct, a & 1 ? 1 : -1, b & 1);
    }
    std::string reached = ct->text;
    int steps = 0;
    // Undo runs until it reports nothing left, counting the steps; redoing exactly that many must
    // all succeed and land on the text reached.
    while (ctext_undo(ct))
        steps++;
    while (steps-- > 0)
        if (!ctext_redo(ct))
            abort();
    if (reached != ct->text)
        abort();
    mebo_destroy_ctext(ct);
    return 0;
}
