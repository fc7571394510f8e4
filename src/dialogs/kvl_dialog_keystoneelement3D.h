#pragma once
// The question a new 3D projection element asks: which monitor's part of the
// output image it covers and which OBJ or SVG file is its object. Built,
// filled with a monitor list and a proposed file, run, and read back by the
// element's factory; tests fill and read it without the modal loop. Lives for
// one run on its caller's stack; main thread only.
#include <functional>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "utils/kvl_desktop.h"

class kvl_dialog_keystoneelement3D : public wxDialog {
public:
    static constexpr int browse_button_id = 6999;

    kvl_dialog_keystoneelement3D(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                 long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_keystoneelement3D(const kvl_dialog_keystoneelement3D&) = delete;
    kvl_dialog_keystoneelement3D& operator=(const kvl_dialog_keystoneelement3D&) = delete;

    // One entry per monitor, in list order; the monitor numbered 0 is the
    // dummy entry that shows the render size.
    void fill_monitors(const std::vector<t_mon>& list, wxSize render_size);
    // Selects the entry; one outside the list selects the first entry.
    void select_monitor(int index);
    // The selected monitor's rectangle; false while none is selected.
    bool chosen_monitor(wxRect& rect) const;
    static wxString monitor_entry_text(const t_mon& monitor, wxSize render_size);

    virtual void OnText(wxCommandEvent& event);
    virtual void OnButtonPress(wxCommandEvent& event);

    // Runs the filled dialog; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_keystoneelement3D& dialog)> run_modal;
    // Asks for a mesh file in `folder` starting at `name`; the answer the chosen
    // path, false when cancelled. The default is the toolkit's file dialog.
    using t_file_chooser =
        std::function<bool(const wxString& folder, const wxString& name, wxString& chosen)>;
    static t_file_chooser& file_chooser();

    wxStaticText* label_monitor = nullptr;
    wxChoice* choice_monitor = nullptr;
    wxStaticText* label_object = nullptr;
    wxTextCtrl* text_object_file = nullptr;
    wxButton* button_browse = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    void set_properties();
    void do_layout();
    // OK only while an entry is selected.
    void update_ok();
    std::vector<t_mon> monitors;
};
