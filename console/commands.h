#pragma once
// The console's commands (typed at the prompt or called by a cart): folders
// below the root, saving the working cart, its size, help, print logs and the
// paged listing of the current folder.

#include <string>

#include "framework/disk.h"

struct lua_State;

// Lines a listing prints before it waits at "--more--".
constexpr int VEMOX_LS_PAGE = 17;
// A print log file grows to this size at most, whatever the runs before
// wrote to it; lines that would take it further are dropped.
constexpr long VEMOX_PRINTH_MAX_FILE_BYTES = 16L << 20;

// Resolves the path and tests that it lies in the console's root folder,
// folder by folder (the root itself counts). On success `below` (when not
// null, MEBO_PATH_MAX bytes) receives the resolved path with the resolved
// root cut from its front. 1 inside; 0 outside, errno 0 for a path whose
// text leaves the root, else what the disk showed (EXDEV: a link out of
// its folder, ELOOP: a link loop).
int vemox_path_inside_root(const char *path, char *below);
// While one lives, the files this thread opens, lists or writes by a path
// must lie in the root folder: a path checked there is also the one used.
struct vemox_root_files_inside {
    vemox_root_files_inside();
    std::string root;  // resolved, ending in '/'; empty for a root of "./"
    mebo_files_inside bound;
};

// The path of a print log file for a name into out (out_length bytes): 0, or
// 1 when the name is refused (missing, "..", an absolute name, characters
// other than a-z 0-9 space . / _, or a path too long for out).
int get_vxl_log_file_name(const char *name, char *out, int out_length, int to_desktop);

// One step of the paged listing started by ls: prints one entry while lines
// are left in the page.
void vemox_list_files();
// Ends a listing and closes its folder search.
void vemox_close_listing();

// The prompt's config command.
void vemox_config_command(const char *argument);

// Prompt commands and files.
int vx_folder(lua_State *L);
int vx_ls(lua_State *L);
int vx_cd(lua_State *L);
int vx_mkdir(lua_State *L);
int vx_backup(lua_State *L);
int vx_install_demos(lua_State *L);
int vx_install_games(lua_State *L);
int vx_keyconfig(lua_State *L);
int vx_trovex(lua_State *L);
int vx_printh(lua_State *L);
int vx_save(lua_State *L);
int vx_info(lua_State *L);
int vx_export(lua_State *L);
int vx_import(lua_State *L);
int vx_help(lua_State *L);
int vx_login(lua_State *L);
int vx_logout(lua_State *L);
int vx_bbsreq(lua_State *L);
int vx_scoresub(lua_State *L);
int vx_radio(lua_State *L);
