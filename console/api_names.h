#pragma once
// The globals the console gives every cart's script state, in the order they
// are registered, and which of them are API names. The token lexer takes the
// API names as its keyword class for counting and colouring; the API
// registration walks the same rows, so the two never disagree.

struct api_global {
    const char *name;  // the global's name
    bool listed;       // also an API name for the token lexer
};

constexpr int API_GLOBAL_COUNT = 149;
constexpr int API_LISTED_COUNT = 120;

extern const api_global api_globals[API_GLOBAL_COUNT];
