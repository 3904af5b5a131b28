#pragma once
// Screenshots and GIF recordings saved to the desktop, named after the
// running carts; the ring of the last seconds shown that a GIF is made of;
// the cart's label taken from the screen; and a few experiments with a
// compressed video stream that the player does not use.
struct cbitmap;
struct cfile;
typedef cfile cbuffer;

constexpr int VIDEO_CLIP_SLOTS = 3600;  // two minutes at 30 frames a second
constexpr int VIDEO_FRAME_SIDE = 128;
constexpr int SCREENSHOT_SCALE_MAX = 32;
constexpr int GIF_SCALE_MAX = 8;
constexpr int GIF_DELAY = 3;  // hundredths of a second a frame shows
constexpr int GIF_UNCHANGED = 17;  // 16 colours and colour 16, then this

// Frees the ring's frames (at exit), once the saves reading them are done.
void release_video();

// The ring: slots made on first use, each a 128x128 frame of console
// colours, and the number of frames recorded.
extern cbitmap *video_clip[VIDEO_CLIP_SLOTS];
extern int video_clip_index;

// The base of output file names: the embedded carts' title, else the
// product name, with every character but letters, digits, space, '-' and
// '_' made a space. One shared buffer, overwritten by the next call.
const char *get_output_file_name_base();

// Saves the bitmap (8-bit) scaled up (scale 1-32; below 1 the
// screenshot_scale setting) as "<base>_NNN.png" on the desktop, colour 0
// drawn as colour 16. The name is taken and the bitmap copied now; the
// picture is written in the background (shell/saver.h). 0 under way, 1 the
// file could not be created or too many saves are under way.
int save_png_screenshot(cbitmap *bitmap, int scale);
// Appends the 128x128 top-left of the bitmap to the ring; once it is full
// the oldest frame goes. Nothing while gif_len is 0 or less. A slot whose
// bitmap a GIF being written still reads gets a fresh bitmap.
void record_video_frame(cbitmap *bitmap);
// The next GIF starts with the next frame.
void reset_video();
// Whole seconds recorded.
int get_current_gif_len();
// False with a gif_len of 0 or less: no frame is kept.
bool video_recording_on();
// Writes the recorded frames as a looping GIF "<base>_N.gif" on the desktop
// (scale 1-8; below 1 the gif_scale setting), in the background as a
// screenshot is: the frames are lent to the save, the ring keeps them. 0
// under way, GIF_RECORDING_OFF, GIF_NOTHING_RECORDED, 1 the file could not
// be created or too many saves are under way.
int save_gif(int scale);
// A cart's own request (extcmd) of a kind, VEMOX_CART_SCREENSHOT (the
// screen page) or VEMOX_CART_GIF, as save_png_screenshot and save_gif take
// them; refused (1) once the run's write allowance is spent, and the file,
// once written, counts against it.
int save_cart_picture(int kind, int scale);
// Whether the cart's last save of the kind is still being written.
bool cart_save_writing(int kind);
// The working cart's label becomes a copy of the screen page. 0.
int set_cart_label(cbitmap *bitmap);

// Experiments, no caller: every recorded frame as "vidout/frameNNN.tga"
// (once per run); run lengths of equal bytes; the sizes of compressed
// stream frames printed to standard output.
void save_video();
// Appends runs of equal bytes (at most 32,512 each) as the length and the
// byte; a length of 128 or more takes two bytes. The bytes appended.
int rle_compress(const unsigned char *data, int length, cbuffer *buffer);
void record_stream();
void record_test_video();
