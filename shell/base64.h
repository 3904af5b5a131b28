#pragma once
// A streaming Base64 codec: the standard alphabet with '=' filling, no line
// breaks written; the decoder skips every character outside the alphabet.

struct base64_encodestate {
    int step;       // bytes of the current group seen: 0, 1 or 2
    char result;    // bits carried into the group's next character
    int stepcount;  // groups written
};
struct base64_decodestate {
    int step;        // characters of the current group seen: 0-3
    char plainchar;  // bits carried into the next byte
};

void base64_init_encodestate(base64_encodestate *state);
// The alphabet's character for 0-63, '=' above.
char base64_encode_value(int value);
// Characters written; an incomplete group is carried in the state.
int base64_encode_block(const char *in, int length, char *out, base64_encodestate *state);
// Ends a carried group: its character and "=" or "==". Characters written.
int base64_encode_blockend(char *out, base64_encodestate *state);

void base64_init_decodestate(base64_decodestate *state);
// 0-63 for a character of the alphabet, -2 for '=', -1 for any other.
int base64_decode_value(int c);
// Bytes written; characters with no value are skipped.
int base64_decode_block(const char *in, int length, char *out, base64_decodestate *state);
