#pragma once
// The settings dialog of a number field: a plain number, a pool text from
// which the field draws its number at random, or a time value typed in one of
// three display formats, whichever the field's kind allows. The opener fills
// the public controls and fields, runs the dialog modally and reads them back
// on OK; the dialog itself checks nothing of what was typed. A number field
// hands its settings over as t_intcontrol_settings through run_for_field,
// which the application installs as the field's dialog. Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

struct t_intcontrol_settings;

class kvl_dialog_intcontrol : public wxDialog {
public:
    enum { id_type_selector = 7000, id_format_selector = 7003 };

    // The title is replaced by "Integer Settings". Starts on the number type
    // with pools hidden from the choice (the opener enables them).
    kvl_dialog_intcontrol(wxWindow* parent, int id, const wxString& title,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                          long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_intcontrol() override;

    // The type choice changed: the field of that type becomes the active one.
    virtual void OnTypeSelected(wxCommandEvent& event);
    // The display format changed: the time field is rewritten in the new format.
    virtual void OnFormatSelected(wxCommandEvent& event);

    // The close box and Escape end the dialog without OK: it has no Cancel
    // button, and the toolkit would otherwise answer both with OK.
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);

    // The type choice stands on "Number from random pool".
    bool is_number_pool();
    // A text that is not a plain number (empty, or digits after an optional sign).
    static bool needs_pool_functionality(const wxString& text);
    // Enables the field of the chosen type and disables the others; without
    // keep_type the type is first chosen from the stored pool text. The pool
    // text is kept aside while the number type is chosen and comes back with
    // the pool type.
    void do_choose_controls(bool keep_type);
    // Shows or hides the type choice and the pool field, then chooses anew.
    void set_enable_pool(bool enable);
    // A plain number goes into the number field, any other text into the pool
    // field; the text is stored as the pool text either way.
    void set_number_pool(const wxString& text);

    // A number field's settings into the controls, and the controls back into
    // the settings after OK.
    void fill_settings(const t_intcontrol_settings& settings);
    void read_settings(t_intcontrol_settings& settings);

    // The dialog of a number field: built on the main frame with the title
    // "Number Settings", filled, run modally and read back on OK; true on OK.
    static bool run_for_field(t_intcontrol_settings& settings);
    // Runs the filled dialog; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_intcontrol& dlg)> run_modal;

    // Pools are offered; after a type selection, whether the pool type is chosen.
    bool pool_enabled = false;
    // The time field stands in for the number field.
    bool is_time_value = false;
    // 0 milliseconds, 1 standard time, 2 time code: the format of the time field.
    int display_format = 0;
    // The pool text, kept here while the number type is chosen.
    wxString number_pool;

    wxRadioBox* type_selector = nullptr;
    wxSpinCtrl* number_spin = nullptr;
    wxTextCtrl* time_text = nullptr;
    wxTextCtrl* pool_text = nullptr;
    wxRadioBox* format_selector = nullptr;
    wxButton* button_ok = nullptr;

private:
    void set_properties();
    void do_layout();
    // Ends the modal loop with Cancel, or for a dialog that is not shown,
    // records Cancel as its answer.
    void end_without_ok();

    wxDECLARE_EVENT_TABLE();
};
