#pragma once
// The file row of the cells that name one file (load keystone, load show):
// a button that asks for the file and an "X" that clears the name, each
// confirming before a name is dropped. The file question and the yes/no
// questions go through replaceable providers, so tests answer them.
// Main thread only, inside the ImGui pass of the cell's panel.
#include <optional>

#include <wx/string.h>

#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_question.h"

struct kvl_playlistitem_file_row {
    const char* empty_id;  // ImGui id of the button while no name is set ("##62")
    const char* wildcard;  // file selector wildcard (description|pattern)
    bool tooltip;          // the full name over the button

    static constexpr const char* choose_message = "Choose a file of type ";
    static constexpr const char* clear_filename_text = "Clear filename?";
    static constexpr const char* clear_entry_text = "Clear entry?";

    // Where the file is asked for; the modal selector unless a test replaced it.
    static inline kvl_fileselector_provider ask_file = kvl_ask_file_modal;

    // The file button was pressed: the chosen name, or after a cancel, when
    // a name was set and the operator agrees to clear it, the empty name.
    // Nothing when the name stays.
    std::optional<wxString> choose(const wxString& old) const;
    // "X" was pressed: the empty name when one was set and the operator agrees.
    static std::optional<wxString> clear(const wxString& old);

    // Draws the row at the given width; the new name when it changed.
    std::optional<wxString> render(const wxString& name, float width) const;
};
