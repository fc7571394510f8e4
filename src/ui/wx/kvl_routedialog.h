#pragma once
// The "Expression Editor" of an expression route: one formula field, checked
// while the user types (with /routeediting/ updatewhiletyping, default 1):
// the line under it reads "Syntax Ok." or the parser's message, and a formula
// that checks is applied to the route at once. The form stands below the
// input mapping, so it knows the route only through what the route hands it:
// the formula, a check and an apply callback and a handle that reads empty
// once the route is gone (the callbacks are then not called). The route
// builds, fills and runs it; tests fill it without showing it. Main thread
// only.
#include <functional>

#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/kvl_ptr.h"
#include "widgets/kvl_widget.h"

class kvl_routedialog : public wxDialog {
public:
    static constexpr const char* syntax_ok_text = "Syntax Ok.";

    struct hooks {
        wxString formula;
        // "Syntax Ok." or the parser's message for a formula.
        std::function<wxString(const wxString&)> check;
        // Sets a formula on the route.
        std::function<void(const wxString&)> apply;
        kvl_wptr<kvl_widget> route;
    };

    kvl_routedialog(wxWindow* parent, wxWindowID id, const wxString& title, hooks h,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxDEFAULT_DIALOG_STYLE);
    kvl_routedialog(const kvl_routedialog&) = delete;
    kvl_routedialog& operator=(const kvl_routedialog&) = delete;
    ~kvl_routedialog() override;

    wxString get_formula() const { return formula_field->GetValue(); }
    wxString get_status() const { return status->GetLabel(); }
    wxTextCtrl* get_formula_field() { return formula_field; }

    // Runs the filled dialog; a test puts its own answer in place of the modal loop.
    static int run(kvl_routedialog& dialog);
    static inline std::function<int(kvl_routedialog& dialog)> run_modal;

private:
    void on_text(wxCommandEvent& e);

    hooks h;
    wxTextCtrl* formula_field = nullptr;
    wxStaticText* status = nullptr;
};
