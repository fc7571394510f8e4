/*
 * Paints a line of sample text in the stored style. OnPaint opens the window's paint context and
 * hands it to the static paint, which clears the background, has the sample rendered into a memory
 * context and copies it to the spot that sample_origin computes. Because these steps are static
 * and work on a given context, they run without a panel too.
 */
#include "dialogs/kvl_preview_text_wxpanel.h"

#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "media/kvl_cachedtext.h"
#include "media/kvl_textdrawing.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

const char* const text_section = "/media/text/";

enum t_halign : long { halign_left = 0, halign_center = 1, halign_right = 2 };
// The numbering differs from the horizontal one: centre is 2 here and 1 there, so the stored
// values cannot be exchanged between the two.
enum t_valign : long { valign_top = 0, valign_bottom = 1, valign_center = 2 };

// Each value with its own short hold of the store.
long stored(const char* key, long def)
{
    return long(kvl_singleton_ref<kvl_config>()->getLong(text_section, key, def));
}

} // namespace

wxBEGIN_EVENT_TABLE(kvl_preview_text_wxpanel, wxPanel)
    EVT_PAINT(kvl_preview_text_wxpanel::OnPaint)
wxEND_EVENT_TABLE()

kvl_preview_text_wxpanel::kvl_preview_text_wxpanel(wxWindow* parent, int id, const wxPoint& pos,
                                                   const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style)
{
}

kvl_preview_text_wxpanel::~kvl_preview_text_wxpanel() = default;

wxString kvl_preview_text_wxpanel::sample_text()
{
    const wxFont font = kvl_cachedtext::get_current_font();
    return font.GetFaceName() + " " + wxString::Format("%d", font.GetPointSize()) + "pt";
}

wxPoint kvl_preview_text_wxpanel::sample_origin(const wxSize& client, const wxSize& sample)
{
    // Zero means left or top, which is also where an unknown stored alignment ends. With a client
    // 400 wide and a sample 100 wide, centre gives 150 and right gives 300, before the stored
    // offset is added. A sample larger than the client gets a negative origin and is cut at the
    // edges.
    int x = 0, y = 0;
    switch (stored("text_Halignment", halign_center)) {
    case halign_center: x = (client.x - sample.x) / 2; break;
    case halign_right: x = client.x - sample.x; break;
    default: break;
    }
    x += int(stored("text_anchorH", 0));
    switch (stored("text_Valignment", valign_bottom)) {
    case valign_bottom: y = client.y - sample.y; break;
    case valign_center: y = (client.y - sample.y) / 2; break;
    default: break;
    }
    y += int(stored("text_anchorV", 0));
    return {x, y};
}

void kvl_preview_text_wxpanel::paint(wxDC& dc, const wxSize& client)
{
    dc.SetBackground(wxBrush(kvl_cachedtext::get_current_text_bg_color(), wxBRUSHSTYLE_SOLID));
    dc.Clear();
    wxString text = sample_text();
    wxMemoryDC sample_dc;
    unsigned long pixels = 0;
    wxSize size;
    const wxBitmap sample = render_into_wxdc(sample_dc, text, pixels, size);
    if (!sample.IsOk())
        return;
    const wxPoint at = sample_origin(client, wxSize(sample.GetWidth(), sample.GetHeight()));
    // The pixels come from sample_dc, while the bitmap only supplied the extent, so both must live
    // until here.
    dc.Blit(at.x, at.y, sample.GetWidth(), sample.GetHeight(), &sample_dc, 0, 0);
}

void kvl_preview_text_wxpanel::OnPaint(wxPaintEvent&)
{
    // A paint handler must create this context even when nothing is drawn; on Windows the area
    // otherwise stays invalid and paint events keep coming.
    wxPaintDC dc(this);
    paint(dc, GetClientSize());
}
