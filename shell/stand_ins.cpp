// Stand-ins for the steps of the shell's other screens (boot sequence, pause
// menu, prompt, key configuration, recording, browser) until they are built.
// Each changes nothing; a module that builds one deletes its line here.
#include <algorithm>
#include <cstring>

#include "cart/embedded.h"
#include "cart/working.h"
#include "shell/app_state.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/video.h"
#include "shell/shell.h"

int load_splash_bmp() { return 0; }
void do_export(const char *) {}
void gpio_close() {}
void handle_dropped_file() {}
void trovex_update() {}
void update_load_download() {}
void record_video_frame() {}
int save_png_screenshot(cbitmap *, int) { return 1; }
void reset_video() {}
int save_gif(int) { return 9; }
int get_current_gif_len() { return 0; }

void trovex_draw() {}
