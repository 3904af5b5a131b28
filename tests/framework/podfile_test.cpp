#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/podfile.h"
#include "framework/vdisk.h"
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

struct compression {
    int saved;
    explicit compression(int on) : saved(cconfig.pod_compression) { cconfig.pod_compression = on; }
    ~compression() { cconfig.pod_compression = saved; }
};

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
            EXPECT_EQ(memcmp(p->pixels, q->pixels, (size_t)p->width * p->height * p->depth / 8), 0);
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
        default: FAIL() << "unexpected type " << a->types[i];
        }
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

TEST(PodFile, ChunksOfOtherKindsArePassedOver) {
    log_capture log;
    bytes file;
    file.pod_header("mixed");
    file.id("cPAL").u32(768).zeros(768);         // lowercase palette: unknown
    file.id("XYZW").u32(5).raw("12345");         // unknown
    file.id("CMAT").u32(96).zeros(96);           // material
    file.id("CVMP").u32(2 * 2 * 2 + 20).u32(2).u32(2).u32(2).u32(0).u32(0).zeros(8);
    file.id("cVMP").u32(1000 + 20).u32(10).u32(10).u32(10).u32(0).u32(0).u32(3).raw("abc");
    // A model: 2 vertices, 1 triangle, 1 bone (so bone vertices follow).
    file.id("CMOD").u32(0).u32(2).u32(1).u32(1).zeros(24).u16(3).u16(0).u16(0).zeros(36).zeros(16);
    // An animation: one actor with one bone channel holding two states.
    file.id("CANI").u32(0).u32(1).zeros(28).zeros(64).zeros(16).u32(1).zeros(16);
    file.u32(0).u32(0).u32(0);                  // three vector channels, empty
    file.u32(2).zeros(2 * 16 + 2 * 4 + 2 * 4);  // the bone channel
    file.u32(0);                                // the pin channel
    file.palette(9);
    memory_source src(file.s);
    cpod *pod = mebo_load_pod_file("", src.f);
    ASSERT_NE(pod, nullptr);
    ASSERT_EQ(pod->count, 1);
    EXPECT_EQ(((uint8_t *)pod->items[0])[5], 9);
    EXPECT_EQ(src.f->position, src.f->size);
    std::string text = log.text();
    size_t unknown = text.find("mebo_load_pod_file: Unknown Chunk!\n");
    ASSERT_NE(unknown, std::string::npos);
    EXPECT_NE(text.find("mebo_load_pod_file: Unknown Chunk!\n", unknown + 1), std::string::npos);
    for (const char *id : {"CMAT", "CVMP", "cVMP", "CMOD", "CANI"})
        EXPECT_NE(text.find(std::string("skipped ") + id), std::string::npos) << id;
    mebo_destroy_pod(pod);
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
    huge_bitmap.pod_header("b").id("CBMP").u32(20).u32(10000).u32(10000).u32(8).u32(0).u32(0).zeros(64);
    bytes giant_bitmap;
    giant_bitmap.pod_header("b").id("CBMP").u32(20).u32(30000).u32(30000).u32(32).u32(0).u32(0).zeros(64);
    bytes largest_bitmap;  // sides whose byte count passes 64 bits
    largest_bitmap.pod_header("b").id("CBMP").u32(20).u32(0x7FFFFFFF).u32(0x7FFFFFFF).u32(32).u32(0).u32(0).zeros(64);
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
    bytes model;
    model.pod_header("b").id("CMOD").u32(0).u32(0x7FFFFFFF).u32(1).u32(0);
    bytes unknown_long;
    unknown_long.pod_header("b").palette(1).id("QQQQ").u32(0xFFFFFF00).zeros(4);
    const broken_case cases[] = {
        {"truncated bitmap", bitmap_head.s + "12345", "truncated chunk"},
        {"truncated header", bytes().id("CPOD").u32(68).zeros(10).s, "truncated chunk"},
        {"partial chunk header", bytes().pod_header("b").palette(1).raw("CPA").s, "truncated chunk"},
        {"oversized bitmap", huge_bitmap.s, "truncated chunk"},
        {"bitmap beyond any block", giant_bitmap.s, "bitmap too large"},
        {"bitmap of the largest sides", largest_bitmap.s, "bitmap too large"},
        {"oversized packed bitmap", huge_packed.s, "LZ4 block does not fit its size"},
        {"corrupt LZ4", bad_lz4.s, "bad LZ4 block"},
        {"LZ4 past the end", long_lz4.s, "truncated chunk"},
        {"LZ4 too short", short_lz4.s, "bad LZ4 block"},
        {"negative memory file", negative_file.s, "bad memory file length"},
        {"too many synth nodes", synth_nodes.s, "bad synth"},
        {"synth text too long", synth_text.s, "bad synth"},
        {"too many synth parameters", synth_params.s, "bad synth"},
        {"model counts past the data", model.s, "truncated chunk"},
        {"unknown chunk past the end", unknown_long.s, "truncated chunk"},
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
