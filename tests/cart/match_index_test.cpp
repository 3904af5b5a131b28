// The code writer's match search, through buckets (the suffix array taking
// over where they grow dear) and over the suffix array alone, against a
// search that looks at every earlier start.
#include "cart/match_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The best match at p by looking at every start in reach, earliest first.
pxa_match every_start(const std::string &text, int p) {
    pxa_match best{0, 0, 0};
    int left = (int)text.size() - p;
    for (int j = std::max(0, p - 32767); j < p && left >= 3; j++) {
        int m = 0;
        while (m < left && text[(size_t)(j + m)] == text[(size_t)(p + m)]) m++;
        int d = p - j;
        int score = m * 256 / (d < 32 ? 10 : d < 1024 ? 16 : 21);
        if (m >= 3 && score > best.score) best = {m, d, score};
    }
    return best;
}

// Random letters with pieces copied from a few distances, some at the class
// borders.
std::string text_with_copies(unsigned seed, int length, int letters) {
    static const int distances[] = {1, 3, 31, 32, 33, 200, 1023, 1024, 1025, 2000};
    std::mt19937 rng(seed);
    std::string s;
    while ((int)s.size() < length) {
        int d = distances[rng() % (sizeof distances / sizeof *distances)];
        if (rng() % 3 == 0 || d > (int)s.size()) {
            s += (char)('a' + rng() % letters);
            continue;
        }
        for (int m = 3 + (int)(rng() % 9); m > 0; m--) s += s[s.size() - (size_t)d];
    }
    return s;
}

// Runs of one byte, of many lengths, between a few other bytes and copies:
// lines of dashes in comment boxes, blank lines, indents.
std::string runs_of_one_byte(unsigned seed, int length) {
    std::mt19937 rng(seed);
    std::string s;
    while ((int)s.size() < length) {
        switch (rng() % 4) {
        case 0: s += std::string(1 + rng() % 60, "-\n "[rng() % 3]); break;
        case 1: s += "x=1"[rng() % 3]; break;
        default:
            size_t d = 1 + rng() % std::min<size_t>(s.size() + 1, 1100);
            for (int m = 3 + (int)(rng() % 40); m > 0 && d <= s.size(); m--) s += s[s.size() - d];
        }
    }
    s.resize((size_t)length);
    return s;
}

}  // namespace

TEST(MatchIndex, FindsWhatLookingAtEveryStartFinds) {
    // The buckets grow dear part way through two letters, five letters and
    // the run of one letter, and in the last text past its 26 letters: the
    // suffix array takes over there. The runs of one byte are passed over by
    // the buckets at each length.
    std::vector<std::string> texts = {text_with_copies(1, 3000, 2), text_with_copies(2, 3000, 5),
                                      text_with_copies(3, 2500, 26), std::string(1500, 'a'), "abc", "ab",
                                      text_with_copies(5, 2500, 26) + text_with_copies(6, 2000, 2),
                                      runs_of_one_byte(7, 4000)};
    std::mt19937 rng(4);
    for (const std::string &text : texts) {
        std::vector<pxa_match> expected;
        for (int p = 0; p < (int)text.size(); p++) expected.push_back(every_start(text, p));
        for (bool buckets : {true, false}) {
            SCOPED_TRACE(std::to_string(text.size()) + (buckets ? " bytes, buckets first" : " bytes, suffix array"));
            pxa_build_match_index((const uint8_t *)text.data(), (int)text.size(), buckets);
            std::vector<int> order;
            // Ascending as the writer searches, then again in no order.
            for (int p = 0; p < (int)text.size(); p++) order.push_back(p);
            for (int p = 0; p < (int)text.size(); p++) order.push_back((int)(rng() % text.size()));
            for (int p : order) {
                pxa_match found = pxa_find_repeatable_block(p);
                const pxa_match &want = expected[(size_t)p];
                ASSERT_TRUE(found.length == want.length && found.distance == want.distance &&
                            found.score == want.score)
                    << "at " << p << ": length " << found.length << " distance " << found.distance << ", not "
                    << want.length << " and " << want.distance;
            }
        }
    }
}
