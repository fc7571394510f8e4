// Text buttons: fitting text into the box, hover scrolling, the info line,
// the one-character buttons and the index-forwarding button.
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/osc_wire.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

TEST(TextButtonFit, PathsAreCutToTheLastPartThenShortened)
{
    // Room for 10 holds the last part, clip.mov, whole. If that is too long as well, room - 1
    // characters stay and two dots follow: with 6 that is "clip." plus "..", one character more
    // than the room. Text of exactly the room's length is not cut.
    const wxString path = "/media/show/clip.mov"; // 20 characters
    const struct {
        unsigned room;
        const char* shown;
    } rows[] = {{10, "clip.mov"},
                {6, "clip..."},
                {30, "/media/show/clip.mov"},
                {20, "/media/show/clip.mov"},
                {2, "c.."}};
    for (const auto& r : rows)
        EXPECT_EQ(kvl_textbutton::fit_text(path, r.room, false, 0), wxString(r.shown)) << r.room;
    EXPECT_EQ(kvl_textbutton::fit_text("abcdefghijkl", 8, false, 0), wxString("abcdefg.."));
}

TEST(TextButtonFit, HoverScrollStaysThenMovesOneCharacterPer250msAndStops)
{
    // The first second shows the start, then the window moves on by (ms - 1000) / 250 characters:
    // 1249 gives 0, 1250 gives 1. It stops at 12 - 8 = 4, when the last character is visible. No
    // dots are added while hovering.
    const wxString t = "abcdefghijkl"; // 12 in a box for 8
    const struct {
        uint32_t ms;
        const char* shown;
    } rows[] = {{600, "abcdefgh"},  {1000, "abcdefgh"}, {1249, "abcdefgh"}, {1250, "bcdefghi"},
                {1500, "cdefghij"}, {2000, "efghijkl"}, {60000, "efghijkl"}};
    for (const auto& r : rows)
        EXPECT_EQ(kvl_textbutton::fit_text(t, 8, true, r.ms), wxString(r.shown)) << r.ms;
    EXPECT_EQ(kvl_textbutton::fit_text("short", 8, true, 5000), wxString("short"));
}

TEST(TextButtonFit, BudgetIsNeverBelowTwoCharacters)
{
    EXPECT_EQ(kvl_textbutton::character_budget(0, 18), 2u);
    EXPECT_EQ(kvl_textbutton::character_budget(5, 18), 2u);
    EXPECT_EQ(kvl_textbutton::character_budget(63, 18), 10u); // 63 / 6.3
    // A NaN width has to be caught before the conversion, since turning NaN into an unsigned is
    // undefined in C++.
    EXPECT_EQ(kvl_textbutton::character_budget(std::nanf(""), 18), 2u);
}

namespace {

class TextButton : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
    }
    // The button stays owned by the test, and the registry gets a weak pointer to it.
    void show(kvl_widget& w)
    {
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&w));
        frame();
    }
};

} // namespace

TEST_F(TextButton, HoverScrollsOnlyWithHighlightAndAfterHalfASecond)
{
    kvl_textbutton b;
    b.box = BBOX(20, 20, 120, 60);
    b.setText("a long text that does not fit into the box at all");
    // The order matters: the first pass leaves scrolling at 1, so the second also shows that the
    // next drawing clears it.
    for (uint8_t highlight : {1, 0}) {
        b.hover_highlight = highlight;
        b.hovered = 1;
        b.hover_since = kvl_widget::millis;
        show(b);
        EXPECT_EQ(b.scrolling, 0);
        // The clock is moved by hand, 600 ms past the start of the hover, so the test does not
        // have to wait.
        kvl_widget::millis = kvl_widget::millis + 600;
        show(b);
        EXPECT_EQ(b.scrolling, highlight) << int(highlight);
    }
}

TEST_F(TextButton, DisabledTextUsesTheGreyColour)
{
    kvl_textbutton b;
    b.box = BBOX(20, 20, 120, 60);
    b.setText("x");
    for (uint8_t en : {1, 0}) {
        b.set_enabled(en);
        // A grey that is neither expected value, so the colour found afterwards must have been set
        // by the button itself.
        glcolor(0.5f, 0.5f, 0.5f, 1).set_color();
        b.render();
        const float expect = en ? 1.0f : 0.35f;
        EXPECT_NEAR(glcolor::lastcolor.r, expect, 1e-6) << int(en);
    }
}

TEST_F(TextButton, TextIsNotSavedAndTextSettersSendNothing)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_textbutton b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    b.setText("a");
    // Both setters write the same text, so the later one wins, and neither of them calls the
    // owner.
    b.setStringValue("b");
    EXPECT_EQ(b.getText(), wxString("b"));
    b.clear();
    EXPECT_TRUE(b.getStringValue().empty());
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(b.getType(), kvl_wt::button);
}

TEST_F(TextButton, OneCharacterButtonsFollowTheirBoxFromTheSecondFrame)
{
    kvl_addbutton add_b;
    kvl_deletebutton del_b;
    kvl_subtractbutton sub_b;
    kvl_minimizebutton min_b;
    EXPECT_EQ(add_b.getText(), wxString("+"));
    EXPECT_EQ(del_b.getText(), wxString("x"));
    EXPECT_EQ(sub_b.getText(), wxString("-"));
    EXPECT_EQ(min_b.getText(), wxString("_"));
    EXPECT_EQ(add_b.text_align, kvl_textalign_center);

    const unsigned large = unsigned(kvl_textcache::get_ui_large_font_size());
    const unsigned medium = unsigned(kvl_textcache::get_ui_medium_font_size());
    const unsigned normal = unsigned(kvl_textcache::get_ui_normal_font_size());
    const float half_medium = kvl_textcache::get_ui_medium_font_size() / 2;
    EXPECT_EQ(add_b.font_size, large);
    // One unit narrower than half the medium font size, which picks the normal size. At exactly
    // half, further down, the medium size is picked.
    add_b.box = BBOX(10, 10, 10 + half_medium - 1, 100);
    add_b.render();
    EXPECT_EQ(add_b.font_size, large) << "nothing drawn yet";
    // The size is chosen from what the previous drawing left behind, so a new box takes two
    // renders to show its effect.
    add_b.render();
    EXPECT_EQ(add_b.font_size, normal);
    add_b.box = BBOX(10, 10, 10 + half_medium, 100);
    add_b.render();
    add_b.render();
    EXPECT_EQ(add_b.font_size, medium);
}

TEST_F(TextButton, IndexForwardingPassesTheRawValueAndIgnoresPlainSetValue)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_internalindexforwarding_textbutton b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 1014);
    t_event e;
    // The two numbers differ so that they can be told apart: the button keeps 0.2 as its value
    // while the owner is sent the raw 7.
    e.value = 0.2f;
    e.raw = 7;
    b.setValue(e);
    EXPECT_FLOAT_EQ(b.getValue(), 0.2f);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].id, 1014.0f);
    EXPECT_EQ(owner.calls[0].value, 7.0f);
    EXPECT_EQ(int(owner.calls[0].kind), kvl_cb::value_changed);

    // The plain overload does nothing here, neither storing the value nor calling the owner.
    b.setValue(1.0f);
    EXPECT_FLOAT_EQ(b.getValue(), 0.2f);
    EXPECT_EQ(owner.calls.size(), 1u);
}

namespace {

// An "info" request as the OSC server hands it over.
struct info_request {
    // Packs the request and parses it again. With OSC's padding to four bytes it takes 12 + 4 + 8
    // = 24 of the 256 bytes.
    info_request()
    {
        osc::OutboundPacketStream p(buf, sizeof buf);
        p << osc::BeginMessage("/kvl/name") << "info" << osc::EndMessage;
        msg = std::make_unique<osc::ReceivedMessage>(
            osc::ReceivedPacket(buf, static_cast<osc::osc_bundle_element_size_t>(p.Size())));
    }
    // msg reads its arguments out of this buffer, so the object has to stay where it was built for
    // as long as msg is used.
    char buf[256];
    std::unique_ptr<osc::ReceivedMessage> msg;
};

} // namespace

TEST(TextButtonOsc, InfoRepliesWithTheTextNotTheValue)
{
    kvl_test::temp_home home;
    kvl_test::services s;
    {
        // The registry comes first and the button lives in an inner scope, so the button is
        // destroyed while its registry and the reply channel still exist.
        kvl_widgetregistry reg;
        s.set(kvl_widget::mr, &reg);
        kvl_oscwire::reply_channel channel;
        {
            kvl_textbutton b;
            b.setValue(0.5f);
            // Non-ASCII text, which must come back as the same UTF-8 bytes.
            b.setText(wxString::FromUTF8("Größe"));
            info_request q;
            EXPECT_TRUE(b.osc_handler(*q.msg, wxString()));
            kvl_oscwire::osc_reply reply;
            ASSERT_TRUE(reply.receive(channel.peer)) << "a bundle comes back";
            const osc::ReceivedMessage& m = reply.message();
            std::vector<std::string> strings;
            std::string types;
            // Collects the type tags as well as the strings, because a float anywhere in the reply
            // would mean that the value set above was sent.
            for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
                types += it->TypeTag();
                if (it->IsString())
                    strings.push_back(it->AsString());
            }
            ASSERT_FALSE(strings.empty());
            EXPECT_EQ(strings.back(), "Größe");
            EXPECT_EQ(types.find('f'), std::string::npos) << "no value in the reply";
        }
    }
}

TEST_F(TextButton, TextIsDrawnInsideTheBoxOnly)
{
    // The helper can fail fatally, which would end the helper but not this test without the macro.
    ASSERT_NO_FATAL_FAILURE(use_interface_text());

    interface_projection();
    // GL units per pixel, 17 / 400 = 0.0425, so the box covers pixels 40 to 140 across and 40 to
    // 80 up.
    const float u = 17.0f / W;

    kvl_textbutton b;
    b.box = BBOX(40 * u, 40 * u, 140 * u, 80 * u);
    b.setText(wxString(std::string(200, 'W')));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glcolor(0, 0, 1, 1).set_color();
    b.render();

    // Text only, not the blue box or the black background.
    const auto n = count_lit([](const uint8_t* p) { return p[0] >= 128; }, 40, 40, 140, 80);
    EXPECT_GT(n.inside, 0);
    EXPECT_EQ(n.outside, 0) << "long text is clipped to the box";
}
