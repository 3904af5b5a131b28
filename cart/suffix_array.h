#pragma once
// Suffix array of a text of up to 65,535 bytes, with the common prefix of
// each pair of neighbours: the code writer's match index is built on it.
// The work is linear in the text's length whatever the text.
#include <cstdint>

constexpr int SUFFIX_ARRAY_MAX_TEXT = 65535;

// For a text of `length` bytes (none of them 0):
//   order[k]   the position of the k-th suffix in sorted order (a suffix that
//              is a prefix of another sorts first);
//   rank[p]    the k of the suffix at p;
//   common[k]  the length of the prefix the suffixes at order[k - 1] and
//              order[k] share; common[0] = common[length] = 0.
// `order` and `rank` need `length` entries, `common` one more. The
// workspace is module state.
void suffix_array_build(const uint8_t *text, int length, uint16_t *order, uint16_t *rank, uint16_t *common);
