/*
 * Draws one monitor of a desktop layout as a rounded rectangle, with a caption near its lower left
 * corner. Both parts get their place from kvl_monitor_screen_rect(), so they agree for the same
 * scale and offset, while the caption's numbers are the unscaled ones.
 */
#include "dialogs/kvl_monitor_drawing.h"

#include <algorithm>

#include <wx/intl.h>

namespace {

constexpr int label_inset = 10;
constexpr int label_frame = 5;
constexpr float percent = 100.0f;

} // namespace

wxRect kvl_monitor_screen_rect(const wxPoint& pos, const wxSize& size, const wxRealPoint& scale,
                               const wxRealPoint& offset)
{
    // The offset is added after scaling, so it is in drawing units, and it moves only the corner.
    // Position (1920, 0) and size 1920 x 1080 with scale 0.25 and offset (10, 20) give corner
    // (490, 20) and size 480 x 270. Fractions are cut off.
    return wxRect(int(pos.x * scale.x + offset.x), int(pos.y * scale.y + offset.y), int(size.x * scale.x),
                  int(size.y * scale.y));
}

void kvl_draw_rounded_monitor_rect(wxDC& dc, const wxPen& pen, const wxBrush& brush, const wxPoint& pos,
                                   const wxSize& size, const wxRealPoint& scale, const wxRealPoint& offset,
                                   const wxRealPoint&, const wxString&, int radius)
{
    dc.SetPen(pen);
    dc.SetBrush(brush);
    dc.DrawRoundedRectangle(kvl_monitor_screen_rect(pos, size, scale, offset), radius);
}

void kvl_draw_rounded_monitor_label(wxDC& dc, const wxPen& pen, const wxBrush& brush, const wxPoint& pos,
                                    const wxSize& size, float dpi_scale, const wxRealPoint& scale,
                                    const wxRealPoint& offset, const wxRealPoint&, const wxString& text, int)
{
    // The scale factor is shown as a whole percentage: 1.5 becomes 150%.
    const wxString label =
        text + "\n" + wxGetTranslation(" Pos. ") + wxString::Format("%d,%d", pos.x, pos.y) + "\n" +
        wxGetTranslation(" Size ") + wxString::Format("%d/%d", size.x, size.y) + "\n" +
        wxGetTranslation(" DPI Scale ") + wxString::Format("%d%%", int(dpi_scale * percent));
    const wxRect monitor = kvl_monitor_screen_rect(pos, size, scale, offset);
    wxCoord text_w = 0, text_h = 0;
    dc.GetMultiLineTextExtent(label, &text_w, &text_h);
    // Never above the context's top, however small the monitor is drawn.
    const int top = std::max(monitor.y + monitor.height - text_h - label_inset, int(text_h));
    // With a text height of 60, a monitor at y 20 and 270 high puts the text at 220; one 50 high
    // would give 0, so 60 is used.
    const wxRect place(monitor.x + label_inset, top, text_w, text_h);
    // Inflate() returns a larger copy here, leaving the text's own rectangle as measured. The
    // frame is drawn with the pen and brush the context already holds.
    dc.DrawRectangle(place.Inflate(label_frame, label_frame));
    dc.SetPen(pen);
    dc.SetBrush(brush);
    dc.DrawLabel(label, wxNullBitmap, place, wxALIGN_LEFT | wxALIGN_TOP);
}

void kvl_draw_rounded_monitor_rect_with_text(wxDC& dc, const wxPen& pen, const wxBrush& brush,
                                             const wxPoint& pos, const wxSize& size, float dpi_scale,
                                             const wxRealPoint& scale, const wxRealPoint& offset,
                                             const wxRealPoint& spare, const wxString& text, int radius)
{
    // The rectangle must come first, or its brush could paint over the caption; it also leaves its
    // pen and brush set for the caption's frame.
    kvl_draw_rounded_monitor_rect(dc, pen, brush, pos, size, scale, offset, spare, text, radius);
    kvl_draw_rounded_monitor_label(dc, pen, brush, pos, size, dpi_scale, scale, offset, spare, text, radius);
}
