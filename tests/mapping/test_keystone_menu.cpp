// The Mapping View's strip: the element section while no pivot is selected and
// the pivot section otherwise, the mask tools' header driving the mask view,
// the animation title cut for its 64-byte field, and the curve window's draw
// callback, which draws nothing into an empty clip rectangle.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstring>
#include <string>
#include <vector>

#include "keystone_fixture.h"
#include "keystone_imgui_strip.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

using kvl_keystone_test::imgui_strip;
using kvl_keystone_test::keystone_fixture;
using pivot_selection = kvl_selectablepivot<kvl_keystone2pivot>;

// n copies of a UTF-8 character.
std::string repeated(const char* utf8, size_t n)
{
    // n counts characters, not bytes: 40 copies of a two-byte character make 80 bytes.
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += utf8;
    return s;
}

// Whether text is whole UTF-8: no character cut at its end.
bool whole_utf8(const char* text)
{
    // Decodes and encodes again. A character cut at the end does not decode, so the result differs
    // from the input. Empty text is accepted before that.
    const size_t n = std::strlen(text);
    return n == 0 || wxString::FromUTF8(text, n).utf8_string() == std::string(text, n);
}

TEST(AnimationTitle, IsCutAtACharacterBoundaryWithinTheField)
{
    struct row {
        const char* what;
        std::string title;
        size_t bytes;
    };
    // One byte of the 64 is for the terminator, which leaves 63. That holds 31 characters of two
    // bytes (62), 21 of three (63) or 15 of four (60).
    const std::vector<row> rows = {
        {"short", "Sunrise", 7},
        {"exactly 63", std::string(63, 'a'), 63},
        {"70 ASCII", std::string(70, 'a'), 63},
        {"2-byte characters", repeated("\xc3\xa9", 63), 62},     // é
        {"3-byte characters", repeated("\xe2\x82\xac", 63), 63}, // €
        {"4-byte characters", repeated("\xf0\x9f\x8e\xad", 20), 60},
        {"empty", "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        char buf[kvl_keystone2::animation_title_size];
        // Filled with a byte that is not zero, so that a missing terminator cannot be hidden by a
        // zero that happened to be there.
        std::memset(buf, 'x', sizeof buf);
        kvl_keystone2::copy_title_utf8(wxString::FromUTF8(r.title.c_str()), buf);
        ASSERT_EQ(std::strlen(buf), r.bytes) << "terminated within the field";
        EXPECT_EQ(std::string(buf), r.title.substr(0, r.bytes));
        EXPECT_TRUE(whole_utf8(buf));
    }
}

// Draws the strip for a list of one element and finds out what was shown from item ids and from
// the number of entries drawn, without looking at pixels.
class MappingViewMenu : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        pivot_selection::clear(1);
        ks->clear_elements();
        element = add_element(0);
        // Takes the place of the drawing of an element's entry. It counts the calls, which tells
        // whether the element section was open and drawn.
        ks->element_entry = [this](kvl_keystone2element&, int) {
            ++entries;
            return true;
        };
    }
    void TearDown() override
    {
        if (gl)
            pivot_selection::clear(1);
        keystone_fixture::TearDown();
    }
    // One frame of the strip with the given headers open; the id of its last item.
    ImGuiID strip_frame(std::vector<std::pair<std::string, bool>> headers)
    {
        for (const auto& [label, open] : headers)
            strip.set_header(label, open);
        ImGuiID last = 0, elements = 0, pivots = 0;
        // Reset here so that the count belongs to this one frame.
        entries = 0;
        strip.frame([this] { ks->drag_area_pos_menu_fn(); },
                    [&] {
                        // Item ids depend on the ImGui window they are asked in, so they are read
                        // in this callback and kept for comparison after the frame.
                        last = imgui_strip::last_item();
                        elements = imgui_strip::id_of("Elements##1853");
                        pivots = imgui_strip::id_of("Pivots##1742");
                    });
        elements_id = elements;
        pivots_id = pivots;
        return last;
    }

    imgui_strip strip;
    kvl_keystone2element* element = nullptr;
    int entries = 0;
    ImGuiID elements_id = 0, pivots_id = 0;
};

TEST_F(MappingViewMenu, SwitchesBetweenTheElementAndThePivotSection)
{
    struct row {
        const char* what;
        int selected_pivots;
        bool pivot_section;
    };
    // The last row returns to no selection, which shows that the strip also switches back.
    for (const row& r : std::vector<row>{{"nothing selected", 0, false},
                                         {"one pivot", 1, true},
                                         {"two pivots", 2, true},
                                         {"deselected again", 0, false}}) {
        SCOPED_TRACE(r.what);
        pivot_selection::clear(1);
        for (int i = 0; i < r.selected_pivots; ++i)
            element->pivots[size_t(i)]->ensure_be_selected(0);
        // Both sections closed: the strip's last item is the header of the one drawn.
        const ImGuiID last = strip_frame({{"Elements##1853", false}, {"Pivots##1742", false}});
        EXPECT_EQ(last, r.pivot_section ? pivots_id : elements_id);
        // The element section open shows the elements only while no pivot is selected.
        strip_frame({{"Elements##1853", true}});
        // One element is listed, so an open element section draws one entry. With a pivot selected
        // that section is not drawn, and its open header makes no difference.
        EXPECT_EQ(entries, r.pivot_section ? 0 : 1);
    }
}

TEST_F(MappingViewMenu, TheBitmapHeaderChoosesTheMaskView)
{
    // Goes both ways, so a mode that could be switched on but not off again would fail.
    for (bool open : {true, false, true}) {
        SCOPED_TRACE(open);
        strip_frame({{"Bitmap", open}});
        EXPECT_EQ(ks->bitmap_mode, open);
    }
    // Without the strip drawn the mode keeps its last value.
    EXPECT_TRUE(ks->bitmap_mode);
}

TEST_F(MappingViewMenu, TheAnimationPanelShowsTheTitleCutAndOpensTheCurveWindow)
{
    ks->animation_controller.title.setText(wxString::FromUTF8(repeated("\xc3\xa9", 40).c_str()));
    strip_frame({{"Pivot Animation", true}});
    // The title has 80 bytes. 31 characters fill 62, and a 32nd would need 64 and leave no room
    // for the terminator.
    EXPECT_EQ(std::string(ks->animation_title), repeated("\xc3\xa9", 31));
    EXPECT_TRUE(imgui_strip::commands_of("Animation Curve").empty()) << "no curve window yet";

    ks->show_animation_curve = true;
    strip_frame({{"Pivot Animation", true}});
    bool has_callback = false;
    // Both pointers are compared: the callback receives the manager through UserCallbackData and
    // has no other link to this ks. One matching command is enough.
    for (const ImDrawCmd& c : imgui_strip::commands_of("Animation Curve"))
        has_callback |= c.UserCallback == render_animator && c.UserCallbackData == ks.get();
    EXPECT_TRUE(has_callback) << "the curve is drawn through the manager's callback";
}

TEST_F(MappingViewMenu, EnterInTheTitleFieldStoresTheCutTitle)
{
    ks->animation_controller.title.setText(wxString(std::string(70, 'a')));
    ImGuiIO& io = ImGui::GetIO();
    constexpr int enter = 13;
    // This is an index into KeysDown chosen for the test. KeyMap tells ImGui to read Enter there,
    // so the two must agree.
    io.KeyMap[ImGuiKey_Enter] = enter;
    const auto panel = [this] { ks->pivot_animator_menu_fn(); };
    strip.frame([&] {
        // Asks for the focus to go to the next widget, the first one the panel draws. ImGui acts
        // on such a request in the following frame, hence the second frame before any key is
        // pressed.
        ImGui::SetKeyboardFocusHere(0);
        panel();
    });
    strip.frame(panel);
    // Drawing the cut title, and even editing it, must not touch the stored one.
    EXPECT_EQ(ks->animation_controller.title.getText().length(), 70u) << "nothing stored before Enter";
    // Down for one frame and up for the next, so that ImGui sees a single key press.
    io.KeysDown[enter] = true;
    strip.frame(panel);
    io.KeysDown[enter] = false;
    strip.frame(panel);
    // What is stored is the text of the field, so a 70-character title becomes the 63 characters
    // that fit.
    EXPECT_EQ(ks->animation_controller.title.getText(), wxString(std::string(63, 'a')));
}

TEST_F(MappingViewMenu, TheCurveCallbackDrawsNothingIntoAnEmptyClipRectangle)
{
    constexpr int tw = 64, th = 48;
    // Width and height are static and shared by all widgets, so they are set to the size of the
    // target here and put back at the end.
    const int keep_w = kvl_widget::breite, keep_h = kvl_widget::hoehe;
    kvl_widget::breite = tw;
    kvl_widget::hoehe = th;
    struct row {
        const char* what;
        ImVec4 clip; // x1, y1, x2, y2 in ImGui pixels, y down
        bool drawn;
    };
    // The widths and heights follow from x2 - x1 and y2 - y1: the first row has width 0, the
    // second height 0, and the third width 64 - 70 = -6. The last covers the whole target and
    // shows that the callback does draw when it can.
    const std::vector<row> rows = {
        {"zero width", ImVec4(10, 10, 10, 40), false},
        {"zero height", ImVec4(10, 20, 60, 20), false},
        {"moved off-screen (inverted)", ImVec4(70, 10, 64, 40), false},
        {"visible", ImVec4(0, 0, 64, 48), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ImDrawCmd cmd;
        cmd.ClipRect = r.clip;
        cmd.UserCallback = render_animator;
        cmd.UserCallbackData = ks.get();
        bool threw = false;
        const auto px = draw_into(tw, th, BBOX(0, 0, 1, 1), [&] {
            // Caught inside the lambda, so that draw_into still finishes normally and the failure
            // is reported under the row's name.
            try {
                // No draw list is passed; the callback has to work from the command alone.
                render_animator(nullptr, &cmd);
            } catch (const std::exception&) {
                threw = true;
            }
        });
        EXPECT_FALSE(threw);
        size_t lit = 0;
        // Starts at index 3 and steps by 4, so it looks at the fourth byte of each pixel and
        // counts those that are not zero.
        for (size_t i = 3; i < px.size(); i += 4)
            lit += px[i] != 0;
        EXPECT_EQ(lit > 0, r.drawn);
    }
    kvl_widget::breite = keep_w;
    kvl_widget::hoehe = keep_h;
}

} // namespace
