#pragma once
// SHA-1 digests (FIPS 180-1) and their 40-digit text form.
#include <cstdint>

struct sha1_context {
    uint32_t digest[5];          // H0..H4
    uint32_t length_low;         // message length in bits, low word
    uint32_t length_high;        // message length in bits, high word
    uint8_t message_block[64];
    int message_block_index;     // bytes held in message_block
    int computed;                // set once the digest is final
    int corrupted;               // input after the end, or bit length overflow
};

// Room the caller gives for the text form: 40 hexadecimal digits and a NUL.
constexpr int MEBO_SHA1_TEXT_SIZE = 41;

void SHA1Reset(sha1_context *context);
void SHA1Input(sha1_context *context, const uint8_t *bytes, unsigned length);
// 0 when the context is corrupted; otherwise pads (once) and returns 1.
int SHA1Result(sha1_context *context);
void SHA1PadMessage(sha1_context *context);
void SHA1ProcessMessageBlock(sha1_context *context);

// Digests length bytes and writes 40 lowercase hexadecimal digits and a NUL
// into text (41 bytes). Returns 1; a negative length digests nothing.
int mebo_sha1(const void *data, int length, char *text);
