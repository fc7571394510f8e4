#pragma once
// Draws a monitor of the desktop layout into a device context: a rounded
// rectangle placed by scale and offset, and a label in its lower left corner
// naming its position, size and DPI scale. Free functions; main thread only,
// on a context the caller owns. The spare point is kept for callers that pass
// one along and is not used.
#include <wx/dc.h>
#include <wx/gdicmn.h>

void kvl_draw_rounded_monitor_rect(wxDC& dc, const wxPen& pen, const wxBrush& brush, const wxPoint& pos,
                                   const wxSize& size, const wxRealPoint& scale, const wxRealPoint& offset,
                                   const wxRealPoint& spare, const wxString& text, int radius);

void kvl_draw_rounded_monitor_label(wxDC& dc, const wxPen& pen, const wxBrush& brush, const wxPoint& pos,
                                    const wxSize& size, float dpi_scale, const wxRealPoint& scale,
                                    const wxRealPoint& offset, const wxRealPoint& spare, const wxString& text,
                                    int radius);

void kvl_draw_rounded_monitor_rect_with_text(wxDC& dc, const wxPen& pen, const wxBrush& brush,
                                             const wxPoint& pos, const wxSize& size, float dpi_scale,
                                             const wxRealPoint& scale, const wxRealPoint& offset,
                                             const wxRealPoint& spare, const wxString& text, int radius);

// The rectangle a monitor covers in the context, as the drawing functions place it.
wxRect kvl_monitor_screen_rect(const wxPoint& pos, const wxSize& size, const wxRealPoint& scale,
                               const wxRealPoint& offset);
