#include "framework/config.h"

mebo_config cconfig;
mebo_config cconfig0;
mebo_load_config_hook mebo_load_config_func = nullptr;
mebo_save_config_hook mebo_save_config_func = nullptr;
