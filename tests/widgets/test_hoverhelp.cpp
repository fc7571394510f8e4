// Hover help: a widget under a resting pointer hands its tooltip, a text
// button its own text, to the installed writer as "[ text ]"; without a
// writer hover help goes nowhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixture.h"
#include "widgets/kvl_hoverhelp.h"
#include "widgets/kvl_textbutton.h"

using kvl_frametest::probe;

namespace {

// Installs a writer that collects each hover line, so a test can compare what was shown and in
// which order.
class HoverHelp : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The writer keeps a pointer to this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        kvl_hoverhelp_hook = [this](const wxString& line) { lines.push_back(line.utf8_string()); };
    }
    void TearDown() override
    {
        kvl_hoverhelp_hook = nullptr;
        FrameTest::TearDown();
    }
    static void hover(kvl_widget& w)
    {
        ZEIGERSTATUS zs{10, 10, kvl_zs::hover, -1};
        w.pointer_callback(zs);
    }

    std::vector<std::string> lines;
};

} // namespace

TEST_F(HoverHelp, LinesAreTheTextInBrackets)
{
    // The text is not trimmed or checked: an empty one gives "[  ]" with two spaces, and "[ ]"
    // gives "[ [ ] ]".
    for (const char* text : {"Deckkraft: Überblendung", "", "[ ]"})
        EXPECT_EQ(kvl_hoverhelp_line(wxString::FromUTF8(text)).utf8_string(),
                  std::string("[ ") + text + " ]");
}

TEST_F(HoverHelp, AWidgetShowsItsTooltipAndATextButtonItsTextLast)
{
    probe* w = make();
    w->tooltip = wxString::FromUTF8("Deckkraft");
    hover(*w);
    EXPECT_EQ(lines, std::vector<std::string>{"[ Deckkraft ]"});

    // Other states show nothing.
    for (int state : {kvl_zs::drag, kvl_zs::press, kvl_zs::release, kvl_zs::leave}) {
        ZEIGERSTATUS zs{10, 10, state, 0};
        w->pointer_callback(zs);
    }
    // Still the one line from the hover above.
    EXPECT_EQ(lines.size(), 1u);

    lines.clear();
    kvl_textbutton* b = make<kvl_textbutton>();
    b->tooltip = "tip";
    b->setText(wxString::FromUTF8("Clip Ü"));
    hover(*b);
    ASSERT_FALSE(lines.empty());
    // Only the last line is compared, so the button may show its tooltip first as long as its own
    // text follows.
    EXPECT_EQ(lines.back(), "[ Clip Ü ]");
}

TEST_F(HoverHelp, WithoutAWriterNothingIsShown)
{
    // Takes out the writer that SetUp installed. Both ways to it are tried, the pointer and the
    // direct call.
    kvl_hoverhelp_hook = nullptr;
    probe* w = make();
    w->tooltip = "tip";
    hover(*w);
    kvl_show_hover_help("direct");
    EXPECT_TRUE(lines.empty());
}
