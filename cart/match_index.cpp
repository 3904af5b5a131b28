// The `pxa` writer's match search, two ways that give the same answers.
//
// A reference is priced by its distance in three classes, and the search
// takes the best score (length x 256 / the reference's bits), a tie going to
// the earliest start. Only starts that share 3 bytes or more with the text
// at the position count, as they always did for this writer: it looked
// through the starts that share the position's 3-byte hash, which share its
// 3 bytes or at most its first (the hash tells apart two pieces that differ
// in the third byte alone), and one byte scores at most 25, below any match
// of three bytes (36) and below the 6/5 of one that has the writer look a
// byte ahead (43).
//
// Through buckets: the earlier starts in reach that share the position's
// hash, farthest first, each tried at the byte that would make it the best
// so far. On ordinary code a bucket holds few starts in reach and this is
// the cheaper way (no table beyond the text's length to build), and the
// starts inside a run of one byte are passed over (the comment boxes of
// hand-written code hold many); on texts of few letters its work grows with
// the square of the length. Its work is
// counted as it goes against an allowance that grows with the positions the
// writer moves on: at the first search that passes it, the suffix array is
// built and serves the rest of the text.
//
// Over the suffix array: within a class a longer match always scores more
// (each byte adds at least 256 / 21), so a class's best is its longest match,
// at the earliest start that reaches that length; the search takes the best
// score of the three, a tie going to the farther class, whose starts come
// first. The longest match in a class's window is the one shared with the
// nearest start of the window in suffix order, on either side of the
// position's own suffix. The starts that share that length form a range of
// suffixes around it, whose least position in the window a tree of least
// positions gives. Each search thus takes a bounded number of steps whatever
// the text.
#include "cart/match_index.h"

#include <algorithm>
#include <cstring>

#include "cart/hooks.h"
#include "cart/suffix_array.h"

namespace {

struct distance_class {
    int nearest, farthest;  // distances
    int cost;               // bits a reference is charged
};

constexpr distance_class distance_classes[3] = {{1, 31, 10}, {32, 1023, 16}, {1024, 0x7FFF, 21}};

// ---------------------------------------------------------------------------
// Sets of suffix ranks: predecessor and successor in a few word scans.

struct rank_set {
    uint64_t top;         // bit m: mid[m] has a bit
    uint64_t mid[16];     // bit w % 64 of mid[w / 64]: low[w] has a bit
    uint64_t low[1024];   // bit k % 64 of low[k / 64]: k is in the set
};

// Empties a set whose members are below `length`.
void rank_set_clear(rank_set *set, int length) {
    int words = length / 64 + 1;
    std::memset(set->low, 0, (size_t)words * sizeof *set->low);
    std::memset(set->mid, 0, (size_t)(words / 64 + 1) * sizeof *set->mid);
    set->top = 0;
}

void rank_set_add(rank_set *set, int k) {
    set->low[k >> 6] |= 1ull << (k & 63);
    set->mid[k >> 12] |= 1ull << ((k >> 6) & 63);
    set->top |= 1ull << (k >> 12);
}

void rank_set_remove(rank_set *set, int k) {
    if ((set->low[k >> 6] &= ~(1ull << (k & 63))) != 0) return;
    if ((set->mid[k >> 12] &= ~(1ull << ((k >> 6) & 63))) != 0) return;
    set->top &= ~(1ull << (k >> 12));
}

int highest_bit(uint64_t x) { return 63 - __builtin_clzll(x); }
int lowest_bit(uint64_t x) { return __builtin_ctzll(x); }
uint64_t bits_below(int b) { return (1ull << b) - 1; }
uint64_t bits_above(int b) { return b == 63 ? 0 : ~0ull << (b + 1); }

// The largest member below k, or -1.
int rank_set_below(const rank_set *set, int k) {
    int w = k >> 6;
    if (uint64_t x = set->low[w] & bits_below(k & 63)) return w << 6 | highest_bit(x);
    int m = w >> 6;
    uint64_t y = set->mid[m] & bits_below(w & 63);
    if (!y) {
        uint64_t z = set->top & bits_below(m);
        if (!z) return -1;
        m = highest_bit(z);
        y = set->mid[m];
    }
    w = m << 6 | highest_bit(y);
    return w << 6 | highest_bit(set->low[w]);
}

// The smallest member above k, or -1.
int rank_set_above(const rank_set *set, int k) {
    int w = k >> 6;
    if (uint64_t x = set->low[w] & bits_above(k & 63)) return w << 6 | lowest_bit(x);
    int m = w >> 6;
    uint64_t y = set->mid[m] & bits_above(w & 63);
    if (!y) {
        uint64_t z = set->top & bits_above(m);
        if (!z) return -1;
        m = lowest_bit(z);
        y = set->mid[m];
    }
    w = m << 6 | lowest_bit(y);
    return w << 6 | lowest_bit(set->low[w]);
}

// ---------------------------------------------------------------------------
// Module state: the index of the last text.

constexpr int N = MATCH_INDEX_MAX_TEXT;
static_assert(N <= SUFFIX_ARRAY_MAX_TEXT && N <= 0xFFFF, "positions are 16-bit, and none is 0xFFFF");
constexpr int BLOCK = 16;  // prefix lengths per block of the range-minimum table
constexpr int BLOCKS = (N + 1 + BLOCK - 1) / BLOCK;
constexpr int BLOCK_LEVELS = 13;  // 2^12 = BLOCKS
constexpr int GROUP = 8;          // suffixes per leaf of the trees of least positions
constexpr int GROUPS = N / GROUP + 1;
constexpr int NARROW = 64;        // suffix ranges looked through without the trees
constexpr uint16_t NO_START = 0xFFFF;
constexpr int HASHES = 4096;
constexpr int REACH = 0x7FFF;  // the farthest distance a reference takes

// What the index's work counts, in the writer's steps (compress.h): a byte
// of text put in its bucket; with the suffix array, a byte of text (the
// array, its tables and the windows' moves) and a search that has starts
// sharing 3 bytes to look through; with the buckets, a search (its lookup),
// a start looked at and a byte compared.
constexpr int STEPS_PER_BUCKETED_BYTE = 1;
constexpr int STEPS_PER_SUFFIX = 40;
constexpr int STEPS_PER_SUFFIX_SEARCH = 250;
constexpr int STEPS_PER_BUCKET_SEARCH = 24;
constexpr int STEPS_PER_START = 3;
constexpr int STEPS_PER_COMPARED_BYTE = 3;
// The buckets' allowance: each position searched or matched adds
// STEPS_PER_POSITION (about what the suffix array costs a byte), and what is
// not spent is kept up to KEPT_STEPS, which the busiest stretches of
// ordinary code stay well within. A text whose searches take more than that
// is dear for the buckets, and the suffix array takes over; the buckets'
// work is bounded by the allowance whatever the text.
constexpr int STEPS_PER_POSITION = 128;
constexpr int KEPT_STEPS = 65536;
// Starts of a run of one byte that the buckets look at one by one before
// they pass over the rest (a few indenting spaces are cheaper looked at).
constexpr int RUN_AHEAD = 8;

struct match_index {
    int length;
    uint16_t order[N];       // positions in suffix order
    uint16_t rank[N];        // suffix order of each position
    uint16_t common[N + 1];  // bytes shared with the suffix before
    uint16_t block_min[BLOCK_LEVELS][BLOCKS];  // level v: least of common over 2^v blocks
    // Ranks whose suffix shares fewer than 3 bytes with the one before: the
    // first of each range of suffixes that begin with the same 3 bytes.
    rank_set three_starts;
    rank_set window[3];  // the ranks of each class's starts
    int at;              // the position the windows stand for
    // For the two wide classes, a tree over groups of GROUP suffixes of the
    // least position in each, built on first use. A group's least is sought
    // again from the window's far end when a search meets a position past
    // it; the far end only moves on, so no position is met twice.
    bool tree_built[2];
    uint16_t earliest[2][2 * GROUPS];
} ix;

// The text being searched, kept by the buckets and read by the suffix
// array when it takes over, and the buckets; the few pages a short text
// touches come first.
struct bucket_index {
    const uint8_t *text;
    int length;
    bool by_suffixes;   // once the suffix array has taken over
    int64_t allowance;  // steps the bucket search may still take
    int credited;       // the position up to which the allowance was added
    pxa_match kept[4];  // the last searches, by position modulo 4
    int kept_at[4];
    uint16_t start[HASHES + 1];  // bucket h is heap[start[h] .. start[h + 1]) (at most N - 2 starts)
    uint16_t heap[N];            // positions, bucket by bucket, ascending in each
} bx;

int64_t steps = 0;

// ---------------------------------------------------------------------------
// Shared prefixes of ranges of suffixes

int common_scan_min(int from, int to) {
    int m = ix.common[from];
    for (int k = from + 1; k <= to; k++) m = std::min(m, (int)ix.common[k]);
    return m;
}

// Least of common[from..to]: the bytes the suffixes at ranks from - 1 and to
// share.
int common_min(int from, int to) {
    int first = from / BLOCK + 1, last = to / BLOCK - 1;  // the whole blocks between
    if (first > last) return common_scan_min(from, to);
    int m = std::min(common_scan_min(from, first * BLOCK - 1), common_scan_min((last + 1) * BLOCK, to));
    int v = 31 - __builtin_clz((unsigned)(last - first + 1));
    return std::min({m, (int)ix.block_min[v][first], (int)ix.block_min[v][last - (1 << v) + 1]});
}

// The first of the suffixes around rank r that share `length` bytes with it:
// the largest k <= r with common[k] < length (common[0] is 0). Near r first,
// then whole blocks, in jumps that double and then halve.
int first_sharing(int r, int length) {
    int stop = std::max(0, (r / BLOCK - 1) * BLOCK);
    for (int k = r; k >= stop; k--)
        if (ix.common[k] < length) return k;
    int b = stop / BLOCK - 1, v = 0;  // blocks 0..b are left
    while (b - (1 << v) + 1 >= 0 && ix.block_min[v][b - (1 << v) + 1] >= length) b -= 1 << v++;
    while (v-- > 0)
        if (b - (1 << v) + 1 >= 0 && ix.block_min[v][b - (1 << v) + 1] >= length) b -= 1 << v;
    int k = b * BLOCK + BLOCK - 1;
    while (ix.common[k] >= length) k--;
    return k;
}

// The last: the smallest k > r with common[k] < length, less one
// (common[length] is 0).
int last_sharing(int r, int length) {
    int stop = std::min(ix.length + 1, (r / BLOCK + 2) * BLOCK);
    for (int k = r + 1; k < stop; k++)
        if (ix.common[k] < length) return k - 1;
    int blocks = ix.length / BLOCK + 1;
    int b = stop / BLOCK, v = 0;  // blocks from b on are left
    while (b + (1 << v) <= blocks && ix.block_min[v][b] >= length) b += 1 << v++;
    while (v-- > 0)
        if (b + (1 << v) <= blocks && ix.block_min[v][b] >= length) b += 1 << v;
    int k = b * BLOCK;
    while (ix.common[k] >= length) k++;
    return k - 1;
}

void shared_prefixes_build() {
    int n = ix.length, blocks = n / BLOCK + 1;
    for (int b = 0; b < blocks; b++)
        ix.block_min[0][b] = (uint16_t)common_scan_min(b * BLOCK, std::min(n, b * BLOCK + BLOCK - 1));
    for (int v = 1; v < BLOCK_LEVELS; v++)
        for (int b = 0; b + (1 << v) <= blocks; b++)
            ix.block_min[v][b] = std::min(ix.block_min[v - 1][b], ix.block_min[v - 1][b + (1 << (v - 1))]);
    rank_set_clear(&ix.three_starts, n);
    for (int k = 0; k < n; k++)
        if (ix.common[k] < 3) rank_set_add(&ix.three_starts, k);
}

// ---------------------------------------------------------------------------
// Least positions of ranges of suffixes

// The least position from `floor` on among the suffixes from..to.
int least_position(int from, int to, int floor) {
    int m = NO_START;
    for (int k = from; k <= to; k++)
        if (ix.order[k] >= floor) m = std::min(m, (int)ix.order[k]);
    return m;
}

int groups() { return (ix.length + GROUP - 1) / GROUP; }

int group_least(int g, int floor) {
    return least_position(g * GROUP, std::min(ix.length, g * GROUP + GROUP) - 1, floor);
}

// Group g is the tree's leaf groups() + g.
void tree_build(uint16_t *tree) {
    int count = groups();
    for (int g = 0; g < count; g++) tree[count + g] = (uint16_t)group_least(g, 0);
    for (int i = count - 1; i >= 1; i--) tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
}

void tree_refresh(uint16_t *tree, int g, int floor) {
    int i = groups() + g;
    tree[i] = (uint16_t)group_least(g, floor);
    for (i >>= 1; i >= 1; i >>= 1) {
        uint16_t m = std::min(tree[2 * i], tree[2 * i + 1]);
        if (tree[i] == m) break;
        tree[i] = m;
    }
}

int tree_least(const uint16_t *tree, int first, int last) {  // of groups first..last
    int count = groups();
    uint16_t m = NO_START;
    for (int l = first + count, r = last + count + 1; l < r; l >>= 1, r >>= 1) {
        if (l & 1) m = std::min(m, tree[l++]);
        if (r & 1) m = std::min(m, tree[--r]);
    }
    return m;
}

// ---------------------------------------------------------------------------
// Windows and search

// Windows for position 0: no start yet.
void windows_reset() {
    for (rank_set &set : ix.window) rank_set_clear(&set, ix.length);
    ix.tree_built[0] = ix.tree_built[1] = false;
    ix.at = 0;
}

void windows_advance(int pos) {
    if (pos < ix.at) windows_reset();
    for (; ix.at < pos; ix.at++) {
        int next = ix.at + 1;
        for (int c = 0; c < 3; c++) {
            int enters = next - distance_classes[c].nearest;
            int leaves = next - distance_classes[c].farthest - 1;
            if (enters >= 0) rank_set_add(&ix.window[c], ix.rank[enters]);
            if (leaves >= 0) rank_set_remove(&ix.window[c], ix.rank[leaves]);
        }
    }
}

// The earliest start in class c's window that shares `length` bytes with pos,
// the most any of them shares: the least position, from the window's far end
// on, among the suffixes that share that much with pos's (the window holds
// one, and starts nearer than the window come after it).
int earliest_start(int c, int pos, int length) {
    int r = ix.rank[pos];
    int from = first_sharing(r, length), to = last_sharing(r, length);
    int floor = std::max(0, pos - distance_classes[c].farthest);
    if (c == 0) {  // a window of 31 starts: look at each
        while ((unsigned)(ix.rank[floor] - from) > (unsigned)(to - from)) floor++;
        return floor;
    }
    if (to - from < NARROW) return least_position(from, to, floor);
    int first = from / GROUP + 1, last = (to + 1) / GROUP - 1;  // the whole groups
    int ends = std::min(least_position(from, first * GROUP - 1, floor), least_position((last + 1) * GROUP, to, floor));
    uint16_t *tree = ix.earliest[c - 1];
    if (!ix.tree_built[c - 1]) tree_build(tree), ix.tree_built[c - 1] = true;
    for (;;) {
        int start = tree_least(tree, first, last);
        if (start >= floor) return std::min(ends, start);
        tree_refresh(tree, ix.rank[start] / GROUP, floor);
    }
}

pxa_match suffix_search(int pos) {
    pxa_match found{0, 0, 0};
    if (ix.length - pos < 3) return found;
    int r = ix.rank[pos];
    // Only the suffixes in the range that begins with pos's 3 bytes count.
    if (ix.common[r] < 3 && (r + 1 == ix.length || ix.common[r + 1] < 3)) return found;
    steps += STEPS_PER_SUFFIX_SEARCH;
    int from = ix.common[r] < 3 ? r : rank_set_below(&ix.three_starts, r);
    int to = rank_set_above(&ix.three_starts, r);
    to = to < 0 ? ix.length - 1 : to - 1;
    windows_advance(pos);
    int best = -1;
    for (int c = 0; c < 3; c++) {
        const rank_set *set = &ix.window[c];
        int length = 0;
        int below = rank_set_below(set, r);
        if (below >= from) length = common_min(below + 1, r);
        int above = rank_set_above(set, r);
        if (above >= 0 && above <= to) length = std::max(length, common_min(r + 1, above));
        if (length < 3) continue;
        int score = length * 256 / distance_classes[c].cost;
        if (score >= found.score) {  // a tie goes to the farther class
            best = c;
            found.length = length;
            found.score = score;
        }
    }
    if (best >= 0) found.distance = pos - earliest_start(best, pos, found.length);
    return found;
}

void suffixes_build() {
    // Paid before it is built, the dearest piece of the writer's work: a
    // spent slice waits for the next here, so that no frame holds the build
    // beside a budget's worth of other work.
    steps += (int64_t)bx.length * STEPS_PER_SUFFIX;
    cart_work_progress(CART_WORK_STEP);
    ix.length = bx.length;
    suffix_array_build(bx.text, ix.length, ix.order, ix.rank, ix.common);
    shared_prefixes_build();
    windows_reset();
}

// ---------------------------------------------------------------------------
// Buckets

void buckets_build() {
    steps += (int64_t)bx.length * STEPS_PER_BUCKETED_BYTE;
    // Counts, then the end of each bucket, filled from the back so that each
    // ends ascending with its start in start[h].
    std::memset(bx.start, 0, sizeof bx.start);
    int last = bx.length - 3;
    for (int i = 0; i <= last; i++) bx.start[pxa_hash3(bx.text + i)]++;
    int at = 0;
    for (int h = 0; h < HASHES; h++) bx.start[h] = (uint16_t)(at += bx.start[h]);
    bx.start[HASHES] = (uint16_t)at;
    for (int i = last; i >= 0; i--) bx.heap[--bx.start[pxa_hash3(bx.text + i)]] = (uint16_t)i;
}

// Adds the allowance of the positions up to `position`.
void credit_to(int position) {
    if (position <= bx.credited) return;
    bx.allowance += (int64_t)(position - bx.credited) * STEPS_PER_POSITION;
    bx.credited = position;
}

// Counts the buckets' work, false once it passes their allowance.
bool spend(int64_t work) {
    steps += work;
    bx.allowance -= work;
    return bx.allowance >= 0;
}

// The least length above 2 that scores above `best` at `cost`, at most
// `left` (a start that matches no more than that cannot win).
int length_to_beat(int best, int cost, int left) {
    int length = ((best + 1) * cost + 255) >> 8;  // best is -1 or more
    return std::min(left, std::max(3, length));
}

// The last of the starts from k on (before `end`) that follow one another a
// byte apart. From a start of 3 equal bytes these are the starts of one run
// of that byte, as the hash tells a third byte from any other: for bytes
// (b, b, b) and (b, b, c) to share it, 51717 (b - c) must be 0 modulo 4096.
const uint16_t *run_last(const uint16_t *k, const uint16_t *end) {
    // k[d] - d only grows: the starts that follow are k[0..lo], found in
    // steps that double, then halve.
    auto follows = [k](int d) { return k[d] - d == *k; };
    int len = (int)(end - k), lo = 0, step = 1;
    while (lo + step < len && follows(lo + step)) lo += step, step *= 2;
    for (int hi = std::min(lo + step, len); hi - lo > 1;) {
        int mid = (lo + hi) / 2;
        if (follows(mid)) lo = mid;
        else hi = mid;
    }
    return k + lo;
}

// The search through pos's bucket, or false when it passed the allowance.
// The starts it looks at are paid once it has looked (a search passes the
// allowance by one search's starts at most).
//
// Where the text at pos begins with a run of one byte (a line of dashes,
// blank lines), each earlier run of that byte is a row of starts in the
// bucket, and of those in a class none matches more than the first but the
// one that leaves as much of the run as pos's own holds: those before it
// match pos's run alone, that one may match on past it, and those after it
// leave less of the run. The search looks at those two and passes over the
// rest of a long run, so that lines of dashes cost it what other text does.
bool bucket_search(int pos, pxa_match *found) {
    *found = {0, 0, 0};
    const uint8_t *text = bx.text;
    int left = bx.length - pos;
    if (left < 3) return true;
    int h = pxa_hash3(text + pos);
    const uint16_t *first = bx.heap + bx.start[h], *end = bx.heap + bx.start[h + 1];
    // The starts in reach: from pos - REACH to pos - 1.
    auto before = [](const uint16_t *from, const uint16_t *to, int p) {
        return std::lower_bound(from, to, p, [](uint16_t a, int b) { return (int)a < b; });
    };
    const uint16_t *k = before(first, end, pos - REACH), *stop = before(k, end, pos);
    credit_to(pos);
    bx.allowance = std::min<int64_t>(bx.allowance, KEPT_STEPS);
    if (!spend(STEPS_PER_BUCKET_SEARCH)) return false;
    const uint8_t *cur = text + pos;
    bool in_run = cur[0] == cur[1] && cur[1] == cur[2];
    int run = 0;  // the length of pos's run, once an earlier run is met
    const uint16_t *looked_from = k;
    int64_t passed = 0;  // starts passed over in runs
    int best = -1, cost = 0;
    // Only a start that matches at the length that would win is measured:
    // its byte at that length (text at `probe` + start) is the one wanted.
    const uint8_t *probe = text;
    uint8_t wanted = 0;
    auto set_need = [&]() {
        int need = length_to_beat(best, cost, left);
        probe = text + need - 1;
        wanted = cur[need - 1];
    };
    auto measure = [&](int start) {
        if (probe[start] != wanted) return true;
        const uint8_t *src = text + start;
        // Where src runs into cur, the bytes compared are already matched,
        // as the reader's byte-by-byte copy has them.
        int m = 0;
        while (m < left && src[m] == cur[m]) m++;
        // A long match is paid from the positions it covers, which the
        // writer would otherwise credit as it moves past them.
        credit_to(pos + m);
        if (!spend(STEPS_PER_COMPARED_BYTE * m)) return false;
        int score = m * 256 / cost;
        if (m >= 3 && score > best) {
            best = score;
            *found = {m, pos - start, score};
            set_need();
        }
        return true;
    };
    for (int c = 2; c >= 0; c--) {  // the farthest class first
        int last = pos - distance_classes[c].nearest;
        cost = distance_classes[c].cost;
        set_need();
        if (!in_run) {
            for (; k < stop && *k <= last; k++)
                if (!measure(*k)) return false;
            continue;
        }
        for (; k < stop && *k <= last; k++) {
            if (!measure(*k)) return false;
            // A long run of pos's byte has the start RUN_AHEAD bytes on
            // RUN_AHEAD starts on in the bucket.
            const uint8_t *src = text + *k;
            if (end - k <= RUN_AHEAD || k[RUN_AHEAD] != *k + RUN_AHEAD) continue;
            if (src[0] != cur[0] || src[1] != cur[0] || src[2] != cur[0]) continue;
            // The run ends at `ends`: on to the start that leaves `run` of
            // it, else past it, staying in the class.
            if (run == 0) run = *run_last(stop, end) + 3 - pos;  // pos is the start at stop
            int ends = *run_last(k, end) + 3;
            int next = std::min(ends - run > *k ? ends - run : ends - 2, last + 1);
            passed += next - *k - 1;
            k += next - *k - 1;
        }
    }
    return spend(STEPS_PER_START * (k - looked_from - passed));
}

}  // namespace

void pxa_build_match_index(const uint8_t *text, int length, bool buckets) {
    bx.text = text;
    bx.length = std::min(length, N);
    for (int &at : bx.kept_at) at = -1;
    bx.by_suffixes = !buckets;
    bx.allowance = KEPT_STEPS;
    bx.credited = 0;
    if (bx.by_suffixes) suffixes_build();
    else buckets_build();
}

pxa_match pxa_find_repeatable_block(int pos) {
    // The writer looks two positions ahead and often moves on to them.
    int slot = pos & 3;
    if (bx.kept_at[slot] != pos) {
        if (!bx.by_suffixes && !bucket_search(pos, &bx.kept[slot])) {
            // Too dear for the buckets: the suffix array serves from here on.
            bx.by_suffixes = true;
            suffixes_build();
        }
        if (bx.by_suffixes) bx.kept[slot] = suffix_search(pos);
        bx.kept_at[slot] = pos;
    }
    return bx.kept[slot];
}

int64_t pxa_match_steps() { return steps; }
