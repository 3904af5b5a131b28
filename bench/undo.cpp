// A text buffer of a full code tab (65,538 characters) taking 1,000 edits,
// each recorded as an undo step, then undone and redone completely.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_program.h"
#include "framework/ctext.h"

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_undo\n"
                    "  1,000 edits of a full code tab recorded as undo steps, then undone and redone.");
    const int capacity = 65538;
    ctext *ct = mebo_create_ctext(nullptr, capacity);
    std::string code;
    // Repeats the 26-character line until the text reaches 63,538 characters, which takes 2,444
    // lines (63,544 characters). That leaves room for the 1,000 inserted newlines within the
    // 65,538 capacity.
    while ((int)code.size() < capacity - 2000)
        code += "function f() return 1 end\n";
    ctext_insert_text_ex(ct, code.c_str(), 0, 0);
    mebo_backup_ctext(ct);
    const int edits = 1000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < edits; i++) {
        // Multiplying by 7919 scatters the cursor over the text. The modulus uses the original
        // length, which stays in range because inserts only lengthen the text.
        ct->cursor = (i * 7919) % (int)code.size();
        ctext_insert_character(ct, '\n');  // a full backup each time
    }
    auto t1 = std::chrono::steady_clock::now();
    int undone = 0, redone = 0;
    // Undoes until ctext_undo reports nothing left. The counts divide the timed spans, so the
    // printed per-step figures follow the steps actually taken.
    while (ctext_undo(ct))
        undone++;
    auto t2 = std::chrono::steady_clock::now();
    while (ctext_redo(ct))
        redone++;
    auto t3 = std::chrono::steady_clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("edit + push: %.3f ms per step\n", ms(t0, t1) / edits);
    std::printf("undo:        %.3f ms per step (%d steps)\n", ms(t1, t2) / undone, undone);
    std::printf("redo:        %.3f ms per step (%d steps)\n", ms(t2, t3) / redone, redone);
    std::printf("undo list after redo: %d bytes\n", ct->undo_stack->undo_list->size);
    mebo_destroy_ctext(ct);
    return 0;
}
