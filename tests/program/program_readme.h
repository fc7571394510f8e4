#pragma once
// The README's "First show" section as a test reads it, so that the test
// walks the steps as they are written: its opening text and its numbered
// steps, the OSC lines each gives (oscsend commands in code spans), the menu
// paths it names ("Menu > Item", looked up in the program's menu bar), the
// words it quotes, the numbers it gives in brackets after them, and its XML
// snippet. Owned by the program tests; the test thread only.
#include <map>
#include <string>
#include <vector>

namespace kvl_program_test {

// One oscsend command: `oscsend HOST PORT ADDRESS TYPES ARGS...`.
struct readme_osc_line {
    std::string host;
    int port = 0;
    std::string address;
    std::string types;
    std::vector<std::string> args;
};

// A menu path of the text, resolved to its place in the menu bar: the menu's
// position from the left and the item's from the top (separators skipped).
struct readme_menu_path {
    int menu = -1;
    int item = -1;
    std::string text; // as the README writes it
};

// The program's menu bar, titles and items as the menus show them, without
// mnemonics and accelerators.
struct menu_of_bar {
    const char* title;
    std::vector<const char*> items;
};
const std::vector<menu_of_bar>& program_menu_bar();

// A part of the section: the opening text or one numbered step.
struct readme_part {
    std::string text;

    // Its oscsend lines in order; a line with two commands (joined by ";")
    // gives both.
    std::vector<readme_osc_line> osc_lines() const;
    // Its "Menu > Item" paths in order. A menu title of the bar followed by
    // " > " and no item of that menu is a fault of the text: it is listed
    // with item -1.
    std::vector<readme_menu_path> menu_paths() const;
    // The words it quotes with double quotes, in order (code spans skipped).
    std::vector<std::string> quoted() const;
    // The numbers in brackets after quoted words: `"Amount" cues (20)`,
    // `"Amount" (20)` and `"Amount" (20 here)` give "Amount" 20 (brackets
    // that open with a number within a few words after the quote).
    std::map<std::string, int> quoted_numbers() const;
    // The text of its first ```xml block; empty when it has none.
    std::string xml_block() const;
};

struct readme_first_show {
    std::string error; // why the section could not be read; empty when it was
    readme_part opening;
    std::vector<readme_part> steps; // step 1 first
    readme_part rest;               // after the steps: the address table

    // Reads the section of the README at `path`.
    static readme_first_show read(const std::string& path);
};

} // namespace kvl_program_test
