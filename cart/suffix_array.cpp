// Suffix array by induced sorting: the suffixes that start a run of rising
// bytes after a falling one are sorted first (through a text of their names,
// sorted the same way when names repeat), and their order places the rest.
#include "cart/suffix_array.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int WORK = SUFFIX_ARRAY_MAX_TEXT + 1;  // the text and its closing 0

// Module state: the workspace of one build.
int suffixes[WORK];            // the order of the level being sorted; the texts of names above it
int counts[WORK / 2 + 256];    // of each letter of the level's alphabet
int buckets[WORK / 2 + 256];   // a slot per letter
uint8_t rising[2 * WORK];      // per level, whether each suffix is below the next one
uint8_t closed_text[WORK];     // the text with its closing 0

template <typename letter>
void count_letters(const letter *s, int n, int letters) {
    std::fill(counts, counts + letters, 0);
    for (int i = 0; i < n; i++) counts[s[i]]++;
}

// Sets each letter's bucket to its first (or, with `ends`, one past its last) slot.
void bucket_bounds(int letters, bool ends) {
    int sum = 0;
    for (int c = 0; c < letters; c++) {
        sum += counts[c];
        buckets[c] = ends ? sum : sum - counts[c];
    }
}

// Without a branch on the types, which change at random in texts of few letters.
bool starts_rise(const uint8_t *up, int i) { return i > 0 && (up[i] & !up[i - 1]); }

// Places the falling suffixes from the sorted ones before them, left to
// right, then the rising ones from the right.
template <typename letter>
void induce(const letter *s, int *sa, int n, int letters, const uint8_t *up) {
    bucket_bounds(letters, false);
    for (int i = 0; i < n; i++) {
        int j = sa[i] - 1;
        if (j >= 0 && !up[j]) sa[buckets[s[j]]++] = j;
    }
    bucket_bounds(letters, true);
    for (int i = n - 1; i >= 0; i--) {
        int j = sa[i] - 1;
        if (j >= 0 && up[j]) sa[--buckets[s[j]]] = j;
    }
}

// Whether the pieces of s from rise starts a and b (up to and including the
// next rise start) differ.
template <typename letter>
bool pieces_differ(const letter *s, const uint8_t *up, int a, int b) {
    for (int d = 0;; d++) {
        if (s[a + d] != s[b + d] || up[a + d] != up[b + d]) return true;
        if (d > 0 && (starts_rise(up, a + d) || starts_rise(up, b + d))) return false;
    }
}

// Sorts the suffixes of s[0..n), whose last letter is the only 0, into sa.
template <typename letter>
void sort_suffixes(const letter *s, int *sa, int n, int letters, uint8_t *up) {
    count_letters(s, n, letters);
    up[n - 1] = 1;
    for (int i = n - 2; i >= 0; i--) up[i] = (s[i] < s[i + 1]) | ((s[i] == s[i + 1]) & up[i + 1]);

    // Rise starts in text order at their buckets' ends; inducing sorts them by
    // their pieces.
    std::fill(sa, sa + n, -1);
    bucket_bounds(letters, true);
    for (int i = 1; i < n; i++)
        if (starts_rise(up, i)) sa[--buckets[s[i]]] = i;
    induce(s, sa, n, letters, up);

    int starts = 0;
    for (int i = 0; i < n; i++)
        if (starts_rise(up, sa[i])) sa[starts++] = sa[i];
    // Name each piece by its sorted order; equal pieces share a name. Two
    // rise starts are at least two apart, so p / 2 gives each its own slot.
    std::fill(sa + starts, sa + n, -1);
    int names = 0, previous = -1;
    for (int i = 0; i < starts; i++) {
        int p = sa[i];
        if (previous < 0 || pieces_differ(s, up, p, previous)) names++, previous = p;
        sa[starts + p / 2] = names - 1;
    }
    for (int i = n - 1, j = n - 1; i >= starts; i--)
        if (sa[i] >= 0) sa[j--] = sa[i];

    // Order of the rise starts: from the text of their names.
    int *named = sa + n - starts;
    if (names < starts) {
        sort_suffixes(named, sa, starts, names, up + n);
        count_letters(s, n, letters);  // the level below used the counts
    } else {
        for (int i = 0; i < starts; i++) sa[named[i]] = i;
    }

    for (int i = 1, j = 0; i < n; i++)
        if (starts_rise(up, i)) named[j++] = i;
    for (int i = 0; i < starts; i++) sa[i] = named[sa[i]];
    std::fill(sa + starts, sa + n, -1);
    bucket_bounds(letters, true);
    for (int i = starts - 1; i >= 0; i--) {
        int p = sa[i];
        sa[i] = -1;
        sa[--buckets[s[p]]] = p;
    }
    induce(s, sa, n, letters, up);
}

}  // namespace

void suffix_array_build(const uint8_t *text, int length, uint16_t *order, uint16_t *rank, uint16_t *common) {
    common[0] = 0;
    if (length <= 0) return;
    std::memcpy(closed_text, text, (size_t)length);
    closed_text[length] = 0;
    sort_suffixes(closed_text, suffixes, length + 1, 256, rising);
    // suffixes[0] is the closing 0.
    for (int k = 0; k < length; k++) {
        order[k] = (uint16_t)suffixes[k + 1];
        rank[order[k]] = (uint16_t)k;
    }
    // Each suffix shares at least one byte less with its neighbour than the
    // suffix before it did with its own.
    int h = 0;
    for (int p = 0; p < length; p++) {
        int k = rank[p];
        if (k == 0) {
            h = 0;
            continue;
        }
        int q = order[k - 1];
        while (p + h < length && q + h < length && text[p + h] == text[q + h]) h++;
        common[k] = (uint16_t)h;
        if (h > 0) h--;
    }
    common[length] = 0;
}
