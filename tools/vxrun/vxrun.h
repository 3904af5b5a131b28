#pragma once
// The command line of vxrun.
#include <string>

struct vxrun_options {
    std::string cart;
    int frames = 300;
    std::string png_path, wav_path, buttons_path;
    std::string desktop;  // empty: a temporary folder removed at the end
    bool has_param = false;
    std::string param;
    bool help = false;  // --help or -h: the usage, and nothing run
};

// False with the reason when the command line is not one vxrun takes; true
// at once for --help or -h, whatever follows.
bool parse_vxrun_options(int argc, char **argv, vxrun_options *options, std::string *problem);
