// The texts the console wraps every program in: the header chunk in front
// (the cart's versions of pairs, all, tostr, print and friends, built on host
// functions it takes into locals and removes from the globals, and the glyph
// variables) and, for a cart, the main-loop chunk behind it.
#include "console/chunks.h"

#include <array>
#include <iterator>
#include <string>

// The header in pieces, in order; two lines: error positions count on the
// program starting at line 3. A function a cart calls that the API table
// does not list has a piece of its own, with its words.
static constexpr header_piece pieces[] = {
    {"-- vemo-x header\n"
     "do "
     "local _refund_cpu_,_pairs,_ipairs,_type,_tostr,_stop,_print,_printh,_tostring,_load,_stat,_extcmd,"
     "__menuitem,_coresume,_select="
     "__refund_cpu__,__pairs__,__ipairs__,__type,__tostr,__stop,__print,__printh,__tostring__,__load,stat,"
     "__extcmd,_menuitem,__coresume,__select "
     "local _getmetatable=getmetatable "
     "local function _none() end "
     "_pausemenu={} "},
    {"function menuitem(index,label,callback) "
     "if index<1 or index>5 then return end "
     "_pausemenu[index]={label=label,callback=callback} __menuitem(index,label) end ",
     "pause menu item index (1-5): label and the function it calls"},
    {"function pairs(c) if c==nil then return _none end return _pairs(c) end ",
     "iterator over the keys and values of table c (none for nil)"},
    {"function ipairs(c) if c==nil then return _none end return _ipairs(c) end ",
     "iterator over the indexes and values 1, 2, ... of table c (none for nil)"},
    {"function all(c) "
     "if c==nil or #c==0 then return _none end "
     "local i,li,n=1,nil,#c "
     "if n>=16 then _refund_cpu_(-16) else _refund_cpu_(-n) end "
     "return function() "
     "if c[i]==li then i=i+1 end "
     "while c[i]==nil and i<=n do i=i+1 end "
     "li=c[i] _refund_cpu_(-17) return li end end ",
     "iterator over the values of sequence c: for v in all(c) do"},
    {"function foreach(c,f) for v in all(c) do f(v) end end ", "calls f(v) for each value v of sequence c"},
    {"local function tostr_(...) local a,b=... local t=_type(a) "
     "if t==\"table\" and (_getmetatable(a) or b) or t==\"function\" and b then return _tostring(a) end "
     "return _tostr(...) end "
     "tostr=tostr_ "
     "function stop(...) if _select(\"#\",...)==0 then return _stop() end "
     "return _stop(tostr_((...)),_select(2,...)) end "
     "function print(...) if _select(\"#\",...)==0 then return _print() end "
     "return _print(tostr_((...)),_select(2,...)) end "
     "function printh(...) if _select(\"#\",...)==0 then return _printh() end "
     "return _printh(tostr_((...)),_select(2,...)) end "
     "function load(...) local res=_load(...) flip() local s=_stat(107) "
     "if s>0 then return true end "
     "if s==-1 then return false,\"could not find cart\" end "
     "if s==-2 then return false,\"could not fetch cart\" end "
     "if s==-3 then return false,\"could not connect to bbs\" end "
     "if s<0 or res==nil then return false,\"access denied\" end "
     "return res end "
     "function extcmd(cmd,...) local res=_extcmd(cmd,...) "
     "if cmd==\"go_back\" or cmd==\"breadcrumb\" then flip() end return res end "
     // A cut of c never returns: _coresume resumes c again itself.
     "function coresume(c,...) local r0,r1=_coresume(c,...) return r0,r1 end "
     "end "
     "__refund_cpu__=nil __ipairs__=nil __pairs__=nil __tostr=nil __stop=nil __print=nil __printh=nil "
     "__load=nil __extcmd=nil __tostring__=nil __coresume=nil __select=nil "
     "\x80" "=0.5 "
     "\x81" "=23130.5 "
     "\x82" "=20767.5 "
     "\x83" "=3 "
     "\x84" "=32125.5 "
     "\x85" "=-18402.5 "
     "\x86" "=-1632.5 "
     "\x87" "=20927.5 "
     "\x88" "=-19008.5 "
     "\x89" "=-26208.5 "
     "\x8a" "=-20192.5 "
     "\x8b" "=0 "
     "\x8c" "=-24351.5 "
     "\x8d" "=-25792.5 "
     "\x8e" "=4 "
     "\x8f" "=-20032.5 "
     "\x90" "=-2560.5 "
     "\x91" "=1 "
     "\x92" "=-20128.5 "
     "\x93" "=6943.5 "
     "\x94" "=2 "
     "\x95" "=-2624.5 "
     "\x96" "=31455.5 "
     "\x97" "=5 "
     "\x98" "=3855.5 "
     "\x99" "=21845.5 "
     "\n"},
};
// Exposes the piece table itself, code and words alike, for callers that walk the pieces one by
// one rather than the joined chunk.
const header_piece *const header_pieces = pieces;
// Derived from the table, so a piece added to pieces is counted without another edit.
const int header_piece_count = static_cast<int>(std::size(pieces));

// The pieces joined, at compile time.
static constexpr std::size_t header_size() {
    // Starts at 1 for the zero byte that ends the joined text; each piece adds only its
    // characters. Two pieces of 10 and 5 characters give 16.
    std::size_t size = 1;
    // std::char_traits<char>::length is usable in constant evaluation, which strlen is not, so the
    // size can fix the array's bound.
    for (const header_piece &piece : pieces) size += std::char_traits<char>::length(piece.code);
    return size;
}
// An immediately invoked lambda in a constexpr initialiser, so the whole chunk is joined during
// compilation and nothing is built at startup.
static constexpr auto header_text = [] {
    // The braces zero every byte, so the last one, which the copy below never reaches, is the
    // text's terminator.
    std::array<char, header_size()> text{};
    std::size_t at = 0;
    // Copies each piece's code in table order, leaving out its own terminator and its words; at
    // ends at header_size() - 1.
    for (const header_piece &piece : pieces)
        for (const char *c = piece.code; *c; c++) text[at++] = *c;
    return text;
}();
// Points into a static array, so the chunk lives as long as the program and callers never free it.
const char *const header_chunk = header_text.data();

// The leading line feed keeps the first statement off the cart's last line, where a trailing
// comment would swallow it. When the cart has no _mainloop but has _draw, _update or _update60,
// the chunk defines one: _update60 sets 60 fps, and at 30 fps it runs twice a frame with buttons
// updated between; _update at 15 fps likewise runs twice. _draw runs once per display index below
// stat(11), stopping early when a call returns false or nil, then display 0 is restored.
// _set_mainloop_exists records 0 (none), 1 (the cart's own) or 2 (this one).
const char *const mainloop_chunk =
    "\n_end_of_program = 1 "
    "if _init~=nil then _init() end "
    "_set_mainloop_exists(0) if _mainloop~=nil then _set_mainloop_exists(1) end "
    "if _update60~=nil then _set_fps(60) _update=nil else _set_fps(30) end "
    "if _mainloop==nil and (_draw~=nil or _update~=nil or _update60~=nil) then "
    "_set_mainloop_exists(2) "
    "function _mainloop() while true do "
    "if _update60~=nil then _update_buttons(1) else _update_buttons(2) end "
    "_startframe() "
    "local fps=stat(7) "
    "if fps==60 then _mark_cpu(0) if _update60~=nil then _update60() end "
    "elseif fps==30 and _update60~=nil then _update60() _update_buttons(1) _mark_cpu(0) _update60() "
    "elseif fps==30 and _update~=nil then _mark_cpu(0) _update() "
    "elseif fps==15 and _update~=nil then _update() _update_buttons(2) _mark_cpu(0) _update() end "
    "_mark_cpu(1) "
    "if _draw~=nil then local di,res=0,true "
    "while di<stat(11) and res do res=_map_display(di) if res==true then res=_draw() end di=di+1 end "
    "_map_display(0) end "
    "_mark_cpu(2) _update_framerate() flip() "
    "for i=1,5 do if _get_menu_item_selected(i) then _pausemenu[i].callback() end end "
    "end end end "
    "if _mainloop~=nil then _mainloop() end\n";

// Marks the end of the program as the main-loop chunk does, with a line feed first for the same
// reason, but starts no frame loop.
const char *const command_end_chunk = "\n _end_of_program = 1 \n";

// Several locals name "tostr" because the header's tostr_ calls _type, _getmetatable and _tostring
// as well as _tostr, so an argument error in any of them concerns the cart's tostr call.
const header_capture header_captures[] = {
    {"_pairs", "pairs"},   {"_ipairs", "ipairs"}, {"_tostr", "tostr"},   {"_tostring", "tostr"},
    {"_type", "tostr"},    {"_getmetatable", "tostr"}, {"_stop", "stop"}, {"_print", "print"},
    {"_printh", "printh"}, {"_load", "load"},     {"_extcmd", "extcmd"}, {"__menuitem", "menuitem"},
    {"_coresume", "coresume"},
};
// The array's size divided by one entry's size, so adding a capture updates the count.
const int header_capture_count = static_cast<int>(sizeof header_captures / sizeof header_captures[0]);
