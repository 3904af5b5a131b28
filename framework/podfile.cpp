#include "framework/podfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <lz4.h>
#include <lz4hc.h>

#include "framework/anim.h"
#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/model.h"
#include "framework/streamcheck.h"
#include "framework/sound_hooks.h"
#include "framework/voxmap.h"

static mebo_load_item_func_t mebo_load_item_func;
static mebo_save_item_func_t mebo_save_item_func;

void mebo_set_load_item_func(mebo_load_item_func_t func) { mebo_load_item_func = func; }
void mebo_set_save_item_func(mebo_save_item_func_t func) { mebo_save_item_func = func; }

static constexpr uint32_t ID_CPOD = mebo_chunk_id("CPOD");
static constexpr uint32_t ID_CNOP = mebo_chunk_id("CNOP");
static constexpr uint32_t ID_CBMP = mebo_chunk_id("CBMP");
static constexpr uint32_t ID_CVMP = mebo_chunk_id("CVMP");
static constexpr uint32_t ID_CPAL = mebo_chunk_id("CPAL");
static constexpr uint32_t ID_CMOD = mebo_chunk_id("CMOD");
static constexpr uint32_t ID_CMAT = mebo_chunk_id("CMAT");
static constexpr uint32_t ID_CANI = mebo_chunk_id("CANI");
static constexpr uint32_t ID_CSND = mebo_chunk_id("CSND");
static constexpr uint32_t ID_CSYN = mebo_chunk_id("CSYN");
static constexpr uint32_t ID_CFIL = mebo_chunk_id("CFIL");
// A lowercase first letter marks the LZ4 form.
static constexpr uint32_t LZ4_FORM_BIT = 0x20;

static const int pod_header_bytes = 68;
static const int pod_name_bytes = 32;
static const int file_name_bytes = 64;
static const int64_t largest_block = MEBO_MAX_BLOCK - 64;
// An LZ4 block cannot expand its input by more than this; a block too short
// for the size it claims is refused before anything is allocated for it.
static const int64_t lz4_max_ratio = 255;
static_assert(MEBO_POD_MAX_BYTES <= MEBO_MAX_BLOCK - MEBO_MALLOC_SLACK,
              "every block of an item within the ceiling can be made");

long long mebo_pod_ceiling = MEBO_POD_MAX_BYTES;

// What each item holds in memory, from the fields its chunk carries: the
// reader counts it before making the item, the writer from the item, so
// that what one writes the other reads. Records count as the data does: a
// bitmap of rows narrower than a byte, or a map of one-voxel slices, is
// mostly records. Sizes that make no image make nothing; sizes past any
// ceiling count as the most there is, before they are multiplied or added
// (mebo_count_bytes).
static int64_t bitmap_bytes(int width, int height, int bpp) {
    if (width <= 0 || height <= 0 || bpp < 0) return 0;
    return mebo_count_bytes(mebo_bitmap_row_bytes(width, bpp), height, mebo_bitmap_record_bytes(height));
}

static int64_t voxmap_bytes(int width, int height, int depth) {
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    return mebo_count_bytes(mebo_count_bytes(width, height), depth, mebo_voxmap_index_bytes(height, depth));
}

// A model's record, vertices (with their normals and, with bones, their
// bone records) and polygon records; the corners of each polygon count
// with it.
static int64_t model_bytes(int vertices, int polygons, int bones) {
    int64_t vertex = 2 * (int64_t)sizeof(mebo_vector) + (bones > 0 ? (int64_t)sizeof(cbone_vertex) : 0);
    return (int64_t)sizeof(cmodel) + vertices * vertex + polygons * (int64_t)sizeof(cpoly);
}

static int64_t corners_bytes(int corners) { return (int64_t)corners * (int64_t)(sizeof(int) + 2 * sizeof(float)); }

// An actor with its four standard channels, and a bone channel.
static const int64_t actor_bytes = (int64_t)sizeof(cactor) + 4 * (int64_t)sizeof(canim_channel);
static const int64_t bone_channel_bytes = (int64_t)sizeof(canim_channel *) + (int64_t)sizeof(canim_channel);

static int64_t channel_states_bytes(int states, int value_size) { return (int64_t)states * (value_size + 8); }

static int64_t sound_bytes(int length, int bits) { return length >= 0 && bits > 0 ? (int64_t)length * (bits / 8) : -1; }

// ---------------------------------------------------------------- reading

struct pod_reader {
    cfile *f;
    cpod *pod;
    bool bad;    // the data is broken: the pod is refused
    bool refer;  // memory files refer to the stream's bytes (a mapped file)
    // Counting only: the chunks are passed over, nothing is made. It stops
    // at a chunk that only the application's hook can read.
    bool measuring;
    int64_t made;  // bytes the items made (or to be made) hold
    int items;     // items made (or to be made)
};

static bool refuse(pod_reader &r, const char *why) {
    mebo_debugf("mebo_load_pod_file: %s\n", why);
    r.bad = true;
    return false;
}

// Counts what an item about to be made holds; refuses the pod when that
// takes it past the ceiling.
static bool make(pod_reader &r, int64_t bytes) {
    if (bytes > mebo_pod_ceiling - r.made) return refuse(r, "pod too large");
    r.made += bytes;
    return true;
}

static bool need(pod_reader &r, int64_t n) {
    if (mebo_stream_has(r.f, n)) return true;
    return refuse(r, "truncated chunk");
}

static bool skip(pod_reader &r, int64_t n) {
    if (!need(r, n)) return false;
    // Skips in steps an int can hold.
    while (n > 0) {
        int step = n > 0x40000000 ? 0x40000000 : (int)n;
        mebo_fseek(r.f, step, 1);
        n -= step;
    }
    return true;
}

static bool read_bytes(pod_reader &r, void *dst, int64_t n) {
    if (!need(r, n)) return false;
    return n == 0 || mebo_fread(dst, 1, (int)n, r.f) == (int)n || refuse(r, "read failed");
}

static bool read_i32(pod_reader &r, int &v) {
    v = 0;
    return read_bytes(r, &v, 4);
}

// A count that must not be negative.
static bool read_count(pod_reader &r, int &v, const char *what) {
    if (!read_i32(r, v)) return false;
    return v >= 0 || refuse(r, what);
}

static int lz4_decode_into(void *dst, int length, const uint8_t *block, int block_length) {
    int got = LZ4_decompress_safe((const char *)block, (char *)dst, block_length, length);
    return got == length ? 0 : -1;
}

// Reads the compressed length of the LZ4 block that follows, checking that
// its bytes are there and can give `length` bytes: before room is made for
// them.
static bool read_lz4_length(pod_reader &r, int64_t length, unsigned &block_length) {
    block_length = 0;
    if (!read_bytes(r, &block_length, 4) || !need(r, block_length)) return false;
    if (length > (int64_t)block_length * lz4_max_ratio + 64 || block_length > largest_block)
        return refuse(r, "LZ4 block does not fit its size");
    return true;
}

// Decodes the block_length bytes that follow into the `length` bytes at dst.
static bool read_lz4_data(pod_reader &r, void *dst, int64_t length, unsigned block_length) {
    uint8_t *block = (uint8_t *)mebo_malloc((int)block_length);
    if (!block) return refuse(r, "out of memory");
    bool ok = read_bytes(r, block, block_length);
    if (ok && lz4_decode_into(dst, (int)length, block, (int)block_length) != 0) ok = refuse(r, "bad LZ4 block");
    mebo_free(block);
    return ok;
}

// Reads an LZ4 block of `length` uncompressed bytes into dst.
static bool read_lz4_block(pod_reader &r, void *dst, int64_t length) {
    unsigned block_length;
    return read_lz4_length(r, length, block_length) && read_lz4_data(r, dst, length, block_length);
}

// The payload of `length` bytes, plain or as an LZ4 block, checked to be
// there; `held` is what the chunk really holds for it (the plain bytes, or
// the compressed ones).
static bool payload_possible(pod_reader &r, bool compressed, int64_t length, int64_t &held) {
    if (!compressed) {
        held = length;
        return need(r, length);
    }
    unsigned block_length;
    if (!read_lz4_length(r, length, block_length)) return false;
    held = block_length;
    return true;
}

// Reads the payload that payload_possible checked.
static bool read_payload(pod_reader &r, bool compressed, void *dst, int64_t length, int64_t held) {
    return compressed ? read_lz4_data(r, dst, length, (unsigned)held) : read_bytes(r, dst, length);
}

static bool skip_lz4_block(pod_reader &r) {
    unsigned block_length = 0;
    return read_bytes(r, &block_length, 4) && skip(r, block_length);
}

// Adds the item made; counts one when measuring (null).
static void add_item(pod_reader &r, int type, void *item) {
    r.items++;
    if (item) cpod_add_item(r.pod, type, item);
}

// Measuring: counts the item and passes over its bytes.
static bool pass_over(pod_reader &r, int type, int64_t bytes) {
    add_item(r, type, nullptr);
    return skip(r, bytes);
}

static void log_skipped(pod_reader &r, uint32_t id) {
    if (r.measuring) return;  // said when read
    char name[5] = {(char)(id & 255), (char)(id >> 8 & 255), (char)(id >> 16 & 255), (char)(id >> 24), 0};
    mebo_debugf("mebo_load_pod_file: skipped %s chunk\n", name);
}

static bool read_bitmap(pod_reader &r, bool compressed, uint32_t size) {
    int head[5];
    if (!read_bytes(r, head, sizeof head)) return false;
    int width = head[0], height = head[1], bpp = head[2];
    if (width <= 0 || height <= 0 || bpp < 0) {
        // Sizes that make no bitmap: the payload is passed over.
        log_skipped(r, compressed ? mebo_chunk_id("cBMP") : ID_CBMP);
        if (compressed) return skip_lz4_block(r);
        return size >= 20 ? skip(r, (int64_t)size - 20) : refuse(r, "bad bitmap chunk size");
    }
    if (!make(r, bitmap_bytes(width, height, bpp))) return false;
    int64_t bytes = mebo_bitmap_row_bytes(width, bpp) * height;
    int64_t held;
    if (!payload_possible(r, compressed, bytes, held)) return false;
    if (r.measuring) return pass_over(r, CPOD_BITMAP, held);
    cbitmap *b = mebo_create_bitmap(width, height, bpp);
    if (!b) return refuse(r, "out of memory");
    add_item(r, CPOD_BITMAP, b);
    b->user = head[3];
    return read_payload(r, compressed, b->pixels, bytes, held);
}

static bool read_palette(pod_reader &r) {
    if (!need(r, MEBO_PALETTE_BYTES) || !make(r, MEBO_PALETTE_BYTES)) return false;
    if (r.measuring) return pass_over(r, CPOD_PALETTE, MEBO_PALETTE_BYTES);
    cpalette *pal = mebo_create_palette();
    if (!pal) return refuse(r, "out of memory");
    add_item(r, CPOD_PALETTE, pal);
    return read_bytes(r, pal, MEBO_PALETTE_BYTES);
}

static bool read_sound(pod_reader &r, uint32_t size) {
    int head[2];
    if (!read_bytes(r, head, sizeof head)) return false;
    int length = head[0], bits = head[1];
    int64_t bytes = sound_bytes(length, bits);
    if (bytes >= 0 && !need(r, 16 + bytes)) return false;
    // Without a sound engine the chunk is skipped.
    bool made = bytes >= 0 && mebo_sound.create_sound;
    if (made && !make(r, bytes)) return false;
    if (made && r.measuring) return pass_over(r, CPOD_SOUND, 16 + bytes);
    csound *sound = made && !r.measuring ? mebo_sound.create_sound(length, bits) : nullptr;
    if (!sound) {
        log_skipped(r, ID_CSND);
        return size >= 8 ? skip(r, (int64_t)size - 8) : refuse(r, "bad sound chunk size");
    }
    add_item(r, CPOD_SOUND, sound);
    int rest[4];
    if (!read_bytes(r, rest, sizeof rest)) return false;
    sound->rate = rest[0];
    sound->channels = rest[1];
    bool ok = read_bytes(r, mebo_sound.lock_sound(sound), bytes);
    mebo_sound.release_sound(sound);
    mebo_sound.set_frequency(sound, rest[0]);
    return ok;
}

// Counts beyond the room of the synthesiser's record never come from the
// writer: such a chunk is broken, and so is a graph that cannot be rendered.
static bool read_synth(pod_reader &r) {
    // Without a sound engine the chunk is read into scratch and dropped: its
    // length is only known by reading it.
    csynth scratch;
    if (mebo_sound.create_synth && !make(r, sizeof(csynth))) return false;
    if (mebo_sound.create_synth && r.measuring) add_item(r, CPOD_SYNTH, nullptr);
    csynth *synth = mebo_sound.create_synth && !r.measuring ? mebo_sound.create_synth(0) : &scratch;
    if (!synth) return refuse(r, "out of memory");
    if (synth != &scratch)
        add_item(r, CPOD_SYNTH, synth);
    else
        log_skipped(r, ID_CSYN);
    memset((void *)synth, 0, sizeof *synth);
    int head[5];
    if (!read_bytes(r, head, sizeof head)) return false;
    synth->length = head[2] == 0 ? head[0] / 2 : head[0];  // version 0 counted pairs
    synth->seed = head[1];
    int nodes = head[4];
    if (nodes < 0 || nodes > CSYNTH_NODES) return refuse(r, "bad synth");
    for (int n = 0; n < nodes; n++) {
        csynth_node &node = synth->nodes[n];
        int words[4], table_length, slots;
        if (!read_bytes(r, words, sizeof words) || !read_i32(r, table_length)) return false;
        node.kind = words[0];
        node.subtype = words[1];
        node.wrap = words[2];
        node.stored_word = words[3];
        if (table_length < 0 || table_length > CSYNTH_TABLE) return refuse(r, "bad synth");
        node.table_length = table_length;
        if (!read_bytes(r, node.table, table_length) || !read_i32(r, slots)) return false;
        if (slots < 0 || slots > CSYNTH_SLOTS) return refuse(r, "bad synth");
        for (int p = 0; p < slots; p++) {
            int triple[3];
            if (!read_bytes(r, triple, sizeof triple)) return false;
            node.slot[p].base = triple[0];
            node.slot[p].source = triple[1];
            node.slot[p].mode = triple[2];
        }
    }
    const char *fault = synth != &scratch && mebo_sound.check_synth ? mebo_sound.check_synth(synth) : nullptr;
    if (fault) {
        mebo_debugf("mebo_load_pod_file: bad synth: %s\n", fault);
        r.bad = true;
        return false;
    }
    return true;
}

static bool read_memory_file(pod_reader &r, bool compressed) {
    int length;
    if (!read_count(r, length, "bad memory file length")) return false;
    char name[file_name_bytes];
    if (!read_bytes(r, name, sizeof name)) return false;
    int64_t held;
    if (!payload_possible(r, compressed, length, held) || !make(r, length)) return false;
    if (r.measuring) return pass_over(r, CPOD_STREAM, held);
    if (r.refer && !compressed) {
        cfile *view = mebo_fopen_memory(r.f->data + r.f->position, length);
        if (!view) return refuse(r, "out of memory");
        add_item(r, CPOD_STREAM, view);
        memcpy(view->name, name, sizeof name);
        view->name[sizeof view->name - 1] = 0;
        return skip(r, length);
    }
    cbuffer *buffer = mebo_create_buffer(length);
    if (!buffer) return refuse(r, "out of memory");
    add_item(r, CPOD_STREAM, buffer);
    memcpy(buffer->name, name, sizeof name);
    buffer->name[sizeof buffer->name - 1] = 0;
    bool ok = read_payload(r, compressed, buffer->data, length, held);
    buffer->size = ok ? length : 0;
    buffer->position = 0;
    return ok;
}

static bool read_voxmap(pod_reader &r, bool compressed, uint32_t size) {
    int head[5];
    if (!read_bytes(r, head, sizeof head)) return false;
    int width = head[0], height = head[1], depth = head[2];
    if (width <= 0 || height <= 0 || depth <= 0) {
        // Sizes that make no map: the payload is passed over.
        log_skipped(r, compressed ? mebo_chunk_id("cVMP") : ID_CVMP);
        if (compressed) return skip_lz4_block(r);
        return size >= 20 ? skip(r, (int64_t)size - 20) : refuse(r, "bad voxel map chunk size");
    }
    if (!make(r, voxmap_bytes(width, height, depth))) return false;
    int64_t bytes = (int64_t)width * height * depth;
    int64_t held;
    if (!payload_possible(r, compressed, bytes, held)) return false;
    if (r.measuring) return pass_over(r, CPOD_VOXMAP, held);
    cvoxmap *v = mebo_create_voxmap(width, height, depth);
    if (!v) return refuse(r, "out of memory");
    add_item(r, CPOD_VOXMAP, v);
    v->user = head[3];
    return read_payload(r, compressed, v->voxels, bytes, held);
}

static bool read_material(pod_reader &r) {
    if (!need(r, sizeof(cmaterial)) || !make(r, sizeof(cmaterial))) return false;
    if (r.measuring) return pass_over(r, CPOD_MATERIAL, sizeof(cmaterial));
    cmaterial *mat = mebo_create_material();
    if (!mat) return refuse(r, "out of memory");
    add_item(r, CPOD_MATERIAL, mat);
    return read_bytes(r, mat, sizeof *mat);
}

// Bytes a polygon takes at the least (its three 16-bit words) and per corner.
static const int polygon_head_bytes = 6, corner_bytes = 12, bone_vertex_bytes = 8;

static bool read_polygon(pod_reader &r, cpoly *p, bool bone) {
    int16_t head[3];
    if (!read_bytes(r, head, sizeof head)) return false;
    int corners = head[0];
    if (corners < 0 || (bone && corners < 2)) return refuse(r, "bad model");
    if (!need(r, (int64_t)corners * corner_bytes) || !make(r, corners_bytes(corners))) return false;
    if (!p) return skip(r, (int64_t)corners * corner_bytes);
    if (cpoly_set_num_vertices(p, corners) != 0) return refuse(r, corners > 0x7FFE ? "bad model" : "out of memory");
    p->word_a = head[1];
    p->word_b = head[2];
    for (int c = 0; c < corners; c++) {
        uint8_t corner[corner_bytes];
        if (!read_bytes(r, corner, sizeof corner)) return false;
        memcpy(&p->vertex[c], corner, 4);
        memcpy(p->uv[c], corner + 4, 8);
    }
    return true;
}

static bool read_model(pod_reader &r) {
    int vertices, polygons, bones;
    if (!read_count(r, vertices, "bad model") || !read_count(r, polygons, "bad model") ||
        !read_count(r, bones, "bad model"))
        return false;
    if (bones > polygons) return refuse(r, "bad model");
    // Every count must be backed by data before room is made for it.
    if (!need(r, (int64_t)vertices * (int64_t)sizeof(mebo_vector) + (int64_t)polygons * polygon_head_bytes) ||
        !make(r, model_bytes(vertices, polygons, bones)))
        return false;
    if (r.measuring) {
        add_item(r, CPOD_MODEL, nullptr);
        if (!skip(r, (int64_t)vertices * (int64_t)sizeof(mebo_vector))) return false;
        for (int p = 0; p < polygons; p++)
            if (!read_polygon(r, nullptr, p < bones)) return false;
        return bones <= 0 || vertices <= 0 || skip(r, (int64_t)vertices * bone_vertex_bytes);
    }
    cmodel *m = mebo_create_model();
    if (!m) return refuse(r, "out of memory");
    add_item(r, CPOD_MODEL, m);
    m->num_bones = bones;  // so that the bone records are made with the vertices
    if (cmodel_max_vertices(m, vertices) != 0 || cmodel_max_polygons(m, polygons) != 0)
        return refuse(r, "out of memory");
    m->num_polygons = polygons;
    if (!read_bytes(r, m->vertices, (int64_t)vertices * (int64_t)sizeof(mebo_vector))) return false;
    m->num_vertices = vertices;
    for (int p = 0; p < polygons; p++)
        if (!read_polygon(r, &m->polygons[p], p < bones)) return false;
    if (bones > 0 && vertices > 0) {
        if (!need(r, (int64_t)vertices * bone_vertex_bytes)) return false;
        for (int v = 0; v < vertices; v++) {
            uint8_t record[bone_vertex_bytes];
            if (!read_bytes(r, record, sizeof record)) return false;
            cbone_vertex &bv = m->bone_vertices[v];
            uint16_t first, second;
            memcpy(&first, record, 2);
            memcpy(&second, record + 2, 2);
            memcpy(&bv.weight, record + 4, 4);
            bv.bone[0] = first < bones ? first : (uint16_t)(bones - 1);
            bv.bone[1] = second < bones ? second : (uint16_t)(bones - 1);
        }
    }
    cmodel_decorate(m);
    return true;
}

// Into the channel, or passed over when measuring (null).
static bool read_anim_channel(pod_reader &r, canim_channel *c, int value_size) {
    int states;
    if (!read_count(r, states, "bad animation")) return false;
    int64_t size = value_size;
    if (!need(r, (int64_t)states * (size + 8)) || !make(r, channel_states_bytes(states, value_size))) return false;
    if (!c) return skip(r, (int64_t)states * (size + 8));
    if (canim_channel_set_num_states(c, states) != 0) return refuse(r, "out of memory");
    return read_bytes(r, c->values, states * size) && read_bytes(r, c->times, (int64_t)states * 4) &&
           read_bytes(r, c->modes, (int64_t)states * 4);
}

// An actor's fixed part: two names, six words, three reserved words, and the
// state counts of its four standard channels.
static const int actor_head_bytes = 64 + 9 * 4, least_actor_bytes = actor_head_bytes + 4 * 4;

// Into the actor, or passed over when measuring (null).
static bool read_actor(pod_reader &r, cactor *actor) {
    uint8_t head[actor_head_bytes];
    if (!read_bytes(r, head, sizeof head)) return false;
    int bone_channels;
    memcpy(&bone_channels, head + 64 + 4 * 4, 4);
    if (bone_channels < 0) return refuse(r, "bad animation");
    const int vector = sizeof(mebo_vector), pose = sizeof(cpose_record), pin = sizeof(canim_pin_state);
    if (!actor) {
        for (int c = 0; c < 3; c++)
            if (!read_anim_channel(r, nullptr, vector)) return false;
        if (!need(r, (int64_t)bone_channels * 4 + 4) || !make(r, bone_channels * bone_channel_bytes)) return false;
        for (int c = 0; c < bone_channels; c++)
            if (!read_anim_channel(r, nullptr, pose)) return false;
        return read_anim_channel(r, nullptr, pin);
    }
    memcpy(actor->name, head, 32);
    memcpy(actor->name2, head + 32, 32);
    actor->name[31] = actor->name2[31] = 0;
    int words[6];
    memcpy(words, head + 64, sizeof words);
    actor->word1 = words[0];
    actor->word2 = words[1];
    actor->word3 = words[2];
    actor->word4 = words[3];
    actor->word5 = words[5];
    if (!read_anim_channel(r, actor->scale, vector) || !read_anim_channel(r, actor->channel2, vector) ||
        !read_anim_channel(r, actor->channel3, vector))
        return false;
    if (!need(r, (int64_t)bone_channels * 4 + 4) || !make(r, bone_channels * bone_channel_bytes)) return false;
    if (cactor_set_num_bone_channels(actor, bone_channels) != 0) return refuse(r, "out of memory");
    for (int c = 0; c < bone_channels; c++)
        if (!read_anim_channel(r, actor->bones[c], pose)) return false;
    return read_anim_channel(r, actor->pin, pin);
}

static bool read_anim(pod_reader &r) {
    int head[8];
    if (!read_bytes(r, head, sizeof head)) return false;
    int actors = head[0];
    if (actors < 0) return refuse(r, "bad animation");
    if (!need(r, (int64_t)actors * least_actor_bytes) || !make(r, (int64_t)sizeof(canim))) return false;
    canim *a = r.measuring ? nullptr : mebo_create_anim();
    if (!a && !r.measuring) return refuse(r, "out of memory");
    add_item(r, CPOD_ANIM, a);
    if (!a) {
        for (int i = 0; i < actors; i++)
            if (!make(r, actor_bytes) || !read_actor(r, nullptr)) return false;
        return true;
    }
    a->word1 = head[1];
    a->word2 = head[2];
    for (int i = 0; i < actors; i++) {
        if (!make(r, actor_bytes)) return false;
        int index = canim_new_actor(a);
        if (index < 0) return refuse(r, "out of memory");
        if (!read_actor(r, &a->actors[index])) return false;
    }
    return true;
}

// Reads one item chunk; false when the data is broken.
static bool read_chunk(pod_reader &r, uint32_t id, uint32_t size) {
    uint32_t folded = id & ~LZ4_FORM_BIT;
    bool compressed = (id & LZ4_FORM_BIT) != 0;
    if (folded == ID_CBMP) return read_bitmap(r, compressed, size);
    if (folded == ID_CFIL) return read_memory_file(r, compressed);
    if (folded == ID_CVMP) return read_voxmap(r, compressed, size);
    switch (id) {
    case ID_CPAL: return read_palette(r);
    case ID_CSND: return read_sound(r, size);
    case ID_CSYN: return read_synth(r);
    case ID_CMOD: return read_model(r);
    case ID_CMAT: return read_material(r);
    case ID_CANI: return read_anim(r);
    default: break;
    }
    if (mebo_load_item_func && r.measuring) return false;  // only the hook knows where it ends
    if (mebo_load_item_func && mebo_load_item_func(r.f, r.pod, id) == 0) return true;
    if (!r.measuring) mebo_debug("mebo_load_pod_file: Unknown Chunk!\n");
    return skip(r, size);
}

static bool read_pod_header(pod_reader &r) {
    char header[pod_header_bytes];
    if (!read_bytes(r, header, sizeof header)) return false;
    if (!r.pod) return true;
    memcpy(r.pod->name, header + 4, pod_name_bytes);
    r.pod->name[pod_name_bytes - 1] = 0;
    return true;
}

// Reads the chunks of the pod at the stream's position: every item, or its
// first `items` for a count of 0 or more. False when the stream holds no
// pod there.
static bool read_pod_chunks(pod_reader &r, int items) {
    bool first = true;
    while (!mebo_feof(r.f)) {
        bool whole_header = mebo_stream_has(r.f, 8);
        uint32_t id = mebo_fread_uint32(r.f);
        if (id == 0) break;
        uint32_t size = mebo_fread_uint32(r.f);
        if (!whole_header) {
            refuse(r, "truncated chunk");
            break;
        }
        if (first) {
            first = false;
            if (id != ID_CPOD) {
                if (id != ID_CNOP) mebo_debug("mebo_load_pod_file: not a pod\n");
                return false;
            }
            if (!read_pod_header(r)) break;
            continue;
        }
        if (id == ID_CPOD || id == ID_CNOP) {
            mebo_fseek(r.f, -8, 1);  // the next pod starts here
            break;
        }
        if (!read_chunk(r, id, size)) break;
        if (items >= 0 && r.items >= items) break;
    }
    return true;
}

// Reads the pod at the stream's position: every item, or its first `items`
// for a count of 0 or more. A first pass counts what the items would hold
// without making any, so that a pod past the ceiling (or broken) is refused
// before anything is made; the second makes them, counting again past a
// chunk only the application's hook reads.
static cpod *load_pod_items(cfile *f, int items, bool refer = false) {
    if (!f) return nullptr;
    int start = f->position;
    pod_reader count = {f, nullptr, false, refer, true, 0, 0};
    if (!read_pod_chunks(count, items) || count.bad) return nullptr;
    mebo_fseek(f, start - f->position, 1);
    cpod *pod = mebo_create_pod(0);
    if (!pod) return nullptr;
    pod_reader r = {f, pod, false, refer, false, 0, 0};
    read_pod_chunks(r, items);
    if (r.bad || pod->count == 0) {
        mebo_destroy_pod(pod);
        return nullptr;
    }
    return pod;
}

cpod *mebo_load_pod_file(const char *name, cfile *f) {
    (void)name;
    return load_pod_items(f, -1);
}

cpod *mebo_load_pod_file_head(cfile *f, int items) { return load_pod_items(f, items); }

// A pod file on the disk is read from memory, as data.pod's inner pods are:
// read field by field from a disk stream, every skip over a polygon's
// corners or a chunk is a system call. The file is taken whole in a few
// large reads, never mapped: a file cut while its mapping is read ends the
// program with a signal, where a read is only short. A file cut while it
// is read is refused, named in the log. What cannot be read whole (a
// virtual-disk file, which is memory already; one past a block's size) is
// read from the stream mebo_fopen gives.
struct pod_file {
    cfile *f;
    bool whole;  // f is the file's bytes in a block of its own
};

static pod_file open_pod_file(const char *path) {
    if (!path) return {nullptr, false};
    if (cbuffer *bytes = mebo_load_file(path)) {
        bytes->position = 0;
        return {bytes, true};
    }
    if (errno == ENODATA) {
        mebo_debugf("mebo_load_pod: %s was cut while read\n", path);
        return {nullptr, false};
    }
    return {mebo_fopen(path, "rb"), false};
}

// Reads the pod of an opened pod file, whose items copy what they hold, and
// closes it.
static cpod *load_pod_from(pod_file &file, const char *path) {
    cpod *pod = file.f ? mebo_load_pod_file(path, file.f) : nullptr;
    mebo_fclose(file.f);
    mebo_debugf("mebo_load_pod: %s %s \n", path, pod ? "ok" : "failed");
    return pod;
}

cpod *mebo_load_pod(const char *path) {
    pod_file file = open_pod_file(path);
    return load_pod_from(file, path);
}

cpod *mebo_load_pod_in_place(const char *path) {
    pod_file file = open_pod_file(path);
    if (!file.whole) return load_pod_from(file, path);
    cpod *pod = load_pod_items(file.f, -1, true);
    // The pod's streams refer to the file's bytes: they go with the pod.
    if (pod) pod->file_bytes = file.f;
    else mebo_fclose(file.f);
    mebo_debugf("mebo_load_pod_in_place: %s %s \n", path, pod ? "ok" : "failed");
    return pod;
}

static void read_pod_set(cfile *f, const char *name, cpod_set set) {
    for (int i = 0; i < CPOD_SET_SIZE; i++) set[i] = mebo_load_pod_file(name, f);
}

int mebo_load_pod_set(const char *path, cpod_set set) {
    cpod_set_clear(set);
    pod_file file = open_pod_file(path);
    if (!file.f) return 1;
    mebo_debugf("mebo_load_pod_set: %s ", path);
    read_pod_set(file.f, path, set);
    mebo_fclose(file.f);
    mebo_debug("ok\n");
    return 0;
}

int mebo_load_pod_set_from_memory(const void *data, int length, cpod_set set) {
    cfile *f = mebo_fopen_memory((void *)data, length);
    if (!f) return 1;
    mebo_debugf("mebo_load_pod_set_from_memory  len %d ", length);
    read_pod_set(f, "MEM_POD", set);
    mebo_fclose(f);
    mebo_debug("ok\n");
    return 0;
}

int mebo_load_pod_set_from_text_file(const char *path, cpod_set set) {
    cfile *list = mebo_fopen(path, "r");
    if (!list) return 1;
    cpod_set_clear(set);
    char line[MEBO_PATH_MAX + 16];
    while (mebo_fgets(line, sizeof line, list)) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        if (line[0] == '/' || n < 4) continue;
        int entry;
        char file_name[MEBO_PATH_MAX];
        if (sscanf(line, "%d %1023s", &entry, file_name) != 2) continue;
        if (entry < 0 || entry >= CPOD_SET_SIZE) {
            mebo_debugf("mebo_load_pod_set_from_text_file: no entry %d\n", entry);
            continue;
        }
        mebo_destroy_pod(set[entry]);
        set[entry] = mebo_load_pod(file_name);
    }
    mebo_fclose(list);
    return 0;
}

// ---------------------------------------------------------------- writing

typedef checked_writer pod_writer;

static void put(pod_writer &w, const void *p, int64_t n) { checked_put(w, p, n); }
static void put_u32(pod_writer &w, uint32_t v) { checked_put_u32(w, v); }

static void put_id(pod_writer &w, uint32_t id, bool compressed) {
    put_u32(w, compressed ? id | LZ4_FORM_BIT : id);
}

static int write_lz4_block(pod_writer &w, const void *src, int length) {
    if (length < 0 || length > LZ4_MAX_INPUT_SIZE) {
        w.failed = true;
        return -1;
    }
    int bound = LZ4_compressBound(length);
    char *scratch = (char *)mebo_malloc(bound);
    if (!scratch) {
        w.failed = true;
        return -1;
    }
    int packed = LZ4_compress_HC((const char *)src, scratch, length, bound, LZ4HC_CLEVEL_DEFAULT);
    if (packed <= 0) {
        w.failed = true;
    } else {
        put_u32(w, (uint32_t)packed);
        put(w, scratch, packed);
    }
    mebo_free(scratch);
    return w.failed ? -1 : packed;
}

int mebo_fwrite_lz4(const void *src, int length, cfile *f) {
    if (!f) return -1;
    pod_writer w = {f, false};
    return write_lz4_block(w, src, length);
}

int mebo_fread_lz4(void *dst, int length, cfile *f) {
    if (!f || length < 0) return -1;
    pod_reader r = {f, nullptr, false, false, false, 0, 0};
    return read_lz4_block(r, dst, length) ? 0 : -1;
}

static void write_bitmap(pod_writer &w, cbitmap *b, bool compressed) {
    int64_t row_bytes = mebo_bitmap_row_bytes(b->width, b->depth);
    int64_t bytes = row_bytes * b->height;
    put_id(w, ID_CBMP, compressed);
    put_u32(w, (uint32_t)(bytes + 20));
    int head[5] = {b->width, b->height, b->depth, b->user, 0};
    put(w, head, sizeof head);
    bool contiguous = b->pixels != nullptr;
    for (int r = 0; r < b->height && contiguous; r++) contiguous = b->rows[r] == b->pixels + r * row_bytes;
    if (!compressed) {
        for (int r = 0; r < b->height; r++) put(w, b->rows[r], row_bytes);
        return;
    }
    uint8_t *pixels = b->pixels;
    if (!contiguous) {
        pixels = bytes <= largest_block ? (uint8_t *)mebo_malloc((int)bytes) : nullptr;
        if (!pixels) {
            w.failed = true;
            return;
        }
        for (int r = 0; r < b->height; r++) memcpy(pixels + r * row_bytes, b->rows[r], (size_t)row_bytes);
    }
    write_lz4_block(w, pixels, (int)bytes);
    if (pixels != b->pixels) mebo_free(pixels);
}

static void write_memory_file(pod_writer &w, cfile *item, bool compressed) {
    int length = item->kind == CFILE_MEMORY && item->data ? item->size : 0;
    put_id(w, ID_CFIL, compressed);
    put_u32(w, 0);
    put_u32(w, (uint32_t)length);
    char name[file_name_bytes] = {};
    memcpy(name, item->name, sizeof name < sizeof item->name ? sizeof name : sizeof item->name);
    put(w, name, sizeof name);
    if (compressed)
        write_lz4_block(w, item->data, length);
    else
        put(w, item->data, length);
}

static void write_sound(pod_writer &w, csound *sound) {
    int64_t bytes = (int64_t)sound->length * (sound->bits / 8);
    put_u32(w, ID_CSND);
    put_u32(w, (uint32_t)(bytes + 24));
    int head[6] = {sound->length, sound->bits, sound->rate, sound->channels, 0, 0};
    put(w, head, sizeof head);
    put(w, mebo_sound.lock_sound(sound), bytes);
    mebo_sound.release_sound(sound);
}

// The chunk carries nodes 0..15 with parameters 0..7 of each.
static void write_synth(pod_writer &w, csynth *synth) {
    const int nodes = 16, slots = 8;
    put_u32(w, ID_CSYN);
    put_u32(w, 0);
    int head[5] = {synth->length, synth->seed, 1, 0, nodes};
    put(w, head, sizeof head);
    for (int n = 0; n < nodes; n++) {
        const csynth_node &node = synth->nodes[n];
        int table_length = node.table_length < 0 ? 0 : node.table_length > CSYNTH_TABLE ? CSYNTH_TABLE : node.table_length;
        int words[5] = {node.kind, node.subtype, node.wrap, node.stored_word, table_length};
        put(w, words, sizeof words);
        put(w, node.table, table_length);
        put_u32(w, slots);
        for (int p = 0; p < slots; p++) {
            int triple[3] = {node.slot[p].base, node.slot[p].source, node.slot[p].mode};
            put(w, triple, sizeof triple);
        }
    }
}

static void write_voxmap(pod_writer &w, cvoxmap *v, bool compressed) {
    int64_t bytes = (int64_t)v->width * v->height * v->depth;
    put_id(w, ID_CVMP, compressed);
    put_u32(w, (uint32_t)(bytes + 20));  // the raw payload's length in both forms
    int head[5] = {v->width, v->height, v->depth, v->user, 0};
    put(w, head, sizeof head);
    if (compressed)
        write_lz4_block(w, v->voxels, (int)bytes);
    else
        put(w, v->voxels, bytes);
}

static void write_model(pod_writer &w, cmodel *m) {
    put_u32(w, ID_CMOD);
    put_u32(w, 0);
    int counts[3] = {m->num_vertices, m->num_polygons, m->num_bones};
    put(w, counts, sizeof counts);
    put(w, m->vertices, (int64_t)m->num_vertices * (int64_t)sizeof(mebo_vector));
    for (int p = 0; p < m->num_polygons; p++) {
        const cpoly &poly = m->polygons[p];
        int16_t head[3] = {poly.num_vertices, poly.word_a, poly.word_b};
        put(w, head, sizeof head);
        for (int c = 0; c < poly.num_vertices; c++) {
            uint8_t corner[corner_bytes];
            memcpy(corner, &poly.vertex[c], 4);
            memcpy(corner + 4, poly.uv[c], 8);
            put(w, corner, sizeof corner);
        }
    }
    if ((m->num_bones > 0) != (m->bone_vertices != nullptr))
        mebo_debugf("\nAssertion failed: %s\n", "Error: bad bone_vertex syncronisation!\n");
    // Exactly when the reader looks for them; missing records go as new ones.
    if (m->num_bones <= 0 || m->num_vertices <= 0) return;
    for (int v = 0; v < m->num_vertices; v++) {
        cbone_vertex fresh = {{0, 0}, 1.0f, {}};
        const cbone_vertex &bv = m->bone_vertices ? m->bone_vertices[v] : fresh;
        uint8_t record[bone_vertex_bytes];
        memcpy(record, &bv.bone[0], 2);
        memcpy(record + 2, &bv.bone[1], 2);
        memcpy(record + 4, &bv.weight, 4);
        put(w, record, sizeof record);
    }
}

static void write_anim_channel(pod_writer &w, const canim_channel *c, int value_size) {
    // A channel of another value size would throw the reader off: it goes
    // as an empty one.
    int states = c && c->value_size == value_size ? c->num_states : 0;
    if (c && c->value_size != value_size) mebo_debugf("\nAssertion failed: %s\n", "bad canim_channel value size");
    put_u32(w, (uint32_t)states);
    if (states <= 0) return;
    put(w, c->values, (int64_t)states * value_size);
    put(w, c->times, (int64_t)states * 4);
    put(w, c->modes, (int64_t)states * 4);
}

static void write_anim(pod_writer &w, canim *a) {
    put_u32(w, ID_CANI);
    put_u32(w, 0);
    int head[8] = {a->num_actors, a->word1, a->word2, 0, 0, 0, 0, 0};
    put(w, head, sizeof head);
    for (int i = 0; i < a->num_actors; i++) {
        const cactor &actor = a->actors[i];
        int bone_channels = actor.bones ? actor.num_bone_channels : 0;
        put(w, actor.name, sizeof actor.name);
        put(w, actor.name2, sizeof actor.name2);
        int words[9] = {actor.word1, actor.word2, actor.word3, actor.word4, bone_channels, actor.word5, 0, 0, 0};
        put(w, words, sizeof words);
        write_anim_channel(w, actor.scale, sizeof(mebo_vector));
        write_anim_channel(w, actor.channel2, sizeof(mebo_vector));
        write_anim_channel(w, actor.channel3, sizeof(mebo_vector));
        for (int c = 0; c < bone_channels; c++) write_anim_channel(w, actor.bones[c], sizeof(cpose_record));
        write_anim_channel(w, actor.pin, sizeof(canim_pin_state));
    }
}

static void write_item(pod_writer &w, cpod *pod, int slot) {
    int type = pod->types[slot];
    void *item = pod->items[slot];
    bool compressed = cconfig.pod_compression != 0;
    if (type >= CPOD_APPLICATION) {
        if (mebo_save_item_func) mebo_save_item_func(w.f, pod, slot);
        return;
    }
    if (!item) return;
    switch (type) {
    case CPOD_BITMAP: write_bitmap(w, (cbitmap *)item, compressed); break;
    case CPOD_PALETTE:
        put_id(w, ID_CPAL, false);
        put_u32(w, MEBO_PALETTE_BYTES);
        put(w, item, MEBO_PALETTE_BYTES);
        break;
    case CPOD_VOXMAP: write_voxmap(w, (cvoxmap *)item, compressed); break;
    case CPOD_MODEL: write_model(w, (cmodel *)item); break;
    case CPOD_MATERIAL:
        put_u32(w, ID_CMAT);
        put_u32(w, sizeof(cmaterial));
        put(w, item, sizeof(cmaterial));
        break;
    case CPOD_ANIM: write_anim(w, (canim *)item); break;
    case CPOD_SOUND: write_sound(w, (csound *)item); break;
    case CPOD_SYNTH: write_synth(w, (csynth *)item); break;
    case CPOD_STREAM: write_memory_file(w, (cfile *)item, compressed); break;
    default: break;  // no chunk of its own: nested pods travel as memory files
    }
}

static int64_t anim_channel_bytes(const canim_channel *c, int value_size) {
    // As written: a channel of another value size goes as an empty one.
    return channel_states_bytes(c && c->value_size == value_size ? c->num_states : 0, value_size);
}

static int64_t anim_bytes(const canim *a) {
    int64_t bytes = (int64_t)sizeof(canim);
    for (int i = 0; i < a->num_actors; i++) {
        const cactor &actor = a->actors[i];
        int bone_channels = actor.bones ? actor.num_bone_channels : 0;
        bytes += actor_bytes + bone_channels * bone_channel_bytes;
        bytes += anim_channel_bytes(actor.scale, sizeof(mebo_vector)) +
                 anim_channel_bytes(actor.channel2, sizeof(mebo_vector)) +
                 anim_channel_bytes(actor.channel3, sizeof(mebo_vector)) +
                 anim_channel_bytes(actor.pin, sizeof(canim_pin_state));
        for (int c = 0; c < bone_channels; c++) bytes += anim_channel_bytes(actor.bones[c], sizeof(cpose_record));
    }
    return bytes;
}

// What the reader counts for the item's chunk as written.
static int64_t item_bytes(int type, const void *item) {
    if (!item) return 0;
    switch (type) {
    case CPOD_BITMAP: {
        const cbitmap *b = (const cbitmap *)item;
        return bitmap_bytes(b->width, b->height, b->depth);
    }
    case CPOD_VOXMAP: {
        const cvoxmap *v = (const cvoxmap *)item;
        return voxmap_bytes(v->width, v->height, v->depth);
    }
    case CPOD_PALETTE: return MEBO_PALETTE_BYTES;
    case CPOD_MATERIAL: return sizeof(cmaterial);
    case CPOD_MODEL: {
        const cmodel *m = (const cmodel *)item;
        int64_t bytes = model_bytes(m->num_vertices, m->num_polygons, m->num_bones);
        for (int p = 0; p < m->num_polygons; p++) bytes += corners_bytes(m->polygons[p].num_vertices);
        return bytes;
    }
    case CPOD_ANIM: return anim_bytes((const canim *)item);
    case CPOD_SOUND: {
        const csound *sound = (const csound *)item;
        return std::max<int64_t>(sound_bytes(sound->length, sound->bits), 0);
    }
    case CPOD_SYNTH: return sizeof(csynth);
    case CPOD_STREAM: {
        const cfile *file = (const cfile *)item;
        return file->kind == CFILE_MEMORY && file->data ? file->size : 0;
    }
    default: return 0;  // no chunk, or one the application's hook writes
    }
}

// Whether the reader would read the pod back (a null pod is written as
// none): what its items hold is within the ceiling. Logs why not; checked
// before anything is written.
static bool pod_writable(const cpod *pod) {
    int64_t made = 0;
    for (int slot = 0; pod && slot < pod->capacity; slot++) {
        if (pod->types[slot] == CPOD_FREE) continue;
        made += item_bytes(pod->types[slot], pod->items[slot]);
        if (made <= mebo_pod_ceiling) continue;
        mebo_debug("mebo_save_pod_file: pod too large\n");
        return false;
    }
    return true;
}

// Writes a pod that pod_writable passed (or CNOP for none).
static int write_pod(cpod *pod, cfile *f) {
    pod_writer w = {f, false};
    if (!pod) {
        put_u32(w, ID_CNOP);
        put_u32(w, 0);
        return w.failed ? 1 : 0;
    }
    put_u32(w, ID_CPOD);
    put_u32(w, pod_header_bytes);
    char header[pod_header_bytes] = {};
    header[0] = 1;  // version
    memcpy(header + 4, pod->name, pod_name_bytes);
    memcpy(header + 4 + pod_name_bytes, &pod->count, 4);
    put(w, header, sizeof header);
    // Every used slot in slot order; a pod filled by adding only has them
    // at 0..count-1.
    for (int slot = 0; slot < pod->capacity; slot++)
        if (pod->types[slot] != CPOD_FREE) write_item(w, pod, slot);
    return w.failed ? 1 : 0;
}

int mebo_save_pod_file(const char *name, cpod *pod, cfile *f) {
    (void)name;
    if (!f || !pod_writable(pod)) return 1;
    return write_pod(pod, f);
}

// A refused pod leaves the file as it was.
int mebo_save_pod(const char *path, cpod *pod) {
    cfile *f = pod_writable(pod) ? mebo_fopen(path, "wb") : nullptr;
    int result = 1;
    if (f) {
        result = write_pod(pod, f);
        if (mebo_close_written_file(f)) result = 1;
    }
    mebo_debugf("mebo_save_pod: %s %d \n", path, result);
    return result;
}

int mebo_save_pod_set(const char *path, cpod_set set) {
    bool writable = true;
    for (int i = 0; i < CPOD_SET_SIZE && writable; i++) writable = pod_writable(set[i]);
    cfile *f = writable ? mebo_fopen(path, "wb") : nullptr;
    if (!f) {
        mebo_debugf("mebo_save_pod_set: %s failed\n", path);
        return 1;
    }
    int result = 0;
    for (int i = 0; i < CPOD_SET_SIZE; i++)
        if (write_pod(set[i], f)) result = 1;
    if (mebo_close_written_file(f)) result = 1;
    return result;
}
