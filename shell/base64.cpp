/*
 * Converts bytes to Base64 text and back in pieces, so the input may arrive over any number of
 * calls. The encoder turns each three bytes into four characters. Up to two leftover bytes' bits
 * wait in the encode state until base64_encode_blockend writes them with '=' padding. The decoder
 * turns each four alphabet characters into three bytes, carrying partial bits in the decode state
 * and skipping any character without a value.
 */
#include "shell/base64.h"

namespace {
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void base64_init_encodestate(base64_encodestate *state) { *state = {0, 0, 0}; }

char base64_encode_value(int value) { return value >= 0 && value < 64 ? alphabet[value] : '='; }

int base64_encode_block(const char *in, int length, char *out, base64_encodestate *state) {
    char *start = out;
    for (int i = 0; i < length; i++) {
        unsigned char byte = (unsigned char)in[i];
        // Example "Man" (77, 97, 110). Step 0 writes 77>>2=19 'T' and carries 16. Step 1 writes
        // 16|97>>4=22 'W' and carries 4. The last step writes 4|110>>6=5 'F', then 110&63=46 'u',
        // giving "TWFu".
        switch (state->step) {
        case 0:
            *out++ = base64_encode_value(byte >> 2);
            state->result = (char)((byte & 0x03) << 4);
            state->step = 1;
            break;
        case 1:
            *out++ = base64_encode_value(state->result | byte >> 4);
            state->result = (char)((byte & 0x0F) << 2);
            state->step = 2;
            break;
        default:
            *out++ = base64_encode_value(state->result | byte >> 6);
            *out++ = base64_encode_value(byte & 0x3F);
            state->step = 0;
            state->stepcount++;
            break;
        }
    }
    return (int)(out - start);
}

int base64_encode_blockend(char *out, base64_encodestate *state) {
    char *start = out;
    if (state->step == 1) {
        *out++ = base64_encode_value(state->result);
        *out++ = '=';
        *out++ = '=';
    } else if (state->step == 2) {
        *out++ = base64_encode_value(state->result);
        *out++ = '=';
    }
    state->step = 0;
    return (int)(out - start);
}

void base64_init_decodestate(base64_decodestate *state) { *state = {0, 0}; }

int base64_decode_value(int c) {
    // '=' returns -2, a negative value, so the decoder skips padding just as it skips stray
    // characters.
    if (c == '=') return -2;
    for (int i = 0; i < 64; i++)
        if (alphabet[i] == c) return i;
    return -1;
}

int base64_decode_block(const char *in, int length, char *out, base64_decodestate *state) {
    char *start = out;
    for (int i = 0; i < length; i++) {
        int v = base64_decode_value((unsigned char)in[i]);
        if (v < 0) continue;
        switch (state->step) {
        case 0: state->plainchar = (char)(v << 2); break;
        case 1:
            *out++ = (char)(state->plainchar | v >> 4);
            state->plainchar = (char)((v & 0x0F) << 4);
            break;
        case 2:
            *out++ = (char)(state->plainchar | v >> 2);
            state->plainchar = (char)((v & 0x03) << 6);
            break;
        default: *out++ = (char)(state->plainchar | v); break;
        }
        // The step wraps through 0-3. Bits of an unfinished final group stay in plainchar and are
        // never written out.
        state->step = (state->step + 1) & 3;
    }
    return (int)(out - start);
}
