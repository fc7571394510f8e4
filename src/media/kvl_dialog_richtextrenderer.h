#pragma once
// The small stay-on-top window in which the rich-text media lays a document
// out: a gauge and a rich-text control whose buffer the media fills, reads the
// laid-out height from and draws into its own memory DC (the window's screen
// pixels are never read). Made by the media for one render and closed by it;
// closing destroys the window, so whoever closes it forgets it at once.
// Main thread only.
#include <wx/colour.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/richtext/richtextctrl.h>

class kvl_dialog_richtextrenderer : public wxDialog {
public:
    // The style is always a caption and stay-on-top; the given one is not used.
    kvl_dialog_richtextrenderer(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                const wxSize& size, long style);
    kvl_dialog_richtextrenderer(const kvl_dialog_richtextrenderer&) = delete;
    kvl_dialog_richtextrenderer& operator=(const kvl_dialog_richtextrenderer&) = delete;

    // The control becomes width x 100 pixels; the window is updated at once.
    void SetRenderWidth(int width);
    void SetBackground(const wxColour& colour);
    const wxColour& background_colour() const { return background; }
    void OnCloseWindow(wxCloseEvent& event);

    wxGauge* gauge = nullptr;
    wxRichTextCtrl* richtext_ctrl = nullptr;

private:
    void set_properties();
    void do_layout();

    wxColour background;

    wxDECLARE_EVENT_TABLE();
};
