#pragma once
// The system-command cell (kind 14): when its row fires it runs its command
// line through the shell in its working directory and goes on at once; the
// command is watched to its end off the main thread
// (kvl_playlistitem_sys_command_runner), which reports a failing one. In dry
// run (every new cell's setting) it only shows the command line in a message
// box. The stored line runs as it stands: quoting, arguments, redirections and
// a leading "~" are the shell's. A file picked in the editor becomes the line
// quoted for the shell, so that its name is one word whatever it holds.
//
// Owned like every cell by the core's set; the cell and its panel are main
// thread only. The file and folder questions and the yes/no questions go
// through replaceable providers, so tests answer them.
#include <wx/string.h>

#include "playlist/kvl_playlistitem_shaped.h"
#include "widgets/kvl_editabletextbutton.h"

struct t_playlistitem_sys_command_data {
    unsigned char OnlyDoDryRun = 1;         // show the line instead of running it
    wxString SystemCommandExecutable;       // the shell's command line
    wxString SystemCommandWorkingDirectory; // where it runs
};

using t_playlistitem_sys_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_sys_command_data>;

class kvl_playlistitem_sys_command : public kvl_playlistitem_shaped<t_playlistitem_sys_command_data> {
public:
    static constexpr const char* no_directory_text =
        "PL006: Could not change directory in kvl_playlistitem_sys_command::action";
    static constexpr const char* not_started_text =
        "PL005: Could not start process in kvl_playlistitem_sys_command::action";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_sys_command element. Possibly corrupted file.";
    static constexpr const char* caption = "System Command";
    static constexpr const char* choose_file_message = "Choose a file of type";
    static constexpr const char* file_wildcard = "Shell file (.sh)|*.sh";
    static constexpr const char* choose_folder_message = "Choose Working Directory";
    static constexpr const char* clear_entry_text = "Clear entry?";
    static const kvl_playlistitem_shape shape_row;

    // Where the file and the folder are asked for; the modal choosers unless
    // a test replaced them.
    static inline kvl_fileselector_provider ask_file = kvl_ask_file_modal;
    static inline kvl_dirselector_provider ask_folder = kvl_ask_dir_modal;

    kvl_playlistitem_sys_command(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_sys_command() override;

    void action() override;
    void post_action() override { clear_running_stuff(); }
    // The dry run's message box: the text, captioned "System Command", OK only.
    void simulated_action(const wxString& text);

    // The path as one word of the shell: unchanged when it holds only
    // characters the shell takes literally, else in single quotes with each
    // ' written as '\''.
    static wxString quoted_for_shell(const wxString& path);

    // The panel's buttons, as pressed.
    void on_choose_file(imgui_panel_scope& scope);
    void on_choose_folder(imgui_panel_scope& scope);
    // "X" beside a field: empties it in the selection after a "Clear entry?"
    // with No as the default, so that an unattended answer keeps it.
    void on_clear(imgui_panel_scope& scope, wxString t_playlistitem_sys_command_data::*field);

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
