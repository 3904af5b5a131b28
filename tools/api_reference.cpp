// Prints README's reference of the cart functions from the cart API table
// (console/api_table.h) and the functions the header chunk defines
// (console/chunks.cpp), with the words each row or piece gives, so that they
// never differ.
//
//   api_reference            the reference
//   api_reference FILE       FILE with the lines between its markers
//                            "<!-- cart functions" and "<!-- end of cart
//                            functions" replaced by the reference
//
// Exit status 1 when a function has no arguments in the table, no words (or
// words for another number of forms than it has), words stand where they
// name no function or a name's first row has them, or FILE has no markers;
// 2 for bad options.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <vector>

#include "console/api_table.h"
#include "console/chunks.h"

namespace {

const char *const usage =
    "usage: api_reference [FILE]\n"
    "  prints the reference of the cart functions made from console/api_table.h\n"
    "  and console/chunks.cpp;\n"
    "  with FILE, prints FILE with the reference put between its lines\n"
    "  \"<!-- cart functions ...\" and \"<!-- end of cart functions ...\"\n";
const char *const begin_marker = "<!-- cart functions";
const char *const end_marker = "<!-- end of cart functions";

struct cart_function {
    std::string args;
    lua_CFunction binding = nullptr;
    std::string words;
    std::string same_as;  // without words: another name of its function, which has them
};

bool starts_with(const std::string &s, const char *head) { return s.compare(0, std::strlen(head), head) == 0; }

// Every name a cart's code calls (none begins with '_'), from the rows of
// the table and of the globals registered before every program; the first
// row of a name holds its arguments and words. False when one has no
// arguments, or words stand on a row that is not the first of a name a cart
// calls.
bool add_table_rows(const cart_api_row *rows, std::size_t count, std::map<std::string, cart_function> *out) {
    bool whole = true;
    for (std::size_t i = 0; i < count; i++) {
        const cart_api_row &row = rows[i];
        if (row.name[0] == '_' || out->count(row.name)) {
            if (row.words) {
                std::fprintf(stderr, "api_reference: words on %s, not the first row of a name a cart calls\n",
                             row.name);
                whole = false;
            }
            continue;
        }
        if (!row.args) {
            std::fprintf(stderr, "api_reference: %s has no arguments in console/api_table.h\n", row.name);
            whole = false;
            continue;
        }
        (*out)[row.name] = {row.args, row.binding, row.words ? row.words : "", ""};
    }
    return whole;
}

// The header chunk's own global functions ("function NAME(ARGS)", not
// local) that the table does not name: menuitem, all, foreach and the like,
// each with the words of the piece it begins. False when a piece's words
// name no such function.
bool add_header_functions(std::map<std::string, cart_function> *out) {
    const std::string word = "function ";
    bool whole = true;
    for (int i = 0; i < header_piece_count; i++) {
        const std::string text = header_pieces[i].code;
        bool worded = false;
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            if (at >= 6 && text.compare(at - 6, 6, "local ") == 0) continue;
            std::size_t open = text.find('(', at), close = text.find(')', open);
            std::string name = text.substr(at + word.size(), open - at - word.size());
            if (name.empty() || name[0] == '_' || out->count(name)) continue;
            std::string args;
            for (char c : text.substr(open + 1, close - open - 1))
                args += c == ',' ? std::string(", ") : std::string(1, c);
            const char *words = at == 0 ? header_pieces[i].words : nullptr;
            worded = worded || words;
            (*out)[name] = {args, nullptr, words ? words : "", ""};
        }
        if (header_pieces[i].words && !worded) {
            std::fprintf(stderr, "api_reference: words on header piece %d, which begins with no function of its own\n",
                         i);
            whole = false;
        }
    }
    return whole;
}

// A text's parts between " | ": a call's forms, or the words on each.
std::vector<std::string> forms_of(const std::string &text) {
    std::vector<std::string> forms;
    for (std::size_t start = 0;;) {
        std::size_t bar = text.find(" | ", start);
        forms.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) return forms;
        start = bar + 3;
    }
}

// Every function without words of its own points to another name of its
// function that has them. False when a function has no words and no such
// name, or words for another number of forms than it has.
bool check_words(std::map<std::string, cart_function> *functions) {
    bool whole = true;
    for (auto &[name, f] : *functions) {
        std::size_t forms = forms_of(f.args).size(), said = forms_of(f.words).size();
        if (f.words.empty()) {
            for (const auto &[other, g] : *functions)
                if (f.binding && g.binding == f.binding && !g.words.empty()) {
                    f.same_as = other;
                    break;
                }
            if (!f.same_as.empty()) continue;
            std::fprintf(stderr, "api_reference: %s has no words in console/api_table.h or console/chunks.cpp\n",
                         name.c_str());
            whole = false;
        } else if (said != 1 && said != forms) {
            std::fprintf(stderr, "api_reference: %s has %zu forms but words for %zu\n", name.c_str(), forms, said);
            whole = false;
        }
    }
    return whole;
}

// A table of a row a form of each call, in the order of the names, with its
// words (words for the whole call on its first form).
std::string reference(const std::map<std::string, cart_function> &functions) {
    std::string out = "| call | what it does |\n|---|---|\n";
    for (const auto &[name, f] : functions) {
        std::vector<std::string> forms = forms_of(f.args);
        std::vector<std::string> words = forms_of(f.same_as.empty() ? f.words : "the same as `" + f.same_as + "`");
        for (std::size_t i = 0; i < forms.size(); i++)
            out += "| `" + name + "(" + forms[i] + ")` | " + (i < words.size() ? words[i] : "") + " |\n";
    }
    return out;
}

// FILE with the reference between its markers; false without them.
bool put_into(const char *path, const std::string &text, std::string *out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "api_reference: cannot read %s\n", path);
        return false;
    }
    std::string line;
    int state = 0;  // 0 before the markers, 1 between, 2 after
    while (std::getline(in, line)) {
        if (state == 1 && !starts_with(line, end_marker)) continue;
        if (state == 1) state = 2;
        *out += line + "\n";
        if (state == 0 && starts_with(line, begin_marker)) {
            *out += text;
            state = 1;
        }
    }
    if (state != 2) std::fprintf(stderr, "api_reference: %s has no lines \"%s\" and \"%s\"\n", path, begin_marker, end_marker);
    return state == 2;
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage, stdout);
            return 0;
        }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::map<std::string, cart_function> functions;
    bool whole = add_table_rows(cart_api.data(), cart_api.size(), &functions);
    whole = add_table_rows(cart_api_system.data(), cart_api_system.size(), &functions) && whole;
    whole = add_header_functions(&functions) && whole;
    whole = check_words(&functions) && whole;
    if (!whole) return 1;
    std::string text = reference(functions);
    if (argc == 2) {
        std::string file;
        if (!put_into(argv[1], text, &file)) return 1;
        text = file;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}
