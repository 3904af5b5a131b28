#pragma once
// A counting allocator for interpreter tests: it checks that every old size
// handed back matches the block, counts live blocks and bytes, records the
// object kind of every new block, and can be told to fail.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "lua/lua.h"

struct test_alloc {
    struct call {
        void *ptr;
        size_t osize;
        size_t nsize;
        void *result;
    };
    std::map<void *, size_t> live;     // block -> its size
    std::map<size_t, int> kinds;       // kind word of new blocks -> count
    std::map<size_t, int> freed_kinds;  // kind of freed blocks -> count
    std::map<void *, size_t> kind_of;  // block -> kind word
    std::vector<call> calls;
    size_t live_bytes = 0;
    int fail_at = -1;        // fail the call with this index (0-based) ...
    int fail_count = 0;      // ... and this many calls that follow it
    bool fail_all = false;
    int fail_next = 0;       // fail this many of the next growing calls
    std::vector<std::string> errors;  // contract violations

    static void *fn(void *ud, void *ptr, size_t osize, size_t nsize) {
        return static_cast<test_alloc *>(ud)->run(ptr, osize, nsize);
    }

    void *run(void *ptr, size_t osize, size_t nsize) {
        int index = static_cast<int>(calls.size());
        void *result = nullptr;
        if (ptr != nullptr) {
            auto it = live.find(ptr);
            if (it == live.end())
                errors.push_back("unknown block");
            else if (it->second != osize)
                errors.push_back("old size " + std::to_string(osize) + " for a block of " +
                                 std::to_string(it->second));
        }
        bool fail = nsize > 0 && (fail_all || (fail_at >= 0 && index >= fail_at && index < fail_at + 1 + fail_count));
        if (nsize > 0 && !(ptr != nullptr && nsize <= osize) && fail_next > 0) {
            fail_next--;
            fail = true;
        }
        if (nsize > 0 && ptr != nullptr && nsize <= osize) fail = false;  // shrinking never fails
        if (nsize == 0) {
            if (ptr != nullptr) {
                live_bytes -= live[ptr];
                live.erase(ptr);
                freed_kinds[kind_of[ptr]]++;
                kind_of.erase(ptr);
                free(ptr);
            }
        } else if (!fail) {
            result = realloc(ptr, nsize);
            if (result != nullptr) {
                size_t kind = 0;
                if (ptr != nullptr) {
                    live_bytes -= live[ptr];
                    kind = kind_of[ptr];
                    live.erase(ptr);
                    kind_of.erase(ptr);
                } else {
                    kind = osize;
                    kinds[osize]++;
                }
                live[result] = nsize;
                kind_of[result] = kind;
                live_bytes += nsize;
            }
        }
        calls.push_back({ptr, osize, nsize, result});
        return result;
    }

    int live_of_kind(size_t kind) const {
        int n = 0;
        for (auto &entry : kind_of)
            if (entry.second == kind) n++;
        return n;
    }
};
