#pragma once
// The supertitle preview of the media settings form: a sample ("<face>
// <size>pt") drawn in the stored text style on the stored background colour,
// placed by the stored alignment and offsets. It keeps nothing: every paint
// reads the configuration store. Owned by its parent window; main thread only.
#include <wx/dc.h>
#include <wx/panel.h>
#include <wx/string.h>

class kvl_preview_text_wxpanel : public wxPanel {
public:
    kvl_preview_text_wxpanel(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
                             const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    ~kvl_preview_text_wxpanel() override;
    kvl_preview_text_wxpanel(const kvl_preview_text_wxpanel&) = delete;
    kvl_preview_text_wxpanel& operator=(const kvl_preview_text_wxpanel&) = delete;

    void OnPaint(wxPaintEvent& event);
    // What OnPaint draws, into any context of the given client size.
    static void paint(wxDC& dc, const wxSize& client);
    // The sample text: the current font's face name, its point size and "pt".
    static wxString sample_text();
    // Where a sample of size `sample` goes in a panel of size `client`.
    static wxPoint sample_origin(const wxSize& client, const wxSize& sample);

private:
    wxDECLARE_EVENT_TABLE();
};
