#pragma once
// The command line of vxrun.
#include <string>

struct vxrun_options {
    std::string cart;
    int frames = 300;
    std::string png_path, wav_path, buttons_path;
    bool has_param = false;
    std::string param;
};

// False with the reason when the command line is not one vxrun takes.
bool parse_vxrun_options(int argc, char **argv, vxrun_options *options, std::string *problem);
