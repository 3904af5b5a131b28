#pragma once
// Drawing the shell's screens: text in the console font and pictures of the
// resource pod.
struct cbitmap;

// The resource pod's picture of the item, or null.
cbitmap *resource_picture(int item);
// Draws the whole picture with colour 0 transparent; nothing when missing.
void draw_resource_picture(cbitmap *page, int item, int x, int y);
// Text in the console font, every glyph in one colour.
void draw_console_text(cbitmap *page, const char *text, int x, int y, int colour);
