#pragma once
// The message bar: one short notice at the bottom of the screen for a given
// time, rising into place and sinking away, replaced at once by the next.
// It is drawn over the composed frame, never into recordings.
struct cbitmap;

constexpr int MESSAGE_TEXT_SIZE = 256;  // at most 255 characters
constexpr int MESSAGE_SLIDE_MS = 200;   // rising, and again sinking
constexpr int MESSAGE_BAR_LINES = 2;    // a text wider than the bar wraps to a second line

struct message_bar_state {
    char text[MESSAGE_TEXT_SIZE];
    int start;   // ms it was set
    int end;     // ms it ends: start + duration + 400
    int colour;  // always 15
    // A fallback line while no message shows; cleared at every draw.
    char hover[MESSAGE_TEXT_SIZE];
};

// Shows the text (cut to 255 characters) for ms + 400 milliseconds; returns
// the end time.
int show_message(const char *text, int ms);
int show_message_ex(const char *text, int ms);
// The format with two integers, shown as show_message does.
void show_message_2(const char *format, int ms, int a, int b);
void show_message_2_ex(const char *format, int ms, int a, int b);
// Sets the hover line unless a message still shows beyond the next 10 ms.
void show_message_hover(const char *format, int a, int b);
// Shows before, name and after as one text, with the name cut from its end
// as far as the bar needs to show all the rest, a cut name marked with an
// ellipsis; when the rest alone is too long for the bar, without the name.
void show_message_naming(const char *before, const char *name, const char *after, int ms);

// The text in lines that fit the bar's width in the console font, broken
// after the last space that fits (vemox_wrap_text); what the bar's lines
// cannot hold is left out.
struct message_bar_lines {
    char line[MESSAGE_BAR_LINES][MESSAGE_TEXT_SIZE];
    int count;
};
message_bar_lines lay_out_message(const char *text);

// Draws the current message (or the hover line) on the back page.
void draw_message_bar(cbitmap *page);
