#pragma once
// Framework core: the frame-loop driver, start-up and shutdown.

// Runs the whole program: start-up through the application's hooks, the
// frame loop, and shutdown. Returns the process exit status.
int mebo_main(int argc, char **argv);
