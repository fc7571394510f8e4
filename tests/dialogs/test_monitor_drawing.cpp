// The monitor drawing functions on a memory context, read back from its
// pixels: where the rectangle lands for a scale and an offset, and where the
// label sits in the monitor's lower left corner, never above the text height.
#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "dialogs/kvl_monitor_drawing.h"
#include "support/kvl_test_support.h"

namespace {

const wxColour white(255, 255, 255), red(255, 0, 0), blue(0, 0, 255);

class MonitorDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        bitmap.Create(500, 400, 24);
        dc.SelectObject(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    }
    // The pixels as drawn so far.
    wxImage picture()
    {
        dc.SelectObject(wxNullBitmap);
        wxImage image = bitmap.ConvertToImage();
        dc.SelectObject(bitmap);
        return image;
    }
    static wxColour at(const wxImage& image, int x, int y)
    {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }

    // The label of "Mon.1" at the origin, drawn over the context's blue pen
    // and brush; the size of its text as the context measures it.
    wxSize draw_label(const wxSize& monitor)
    {
        dc.SetPen(wxPen(blue, 1));
        dc.SetBrush(wxBrush(blue));
        kvl_draw_rounded_monitor_label(dc, red_pen, red_brush, wxPoint(0, 0), monitor, 1.0f,
                                       wxRealPoint(1, 1), wxRealPoint(0, 0), wxRealPoint(), "Mon.1", 8);
        wxCoord w = 0, h = 0;
        dc.GetMultiLineTextExtent(
            wxString::Format("Mon.1\n Pos. 0,0\n Size %d/%d\n DPI Scale 100%%", monitor.x, monitor.y), &w,
            &h);
        return wxSize(w, h);
    }

    wxBitmap bitmap;
    wxMemoryDC dc;
    const wxPen red_pen{red, 1};
    const wxBrush red_brush{red};
};

TEST_F(MonitorDrawing, TheRectangleIsPlacedByScaleAndOffsetCutToWholePixels)
{
    // Left int(10 * 0.5 + 5.7) = 10, top int(20 * 2 + 5.7) = 45, 55 x 100.
    kvl_draw_rounded_monitor_rect(dc, red_pen, red_brush, wxPoint(10, 20), wxSize(110, 50),
                                  wxRealPoint(0.5, 2.0), wxRealPoint(5.7, 5.7), wxRealPoint(99, 99), "unused",
                                  0);
    EXPECT_EQ(kvl_monitor_screen_rect(wxPoint(10, 20), wxSize(110, 50), wxRealPoint(0.5, 2.0),
                                      wxRealPoint(5.7, 5.7)),
              wxRect(10, 45, 55, 100));
    const wxImage image = picture();
    EXPECT_EQ(at(image, 12, 47), red);
    EXPECT_EQ(at(image, 62, 142), red);
    EXPECT_EQ(at(image, 8, 90), white);
    EXPECT_EQ(at(image, 30, 43), white);
    EXPECT_EQ(at(image, 67, 90), white);
    EXPECT_EQ(at(image, 30, 147), white);
}

TEST_F(MonitorDrawing, TheLabelSitsTenPixelsInFromTheLowerLeftCorner)
{
    const wxSize text = draw_label(wxSize(400, 300));
    const int w = text.x, h = text.y;
    ASSERT_GT(h, 10);
    const int top = 300 - h - 10;
    const wxImage image = picture();
    // The frame drawn with the context's own pen and brush, 5 pixels around the text.
    EXPECT_EQ(at(image, 7, top), blue);
    EXPECT_EQ(at(image, 7, 300 - 7), blue);
    EXPECT_EQ(at(image, 7, 300 - 2), white);
    EXPECT_EQ(at(image, 7, top - 8), white);
    EXPECT_EQ(at(image, 2, top + 4), white);
    EXPECT_EQ(at(image, 10 + w + 2, top + 4), blue);
    EXPECT_EQ(at(image, 10 + w + 8, top + 4), white);
}

TEST_F(MonitorDrawing, ALabelTallerThanItsMonitorStartsAtTheTextHeight)
{
    const int h = draw_label(wxSize(100, 20)).y;
    ASSERT_GT(h, 10);
    const wxImage image = picture();
    EXPECT_EQ(at(image, 7, h - 3), blue);
    EXPECT_EQ(at(image, 7, h - 8), white) << "the label's frame starts 5 pixels above the text height";
    EXPECT_EQ(at(image, 7, 2 * h + 3), blue);
}

TEST_F(MonitorDrawing, TheCombinedFunctionDrawsTheRectangleAndTheLabelInItsColours)
{
    dc.SetPen(wxPen(blue, 1));
    dc.SetBrush(wxBrush(blue));
    kvl_draw_rounded_monitor_rect_with_text(dc, red_pen, red_brush, wxPoint(100, 50), wxSize(300, 300), 2.0f,
                                            wxRealPoint(1, 1), wxRealPoint(0, 0), wxRealPoint(), "Mon.2", 8);
    const wxImage image = picture();
    EXPECT_EQ(at(image, 250, 100), red);
    EXPECT_EQ(at(image, 107, 340), red) << "the label's frame takes the rectangle's pen and brush";
    EXPECT_EQ(at(image, 50, 100), white);
}

} // namespace
