// The suffix array under the code writer's match search, against sorting
// the suffixes one by one.
#include "cart/suffix_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

TEST(SuffixArray, SortsSuffixesAndTheirSharedPrefixes) {
    // A fixed seed makes the random texts the same on every run.
    std::mt19937 rng(5);
    std::vector<std::string> texts = {"a", "ba", "banana", "mississippi", std::string(300, 'x')};
    for (int letters : {2, 3, 200})
        for (int length : {50, 2000}) {
            std::string s((size_t)length, ' ');
            // Bytes run from 1 to letters, and with 200 letters some pass 127. std::string
            // compares char values as unsigned, which matches the byte order of the uint8_t input.
            for (char &c : s) c = (char)(1 + rng() % letters);
            texts.push_back(s);
        }
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.size());
        int n = (int)text.size();
        // uint16_t entries cap n at 65535. common has n + 1 slots, with both ends held at 0.
        std::vector<uint16_t> order((size_t)n), rank((size_t)n), common((size_t)n + 1);
        suffix_array_build((const uint8_t *)text.data(), n, order.data(), rank.data(), common.data());
        std::vector<uint16_t> sorted((size_t)n);
        for (int i = 0; i < n; i++) sorted[(size_t)i] = (uint16_t)i;
        // compare clamps the count to what is left, so a suffix that is a prefix of another sorts
        // before it.
        std::sort(sorted.begin(), sorted.end(), [&](int a, int b) { return text.compare(a, n, text, b, n) < 0; });
        EXPECT_EQ(order, sorted);
        // rank is the inverse of order.
        for (int k = 0; k < n; k++) EXPECT_EQ(rank[order[(size_t)k]], k);
        EXPECT_EQ(common[0], 0);
        EXPECT_EQ(common[(size_t)n], 0);
        for (int k = 1; k < n; k++) {
            // common[k] is the length shared by the suffixes at k - 1 and k, counted here one byte
            // at a time.
            size_t a = order[(size_t)k - 1], b = order[(size_t)k], h = 0;
            while (a + h < text.size() && b + h < text.size() && text[a + h] == text[b + h]) h++;
            EXPECT_EQ(common[(size_t)k], h);
        }
    }
}
