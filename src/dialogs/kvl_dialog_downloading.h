#pragma once
// The effect-pack download's progress window: one row per listed pack with
// its outcome, a status line and a Cancel button that turns into "Close"
// when the download has ended. The window stays until the operator closes
// it; while the download runs every other window is disabled. Built and run
// by the shader management form; main thread only.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/protocol/http.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

class kvl_dialog_downloading : public wxDialog {
public:
    enum { id_pack_list = 20014, id_cancel = 20015 };

    // Where the packs come from and go to.
    struct t_source {
        wxString host;
        unsigned short port = 80;
        // 64 hex digits of the Ed25519 key the index must be signed with; empty: unsigned.
        wxString public_key;
        // The effects folder, ending in a separator.
        wxString effects_folder;
    };
    // What a run came to.
    struct t_outcome {
        int installed = 0;
        int failed = 0;
        // The index was fetched, and signed or accepted unsigned.
        bool index_taken = false;
        bool aborted = false;
    };

    // The parent is the shader management form, whose server text heads the box.
    kvl_dialog_downloading(wxWindow* parent, int id, const wxString& title, const wxString& server_text,
                           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                           long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_downloading(const kvl_dialog_downloading&) = delete;
    kvl_dialog_downloading& operator=(const kvl_dialog_downloading&) = delete;

    void set_properties();
    void do_layout();

    // The whole download: the index, its signature or the operator's consent,
    // every pack fetched, checked and installed. Returns when it has ended;
    // the window stays shown.
    t_outcome download(const t_source& source);
    // Shows the window modally (input reaches only it, also from under the
    // shader form's own modal loop), runs the download in it and returns when
    // the operator has closed it; the window is then destroyed.
    t_outcome run(const t_source& source);
    // Replaces run's modal loop: tests download and read the window without
    // showing it modally; it then stays until its parent goes.
    static inline std::function<t_outcome(kvl_dialog_downloading&, const t_source&)> modal_runner;

    // Cancel while running (the pack in progress is finished), Close after.
    void OnCancelDownload(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    bool running() const { return m_running; }
    bool finished() const { return m_finished; }

    // Held while a pack is installed and while Cancel is handled; Cancel may
    // come on the same thread from inside a transfer, hence recursive.
    static std::recursive_mutex& download_lock();

    wxHTTP http;
    wxStaticBoxSizer* sizer_download;
    wxListCtrl* list_packs;
    wxStaticText* label_status;
    wxButton* button_cancel;

private:
    void pass_events();
    void close_finished();
    void set_result(long row, bool success);
    // Every column as wide as its header or its widest entry, whichever is wider.
    void fit_columns();

    std::atomic<bool> m_running{true};
    bool m_finished = false;

    wxDECLARE_EVENT_TABLE();
};
