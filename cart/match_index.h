#pragma once
// The `pxa` writer's match search: at each position, the earlier match it
// scores best, found in time bounded whatever the text.
#include <cstdint>

// Longest text the index takes: its positions are 16-bit.
constexpr int MATCH_INDEX_MAX_TEXT = 65535;

struct pxa_match {
    int length;    // 3 or more; 0 when no earlier start shares 3 bytes
    int distance;  // back to the match's start
    int score;     // bits saved per byte x 256 / the reference's cost; 0 with no match
};

// Builds the index over a text of up to MATCH_INDEX_MAX_TEXT bytes (module
// state, kept until the next build; the text is not kept).
void pxa_build_match_index(const uint8_t *text, int length);

// The best match at `pos`: a reference is charged 10, 16 or 21 bits for a
// distance below 32, below 1024 and up to 32,767, and scores its length x
// 256 / that charge; the best score wins, a tie going to the earliest start.
// Positions are meant to be searched in ascending order: one of the last few
// searched again is remembered, and an earlier one costs a walk from the
// text's start.
pxa_match pxa_find_repeatable_block(int pos);

// Positions searched since the program started (each once, however often
// it was asked for).
int64_t pxa_match_searches();
