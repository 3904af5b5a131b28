#pragma once
// The `pxa` writer's match search: at each position, the earlier match it
// scores best, found through the starts of the same 3-byte hash where that
// is cheap and over the suffix array where it is not, in time bounded
// whatever the text.
#include <cstdint>

// Longest text the index takes: its positions are 16-bit.
constexpr int MATCH_INDEX_MAX_TEXT = 65535;

struct pxa_match {
    int length;    // 3 or more; 0 when no earlier start shares 3 bytes
    int distance;  // back to the match's start
    int score;     // bits saved per byte x 256 / the reference's cost; 0 with no match
};

// The 12-bit hash of the 3 bytes at p: of the buckets, and of the older
// format's table of last positions (compress.cpp).
inline int pxa_hash3(const uint8_t *p) { return (7 * p[0] + 1503 * p[1] + 51717 * p[2]) & 0xFFF; }

// Builds the index over a text of up to MATCH_INDEX_MAX_TEXT bytes (module
// state, kept until the next build; the searches read the text, which must
// stay as it is until then). The search goes through buckets while they
// stay cheap, then over the suffix array; with `buckets` false, over the
// suffix array from the start. The answers are the same either way.
void pxa_build_match_index(const uint8_t *text, int length, bool buckets = true);

// The best match at `pos`: a reference is charged 10, 16 or 21 bits for a
// distance below 32, below 1024 and up to 32,767, and scores its length x
// 256 / that charge; the best score wins, a tie going to the earliest start.
// Positions are meant to be searched in ascending order: one of the last few
// searched again is remembered, and an earlier one costs a walk from the
// text's start.
pxa_match pxa_find_repeatable_block(int pos);

// Steps of the index's builds and searches since the program started (each
// position is searched once, however often it is asked for), in the
// writer's steps (compress.h).
int64_t pxa_match_steps();
