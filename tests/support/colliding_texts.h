#pragma once
// Texts that share one hash under a known seed, as a cart that had learned
// the seed could make them: they fall on one chain in every table and in the
// string table, whatever their sizes.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "lua/lstring.h"

// Pairs of three-byte blocks such that every text made of one block of each
// pair, in order, has the same hash under the seed: the hash runs from a
// text's end, and the two blocks of a pair take it from the state the later
// blocks leave to the same state.
struct colliding_blocks {
    std::vector<std::array<std::string, 2>> pairs;

    // Text k: block pairs[j][bit j of k] for each j.
    std::string text(unsigned k) const {
        std::string t;
        for (size_t j = 0; j < pairs.size(); j++) t += pairs[j][(k >> j) & 1];
        return t;
    }
};

inline colliding_blocks find_colliding_blocks(unsigned seed, size_t blocks) {
    colliding_blocks found;
    found.pairs.resize(blocks);
    // luaS_hash of a text of length l starts from seed ^ l.
    unsigned state = seed ^ static_cast<unsigned>(3 * blocks);
    for (size_t j = blocks; j-- > 0;) {
        // Blocks of bytes 1-255 tried in turn until two give one state:
        // among 255^3 blocks and 2^32 states, a pair turns up after about
        // 80,000.
        std::unordered_map<unsigned, std::string> seen;
        for (unsigned i = 0;; i++) {
            std::string block = {static_cast<char>(1 + i % 255), static_cast<char>(1 + i / 255 % 255),
                                 static_cast<char>(1 + i / 255 / 255 % 255)};
            unsigned after = luaS_hash(block.data(), 3, state ^ 3u);  // hashed on from state
            auto [at, fresh] = seen.emplace(after, block);
            if (!fresh) {
                found.pairs[j] = {at->second, block};
                state = after;
                break;
            }
        }
    }
    return found;
}

// A text as a script's string literal: every byte as a decimal escape.
inline std::string script_literal(const std::string &text) {
    std::string literal = "'";
    for (unsigned char c : text) {
        char escape[5];
        snprintf(escape, sizeof escape, "\\%03u", c);
        literal += escape;
    }
    return literal + "'";
}
