#include "shell/app_state.h"

#include <cstdio>

#include "framework/sdl2.h"

app_state app;

void show_message(const char *text, int ms) {
    snprintf(app.message, sizeof app.message, "%s", text ? text : "");
    app.message_until = mebo_get_time() + ms + 400;
}
