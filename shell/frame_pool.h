#pragma once
// The video ring's frames (128x128, 8-bit bitmaps), carved from 2 MiB chunks
// that the kernel may back with one large page each. The ring touches a new
// 16 KiB frame every frame until it is full; one page fault per 4 KiB of
// that is, on some hosts, a good part of a frame's time.
struct cbitmap;

// A zeroed frame; null when no memory is left.
cbitmap *frame_pool_take();
// Takes a frame back for reuse (null is fine). Only frames from
// frame_pool_take: they are not mebo_destroy_bitmap's to free.
void frame_pool_give(cbitmap *frame);
// Unmaps every chunk: every frame taken is gone with it.
void frame_pool_release();
