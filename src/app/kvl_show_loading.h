#pragma once
// The documents a show load opens, reached through one table the application
// fills as each document's subsystem comes up. An empty entry means the
// document does not exist yet: its load does nothing, says so in a debug line
// and counts as failed. Each opener takes a path and answers whether the
// document opened it. Tests put a journal in place of the documents.
// Main thread only.
#include <cstdint>
#include <functional>

#include <wx/string.h>

class wxFileDialog;

struct kvl_show_documents {
    using t_opener = std::function<bool(const wxString& path)>;
    t_opener set;          // the current set's file (".kvt")
    t_opener packed_show;  // the editor's packed show file (".kvl")
    t_opener preload;      // the editor's preload bank
    t_opener keystone;     // the editor's keystone (mapping) file
    t_opener playlist;     // the editor's playlist
    t_opener midi_map;     // the MIDI input handler's mapping
    t_opener dmx_map;      // the DMX input handler's mapping
    t_opener keyboard_map; // the keyboard input handler's mapping
    // The project-versus-system configuration check, run after a packed show opened.
    std::function<void()> config_check;
    // Registers Go on the editor's playlist under the condition text
    // ("millis>" and the due time); false when there is no playlist.
    std::function<bool(const wxString& condition)> arm_go;
};

// The table show loading uses; the application fills it, tests replace it.
kvl_show_documents& kvl_show_loading_documents();

namespace kvl_show_loading {
// Callback id of the playlist's delayed Go.
constexpr int go_callback_id = 1018;
// The scheduled delay that means nothing is scheduled.
constexpr int64_t nothing_scheduled = -33;
// Steps of a legacy show list: one per document kind.
constexpr int legacy_steps = 7;

// The main window's show loading (kvlFrame's load_file_internal,
// schedule_load_file_internal, on_frame_end and the Showfile commands forward
// here), kept apart from the window so that it runs where there is none.
// Opens the path at once by its ending; true when the document(s) opened.
bool load(const wxString& path);
// Keeps the path and the Go delay in the two scheduled fields.
void schedule(wxString& scheduled_file, int64_t& scheduled_go_delay, const wxString& path, int64_t go_delay);
// Performs what the two fields hold and empties them.
void perform_scheduled(wxString& scheduled_file, int64_t& scheduled_go_delay);
// "Load Showfile": the gate, the open dialog, the load.
void load_showfile_command();
// "Edit Showfile" and "Create Showfile": the notice to use the packed show file.
void tell_to_use_packed_show();

// Runs the Showfile submenu's open dialog in place of its modal loop; a test
// puts the chosen path in `chosen` and answers.
inline std::function<int(wxFileDialog& dialog, wxString& chosen)> run_file_dialog;
} // namespace kvl_show_loading
