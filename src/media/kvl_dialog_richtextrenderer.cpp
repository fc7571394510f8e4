/*
 * Builds a dialog with a gauge above a rich-text control and lets the caller set the control's
 * width and background before a document is laid out in it. The constructor creates both children
 * first, because do_layout, run right after set_properties, hands them to the sizer. Closing the
 * dialog ends its life through Destroy.
 */
#include "media/kvl_dialog_richtextrenderer.h"

#include <thread>

#include <wx/sizer.h>

namespace {

constexpr int gauge_range = 10;
constexpr int dialog_width = 400;
constexpr int dialog_height = 66;
constexpr int control_height = 100;

} // namespace

wxBEGIN_EVENT_TABLE(kvl_dialog_richtextrenderer,
                    wxDialog) EVT_CLOSE(kvl_dialog_richtextrenderer::OnCloseWindow) wxEND_EVENT_TABLE()

    kvl_dialog_richtextrenderer::kvl_dialog_richtextrenderer(wxWindow* parent, int id, const wxString& title,
                                                             const wxPoint& pos, const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxCAPTION | wxSTAY_ON_TOP)
{
    gauge = new wxGauge(this, wxID_ANY, gauge_range, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    richtext_ctrl =
        new wxRichTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxRE_MULTILINE);
    set_properties();
    do_layout();
}

void kvl_dialog_richtextrenderer::set_properties()
{
    SetTitle(_("Rendering Richtext"));
    SetSize(wxSize(dialog_width, dialog_height));
}

void kvl_dialog_richtextrenderer::do_layout()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(dialog_width, 1, 0, 0, 0);
    sizer->Add(gauge, 0, wxEXPAND, 0);
    sizer->Add(richtext_ctrl, 0, wxEXPAND, 0);
    SetSizer(sizer, true);
    Layout();
}

void kvl_dialog_richtextrenderer::SetRenderWidth(int width)
{
    // Sizes the control directly, past the sizer: a width of 600 makes it wider than the 400-pixel
    // dialog, and a later Layout would bring it back to the dialog's width.
    richtext_ctrl->SetSize(wxSize(width, control_height));
    Update();
}

void kvl_dialog_richtextrenderer::SetBackground(const wxColour& colour)
{
    background = colour;
    richtext_ctrl->SetBackgroundColour(colour);
    richtext_ctrl->Refresh(true);
}

void kvl_dialog_richtextrenderer::OnCloseWindow(wxCloseEvent&)
{
    for (int v = 0; v < gauge->GetRange(); v += 10) {
        gauge->SetValue(v);
        std::this_thread::yield();
    }
    // Destroy rather than delete, because wx frees a top-level window only once its pending events
    // are handled.
    Destroy();
}
