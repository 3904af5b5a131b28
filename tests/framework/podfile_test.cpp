#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/anim.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/model.h"
#include "framework/podfile.h"
#include "framework/vdisk.h"
#include "framework/voxmap.h"
#include "log_capture.h"
#include "sound/audio.h"
#include "sound/synth.h"
#include "support/test_support.h"

namespace {

// Little-endian byte strings for hand-made files.
struct bytes {
    std::string s;
    bytes &id(const char *text) {
        s.append(text, 4);
        return *this;
    }
    bytes &u32(uint32_t v) {
        for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i) & 255);
        return *this;
    }
    bytes &f32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        return u32(bits);
    }
    bytes &u16(uint16_t v) {
        s += (char)(v & 255);
        s += (char)(v >> 8);
        return *this;
    }
    bytes &raw(const std::string &more) {
        s += more;
        return *this;
    }
    bytes &zeros(size_t n) {
        s.append(n, '\0');
        return *this;
    }
    bytes &pod_header(const char *name) {
        id("CPOD").u32(68).u32(1);
        std::string padded(name);
        padded.resize(32, '\0');
        return raw(padded).u32(1).zeros(28);
    }
    bytes &palette(uint8_t fill) {
        id("CPAL").u32(768);
        s.append(768, (char)fill);
        return *this;
    }
};

// Reads a pod from a copy of the bytes held in a memory stream.
struct memory_source {
    std::string data;
    cfile *f;
    explicit memory_source(const std::string &d) : data(d), f(mebo_fopen_memory(&data[0], (int)data.size())) {}
    ~memory_source() { mebo_fclose(f); }
};

std::string stream_text(cfile *f) { return std::string((const char *)f->data, (size_t)f->size); }

// An LZ4 block, with its length in front, that decodes to n zero bytes (n at
// least 25) at about the codec's largest ratio: a literal zero, one match
// repeating it, and the five literals a block ends with.
std::string lz4_zeros(uint32_t n) {
    std::string block("\x1f\0\x01\0", 4);
    uint32_t more = n - 1 - 19 - 5;  // the match's length beyond what its token says
    block.append(more / 255, '\xff');
    block += (char)(more % 255);
    block += '\x50';
    block.append(5, '\0');
    bytes b;
    return b.u32((uint32_t)block.size()).raw(block).s;
}

struct compression {
    int saved;
    explicit compression(int on) : saved(cconfig.pod_compression) { cconfig.pod_compression = on; }
    ~compression() { cconfig.pod_compression = saved; }
};

// Bytes the framework's allocator hands out while `run` runs, freed or
// not (nothing is freed meanwhile: a test that passes makes nothing).
long long bytes_made_by(const std::function<void()> &run) {
    int saved = cconfig.deferred_dealloc;
    cconfig.deferred_dealloc = 1;
    int before = mebo_total_malloced;
    run();
    long long made = mebo_total_malloced - before;
    cconfig.deferred_dealloc = saved;
    return made;
}

// The pods' ceiling set for a scope: a low one shows its edges with pods
// that cost little to make.
struct ceiling_set {
    long long saved;
    explicit ceiling_set(long long bytes) : saved(mebo_pod_ceiling) { mebo_pod_ceiling = bytes; }
    ~ceiling_set() { mebo_pod_ceiling = saved; }
};

// A model with two bones, a triangle and a five-corner polygon, and weights.
cmodel *skinned_model() {
    cmodel *m = mebo_create_model();
    const float points[][3] = {{0, 0, 0}, {0, 1, 0}, {1, 2, 0}, {2, 0, 1}, {-1, 0.5f, 3}};
    for (const auto &p : points) cmodel_new_vertex(m, p[0], p[1], p[2]);
    cmodel_new_triangle(m, 0, 2, 3);
    int five = cmodel_new_polygon(m, 5);
    for (int c = 0; c < 5; c++) {
        m->polygons[five].vertex[c] = 4 - c;
        m->polygons[five].uv[c][0] = 0.25f * c;
        m->polygons[five].uv[c][1] = -1.5f * c;
    }
    m->polygons[five].word_a = -3;
    m->polygons[five].word_b = 1234;
    for (int b = 0; b < 2; b++) {
        int bone = cmodel_new_polygon(m, 2);
        m->polygons[bone].vertex[0] = b;
        m->polygons[bone].vertex[1] = b + 1;
    }
    cmodel_decorate(m);
    m->bone_vertices[3] = {{0, 1}, 0.25f, {}};
    m->bone_vertices[4] = {{1, 1}, 0.5f, {}};
    return m;
}

cpose_record pose_value(float k) { return {{k, k + 1, k + 2, k + 3}}; }

template <class T> void add_key(canim_channel *c, int t, const T &value, int mode) {
    int at = canim_channel_insert_state(c, t);
    memcpy(c->values + (size_t)at * c->value_size, &value, sizeof value);
    c->modes[at] = mode;
}

canim *two_actors() {
    canim *a = mebo_create_anim();
    a->word1 = 11;
    a->word2 = -12;
    canim_new_actor(a);
    canim_new_actor(a);
    cactor *first = &a->actors[0];
    strcpy(first->name2, "second name");
    first->word1 = 1;
    first->word2 = 2;
    first->word3 = 3;
    first->word4 = 4;
    first->word5 = 5;
    add_key(first->scale, 0, mebo_vector{1, 2, 3}, 0);
    add_key(first->scale, 30, mebo_vector{4, 5, 6}, 1);
    add_key(first->channel3, -7, mebo_vector{7, 8, 9}, 0);
    cactor_set_num_bone_channels(first, 3);
    for (int b = 0; b < 3; b++)
        for (int k = 0; k < b; k++) add_key(first->bones[b], k * 10, pose_value((float)(b * 10 + k)), k);
    add_key(first->pin, 5, canim_pin_state{CANIM_PIN, -1, 9, 0.5f, 1.5f, 2.5f}, 0);
    return a;
}

void expect_equal_channels(const canim_channel *p, const canim_channel *q) {
    ASSERT_EQ(p == nullptr, q == nullptr);
    if (!p) return;
    ASSERT_EQ(p->num_states, q->num_states);
    ASSERT_EQ(p->value_size, q->value_size);
    if (p->num_states == 0) return;
    EXPECT_EQ(memcmp(p->values, q->values, (size_t)p->num_states * p->value_size), 0);
    EXPECT_EQ(memcmp(p->times, q->times, (size_t)p->num_states * 4), 0);
    EXPECT_EQ(memcmp(p->modes, q->modes, (size_t)p->num_states * 4), 0);
}

void expect_equal_models(const cmodel *p, const cmodel *q) {
    ASSERT_EQ(p->num_vertices, q->num_vertices);
    ASSERT_EQ(p->num_polygons, q->num_polygons);
    ASSERT_EQ(p->num_bones, q->num_bones);
    EXPECT_EQ(memcmp(p->vertices, q->vertices, (size_t)p->num_vertices * sizeof(mebo_vector)), 0);
    for (int i = 0; i < p->num_polygons; i++) {
        const cpoly &a = p->polygons[i], &b = q->polygons[i];
        ASSERT_EQ(a.num_vertices, b.num_vertices) << i;
        EXPECT_EQ(a.word_a, b.word_a);
        EXPECT_EQ(a.word_b, b.word_b);
        EXPECT_EQ(memcmp(a.vertex, b.vertex, (size_t)a.num_vertices * sizeof(int)), 0) << i;
        EXPECT_EQ(memcmp(a.uv, b.uv, (size_t)a.num_vertices * sizeof(float[2])), 0) << i;
    }
    ASSERT_EQ(p->bone_vertices == nullptr, q->bone_vertices == nullptr);
    for (int v = 0; p->bone_vertices && v < p->num_vertices; v++) {
        EXPECT_EQ(p->bone_vertices[v].bone[0], q->bone_vertices[v].bone[0]) << v;
        EXPECT_EQ(p->bone_vertices[v].bone[1], q->bone_vertices[v].bone[1]) << v;
        EXPECT_EQ(p->bone_vertices[v].weight, q->bone_vertices[v].weight) << v;
    }
}

// A pod holding one item of every type this system reads and writes.
cpod *every_item_pod() {
    cpod *pod = mebo_create_pod(0);
    strcpy(pod->name, "every item");
    cbitmap *b8 = mebo_create_bitmap(7, 5, 8);
    for (int i = 0; i < 35; i++) b8->pixels[i] = (uint8_t)(i * 7);
    b8->user = 0x1234;
    cpod_add_item(pod, CPOD_BITMAP, b8);
    cbitmap *b32 = mebo_create_bitmap(3, 4, 32);
    for (int i = 0; i < 12; i++) ((uint32_t *)b32->pixels)[i] = 0x01020304u * (uint32_t)i | 0x80000000u;
    b32->user = -5;
    cpod_add_item(pod, CPOD_BITMAP, b32);
    cpalette *pal = mebo_create_palette();
    for (int i = 0; i < MEBO_PALETTE_BYTES; i++) pal[i] = (uint8_t)(255 - i);
    cpod_add_item(pod, CPOD_PALETTE, pal);
    cbuffer *text = mebo_create_buffer(0);
    cbuffer_add_string(text, "a memory file with text that repeats repeats repeats");
    strcpy(text->name, "notes.txt");
    cpod_add_item(pod, CPOD_STREAM, text);
    cbuffer *empty = mebo_create_buffer(0);
    strcpy(empty->name, "empty.bin");
    cpod_add_item(pod, CPOD_STREAM, empty);
    csound *sound = mebo_create_sound(6, 16);
    for (int i = 0; i < 12; i++) sound->data[i] = (uint8_t)(i + 100);
    sound->rate = 11025;
    sound->channels = 2;
    cpod_add_item(pod, CPOD_SOUND, sound);
    csynth *synth = mebo_create_synth(1000);
    synth->seed = 7;
    for (int n = 0; n < 16; n++) {
        csynth_node &node = synth->nodes[n];
        node.kind = n;
        node.subtype = n * 2;
        node.wrap = -n;
        node.stored_word = n * 3;
        snprintf((char *)node.table, sizeof node.table, "node %d", n);
        node.table_length = (int)strlen((char *)node.table);
        // Links reach lower nodes only: a renderable graph.
        for (int p = 0; p < 8; p++) node.slot[p] = {n * 100 + p, 0, p < n ? p : 0, p % 3};
    }
    cpod_add_item(pod, CPOD_SYNTH, synth);
    cpod_add_item(pod, CPOD_MODEL, skinned_model());
    cmaterial *mat = mebo_create_material();
    for (int i = 0; i < 24; i++) mat->word[i] += (uint32_t)i * 0x01010101u;
    cpod_add_item(pod, CPOD_MATERIAL, mat);
    cpod_add_item(pod, CPOD_ANIM, two_actors());
    cvoxmap *vox = mebo_create_voxmap(5, 4, 3);
    for (int i = 0; i < 60; i++) vox->voxels[i] = (uint8_t)(i % 7 == 0 ? i : 0);
    vox->user = -77;
    cpod_add_item(pod, CPOD_VOXMAP, vox);
    return pod;
}

void expect_equal_pods(cpod *a, cpod *b) {
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->name, b->name);
    ASSERT_EQ(a->count, b->count);
    for (int i = 0; i < a->count; i++) {
        ASSERT_EQ(a->types[i], b->types[i]) << "slot " << i;
        void *x = a->items[i], *y = b->items[i];
        switch (a->types[i]) {
        case CPOD_BITMAP: {
            cbitmap *p = (cbitmap *)x, *q = (cbitmap *)y;
            ASSERT_EQ(p->width, q->width);
            ASSERT_EQ(p->height, q->height);
            ASSERT_EQ(p->depth, q->depth);
            EXPECT_EQ(p->user, q->user);
            EXPECT_EQ(memcmp(p->pixels, q->pixels, (size_t)(mebo_bitmap_row_bytes(p->width, p->depth) * p->height)),
                      0);
            break;
        }
        case CPOD_PALETTE: EXPECT_EQ(memcmp(x, y, MEBO_PALETTE_BYTES), 0); break;
        case CPOD_STREAM: {
            cfile *p = (cfile *)x, *q = (cfile *)y;
            EXPECT_STREQ(p->name, q->name);
            EXPECT_EQ(stream_text(p), stream_text(q));
            EXPECT_EQ(q->position, 0);
            break;
        }
        case CPOD_SOUND: {
            csound *p = (csound *)x, *q = (csound *)y;
            EXPECT_EQ(p->length, q->length);
            EXPECT_EQ(p->bits, q->bits);
            EXPECT_EQ(p->rate, q->rate);
            EXPECT_EQ(p->channels, q->channels);
            EXPECT_EQ(memcmp(p->data, q->data, (size_t)p->length * p->bits / 8), 0);
            break;
        }
        case CPOD_SYNTH: {
            csynth *p = (csynth *)x, *q = (csynth *)y;
            EXPECT_EQ(p->length, q->length);
            EXPECT_EQ(p->seed, q->seed);
            for (int n = 0; n < 16; n++) {
                const csynth_node &m = p->nodes[n], &o = q->nodes[n];
                EXPECT_EQ(m.kind, o.kind);
                EXPECT_EQ(m.subtype, o.subtype);
                EXPECT_EQ(m.wrap, o.wrap);
                EXPECT_EQ(m.stored_word, o.stored_word);
                EXPECT_EQ(m.table_length, o.table_length);
                EXPECT_EQ(memcmp(m.table, o.table, sizeof m.table), 0);
                for (int k = 0; k < 8; k++) {
                    EXPECT_EQ(m.slot[k].base, o.slot[k].base);
                    EXPECT_EQ(m.slot[k].source, o.slot[k].source);
                    EXPECT_EQ(m.slot[k].mode, o.slot[k].mode);
                }
            }
            break;
        }
        case CPOD_MODEL: expect_equal_models((cmodel *)x, (cmodel *)y); break;
        case CPOD_MATERIAL: EXPECT_EQ(memcmp(x, y, sizeof(cmaterial)), 0); break;
        case CPOD_ANIM: {
            canim *p = (canim *)x, *q = (canim *)y;
            EXPECT_EQ(p->word1, q->word1);
            EXPECT_EQ(p->word2, q->word2);
            ASSERT_EQ(p->num_actors, q->num_actors);
            for (int k = 0; k < p->num_actors; k++) {
                const cactor &m = p->actors[k], &o = q->actors[k];
                EXPECT_STREQ(m.name, o.name);
                EXPECT_STREQ(m.name2, o.name2);
                EXPECT_EQ(std::vector<int>({m.word1, m.word2, m.word3, m.word4, m.word5}),
                          std::vector<int>({o.word1, o.word2, o.word3, o.word4, o.word5}));
                expect_equal_channels(m.scale, o.scale);
                expect_equal_channels(m.channel2, o.channel2);
                expect_equal_channels(m.channel3, o.channel3);
                expect_equal_channels(m.pin, o.pin);
                ASSERT_EQ(m.num_bone_channels, o.num_bone_channels);
                for (int c = 0; c < m.num_bone_channels; c++) expect_equal_channels(m.bones[c], o.bones[c]);
            }
            break;
        }
        case CPOD_VOXMAP: {
            cvoxmap *p = (cvoxmap *)x, *q = (cvoxmap *)y;
            ASSERT_EQ(std::vector<int>({p->width, p->height, p->depth}),
                      std::vector<int>({q->width, q->height, q->depth}));
            EXPECT_EQ(p->user, q->user);
            EXPECT_EQ(memcmp(p->voxels, q->voxels, (size_t)p->width * p->height * p->depth), 0);
            break;
        }
        default: FAIL() << "unexpected type " << a->types[i];
        }
    }
}

// The pod written plain and packed reads back equal.
void expect_round_trip_both_ways(cpod *pod) {
    for (int packed = 0; packed < 2; packed++) {
        compression mode(packed);
        cbuffer *out = mebo_create_buffer(0);
        ASSERT_EQ(mebo_save_pod_file("", pod, out), 0) << packed;
        out->position = 0;
        cpod *back = mebo_load_pod_file("", out);
        expect_equal_pods(pod, back);
        mebo_destroy_pod(back);
        mebo_destroy_buffer(out);
    }
}

}  // namespace

TEST(PodFile, EveryItemTypeRoundTripsPlainAndCompressed) {
    int before = mebo_items_created;
    cpod *pod = every_item_pod();
    for (int packed = 0; packed < 2; packed++) {
        compression mode(packed);
        cbuffer *out = mebo_create_buffer(0);
        ASSERT_EQ(mebo_save_pod_file("x", pod, out), 0);
        std::string file = stream_text(out);
        EXPECT_EQ(file.find(packed ? "CBMP" : "cBMP"), std::string::npos);
        EXPECT_NE(file.find(packed ? "cFIL" : "CFIL"), std::string::npos);
        // The size field holds the uncompressed payload length in both forms.
        size_t at = file.find(packed ? "cBMP" : "CBMP");
        ASSERT_NE(at, std::string::npos);
        uint32_t size;
        memcpy(&size, file.data() + at + 4, 4);
        EXPECT_EQ(size, 7u * 5 + 20);
        at = file.find(packed ? "cVMP" : "CVMP");
        ASSERT_NE(at, std::string::npos);
        memcpy(&size, file.data() + at + 4, 4);
        EXPECT_EQ(size, 5u * 4 * 3 + 20);

        out->position = 0;
        cpod *back = mebo_load_pod_file("x", out);
        expect_equal_pods(pod, back);
        EXPECT_EQ(out->position, out->size);
        mebo_destroy_pod(back);
        mebo_destroy_buffer(out);

        test_temp_dir dir;
        std::string path = dir.file("items.pod");
        ASSERT_EQ(mebo_save_pod(path.c_str(), pod), 0);
        EXPECT_EQ(test_read_file(path), file);
        back = mebo_load_pod(path.c_str());
        expect_equal_pods(pod, back);
        mebo_destroy_pod(back);

        // A name that is no disk file is looked up on the virtual disk.
        cfile *v = mebo_fopen_vdisk("podtest.pod", "w");
        ASSERT_NE(v, nullptr);
        mebo_fwrite(file.data(), 1, (int)file.size(), v);
        back = mebo_load_pod("no/such/folder/podtest.pod");
        expect_equal_pods(pod, back);
        mebo_destroy_pod(back);
    }
    mebo_destroy_pod(pod);
    EXPECT_EQ(mebo_items_created, before);
}

// Bitmaps of every depth, each followed by a palette: a depth the reader
// passed over would shift every later item into the wrong slot. Depth 12
// has rows of a whole number of bytes only where the width is even; depths
// 0 and 1 have rows of no byte at this width.
TEST(PodFile, BitmapsOfEveryDepthKeepTheirSlots) {
    int before = mebo_items_created;
    cpod *pod = mebo_create_pod(0);
    for (int depth : {0, 1, 8, 12, 16, 24, 32}) {
        cbitmap *b = mebo_create_bitmap(5, 3, depth);
        ASSERT_NE(b, nullptr) << depth;
        int64_t bytes = mebo_bitmap_row_bytes(5, depth) * 3;
        for (int64_t i = 0; i < bytes; i++) b->pixels[i] = (uint8_t)(i * 31 + depth);
        b->user = depth * 1000;
        cpod_add_item(pod, CPOD_BITMAP, b);
        cpalette *pal = mebo_create_palette();
        memset(pal, depth, MEBO_PALETTE_BYTES);
        cpod_add_item(pod, CPOD_PALETTE, pal);
    }
    test_temp_dir dir;
    std::string path = dir.file("depths.pod");
    for (int packed = 0; packed < 2; packed++) {
        compression mode(packed);
        cbuffer *out = mebo_create_buffer(0);
        ASSERT_EQ(mebo_save_pod_file("", pod, out), 0);
        out->position = 0;
        log_capture log;
        cpod *back = mebo_load_pod_file("", out);
        expect_equal_pods(pod, back);
        EXPECT_EQ(out->position, out->size);
        EXPECT_FALSE(log.has("skipped")) << log.text();
        mebo_destroy_pod(back);
        mebo_destroy_buffer(out);
        ASSERT_EQ(mebo_save_pod(path.c_str(), pod), 0);
        back = mebo_load_pod(path.c_str());
        expect_equal_pods(pod, back);
        mebo_destroy_pod(back);
    }
    mebo_destroy_pod(pod);
    EXPECT_EQ(mebo_items_created, before);
}

TEST(PodFile, PodsFollowOneAnotherInAStream) {
    cbuffer *out = mebo_create_buffer(0);
    cpod *a = mebo_create_pod(0);
    strcpy(a->name, "first");
    cpod_add_item(a, CPOD_PALETTE, mebo_create_palette());
    cpod *b = mebo_create_pod(0);
    strcpy(b->name, "second");
    cpod_add_item(b, CPOD_BITMAP, mebo_create_bitmap(2, 2, 8));
    mebo_save_pod_file("", a, out);
    int second_start = out->position;
    mebo_save_pod_file("", b, out);
    mebo_save_pod_file("", nullptr, out);
    out->position = 0;
    cpod *ra = mebo_load_pod_file("", out);
    EXPECT_EQ(out->position, second_start);
    cpod *rb = mebo_load_pod_file("", out);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    EXPECT_STREQ(ra->name, "first");
    EXPECT_STREQ(rb->name, "second");
    EXPECT_EQ(rb->types[0], CPOD_BITMAP);
    // The CNOP written for the null pod reads as no pod, 8 bytes on.
    int before_nop = out->position;
    EXPECT_EQ(mebo_load_pod_file("", out), nullptr);
    EXPECT_EQ(out->position, before_nop + 8);
    EXPECT_EQ(mebo_load_pod_file("", out), nullptr);  // at the end
    EXPECT_EQ(mebo_load_pod_file("", nullptr), nullptr);
    for (cpod *p : {a, b, ra, rb}) mebo_destroy_pod(p);
    mebo_destroy_buffer(out);
}

TEST(PodFile, HeadReadsTheFirstItemsOnly) {
    std::string file = bytes().pod_header("head").palette(1).palette(2).palette(3).s;
    for (int items : {1, 2, 3, 5}) {
        memory_source src(file);
        cpod *pod = mebo_load_pod_file_head(src.f, items);
        ASSERT_NE(pod, nullptr) << items;
        int read = items < 3 ? items : 3;
        EXPECT_EQ(pod->count, read);
        // The stream stops after the last item read.
        EXPECT_EQ(src.f->position, 76 + 776 * read) << items;
        auto *last = static_cast<uint8_t *>(cpod_get_item(pod, read - 1, CPOD_PALETTE));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last[0], read);
        mebo_destroy_pod(pod);
    }
    memory_source broken(bytes().pod_header("broken").palette(1).id("CPAL").u32(768).zeros(10).s);
    cpod *head = mebo_load_pod_file_head(broken.f, 1);
    ASSERT_NE(head, nullptr);  // the broken second item is never reached
    mebo_destroy_pod(head);
    EXPECT_EQ(mebo_load_pod_file_head(broken.f, 1), nullptr);  // no pod header there
}

// A pod read in place reads as the copied one, its plain streams over the
// file's bytes that it keeps.
TEST(PodFile, PodReadInPlaceMatchesTheReadOne) {
    test_temp_dir dir;
    std::string path = dir.file("data.pod");
    cpod *pod = mebo_create_pod(0);
    cpod_add_item(pod, CPOD_PALETTE, mebo_create_palette());
    for (std::string text : {std::string("boot"), std::string(70000, 'x'), std::string()}) {
        cbuffer *b = mebo_create_buffer((int)text.size());
        cbuffer_add_data(b, text.data(), (int)text.size());
        snprintf(b->name, sizeof b->name, "item %d", pod->count);
        cpod_add_item(pod, CPOD_STREAM, b);
    }
    for (int on : {0, 1}) {
        compression packed(on);
        ASSERT_EQ(mebo_save_pod(path.c_str(), pod), 0);
        cpod *read = mebo_load_pod(path.c_str());
        cpod *in_place = mebo_load_pod_in_place(path.c_str());
        ASSERT_NE(read, nullptr);
        ASSERT_NE(in_place, nullptr);
        EXPECT_EQ(in_place->count, read->count);
        ASSERT_NE(in_place->file_bytes, nullptr);
        const unsigned char *file = in_place->file_bytes->data;
        for (int i = 1; i < pod->count; i++) {
            auto *a = static_cast<cfile *>(cpod_get_item(read, i, CPOD_STREAM));
            auto *b = static_cast<cfile *>(cpod_get_item(in_place, i, CPOD_STREAM));
            ASSERT_NE(b, nullptr) << i;
            EXPECT_EQ(stream_text(b), stream_text(a)) << i;
            bool over_file = b->data >= file && b->data + b->size <= file + in_place->file_bytes->size;
            EXPECT_EQ(over_file, !on) << i;
            EXPECT_STREQ(b->name, a->name);
            EXPECT_EQ(b->position, 0);
            // A write stays in this process: the file keeps its bytes.
            if (b->size > 0 && !on) b->data[0] = '!';
        }
        mebo_destroy_pod(in_place);
        cpod *again = mebo_load_pod(path.c_str());
        EXPECT_EQ(stream_text(static_cast<cfile *>(cpod_get_item(again, 1, CPOD_STREAM))), "boot");
        for (cpod *p : {read, again}) mebo_destroy_pod(p);
    }
    mebo_destroy_pod(pod);
    // Nothing there, a folder, an empty file: no pod.
    test_write_file(dir.file("empty.pod"), "");
    for (std::string none : {dir.file("missing.pod"), dir.path, dir.file("empty.pod")})
        EXPECT_EQ(mebo_load_pod_in_place(none.c_str()), nullptr) << none;
    EXPECT_EQ(mebo_load_pod_in_place(nullptr), nullptr);
}

// Writes the bytes to the file through its own descriptor, from its start,
// with flags saying how (cut first, or added at its end).
static void write_through(const std::string &path, const std::string &data, int flags) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    ASSERT_GE(fd, 0) << path;
    for (size_t at = 0; at < data.size();) {
        ssize_t n = write(fd, data.data() + at, data.size() - at);
        ASSERT_GT(n, 0) << path;
        at += (size_t)n;
    }
    close(fd);
}

// A pod file changed while it is read: cut and written again, grown, or
// replaced by a rename, over and over by another thread. Every reader of a
// pod file on the disk gets the pod as it was or a clean failure, never a
// signal: the loader, the one whose streams keep the file's bytes (read
// here after the load, while the file keeps changing), a pod set and a list
// of pod files. Each reader goes on until it has made its loads and the
// writer has gone round a few times. The stream's chunk ends off a page
// boundary, so a reader that finds the file half written finds it cut in
// the middle of a chunk (the format has no end mark: a file cut right after
// a chunk reads as a pod of fewer items).
TEST(PodFile, AFileChangedWhileReadLoadsAsItWasOrFails) {
    compression plain(0);
    test_temp_dir dir;
    std::string stream((1 << 20) + 1000, '\0');
    for (size_t i = 0; i < stream.size(); i++) stream[i] = (char)(i * 131 + (i >> 12));
    cpod *pod = mebo_create_pod(0);
    cbuffer *b = mebo_create_buffer((int)stream.size());
    cbuffer_add_data(b, stream.data(), (int)stream.size());
    cpod_add_item(pod, CPOD_STREAM, b);
    cpalette *palette = mebo_create_palette();
    ((uint8_t *)palette)[767] = 99;
    cpod_add_item(pod, CPOD_PALETTE, palette);
    std::string pod_path = dir.file("busy.pod"), set_path = dir.file("busy.pods"), list = dir.file("list.txt");
    ASSERT_EQ(mebo_save_pod(pod_path.c_str(), pod), 0);
    cpod_set saved;
    cpod_set_init(saved);
    saved[0] = pod;
    ASSERT_EQ(mebo_save_pod_set(set_path.c_str(), saved), 0);
    mebo_destroy_pod(pod);
    test_write_file(list, "0 " + pod_path + "\n");

    // True for the pod as it was; false (and a failure) for another one.
    auto as_it_was = [&](cpod *p) {
        auto *s = static_cast<cfile *>(cpod_get_item(p, 0, CPOD_STREAM));
        auto *pal = static_cast<uint8_t *>(cpod_get_item(p, 1, CPOD_PALETTE));
        bool same = p->count == 2 && s && pal && pal[767] == 99 && s->size == (int)stream.size() &&
                    memcmp(s->data, stream.data(), stream.size()) == 0;
        EXPECT_TRUE(same) << "a pod of " << p->count << " items";
        return same;
    };
    auto set_as_it_was = [&](cpod_set set) {
        bool same = set[0] && as_it_was(set[0]);
        for (int i = 1; i < CPOD_SET_SIZE; i++) same = same && !set[i];
        cpod_set_clear(set);
        return same;
    };
    struct reader {
        const char *name;
        std::string file;
        std::function<bool()> load;  // true when it read the pod as it was
    };
    std::vector<reader> readers = {
        {"load", pod_path,
         [&] {
             cpod *p = mebo_load_pod(pod_path.c_str());
             bool same = p && as_it_was(p);
             mebo_destroy_pod(p);
             return same;
         }},
        {"in place", pod_path,
         [&] {
             cpod *p = mebo_load_pod_in_place(pod_path.c_str());
             bool same = p && as_it_was(p);
             mebo_destroy_pod(p);
             return same;
         }},
        {"set", set_path,
         [&] {
             cpod_set set;
             cpod_set_init(set);
             return mebo_load_pod_set(set_path.c_str(), set) == 0 && set_as_it_was(set);
         }},
        {"list", pod_path,
         [&] {
             cpod_set set;
             cpod_set_init(set);
             return mebo_load_pod_set_from_text_file(list.c_str(), set) == 0 && set_as_it_was(set);
         }},
    };
    for (reader &r : readers) {
        std::string whole = test_read_file(r.file);
        std::string fresh = r.file + ".fresh";
        std::atomic<bool> stop{false};
        std::atomic<int> rounds{0};
        std::thread writer([&] {
            while (!stop) {
                write_through(r.file, whole, O_TRUNC);
                write_through(r.file, std::string(1 << 20, '\0'), O_APPEND);
                write_through(fresh, whole, O_TRUNC);
                rename(fresh.c_str(), r.file.c_str());
                rounds++;
            }
        });
        int loads = 0, whole_loads = 0;
        while (loads < 50 || rounds < 10) {
            loads++;
            if (r.load()) whole_loads++;
        }
        stop = true;
        writer.join();
        EXPECT_TRUE(r.load()) << r.name << ": the file as it was left";
        std::printf("%s: %d of %d loads read the pod, %d rounds of changes\n", r.name, whole_loads, loads,
                    rounds.load());
    }
}

// A file that ends before the size it had when opened was cut while read:
// every reader of a pod file refuses it, and the log names the file. The
// same reads run again in this program under strace (VEMOX_CUT_POD names
// the file there), which makes every read of the file find its end at
// once. Skipped without strace.
TEST(PodFile, AFileCutWhileReadIsRefusedAndNamed) {
    if (const char *cut = getenv("VEMOX_CUT_POD")) {
        std::string list = std::string(cut) + ".txt";
        test_write_file(list, std::string("3 ") + cut + "\n");
        EXPECT_EQ(mebo_load_file(cut), nullptr);
        EXPECT_EQ(errno, ENODATA);
        for (int reader = 0; reader < 4; reader++) {
            log_capture log;
            cpod_set set;
            cpod_set_init(set);
            cpod *pod = nullptr;
            int status = 0;
            switch (reader) {
            case 0: pod = mebo_load_pod(cut); break;
            case 1: pod = mebo_load_pod_in_place(cut); break;
            case 2: status = mebo_load_pod_set(cut, set); break;
            default: status = mebo_load_pod_set_from_text_file(list.c_str(), set); break;
            }
            EXPECT_EQ(pod, nullptr) << reader;
            EXPECT_EQ(status, reader == 2 ? 1 : 0) << reader;
            EXPECT_EQ(set[0], nullptr) << reader;
            EXPECT_EQ(set[3], nullptr) << reader;
            mebo_destroy_pod(pod);
            cpod_set_clear(set);
            EXPECT_TRUE(log.has(std::string("mebo_load_pod: ") + cut + " was cut while read\n")) << reader;
        }
        return;
    }
    if (!test_emulator().empty() || system("strace -o /dev/null true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace that can trace here";
    test_temp_dir dir;
    std::string path = dir.file("cut.pod");
    cpod *pod = every_item_pod();
    ASSERT_EQ(mebo_save_pod(path.c_str(), pod), 0);
    mebo_destroy_pod(pod);
    cpod *whole = mebo_load_pod(path.c_str());
    EXPECT_NE(whole, nullptr);
    mebo_destroy_pod(whole);
    char program[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    // The leak checker cannot run under a tracer.
    std::string command = "VEMOX_CUT_POD='" + path + "' ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -P '" +
                          path + "' -e inject=read:retval=0 '" + program + "' " +
                          "--gtest_filter=PodFile.AFileCutWhileReadIsRefusedAndNamed > '" + dir.file("out") +
                          "' 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << test_read_file(dir.file("out"));
}

// A pod read from a disk file costs the system calls of taking the file in,
// never one a field or a skip: the same reads run again in this program
// under strace (VEMOX_TRACED_POD names the file there), and the calls on the
// file's descriptor are counted. A model's polygons are what a reader
// passes over corner by corner. Skipped without strace.
TEST(PodFile, DiskReadsMakeCallsByBlocksNotByFields) {
    if (const char *traced = getenv("VEMOX_TRACED_POD")) {
        mebo_destroy_pod(mebo_load_pod(traced));
        cpod_set set;
        cpod_set_init(set);
        mebo_load_pod_set(traced, set);
        cpod_set_clear(set);
        mebo_destroy_pod(mebo_load_pod_in_place(traced));
        return;
    }
    if (!test_emulator().empty() || system("strace -o /dev/null true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace that can trace here";
    test_temp_dir dir;
    std::string path = dir.file("model.pod");
    cmodel *m = mebo_create_model();
    const int triangles = 4000;
    for (int v = 0; v < 300; v++) cmodel_new_vertex(m, (float)v, (float)(v % 7), 0);
    for (int t = 0; t < triangles; t++) cmodel_new_triangle(m, t % 300, (t + 1) % 300, (t + 2) % 300);
    cpod *pod = mebo_create_pod(0);
    cpod_add_item(pod, CPOD_MODEL, m);
    ASSERT_EQ(mebo_save_pod(path.c_str(), pod), 0);
    mebo_destroy_pod(pod);
    long long size = (long long)test_read_file(path).size();
    char program[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    std::string calls = dir.file("calls");
    // The leak checker cannot run under a tracer.
    std::string command = "VEMOX_TRACED_POD='" + path + "' ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o '" +
                          calls + "' -e trace=read,pread64,readv,lseek '" + program + "' " +
                          "--gtest_filter=PodFile.DiskReadsMakeCallsByBlocksNotByFields > /dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string trace = test_read_file(calls);
    int on_file = 0;
    for (size_t at = 0; (at = trace.find("model.pod>", at)) != std::string::npos; at++) on_file++;
    // Three reads of the pod, each taking the file in at most twice (a count
    // of what it makes, then the making) in blocks of 4 KiB, and a few more.
    long long most = 3 * (2 * (size / 4096 + 1) + 4);
    EXPECT_LE(on_file, most) << size << " bytes, " << triangles << " triangles";
}

TEST(PodFile, HandMadeChunksOfEveryKind) {
    log_capture log;
    bytes file;
    file.pod_header("mixed");
    file.id("cPAL").u32(768).zeros(768);  // lowercase palette: unknown
    file.id("XYZW").u32(5).raw("12345");  // unknown
    file.id("CMAT").u32(96).u32(0xAABBCCDD).zeros(92);
    file.id("CVMP").u32(2 * 2 * 2 + 20).u32(2).u32(2).u32(2).u32(5).u32(0).raw("ABCDEFGH");
    file.id("cVMP").u32(20).u32(0).u32(10).u32(10).u32(0).u32(0).u32(3).raw("abc");  // no map: passed over
    // A model: 2 vertices, one bone of two corners, then the bone vertices.
    file.id("CMOD").u32(0).u32(2).u32(1).u32(1).f32(0).f32(0).f32(0).f32(0).f32(2).f32(0);
    file.u16(2).u16(5).u16(6).u32(0).f32(0.5f).f32(0.25f).u32(1).f32(0).f32(0);
    file.u16(0).u16(7).f32(1).u16(0).u16(0).f32(0.5f);
    // An animation: one actor with a scale key and one bone channel of two keys.
    file.id("CANI").u32(0).u32(1).u32(3).u32(4).zeros(20);
    std::string name("walker");
    name.resize(32, '\0');
    file.raw(name).zeros(32).u32(10).u32(20).u32(30).u32(40).u32(1).u32(50).zeros(12);
    file.u32(1).f32(1).f32(2).f32(3).u32(4).u32(0);  // scale
    file.u32(0).u32(0);                              // second and third channels
    file.u32(2);                                     // the bone channel
    for (int i = 0; i < 8; i++) file.f32((float)i);
    file.u32(0).u32(10).u32(1).u32(0);
    file.u32(0);  // the pin channel
    file.palette(9);
    memory_source src(file.s);
    cpod *pod = mebo_load_pod_file("", src.f);
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(src.f->position, src.f->size);
    ASSERT_EQ(std::vector<int>(pod->types, pod->types + pod->count),
              (std::vector<int>{CPOD_MATERIAL, CPOD_VOXMAP, CPOD_MODEL, CPOD_ANIM, CPOD_PALETTE}));
    EXPECT_EQ(((cmaterial *)pod->items[0])->word[0], 0xAABBCCDDu);
    cvoxmap *vox = (cvoxmap *)pod->items[1];
    EXPECT_EQ(vox->user, 5);
    EXPECT_EQ(mebo_getvoxel(vox, 1, 0, 1), 'F');
    cmodel *m = (cmodel *)pod->items[2];
    EXPECT_EQ(m->vertices[1].y, 2.0f);
    EXPECT_EQ(m->polygons[0].word_a, 5);
    EXPECT_EQ(m->polygons[0].word_b, 6);
    EXPECT_EQ(m->polygons[0].uv[0][1], 0.25f);
    EXPECT_EQ(m->bone_vertices[0].bone[1], 0);  // 7 of one bone
    EXPECT_EQ(m->bone_vertices[1].weight, 0.5f);
    // Decorated: parents, rest frames and bone matrices are there.
    EXPECT_EQ(m->bone_parents[0], -1);
    ASSERT_EQ(m->num_matrices, 1);
    EXPECT_NEAR(m->bone_matrices[0].m[3], 2.0f, 1e-5f);
    EXPECT_NEAR(m->bone_vertices[1].pos[0].x, 1.0f, 1e-5f);
    canim *a = (canim *)pod->items[3];
    EXPECT_EQ(a->word2, 4);
    ASSERT_EQ(a->num_actors, 1);
    const cactor &actor = a->actors[0];
    EXPECT_STREQ(actor.name, "walker");
    EXPECT_EQ(actor.word0, -1);
    EXPECT_EQ(actor.word3, 30);
    EXPECT_EQ(actor.word5, 50);
    EXPECT_EQ(actor.scale->times[0], 4);
    ASSERT_EQ(actor.num_bone_channels, 1);
    EXPECT_EQ(actor.bones[0]->times[1], 10);
    EXPECT_EQ(actor.bones[0]->modes[0], 1);
    EXPECT_EQ(((float *)actor.bones[0]->values)[7], 7.0f);
    EXPECT_EQ(((uint8_t *)pod->items[4])[5], 9);
    std::string text = log.text();
    size_t unknown = text.find("mebo_load_pod_file: Unknown Chunk!\n");
    ASSERT_NE(unknown, std::string::npos);
    EXPECT_NE(text.find("mebo_load_pod_file: Unknown Chunk!\n", unknown + 1), std::string::npos);
    EXPECT_TRUE(log.has("mebo_load_pod_file: skipped cVMP chunk\n"));
    mebo_destroy_pod(pod);
}

TEST(PodFile, BoneVerticesTravelExactlyWithBones) {
    int before = mebo_items_created;
    // Bone records left over after the last bone went, and bones whose
    // records were never made: either way the next chunk must read right.
    cmodel *leftover = skinned_model();
    while (leftover->num_bones > 0) cmodel_delete_polygon(leftover, 0);
    ASSERT_NE(leftover->bone_vertices, nullptr);
    cmodel *bare = skinned_model();
    mebo_free(bare->bone_vertices);
    bare->bone_vertices = nullptr;
    for (cmodel *m : {leftover, bare}) {
        cpod *pod = mebo_create_pod(0);
        cpod_add_item(pod, CPOD_MODEL, m);
        cpod_add_item(pod, CPOD_PALETTE, mebo_create_palette());
        ((uint8_t *)pod->items[1])[0] = 42;
        cbuffer *out = mebo_create_buffer(0);
        log_capture log;
        ASSERT_EQ(mebo_save_pod_file("", pod, out), 0);
        EXPECT_TRUE(log.has("Assertion failed: Error: bad bone_vertex syncronisation!"));
        out->position = 0;
        cpod *back = mebo_load_pod_file("", out);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->count, 2);
        EXPECT_EQ(((uint8_t *)back->items[1])[0], 42);
        cmodel *read = (cmodel *)back->items[0];
        EXPECT_EQ(read->num_bones, m->num_bones);
        if (m == bare) {
            for (int v = 0; v < read->num_vertices; v++) EXPECT_EQ(read->bone_vertices[v].weight, 1.0f);
        } else {
            EXPECT_EQ(read->bone_vertices, nullptr);
            // No bones, no bone records: the chunk ends with the polygons.
            int corners = 0;
            for (int p = 0; p < m->num_polygons; p++) corners += m->polygons[p].num_vertices;
            EXPECT_EQ(out->size, 8 + 68 + 8 + 12 + m->num_vertices * 12 + m->num_polygons * 6 + corners * 12 + 8 + 768);
        }
        mebo_destroy_pod(back);
        mebo_destroy_pod(pod);
        mebo_destroy_buffer(out);
    }
    EXPECT_EQ(mebo_items_created, before);

    // Bone numbers past the bone count read as the last bone.
    cmodel *three = skinned_model();
    int bone = cmodel_new_polygon(three, 2);
    three->polygons[bone].vertex[0] = 2;
    three->polygons[bone].vertex[1] = 4;
    three->bone_vertices[2].bone[0] = 7;
    three->bone_vertices[2].bone[1] = 1;
    cpod *pod = mebo_create_pod(0);
    cpod_add_item(pod, CPOD_MODEL, three);
    cbuffer *out = mebo_create_buffer(0);
    mebo_save_pod_file("", pod, out);
    out->position = 0;
    cpod *back = mebo_load_pod_file("", out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(((cmodel *)back->items[0])->bone_vertices[2].bone[0], 2);
    EXPECT_EQ(((cmodel *)back->items[0])->bone_vertices[2].bone[1], 1);
    mebo_destroy_pod(back);
    mebo_destroy_pod(pod);
    mebo_destroy_buffer(out);
}

TEST(PodFile, ApplicationHooksReadAndWriteTheirOwnItems) {
    static int item = 42;
    cpod *pod = mebo_create_pod(0);
    cpod_add_item(pod, CPOD_APPLICATION + 7, &item);
    mebo_set_save_item_func([](cfile *f, cpod *p, int slot) {
        mebo_fwrite("APPI\1\0\0\0x", 1, 9, f);
        EXPECT_EQ(p->types[slot], CPOD_APPLICATION + 7);
    });
    mebo_set_load_item_func([](cfile *f, cpod *p, uint32_t id) {
        if (id != mebo_chunk_id("APPI")) return 1;
        EXPECT_EQ(mebo_fgetc(f), 'x');
        cpod_add_item(p, CPOD_PALETTE, mebo_create_palette());
        return 0;
    });
    cbuffer *out = mebo_create_buffer(0);
    mebo_save_pod_file("", pod, out);
    out->position = 0;
    cpod *back = mebo_load_pod_file("", out);
    mebo_set_save_item_func(nullptr);
    mebo_set_load_item_func(nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->types[0], CPOD_PALETTE);
    mebo_destroy_pod(back);
    mebo_destroy_pod(pod);
    mebo_destroy_buffer(out);
}

TEST(PodFile, OldSynthVersionsCountedPairs) {
    for (int version = 0; version < 2; version++) {
        bytes file;
        file.pod_header("s").id("CSYN").u32(0).u32(8000).u32(0).u32(version).u32(0).u32(0);
        memory_source src(file.s);
        cpod *pod = mebo_load_pod_file("", src.f);
        ASSERT_NE(pod, nullptr);
        EXPECT_EQ(((csynth *)pod->items[0])->length, version == 0 ? 4000 : 8000);
        mebo_destroy_pod(pod);
    }
}

TEST(PodFile, NotAPodAndEmptyPods) {
    log_capture log;
    {
        memory_source src(bytes().id("CNOP").u32(0).palette(1).s);
        EXPECT_EQ(mebo_load_pod_file("", src.f), nullptr);
        EXPECT_EQ(src.f->position, 8);
    }
    {
        memory_source src(bytes().pod_header("empty").s);  // a header, no items
        EXPECT_EQ(mebo_load_pod_file("", src.f), nullptr);
    }
    {
        memory_source src(bytes().palette(1).s);
        EXPECT_EQ(mebo_load_pod_file("", src.f), nullptr);
        EXPECT_TRUE(log.has("mebo_load_pod_file: not a pod\n"));
    }
    {
        // A chunk id of zero ends the pod.
        memory_source src(bytes().pod_header("z").palette(2).zeros(8).palette(3).s);
        cpod *pod = mebo_load_pod_file("", src.f);
        ASSERT_NE(pod, nullptr);
        EXPECT_EQ(pod->count, 1);
        mebo_destroy_pod(pod);
    }
    log_capture missing;
    EXPECT_EQ(mebo_load_pod("/nonexistent/folder/none.pod"), nullptr);
    EXPECT_TRUE(missing.has("mebo_load_pod: /nonexistent/folder/none.pod failed \n"));
}

TEST(PodFile, BrokenDataIsRefusedAndLogged) {
    struct broken_case {
        const char *what;
        std::string data;
        const char *log_line;
    };
    bytes bitmap_head;
    bitmap_head.pod_header("b").id("CBMP").u32(16 + 20).u32(4).u32(4).u32(8).u32(0).u32(0);
    bytes huge_bitmap;
    huge_bitmap.pod_header("b").id("CBMP").u32(20).u32(4000).u32(4000).u32(8).u32(0).u32(0).zeros(64);
    bytes giant_bitmap;
    giant_bitmap.pod_header("b").id("CBMP").u32(20).u32(30000).u32(30000).u32(32).u32(0).u32(0).zeros(64);
    bytes largest_bitmap;  // sides whose byte count passes 64 bits
    largest_bitmap.pod_header("b").id("CBMP").u32(20).u32(0x7FFFFFFF).u32(0x7FFFFFFF).u32(32).u32(0).u32(0).zeros(64);
    // Rows without a pixel byte: the chunk pays for none of their pointers.
    bytes tall_bitmap;
    tall_bitmap.pod_header("b").id("CBMP").u32(20).u32(1).u32(134000000).u32(0).u32(0).u32(0);
    bytes tall_packed;
    tall_packed.pod_header("b").id("cBMP").u32(20).u32(7).u32(134000000).u32(1).u32(0).u32(0).u32(8).zeros(8);
    bytes huge_packed;
    huge_packed.pod_header("b").id("cBMP").u32(20).u32(4000).u32(4000).u32(32).u32(0).u32(0).u32(8).zeros(8);
    bytes bad_lz4;
    bad_lz4.pod_header("b").id("cBMP").u32(36).u32(4).u32(4).u32(8).u32(0).u32(0).u32(4).raw("\xff\xff\xff\xff");
    bytes long_lz4;  // claims more compressed bytes than follow
    long_lz4.pod_header("b").id("cFIL").u32(0).u32(10).zeros(64).u32(500).zeros(4);
    bytes short_lz4;  // decodes to fewer bytes than the file says
    {
        cbuffer *block = mebo_create_buffer(0);
        mebo_fwrite_lz4("abc", 3, block);
        short_lz4.pod_header("b").id("cFIL").u32(0).u32(10).zeros(64).raw(stream_text(block));
        mebo_destroy_buffer(block);
    }
    bytes negative_file;
    negative_file.pod_header("b").id("CFIL").u32(0).u32(0xFFFFFFF0).zeros(64);
    bytes synth_nodes;
    synth_nodes.pod_header("b").id("CSYN").u32(0).u32(0).u32(0).u32(1).u32(0).u32(33);
    bytes synth_text;
    synth_text.pod_header("b").id("CSYN").u32(0).u32(0).u32(0).u32(1).u32(0).u32(1).zeros(16).u32(65).zeros(65);
    bytes synth_params;
    synth_params.pod_header("b").id("CSYN").u32(0).u32(0).u32(0).u32(1).u32(0).u32(1).zeros(16).u32(0).u32(17);
    // Models: counts beyond the data or below zero, bones that are no bones.
    auto model = [](int vertices, int polygons, int bones) {
        bytes b;
        b.pod_header("b").id("CMOD").u32(0).u32((uint32_t)vertices).u32((uint32_t)polygons).u32((uint32_t)bones);
        return b;
    };
    bytes one_corner_bone = model(1, 1, 1);
    one_corner_bone.zeros(12).u16(1).u16(0).u16(0).zeros(12);
    bytes negative_corners = model(0, 1, 0);
    negative_corners.u16(0xFFFF).u16(0).u16(0);
    // Animations: a header, then an actor with a bone channel count and three
    // vector channels' state counts.
    auto anim = [](int actors) {
        bytes b;
        b.pod_header("b").id("CANI").u32(0).u32((uint32_t)actors).zeros(28);
        return b;
    };
    auto actor = [&](int bone_channels, int scale_states) {
        bytes b = anim(1);
        b.zeros(64).zeros(16).u32((uint32_t)bone_channels).zeros(16).u32((uint32_t)scale_states).u32(0).u32(0);
        return b.zeros(8);
    };
    auto voxels = [](const char *id, int w, int h, int d) {
        bytes b;
        b.pod_header("b").id(id).u32(0).u32((uint32_t)w).u32((uint32_t)h).u32((uint32_t)d).u32(0).u32(0);
        return b.u32(8).zeros(8);
    };
    bytes unknown_long;
    unknown_long.pod_header("b").palette(1).id("QQQQ").u32(0xFFFFFF00).zeros(4);
    // The block's own length bounds what it decodes to, not the rest of the file.
    bytes short_block_long_file;
    short_block_long_file.pod_header("b").id("cFIL").u32(0).u32(100000000).zeros(64).u32(8).zeros(8);
    short_block_long_file.palette(0).id("CFIL").u32(0).u32(400000).zeros(64).zeros(400000);
    const broken_case cases[] = {
        {"truncated bitmap", bitmap_head.s + "12345", "truncated chunk"},
        {"truncated header", bytes().id("CPOD").u32(68).zeros(10).s, "truncated chunk"},
        {"partial chunk header", bytes().pod_header("b").palette(1).raw("CPA").s, "truncated chunk"},
        {"oversized bitmap", huge_bitmap.s, "truncated chunk"},
        {"bitmap beyond any block", giant_bitmap.s, "pod too large"},
        {"bitmap of the largest sides", largest_bitmap.s, "pod too large"},
        {"rows of no pixels", tall_bitmap.s, "pod too large"},
        {"packed rows narrower than a byte", tall_packed.s, "pod too large"},
        {"oversized packed bitmap", huge_packed.s, "LZ4 block does not fit its size"},
        {"corrupt LZ4", bad_lz4.s, "bad LZ4 block"},
        {"LZ4 past the end", long_lz4.s, "truncated chunk"},
        {"LZ4 too short", short_lz4.s, "bad LZ4 block"},
        {"negative memory file", negative_file.s, "bad memory file length"},
        {"too many synth nodes", synth_nodes.s, "bad synth"},
        {"synth text too long", synth_text.s, "bad synth"},
        {"too many synth parameters", synth_params.s, "bad synth"},
        {"model counts past the data", model(0x7FFFFFFF, 1, 0).s, "truncated chunk"},
        {"polygons past the data", model(0, 0x7FFFFFFF, 0).s, "truncated chunk"},
        {"negative vertex count", model(-1, 0, 0).s, "bad model"},
        {"negative bone count", model(0, 0, -3).s, "bad model"},
        {"more bones than polygons", model(0, 1, 2).zeros(6).s, "bad model"},
        {"a bone of one corner", one_corner_bone.s, "bad model"},
        {"negative corner count", negative_corners.s, "bad model"},
        {"negative actor count", anim(-1).s, "bad animation"},
        {"actors past the data", anim(0x7FFFFFFF).s, "truncated chunk"},
        {"negative bone channel count", actor(-1, 0).s, "bad animation"},
        {"bone channels past the data", actor(0x7FFFFFFF, 0).s, "truncated chunk"},
        {"negative state count", actor(0, -5).s, "bad animation"},
        {"states past the data", actor(0, 0x7FFFFFFF).s, "truncated chunk"},
        {"slices past the largest block", voxels("CVMP", 1, 1, 50000000).s, "pod too large"},
        {"packed slices past the largest block", voxels("cVMP", 1, 1, 50000000).s, "pod too large"},
        {"voxels past the largest block", voxels("CVMP", 2000, 2000, 300).s, "pod too large"},
        {"voxels past the data", voxels("CVMP", 100, 100, 100).s, "truncated chunk"},
        {"packed voxels past their block", voxels("cVMP", 400, 400, 100).s, "LZ4 block does not fit its size"},
        {"unknown chunk past the end", unknown_long.s, "truncated chunk"},
        {"LZ4 block short of its size, the file long", short_block_long_file.s, "LZ4 block does not fit its size"},
    };
    int before = mebo_items_created;
    for (const broken_case &c : cases) {
        log_capture log;
        memory_source src(c.data);
        EXPECT_EQ(mebo_load_pod_file("", src.f), nullptr) << c.what;
        EXPECT_TRUE(log.has(std::string("mebo_load_pod_file: ") + c.log_line)) << c.what << ": " << log.text();
    }
    EXPECT_EQ(mebo_items_created, before);
}

// A voxel map one voxel wide whose height and depth are near 2^30 or 2^31
// (two of them found by fuzzing): what it would hold passes 64 bits, and the
// pod is refused as too large in either form, with nothing made. A pod the
// writer writes is still read.
TEST(PodFile, VoxelMapsOfSidesPast64BitsAreTooLarge) {
    struct side_case {
        uint32_t width, height, depth;
    };
    const side_case cases[] = {
        {1, 0x3D3D0001, 0x3D3D3D3D},  // the sum of voxels and slices passes 64 bits
        {1, 0x7FFFFFFF, 0x7FFFFFFF},  // so do the slices alone
        {1, 0x40000000, 0x7FFFFFFF},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    int before = mebo_items_created;
    for (const side_case &c : cases) {
        for (const char *id : {"CVMP", "cVMP"}) {
            // The fuzzer's form: an empty pod header, then the bare chunk.
            bytes file;
            file.id("CPOD").u32(68).zeros(68).id(id).u32(20).u32(c.width).u32(c.height).u32(c.depth).u32(0).u32(0);
            memory_source src(file.s);
            log_capture log;
            EXPECT_EQ(mebo_load_pod_file("", src.f), nullptr) << id << " " << c.height << " " << c.depth;
            EXPECT_TRUE(log.has("mebo_load_pod_file: pod too large\n")) << id << " " << c.height << ": " << log.text();
        }
    }
    EXPECT_EQ(mebo_items_created, before);

    cpod *pod = mebo_create_pod(0);
    cvoxmap *v = mebo_create_voxmap(1, 300, 200);
    ASSERT_NE(v, nullptr);
    v->voxels[1 * 300 * 199 + 299] = 5;
    cpod_add_item(pod, CPOD_VOXMAP, v);
    expect_round_trip_both_ways(pod);
    mebo_destroy_pod(pod);
    EXPECT_EQ(mebo_items_created, before);
}

// Files of a few hundred kilobytes whose LZ4 blocks decode to a bitmap of
// 134 million one-byte rows (a gigabyte of row pointers) or a voxel map of
// 12 million one-voxel slices are refused before anything is made for them.
TEST(PodFile, SmallBlocksOfHugeIndexesAreRefusedCheaply) {
    struct bomb_case {
        const char *what, *id;
        uint32_t width, height, depth, data_bytes;
        const char *log_line;
    };
    const bomb_case cases[] = {
        {"bitmap", "cBMP", 1, 134000000, 8, 134000000, "pod too large"},
        {"voxel map", "cVMP", 1, 1, 12000000, 12000000, "pod too large"},
    };
    for (const bomb_case &c : cases) {
        bytes file;
        file.pod_header("b").id(c.id).u32(c.data_bytes + 20).u32(c.width).u32(c.height).u32(c.depth).u32(0).u32(0);
        file.raw(lz4_zeros(c.data_bytes));
        EXPECT_LT(file.s.size(), 600000u) << c.what;
        memory_source src(file.s);
        log_capture log;
        cpod *pod = nullptr;
        test_cost cost = test_measure([&] { pod = mebo_load_pod_file("", src.f); });
        EXPECT_EQ(pod, nullptr) << c.what;
        mebo_destroy_pod(pod);
        EXPECT_TRUE(log.has(std::string("mebo_load_pod_file: ") + c.log_line)) << c.what << ": " << log.text();
        EXPECT_LT(cost.cpu_seconds, 0.5) << c.what;
        if (cost.peak_growth >= 0) {
            EXPECT_LT(cost.peak_growth, 16ll << 20) << c.what;
        }
    }
}

// Bitmaps as tall as any picture, and taller ones, read back in both forms
// however well they pack; so does a hand-made block at the codec's largest
// ratio.
TEST(PodFile, TallAndWellPackedBitmapsStillRead) {
    struct tall_case {
        int width, height, depth;
    };
    const tall_case cases[] = {{256, 4096, 8}, {1, 16384, 8}, {1, 16384, 32}, {8, 100000, 8}, {2, 100000, 32}};
    int before = mebo_items_created;
    for (const tall_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
        cpod *pod = mebo_create_pod(0);
        cbitmap *b = mebo_create_bitmap(c.width, c.height, c.depth);
        ASSERT_NE(b, nullptr);
        b->pixels[0] = 9;
        cpod_add_item(pod, CPOD_BITMAP, b);
        expect_round_trip_both_ways(pod);
        mebo_destroy_pod(pod);
    }
    bytes file;
    file.pod_header("b").id("cBMP").u32(16000 + 20).u32(16).u32(1000).u32(8).u32(0).u32(0).raw(lz4_zeros(16000));
    memory_source src(file.s);
    cpod *back = mebo_load_pod_file("", src.f);
    ASSERT_NE(back, nullptr);
    cbitmap *b = (cbitmap *)cpod_get_item(back, 0, CPOD_BITMAP);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string((const char *)b->pixels, 16000), std::string(16000, '\0'));
    mebo_destroy_pod(back);
    EXPECT_EQ(mebo_items_created, before);
}

namespace {

// What a bitmap (depth in bits per pixel) or voxel map (depth in slices)
// holds in memory: its pixels or voxels, and the records over them: a
// bitmap's record with a pointer per row; a map's record with a pointer per
// slice, and a bitmap record with row pointers for each slice.
int64_t image_holds(int type, int64_t w, int64_t h, int64_t d) {
    int64_t rows = (int64_t)sizeof(cbitmap) + h * (int64_t)sizeof(uint8_t *);
    if (type == CPOD_BITMAP) return w * d / 8 * h + rows;
    return w * h * d + (int64_t)sizeof(cvoxmap) + d * ((int64_t)sizeof(cbitmap *) + rows);
}

struct image_shape {
    const char *what;
    int type, w, h, d;
    // 'w', 'h' or 'd': that side is the largest within the ceiling.
    char largest;
};

int &shape_side(image_shape &s, char side) { return side == 'w' ? s.w : side == 'h' ? s.h : s.d; }

image_shape at_ceiling(image_shape s) {
    if (!s.largest) return s;
    int &side = shape_side(s, s.largest);
    int low = 1, high = 1 << 28;  // low fits, high does not
    while (high - low > 1) {
        side = low + (high - low) / 2;
        (image_holds(s.type, s.w, s.h, s.d) <= mebo_pod_ceiling ? low : high) = side;
    }
    side = low;
    return s;
}

int64_t image_data_bytes(const image_shape &s) {
    return s.type == CPOD_BITMAP ? mebo_bitmap_row_bytes(s.w, s.d) * s.h : (int64_t)s.w * s.h * s.d;
}

// A pod of one image of that shape, its first and last byte marked.
cpod *image_pod(const image_shape &s) {
    cpod *pod = mebo_create_pod(0);
    uint8_t *data;
    if (s.type == CPOD_BITMAP) {
        cbitmap *b = mebo_create_bitmap(s.w, s.h, s.d);
        if (!b) return pod;
        b->user = 77;
        data = b->pixels;
        cpod_add_item(pod, CPOD_BITMAP, b);
    } else {
        cvoxmap *v = mebo_create_voxmap(s.w, s.h, s.d);
        if (!v) return pod;
        v->user = 77;
        data = v->voxels;
        cpod_add_item(pod, CPOD_VOXMAP, v);
    }
    int64_t n = image_data_bytes(s);
    if (n > 0) {
        data[0] = 1;
        data[n - 1] = 2;
    }
    return pod;
}

// The image's chunk as the writer would make it, in either form.
std::string image_chunk(const image_shape &s, bool packed) {
    int64_t n = image_data_bytes(s);
    bytes b;
    const char *id = s.type == CPOD_BITMAP ? (packed ? "cBMP" : "CBMP") : (packed ? "cVMP" : "CVMP");
    b.pod_header("i").id(id).u32((uint32_t)(n + 20)).u32((uint32_t)s.w).u32((uint32_t)s.h).u32((uint32_t)s.d);
    b.u32(77).u32(0);
    if (!packed) return b.zeros((size_t)n).s;
    std::string zeros((size_t)n, '\0');
    cbuffer *block = mebo_create_buffer(0);
    mebo_fwrite_lz4(zeros.data(), (int)n, block);
    b.raw(stream_text(block));
    mebo_destroy_buffer(block);
    return b.s;
}

}  // namespace

// Every bitmap and voxel map the writer writes reads back, in both forms,
// however many rows or slices it has for its pixels or voxels, up to the
// ceiling on what it holds (lowered here, so that the images cost little);
// one past the ceiling in any side the writer refuses, writing nothing, and
// the reader refuses it made by hand.
TEST(PodFile, ImagesRoundTripUpToTheCeiling) {
    ceiling_set low(2 << 20);
    const image_shape shapes[] = {
        {"rows of one byte", CPOD_BITMAP, 1, 20000, 8, 0},
        {"rows of four bytes", CPOD_BITMAP, 4, 40000, 8, 0},
        {"rows of one 32-bit pixel", CPOD_BITMAP, 1, 40000, 32, 0},
        {"200,000 rows of one byte", CPOD_BITMAP, 1, 200000, 8, 0},
        {"150,000 rows of one 32-bit pixel", CPOD_BITMAP, 1, 150000, 32, 0},
        {"slices of four voxels", CPOD_VOXMAP, 2, 2, 5000, 0},
        {"32-bit rows 4096 wide", CPOD_BITMAP, 4096, 0, 32, 'h'},
        {"8-bit rows 16 high", CPOD_BITMAP, 0, 16, 8, 'w'},
        {"rows of no pixel byte", CPOD_BITMAP, 1, 0, 0, 'h'},
        {"slices of one voxel", CPOD_VOXMAP, 1, 1, 0, 'd'},
        {"slices of 400x400", CPOD_VOXMAP, 400, 400, 0, 'd'},
    };
    int before = mebo_items_created;
    for (const image_shape &given : shapes) {
        image_shape inside = at_ceiling(given);
        SCOPED_TRACE(std::string(given.what) + ": " + std::to_string(inside.w) + "x" + std::to_string(inside.h) +
                     "x" + std::to_string(inside.d));
        ASSERT_LE(image_holds(inside.type, inside.w, inside.h, inside.d), mebo_pod_ceiling);
        cpod *pod = image_pod(inside);
        ASSERT_EQ(pod->count, 1);
        expect_round_trip_both_ways(pod);
        mebo_destroy_pod(pod);
        if (!given.largest) continue;

        image_shape outside = inside;
        shape_side(outside, given.largest)++;
        ASSERT_GT(image_holds(outside.type, outside.w, outside.h, outside.d), mebo_pod_ceiling);
        pod = image_pod(outside);
        ASSERT_EQ(pod->count, 1);  // made, but too large for a pod
        for (int packed = 0; packed < 2; packed++) {
            compression mode(packed);
            cbuffer *out = mebo_create_buffer(0);
            log_capture written;
            EXPECT_EQ(mebo_save_pod_file("", pod, out), 1) << packed;
            EXPECT_EQ(out->size, 0) << packed;
            EXPECT_TRUE(written.has("mebo_save_pod_file: pod too large\n")) << written.text();
            mebo_destroy_buffer(out);

            memory_source src(image_chunk(outside, packed));
            log_capture read;
            EXPECT_EQ(mebo_load_pod_file("", src.f), nullptr) << packed;
            EXPECT_TRUE(read.has("mebo_load_pod_file: pod too large\n")) << read.text();
        }
        mebo_destroy_pod(pod);
    }
    EXPECT_EQ(mebo_items_created, before);
}

// The ceiling itself holds a 4096-square picture of 32-bit pixels with its
// records, and not a row more: seen from chunks whose pixels are missing,
// so that nothing is made either way.
TEST(PodFile, TheCeilingHoldsA4096SquarePicture) {
    ASSERT_EQ(mebo_pod_ceiling, MEBO_POD_MAX_BYTES);
    image_shape tallest = at_ceiling({"32-bit rows 4096 wide", CPOD_BITMAP, 4096, 0, 32, 'h'});
    EXPECT_GE(tallest.h, 4096);
    image_shape past = tallest;
    past.h++;
    const struct {
        image_shape shape;
        const char *refusal;
    } cases[] = {{tallest, "truncated chunk"}, {past, "pod too large"}};
    for (const auto &c : cases) {
        bytes file;
        file.pod_header("p").id("CBMP").u32((uint32_t)(image_data_bytes(c.shape) + 20)).u32(4096);
        file.u32((uint32_t)c.shape.h).u32(32).u32(0).u32(0).zeros(16);
        memory_source src(file.s);
        log_capture log;
        EXPECT_EQ(bytes_made_by([&] { EXPECT_EQ(mebo_load_pod_file("", src.f), nullptr); }), 0);
        EXPECT_TRUE(log.has(std::string("mebo_load_pod_file: ") + c.refusal + "\n")) << log.text();
    }
}

// Ten chunks of 28 bytes, each a bitmap of rows of no pixel byte that alone
// holds nearly the whole ceiling in row records: the pod is refused from
// its chunks' sizes, before any is made.
TEST(PodFile, ManySmallChunksPastTheCeilingMakeNothing) {
    image_shape rows = at_ceiling({"rows of no pixel byte", CPOD_BITMAP, 1, 0, 0, 'h'});
    bytes file;
    file.pod_header("bomb");
    for (int i = 0; i < 10; i++) file.id("CBMP").u32(20).u32(1).u32((uint32_t)rows.h).u32(0).u32(0).u32(0);
    ASSERT_EQ(file.s.size(), 356u);
    int items = mebo_items_created;
    memory_source src(file.s);
    log_capture log;
    EXPECT_EQ(bytes_made_by([&] { EXPECT_EQ(mebo_load_pod_file("", src.f), nullptr); }), 0);
    EXPECT_TRUE(log.has("mebo_load_pod_file: pod too large\n")) << log.text();
    EXPECT_EQ(mebo_items_created, items);
}

// What all the items hold together is held to the ceiling: memory files
// that fill it to the byte round trip, one byte more the writer refuses and
// the reader refuses too.
TEST(PodFile, AllItemsTogetherAreHeldToTheCeiling) {
    const long long ceiling = 1 << 20;
    ceiling_set low(ceiling);
    for (long long extra = 0; extra < 2; extra++) {
        cpod *pod = mebo_create_pod(0);
        for (long long length : {300000ll, ceiling - 300000 + extra}) {
            cbuffer *file = mebo_create_buffer(0);
            std::string text((size_t)length, 'm');
            text.back() = 'e';
            mebo_fwrite(text.data(), 1, (int)length, file);
            cpod_add_item(pod, CPOD_STREAM, file);
        }
        for (int packed = 0; packed < 2; packed++) {
            SCOPED_TRACE("extra " + std::to_string(extra) + ", packed " + std::to_string(packed));
            compression mode(packed);
            cbuffer *out = mebo_create_buffer(0);
            log_capture log;
            if (extra) {
                EXPECT_EQ(mebo_save_pod_file("", pod, out), 1);
                EXPECT_EQ(out->size, 0);
                EXPECT_TRUE(log.has("mebo_save_pod_file: pod too large\n")) << log.text();
                // Written under a ceiling a byte higher, it is not read.
                ceiling_set higher(ceiling + 1);
                ASSERT_EQ(mebo_save_pod_file("", pod, out), 0);
                mebo_pod_ceiling = ceiling;
                out->position = 0;
                EXPECT_EQ(mebo_load_pod_file("", out), nullptr);
                EXPECT_TRUE(log.has("mebo_load_pod_file: pod too large\n")) << log.text();
            } else {
                ASSERT_EQ(mebo_save_pod_file("", pod, out), 0);
                out->position = 0;
                cpod *back = mebo_load_pod_file("", out);
                expect_equal_pods(pod, back);
                mebo_destroy_pod(back);
            }
            mebo_destroy_buffer(out);
        }
        mebo_destroy_pod(pod);
    }
}

// Reader and writer count every kind of item alike: the lowest ceiling the
// writer writes a pod of each kind under is the lowest the reader reads it
// under, in both forms.
TEST(PodFile, ReaderAndWriterCountEveryItemAlike) {
    cpod *pod = every_item_pod();
    for (int packed = 0; packed < 2; packed++) {
        SCOPED_TRACE(packed);
        compression mode(packed);
        // The lowest ceiling the writer writes it under.
        long long low = 0, high = 1 << 24;  // low is refused, high written
        while (high - low > 1) {
            long long middle = low + (high - low) / 2;
            ceiling_set at(middle);
            cbuffer *out = mebo_create_buffer(0);
            log_capture quiet;
            (mebo_save_pod_file("", pod, out) == 0 ? high : low) = middle;
            mebo_destroy_buffer(out);
        }
        cbuffer *out = mebo_create_buffer(0);
        {
            ceiling_set at(high);
            ASSERT_EQ(mebo_save_pod_file("", pod, out), 0);
        }
        for (long long ceiling : {high, high - 1}) {
            ceiling_set at(ceiling);
            out->position = 0;
            log_capture log;
            cpod *back = mebo_load_pod_file("", out);
            EXPECT_EQ(back != nullptr, ceiling == high) << ceiling << log.text();
            mebo_destroy_pod(back);
        }
        mebo_destroy_buffer(out);
    }
    mebo_destroy_pod(pod);
}

// A pod the writer refuses leaves the file it would have replaced, alone or
// in a set.
TEST(PodFile, RefusedPodsLeaveTheFileAsItWas) {
    ceiling_set low(MEBO_PALETTE_BYTES + MEBO_PALETTE_BYTES / 2);
    cpod *too_large = mebo_create_pod(0);
    for (int i = 0; i < 2; i++) cpod_add_item(too_large, CPOD_PALETTE, mebo_create_palette());
    cpod *good = mebo_create_pod(0);
    cpod_add_item(good, CPOD_PALETTE, mebo_create_palette());
    test_temp_dir dir;
    std::string path = dir.file("kept.pod");
    ASSERT_EQ(mebo_save_pod(path.c_str(), good), 0);
    std::string kept = test_read_file(path);
    log_capture log;
    EXPECT_EQ(mebo_save_pod(path.c_str(), too_large), 1);
    EXPECT_TRUE(log.has("mebo_save_pod: " + path + " 1 \n")) << log.text();
    EXPECT_EQ(test_read_file(path), kept);
    cpod_set set;
    cpod_set_init(set);
    set[0] = good;
    set[5] = too_large;
    EXPECT_EQ(mebo_save_pod_set(path.c_str(), set), 1);
    EXPECT_EQ(test_read_file(path), kept);
    cpod_set_clear(set);
}

TEST(PodFile, EveryTruncationOfAGoodFileIsSafe) {
    cpod *pod = every_item_pod();
    for (int packed = 0; packed < 2; packed++) {
        compression mode(packed);
        cbuffer *out = mebo_create_buffer(0);
        mebo_save_pod_file("", pod, out);
        std::string whole = stream_text(out);
        mebo_destroy_buffer(out);
        int before = mebo_items_created;
        for (size_t n = 0; n < whole.size(); n++) {
            memory_source src(whole.substr(0, n));
            cpod *back = mebo_load_pod_file("", src.f);
            mebo_destroy_pod(back);
        }
        EXPECT_EQ(mebo_items_created, before);
    }
    mebo_destroy_pod(pod);
}

TEST(PodSetFile, SavedAndReadBack) {
    test_temp_dir dir;
    std::string path = dir.file("set.pods");
    cpod_set set;
    cpod_set_init(set);
    for (int i : {0, 2, 255}) {
        set[i] = mebo_create_pod(0);
        snprintf(set[i]->name, sizeof set[i]->name, "pod %d", i);
        cpod_add_item(set[i], CPOD_PALETTE, mebo_create_palette());
    }
    ASSERT_EQ(mebo_save_pod_set(path.c_str(), set), 0);
    cpod_set back;
    cpod_set_init(back);
    ASSERT_EQ(mebo_load_pod_set(path.c_str(), back), 0);
    for (int i = 0; i < CPOD_SET_SIZE; i++) {
        if (set[i]) {
            ASSERT_NE(back[i], nullptr) << i;
            EXPECT_STREQ(back[i]->name, set[i]->name);
        } else {
            EXPECT_EQ(back[i], nullptr) << i;
        }
    }
    cpod_set_clear(back);

    // A set that ends after three entries leaves the rest empty.
    std::string file = test_read_file(path);
    cbuffer *three = mebo_create_buffer(0);
    mebo_save_pod_file("", set[0], three);
    mebo_save_pod_file("", nullptr, three);
    mebo_save_pod_file("", set[2], three);
    ASSERT_EQ(mebo_load_pod_set_from_memory(three->data, three->size, back), 0);
    EXPECT_NE(back[0], nullptr);
    EXPECT_EQ(back[1], nullptr);
    EXPECT_NE(back[2], nullptr);
    for (int i = 3; i < CPOD_SET_SIZE; i++) EXPECT_EQ(back[i], nullptr);
    cpod_set_clear(back);
    mebo_destroy_buffer(three);

    EXPECT_EQ(mebo_load_pod_set(dir.file("missing").c_str(), back), 1);
    cpod_set_clear(set);
}

TEST(PodSetFile, ReadFromAListOfPodFiles) {
    test_temp_dir dir;
    cpod *pod = mebo_create_pod(0);
    strcpy(pod->name, "listed");
    cpod_add_item(pod, CPOD_PALETTE, mebo_create_palette());
    std::string pod_path = dir.file("one.pod");
    ASSERT_EQ(mebo_save_pod(pod_path.c_str(), pod), 0);
    mebo_destroy_pod(pod);
    std::string list = "/ a comment line naming 3 " + pod_path + "\n" + "12 " + pod_path + "\n" + "7 x\n" +
                       "300 " + pod_path + "\n" + "4 " + dir.file("missing.pod") + "\n";
    std::string list_path = dir.file("list.txt");
    test_write_file(list_path, list);
    cpod_set set;
    cpod_set_init(set);
    log_capture log;
    ASSERT_EQ(mebo_load_pod_set_from_text_file(list_path.c_str(), set), 0);
    for (int i = 0; i < CPOD_SET_SIZE; i++) {
        if (i == 12) {
            ASSERT_NE(set[i], nullptr);
            EXPECT_STREQ(set[i]->name, "listed");
        } else {
            EXPECT_EQ(set[i], nullptr) << i;
        }
    }
    EXPECT_TRUE(log.has("mebo_load_pod: " + pod_path + " ok \n"));
    EXPECT_TRUE(log.has("mebo_load_pod: " + dir.file("missing.pod") + " failed \n"));
    cpod_set_clear(set);
    EXPECT_EQ(mebo_load_pod_set_from_text_file(dir.file("nolist.txt").c_str(), set), 1);
}

TEST(PodFile, WriteFailuresAreReported) {
    cpod *pod = every_item_pod();
    log_capture log;
    EXPECT_EQ(mebo_save_pod("/nonexistent/folder/out.pod", pod), 1);
    EXPECT_TRUE(log.has("mebo_save_pod: /nonexistent/folder/out.pod 1 \n"));
    if (FILE *full = fopen("/dev/full", "wb")) {
        fclose(full);
        EXPECT_EQ(mebo_save_pod("/dev/full", pod), 1);
        cpod_set set;
        cpod_set_init(set);
        set[0] = pod;
        EXPECT_EQ(mebo_save_pod_set("/dev/full", set), 1);
    }
    EXPECT_EQ(mebo_save_pod_file("", pod, nullptr), 1);
    mebo_destroy_pod(pod);
}

TEST(PodFile, Lz4BlocksOnTheirOwn) {
    std::string text(5000, 'z');
    cbuffer *out = mebo_create_buffer(0);
    int packed = mebo_fwrite_lz4(text.data(), (int)text.size(), out);
    EXPECT_GT(packed, 0);
    EXPECT_EQ(out->size, packed + 4);
    out->position = 0;
    std::string back(5000, '\0');
    EXPECT_EQ(mebo_fread_lz4(&back[0], 5000, out), 0);
    EXPECT_EQ(back, text);
    out->position = 0;
    EXPECT_EQ(mebo_fread_lz4(&back[0], 4000, out), -1);  // longer than the room given
    mebo_destroy_buffer(out);
}
