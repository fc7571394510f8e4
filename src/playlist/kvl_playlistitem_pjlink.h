#pragma once
// The PJLink cell (kind 17): when its row fires it sends one PJLink class 1
// command (power, video or picture-and-sound mute) to every projector of its
// list, each from a short-lived thread of its own, about 100 ms after the
// Go; or, in dry run (every new cell's setting), only logs what it would
// send. The Go checks only the form of each entry; a thread resolves its
// host name and reports one that does not resolve. The password setting is
// a token of the per-user PJLink store (kvl_pjlink_credentials), never the
// password itself. The cell and its panel are main thread only; the
// projector threads work on copies and are counted, so that shut-down can
// silence and wait for them (stop_projector_threads).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "playlist/kvl_playlistitem_shaped.h"
#include "utils/kvl_instancecounted.h"

struct t_playlistitem_pjlink_data {
    wxString PJlinkAction;                // one of pjlink_actions; another sends nothing
    unsigned char PJlinkDialog = 1;       // dry run: log instead of sending
    wxString PJlinkPassword;              // a store token; empty: no password
    wxString BeamerList = "192.168.1.1,192.168.1.2,192.168.1.3,192.168.1.4"; // entries by ","
};

using t_playlistitem_pjlink_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_pjlink_data>;

class kvl_playlistitem_pjlink : public kvl_playlistitem_shaped<t_playlistitem_pjlink_data>,
                                public kvl_instancecounted<kvl_playlistitem_pjlink> {
public:
    static constexpr const char* default_action = "Power off";
    static constexpr const char* invalid_host_text = "PL003: Invalid PJLINK host name / IP address at entry";
    static constexpr const char* unknown_token_text = "IO091: PJLink cell at column %d, cue %d: its password "
                                                      "(%s) is not in this user's PJLink store; entry %d \"%s\" "
                                                      "gets no command if it asks for a password";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_pjlink element. Possibly corrupted file.";
    static constexpr const char* thread_name = "kvl_playlistitem_pjlink::action::pjlink_fn";
    static constexpr std::chrono::milliseconds thread_start_wait{100};
    static const kvl_playlistitem_shape shape_row;

    // The six actions, by name, in combo order; filled by the first cell.
    static inline wxArrayString pjlink_actions;
    // The projectors' TCP port.
    static constexpr int projector_port = 4352;
    // Tests point entries (numbered from 1) at projectors of their own; set
    // before a Go, read by the Go.
    static inline std::function<int(int entry)> projector_port_for_tests;

    kvl_playlistitem_pjlink(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_pjlink() override;

    static void on_first_instance();
    static void on_last_instance() {}

    void action() override;

    // The list's entries: cut at every ","; empty entries stay when a
    // non-empty one follows; a text of commas only is one empty entry.
    static wxArrayString string2array(const wxString& list);
    // The non-empty entries joined by ",".
    static wxString array2string(wxArrayString entries);
    // The dry-run word of an action name; nothing for an unknown name.
    static const char* dry_run_token(const wxString& action);
    // What the Go accepts: a dotted IPv4 address or a host name's form.
    static bool is_host_form(const wxString& entry);

    // Projector threads running now.
    static int running_projector_threads();
    // From now on the threads log nothing; waits for them at most `bound`.
    // True when none runs any more (threads may then log again).
    static bool stop_projector_threads(std::chrono::milliseconds bound);
    // How long a thread may take: its wait and every step of its client.
    static std::chrono::milliseconds projector_thread_bound();

    // Shown in clear in the panel (this cell only, not saved).
    unsigned char display_password = 0;

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;

private:
    // A clear password read from an older file goes into the store; false
    // when the store could not take it (the field then keeps it in memory).
    bool secure_password();

    // The panel's clear password of PJlinkPassword, read once per token.
    wxString shown_token;
    wxString shown_password;
    bool shown_known = false;
};
