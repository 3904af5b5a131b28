#pragma once
// The web service client: one download at a time through the external
// downloader on a worker thread, the cache files of carts, list pages and
// update checks in the per-user folder "bbs/", list pages decoded into
// browser lists, and the completion steps the shell and the browser poll.
struct trovex_item;
struct trovex_list;
struct cdict;

constexpr const char *BBS_VERSION_TEXT = "000201";
constexpr int BBS_PAGE_WIDTH = 1024;
constexpr int BBS_PAGE_HEIGHT = 544;
constexpr int BBS_PAGE_SLOTS = 32;

// The web service's address: the web_host setting, with "http://" put in
// front when it names no scheme.
const char *bbs_host();

// Cache names (in one shared buffer the next call overwrites). An empty or
// refused lid gives an empty name. Computing a name creates its folders.
const char *get_bbs_cart_filename_ex(const char *lid, int reply);
const char *get_bbs_cart_filename(const char *lid);
const char *get_bbs_cart_filename_nfo(const char *lid);
const char *get_bbs_cart_filename_legacy(int number, int reply);
// The cart request for a lid; empty for a lid shorter than 2 characters.
const char *get_bbs_cart_url(const char *lid);
// Text escaped for a query value: all but letters, digits and "-_.:" as %XX.
void bbs_escape_query(const char *text, char *out, int size);

// The external downloader the worker runs (url into file; 0 on success).
// Tests that must not start it put their own function here.
extern int (*bbs_downloader)(const char *url, const char *file);

// Starting downloads; each does nothing while another is in flight.
int download_file(const char *url, const char *target, int kind);
void download_bbs_cart(const char *lid);
void download_list(const char *name, const char *query, int first_index);
// Removes the hidden partial files that downloads interrupted by the end of
// the program left in the "bbs/" folders (called at start-up).
void remove_partial_downloads();
// Ends the download in flight and its downloader; its worker runs on to
// its end but changes nothing.
void cancel_download(const char *message);
// Waits, at most ms milliseconds, until every download worker (a cancelled
// one's too) has ended and removed its file: true when none runs. For an
// end that must leave none running behind it, such as a test's.
bool wait_for_download_workers(int ms);
// The background update check: the state goes from 1 to -1.
void mark_download_background();

// The completion steps: the shell's each tick while a cart runs, the
// browser's each tick while it is open.
void update_load_download();
void update_trovex_download();

int check_bbs_file_ok(const char *path);
// 0 decoded, 1 no picture, 2 not a list page.
int populate_trovex_list_from_png_file(struct trovex_list *list, const char *path, int append);
const char *get_string_from_rgb(const unsigned char *pixels);
int check_cart_update_nfo();
void trovex_update_cartridge_to_newer_version();
void set_item_from_nfo(trovex_item *item, const cdict *table);
void set_running_item_from_nfo(const cdict *table);
