/*
 * Computes SHA-1 digests in the streaming style: SHA1Reset sets up a context, SHA1Input buffers
 * bytes into a 64-byte block and compresses each full block with SHA1ProcessMessageBlock, and
 * SHA1Result pads the tail and appends the bit length. The computed and corrupted flags enforce
 * that order: input after the result, or a bit count past 64 bits, marks the context corrupted,
 * and SHA1Result then returns 0. mebo_sha1 runs the whole sequence on one buffer and prints the
 * five state words as text.
 */
#include "framework/sha1.h"

#include <cstdio>
#include <cstring>

#include "framework/not_traced.h"

// Called only with 1, 5 and 30, so neither shift reaches 32.
static uint32_t sha1_rotl(uint32_t word, int bits) {
    return (word << bits) | (word >> (32 - bits));
}

void SHA1Reset(sha1_context *context) {
    context->digest[0] = 0x67452301;
    context->digest[1] = 0xEFCDAB89;
    context->digest[2] = 0x98BADCFE;
    context->digest[3] = 0x10325476;
    context->digest[4] = 0xC3D2E1F0;
    context->length_low = 0;
    context->length_high = 0;
    context->message_block_index = 0;
    context->computed = 0;
    context->corrupted = 0;
}

MEBO_NOT_TRACED void SHA1ProcessMessageBlock(sha1_context *context) {
    static const uint32_t round_constant[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    for (int t = 0; t < 16; t++) {
        const uint8_t *b = &context->message_block[t * 4];
        w[t] = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
    }
    for (int t = 16; t < 80; t++)
        w[t] = sha1_rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = context->digest[0], b = context->digest[1], c = context->digest[2];
    uint32_t d = context->digest[3], e = context->digest[4];
    for (int t = 0; t < 80; t++) {
        uint32_t f;
        // Rounds 0-19 use b to choose between c and d, 20-39 and 60-79 take the parity of b, c and
        // d, and 40-59 take their majority; t / 20 picks the matching constant.
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        uint32_t temp = sha1_rotl(a, 5) + f + e + w[t] + round_constant[t / 20];
        e = d;
        d = c;
        c = sha1_rotl(b, 30);
        b = a;
        a = temp;
    }
    context->digest[0] += a;
    context->digest[1] += b;
    context->digest[2] += c;
    context->digest[3] += d;
    context->digest[4] += e;
    context->message_block_index = 0;
}

void SHA1Input(sha1_context *context, const uint8_t *bytes, unsigned length) {
    if (length == 0)
        return;
    if (context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    // Whole runs of bytes go into the block at once; the length is counted
    // in bits over 64 bits.
    uint64_t bits = (uint64_t)context->length_high << 32 | context->length_low;
    uint64_t added = (uint64_t)length * 8;
    // ~bits is the room left below 2^64; e.g. with bits = 2^64 - 8 only 7 bits remain, so one more
    // byte (8 bits) overflows.
    if (added > ~bits) {
        context->corrupted = 1;  // more than 2^64 bits
        return;
    }
    bits += added;
    context->length_low = (uint32_t)bits;
    context->length_high = (uint32_t)(bits >> 32);
    while (length > 0) {
        // Copies as much as the block still holds; e.g. with 60 bytes held and 10 given, 4 bytes
        // fill the block and it is compressed, then the other 6 start the next.
        unsigned room = 64 - (unsigned)context->message_block_index;
        unsigned n = length < room ? length : room;
        std::memcpy(context->message_block + context->message_block_index, bytes, n);
        context->message_block_index += (int)n;
        bytes += n;
        length -= n;
        if (context->message_block_index == 64) SHA1ProcessMessageBlock(context);
    }
}

void SHA1PadMessage(sha1_context *context) {
    int i = context->message_block_index;
    context->message_block[i++] = 0x80;
    // The 8-byte length needs bytes 56..63, so when the 0x80 marker leaves i past 56 the block is
    // zero-filled and compressed, and the length goes in a fresh block; 55 bytes held fits, 56
    // does not.
    if (i > 56) {
        while (i < 64)
            context->message_block[i++] = 0;
        SHA1ProcessMessageBlock(context);
        i = 0;
    }
    while (i < 56)
        context->message_block[i++] = 0;
    for (int k = 0; k < 4; k++) {
        context->message_block[56 + k] = (uint8_t)(context->length_high >> (24 - 8 * k));
        context->message_block[60 + k] = (uint8_t)(context->length_low >> (24 - 8 * k));
    }
    SHA1ProcessMessageBlock(context);
}

int SHA1Result(sha1_context *context) {
    if (context->corrupted)
        return 0;
    // Padding runs only once, so repeated calls keep the same digest, and any further input
    // corrupts the context.
    if (!context->computed) {
        SHA1PadMessage(context);
        context->computed = 1;
    }
    return 1;
}

int mebo_sha1(const void *data, int length, char *text) {
    sha1_context context;
    SHA1Reset(&context);
    if (length > 0)
        SHA1Input(&context, (const uint8_t *)data, (unsigned)length);
    SHA1Result(&context);
    snprintf(text, MEBO_SHA1_TEXT_SIZE, "%08x%08x%08x%08x%08x", context.digest[0], context.digest[1],
             context.digest[2], context.digest[3], context.digest[4]);
    return 1;
}
