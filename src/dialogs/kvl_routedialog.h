#pragma once
// The "Expression Editor" of an expression route, owned and run by the route's
// show_dialog. The operator types a formula or picks one of the favourites
// (kept under /routeediting/), or builds "base + range*x" with two sliders.
// Each text change is checked (while /routeediting/ updatewhiletyping is set):
// the line under it reads "Syntax Ok." or the parser's message, and a formula
// that checks is applied to the route at once when the box is ticked. The
// editor stands below the input mapping, so it knows the route only through
// what the route hands it: the formula, a check, an apply callback and a
// handle that reads empty once the route is gone (the callbacks are then not
// called). Tests fill it and answer through run_modal without showing it.
// Main thread only.
#include <functional>
#include <optional>
#include <utility>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/kvl_ptr.h"
#include "widgets/kvl_widget.h"

class kvl_routedialog : public wxDialog {
public:
    enum {
        id_explanation = 6999,
        id_expression = 7000,
        id_syntax = 7001,
        id_ok_favourite = 7002,
    };
    static constexpr const char* syntax_ok_text = "Syntax Ok.";
    static constexpr int slider_min = 0;
    static constexpr int slider_max = 1000;
    static constexpr int slider_start = 500;
    static constexpr const char* editing_section = "/routeediting/";
    static constexpr const char* while_typing_key = "updatewhiletyping";

    struct hooks {
        wxString formula;
        // "Syntax Ok." or the parser's message for a formula; empty when the
        // check could not be made (the status then stays as it is).
        std::function<wxString(const wxString&)> check;
        // Sets a formula on the route.
        std::function<void(const wxString&)> apply;
        kvl_wptr<kvl_widget> route;
    };

    // The style is not used: the editor has a caption, a system menu and a
    // close box. The title becomes "Expression Editor".
    kvl_routedialog(wxWindow* parent, wxWindowID id, const wxString& title, hooks h,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxDEFAULT_DIALOG_STYLE);
    kvl_routedialog(const kvl_routedialog&) = delete;
    kvl_routedialog& operator=(const kvl_routedialog&) = delete;
    ~kvl_routedialog() override;

    // Either slider moved: the field gets "base + range*x" and is checked.
    virtual void OnScroll(wxScrollEvent& event);
    // The check of the field's text.
    void checkFormula(wxCommandEvent& event);
    // The box's state is stored at once, whatever the editor's ending.
    void OnCheckImmediatUpdate(wxCommandEvent& event);
    // Stores the list and the field's text as the favourites and ends with OK.
    void OnOkAndAddToFavourite(wxCommandEvent& event);
    void OnTextText(wxCommandEvent& event) { event.Skip(); }
    void OnTextTextEnter(wxCommandEvent& event) { event.Skip(); }
    void OnTextMaxlen(wxCommandEvent& event) { event.Skip(); }

    // "%.3f + %.3f*x" of the slider values over 1000, with a decimal point.
    static wxString formula_for_sliders(int base, int range);
    // The slider values a formula shows: its first "a + b*x" (the sign
    // between is not used), each times 1000, truncated and held to the
    // sliders; nothing when no part matches or a number does not convert.
    static std::optional<std::pair<int, int>> sliders_for_formula(const wxString& formula);

    wxString get_formula() const { return combo_expression->GetValue(); }
    wxString get_status() const { return text_syntax->GetValue(); }

    // Runs the filled editor; a test puts its own answer in place of the modal loop.
    static int run(kvl_routedialog& dialog);
    static inline std::function<int(kvl_routedialog& dialog)> run_modal;

    wxStaticText* label_explanation = nullptr;
    wxStaticLine* static_line = nullptr;
    wxStaticText* label_base = nullptr;
    wxStaticText* label_range = nullptr;
    wxSlider* slider_base = nullptr;
    wxSlider* slider_range = nullptr;
    wxComboBox* combo_expression = nullptr;
    wxCheckBox* checkbox_update_while_typing = nullptr;
    wxTextCtrl* text_syntax = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_ok_favourite = nullptr;
    wxButton* button_cancel = nullptr;

private:
    void set_properties();
    void do_layout();
    void load_favourites();
    void set_sliders_from_formula();
    // Ends the modal loop, or for an editor that is not shown, records the answer.
    void finish(int answer);

    hooks h;
    // The route is attached: checks may reach it.
    bool attached = false;

    wxDECLARE_EVENT_TABLE();
};
