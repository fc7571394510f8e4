// Navigable work areas on a real canvas, drawn by a small owner that follows
// the calling order of the mapping views: the area, its matrix, the content
// inside a content scope. The interface spans 17 GL units across the canvas,
// as in the program. Keys and wheel events go through the event receivers.
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <string>

#include "support/kvl_test_log.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_draggeablearea_navigatable.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

using mouse_receivers = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
using key_receivers = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

// The base matrix of the content: the centre of the area, moved right by
// half the menu column (in units), as the mapping views build it.
glm::mat4 content_matrix(const kvl_draggeablearea_navigatable& a)
{
    // Pixels per interface unit. The menu width comes in pixels and is divided by this before it
    // is halved; the box is in units already. With the menu folded its width is 0, and the box (1,
    // 1) to (13, 11) has its centre at (7, 6).
    const float unit_px = float(kvl_widget::breite) / 17.0f;
    const float cx = (a.box.x1 + a.box.x2) / 2 + a.get_menu_area_width() / unit_px / 2;
    const float cy = (a.box.y1 + a.box.y2) / 2;
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(cx, cy, 0));
    // Applied after the move to the centre, so panning and zooming work about the middle of the
    // area and not about the canvas origin.
    a.do_translations(m);
    return m;
}

// Draws the area and, when it is tall enough, a red content that covers
// the whole content square (centred, in the area's box units).
class area_owner : public kvl_widget {
public:
    // Holds a reference, so the area must outlive its owner. The fixture and the tests that
    // rebuild the pair reset the owner first.
    explicit area_owner(kvl_draggeablearea_navigatable& a) : area(a) {}
    kvl_wtype getType() override { return kvl_wt::panel; }
    void render() override
    {
        // The area is filled in this colour. Its red of 0.2 reads back as 51, by which the
        // clipping test tells the fill from the content.
        glcolor(0.2f, 0.2f, 0.2f, 1).set_color();
        area.render_full(0);
        // Taken after the area was drawn, because the matrix depends on the menu width.
        const glm::mat4 m = content_matrix(area);
        if (!area.should_render())
            return;
        // Clips until the end of render(), so the content is drawn and the matrix popped before
        // the clipping is given back. A flat area returns above and opens no scope.
        kvl_draggeablearea_navigatable_content_scope scope(area);
        ++content_drawn;
        set_modelview_matrix();
        kvl_glPushMatrix();
        kvl_glMultMatrixf(glm::value_ptr(m));
        glcolor(1, 0, 0, 1).set_color();
        // The matrix has put the origin at the centre of the area, so the rectangle reaches half
        // the size to either side: -6 to 6 and -5 to 5 for the default box.
        const float w = area.box.x2 - area.box.x1, h = area.box.y2 - area.box.y1;
        BBOX(-w / 2, -h / 2, w / 2, h / 2).do_gl_rect();
        kvl_glPopMatrix();
    }
    kvl_draggeablearea_navigatable& area;
    int content_drawn = 0;
};

using kvl_scenetest::key;
using kvl_scenetest::wheel;

class NavigableArea : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        // A skip or a fatal failure inside the base SetUp ends that function but not this one, so
        // without this check the rest would run with no canvas.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Held before any area exists, because an area reads its flags from the configuration when
        // it is constructed.
        conf.emplace();
        interface_projection();
        glDisable(GL_BLEND);
    }

    void TearDown() override
    {
        // Taken down against the order of construction: the owner refers to the area, and the
        // area's flags have to get into the configuration before the reference to it is given up.
        owner.reset();
        area.reset();
        scene::TearDown();
        conf.reset();
    }

    // An area over most of the canvas: (23.5, 23.5) to (306, 259) pixels,
    // with its navigator's map in the upper right part.
    void make(const wxString& name = "UV View", BBOX b = BBOX(1, 1, 13, 11))
    {
        area.emplace(name);
        area->box = b;
        owner.emplace(*area);
        // Hands the owner to the registry, so that frame() draws the area by way of the owner's
        // render().
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&*owner));
        frame();
        frame(); // ImGui sizes a new auto-resizing window in its second frame
    }

    // The pixel at which a point of the content is drawn.
    wxRealPoint pixel_of(const glm::vec2& c) const
    {
        const glm::vec4 p = content_matrix(*area) * glm::vec4(c, 0, 1);
        const double unit_px = double(W) / 17.0;
        return wxRealPoint(p.x * unit_px, p.y * unit_px);
    }
    glm::vec2 content_at(wxPoint px) const
    {
        // The inverse of pixel_of under the view of the moment. A content point taken here before
        // a pan and given to pixel_of after it shows where the content went.
        const double unit_px = double(W) / 17.0;
        const glm::vec4 c =
            glm::inverse(content_matrix(*area)) * glm::vec4(px.x / unit_px, px.y / unit_px, 0, 1);
        return glm::vec2(c);
    }

    // Optional, so that SetUp, make() and the tests decide when each is built and destroyed. They
    // are declared in the order in which they depend on each other.
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    std::optional<kvl_draggeablearea_navigatable> area;
    std::optional<area_owner> owner;
};

} // namespace

TEST_F(NavigableArea, FlagsLiveInTheConfigurationUnderTheAreasName)
{
    // The last part is the area's name in lower case with an underscore for the space.
    const wxString key = "/windows/misc/draggeablearea_navigatable/uv_view";
    {
        // The inner block ends the first area's life, so the next one under that name has to get
        // its flags from the configuration.
        kvl_draggeablearea_navigatable a("UV View");
        EXPECT_EQ(a.get_config_key(), key);
        EXPECT_TRUE(a.show_navigator) << "no entry: the navigator shows";
        EXPECT_TRUE(a.hide_dialog) << "no entry: the menu column starts folded";
        a.show_navigator = false;
        a.hide_dialog = false;
    }
    // The default passed is true, so a false answer proves that an entry was written.
    EXPECT_FALSE((*conf)->getBool(key.utf8_string(), "show_navigator", true));
    EXPECT_FALSE((*conf)->getBool(key.utf8_string(), "hide_dialog", true));

    kvl_draggeablearea_navigatable again("UV View");
    EXPECT_FALSE(again.show_navigator);
    EXPECT_FALSE(again.hide_dialog);
    kvl_draggeablearea_navigatable other("Mapping View");
    EXPECT_EQ(other.get_config_key(), "/windows/misc/draggeablearea_navigatable/mapping_view");
    EXPECT_TRUE(other.show_navigator);
    EXPECT_TRUE(other.hide_dialog);
}

TEST_F(NavigableArea, AltDragPansSoThatTheContentFollowsThePointer)
{
    make();
    probe& target = add(kvl_wt::panel, BBOX(0, 0, 0, 0));
    area->set_callback(kvl_wptr<kvl_widget>(&target), 4);
    const wxPoint p0(60, 60), p1(100, 120);

    // Once with the whole content in view and once with its middle half, where the scale is 2. A
    // pan that ignored the scale would pass the first round and fail the second.
    for (const BBOX section : {BBOX(0, 0, 1, 1), BBOX(0.25f, 0.25f, 0.75f, 0.75f)}) {
        area->navigator.section = section;
        // The section is assigned directly, so the scale and the shift derived from it have to be
        // worked out again.
        area->navigator.calculate_transformations();
        frame();
        hover(p0.x, p0.y);
        key_receivers::forward_event(key(WXK_ALT, kvl_wxkeyevent::key_down));
        ASSERT_TRUE(area->alt_drag);
        EXPECT_EQ(frame_cursor(), stock(wxCURSOR_HAND));

        target.calls.clear();
        const BBOX box_before = area->dragbox_px;
        // The content point under the pointer before the drag; it must lie under p1 afterwards.
        const glm::vec2 c = content_at(p0);
        {
            undomanager_undo_group_scope group;
            press(p0.x, p0.y);
            // Two moves, to tell steps from totals: if each were counted from the press and added
            // up, the content would end 20 by 30 pixels too far.
            drag(80, 90);
            drag(p1.x, p1.y);
            release();
        }
        const wxRealPoint now = pixel_of(c);
        EXPECT_NEAR(now.x, p1.x, 0.5) << "scale " << area->navigator.view_scale;
        EXPECT_NEAR(now.y, p1.y, 0.5) << "scale " << area->navigator.view_scale;
        EXPECT_TRUE(target.calls.empty()) << "panning is not reported as a drag box";
        EXPECT_EQ(area->dragbox_px, box_before);
        EXPECT_TRUE(area->navigator.history.empty()) << "panning stores no checkpoint";

        key_receivers::forward_event(key(WXK_ALT, kvl_wxkeyevent::key_up));
        EXPECT_FALSE(area->alt_drag);
        EXPECT_EQ(frame_cursor(), stock(wxCURSOR_ARROW));
    }

    // Without Alt a drag makes a drag box again and reports it.
    frame();
    press(p0.x, p0.y);
    drag(p1.x, p1.y);
    release();
    EXPECT_EQ(area->dragbox_px, BBOX(p0.x, p0.y, p1.x, p1.y));
    // The callbacks were empty at the end of the loop, so these three come from this drag alone.
    EXPECT_EQ(target.kinds(), (std::vector<int>{kvl_zs::press, kvl_zs::drag, kvl_zs::release}));
}

TEST_F(NavigableArea, WheelOverTheAreaZoomsTheViewUntilThePointerLeaves)
{
    make();
    kvl_scenetest::leftover_mouse witness;
    hover(60, 60);
    mouse_receivers::forward_event(wheel(120));
    EXPECT_FLOAT_EQ(area->navigator.view_scale, 1.25f);
    mouse_receivers::forward_event(wheel(-120));
    // Zooming in took the section's width from 1 to 0.8, hence the scale of 1.25. Zooming out
    // multiplies by 1.2, giving 0.96: one notch each way does not lead back to the start.
    EXPECT_NEAR(area->navigator.section.x2 - area->navigator.section.x1, 0.96f, 1e-5);
    EXPECT_EQ(witness.seen, 0) << "the area consumes the wheel";
    EXPECT_TRUE(area->navigator.history.empty());

    // The area begins at 23.5 pixels, so this point is outside it and the wheel event goes on to
    // the witness.
    hover(5, 5); // off the area
    mouse_receivers::forward_event(wheel(120));
    EXPECT_NEAR(area->navigator.section.x2 - area->navigator.section.x1, 0.96f, 1e-5);
    EXPECT_EQ(witness.seen, 1);
}

TEST_F(NavigableArea, TabAndAltAreConsumedOtherKeysAndCharactersPassOn)
{
    make();
    kvl_scenetest::leftover_keys witness;
    hover(60, 60);

    struct row {
        int code, kind;
        bool passed_on;
        bool show_navigator_after;
    };
    const row rows[] = {
        {WXK_TAB, kvl_wxkeyevent::key_down, false, false}, // toggles
        {WXK_TAB, kvl_wxkeyevent::key_up, false, false},   // consumed, no effect
        {WXK_TAB, kvl_wxkeyevent::character, true, false}, // characters go on
        {WXK_ALT, kvl_wxkeyevent::key_down, false, false},
        {WXK_ALT, kvl_wxkeyevent::key_up, false, false},
        {'A', kvl_wxkeyevent::key_down, true, false},
        {WXK_TAB, kvl_wxkeyevent::key_down, false, true}, // toggles back
    };
    // The rows run on one area and build on each other: the first Tab hides the navigator, and it
    // stays hidden until the last row. The witness's count keeps growing, so its difference is
    // compared.
    for (const row& r : rows) {
        const int before = witness.seen;
        key_receivers::forward_event(key(r.code, r.kind));
        EXPECT_EQ(witness.seen - before, r.passed_on ? 1 : 0) << r.code << "/" << r.kind;
        EXPECT_EQ(area->show_navigator, r.show_navigator_after) << r.code << "/" << r.kind;
    }

    // The owner's key function is asked first.
    int asked = 0;
    area->key_fn = [&](kvl_wxkeyevent e) {
        ++asked;
        // Tab stops here, so the navigator keeps the state the table left. Alt is passed on and
        // still reaches the area, so both keys are asked about but one takes effect.
        return e.GetKeyCode() == WXK_TAB ? consumed : pass_on;
    };
    key_receivers::forward_event(key(WXK_TAB, kvl_wxkeyevent::key_down));
    EXPECT_TRUE(area->show_navigator) << "consumed by the owner before the area saw it";
    key_receivers::forward_event(key(WXK_ALT, kvl_wxkeyevent::key_down));
    EXPECT_TRUE(area->alt_drag);
    EXPECT_EQ(asked, 2);
    const int before = witness.seen;
    key_receivers::forward_event(key(WXK_ALT, kvl_wxkeyevent::key_up));
    EXPECT_EQ(witness.seen, before);
}

TEST_F(NavigableArea, DoubleClickResetsTheViewWithOrWithoutAlt)
{
    make();
    for (bool alt : {false, true}) {
        area->alt_drag = alt;
        // Takes the view away from the full section first; otherwise the checks below would hold
        // without any reset.
        area->navigator.zoom(1);
        area->navigator.zoom(1);
        frame();
        point(60, 60);
        {
            undomanager_undo_group_scope group;
            kvl_widget::mouse(0, kvl_zs::double_click);
        }
        EXPECT_EQ(area->navigator.section, BBOX(0, 0, 1, 1)) << alt;
        EXPECT_FLOAT_EQ(area->navigator.view_scale, 1) << alt;
        EXPECT_TRUE(area->navigator.history.empty()) << alt;
    }
}

TEST_F(NavigableArea, NavigatorButtonsWorkWhereTheAreaDrawsTheMap)
{
    make();
    const BBOX e = area->navigator.getExtents();
    ASSERT_FALSE(e.is_empty());
    // Flush with the area's upper right corner, 15 + 2 pixels in.
    const BBOX a = area->getExtents();
    EXPECT_NEAR(e.x2, a.x2 - 17, 0.5);
    EXPECT_NEAR(e.y2, a.y2 - 17, 0.5);
    EXPECT_NEAR(e.x2 - e.x1, 6 * W / 17.0, 0.5) << "6 by 4 units of the area";
    EXPECT_NEAR(e.y2 - e.y1, 4 * W / 17.0, 0.5);

    const int bp = int(10 * gcs());
    // The buttons are bp wide and lie along the map's upper edge. One and a half widths from the
    // right is the middle of the second button, half a width down the middle of the row.
    const wxPoint zoom_in(int(e.x2) - bp - bp / 2, int(e.y2) - bp / 2);
    hover(zoom_in.x, zoom_in.y);
    frame();
    {
        undomanager_undo_group_scope group;
        click(zoom_in.x, zoom_in.y);
    }
    EXPECT_FLOAT_EQ(area->navigator.view_scale, 1.25f);
    // A click on a button stores a checkpoint, unlike panning and the wheel, which leave the
    // history empty.
    EXPECT_EQ(area->navigator.history.size(), 1u);
}

TEST_F(NavigableArea, ContentIsClippedInsideTheMarginAndTheNavigatorLiesOverIt)
{
    make();
    // make() runs two frames, and the content is drawn once in each.
    ASSERT_EQ(owner->content_drawn, 2);
    const BBOX a = area->getExtents();
    const float m = area->get_margin();
    const int mid_y = int((a.y1 + a.y2) / 2);
    // Two pixels on one row, just right and just left of the margin's edge, show that the content
    // is cut off there.
    EXPECT_EQ(kvl_test::read_pixel(int(a.x1 + m) + 2, mid_y).r, 255) << "content inside the margin";
    EXPECT_EQ(kvl_test::read_pixel(int(a.x1 + m) - 3, mid_y).r, 51) << "the area's own fill in the margin";
    EXPECT_FALSE(is_scissor_enabled()) << "the scope gives the clipping back";

    const BBOX n = area->navigator.getExtents();
    const wxPoint map_mid(int((n.x1 + n.x2) / 2), int((n.y1 + n.y2) / 2));
    EXPECT_NEAR(kvl_test::read_pixel(map_mid.x, map_mid.y).r, 64, 2) << "the map covers the content";

    // With the navigator hidden the same pixel is red again, so it was the map that covered the
    // content.
    area->show_navigator = false;
    frame();
    EXPECT_EQ(kvl_test::read_pixel(map_mid.x, map_mid.y).r, 255);
}

TEST_F(NavigableArea, AFlatAreaDrawsNeitherMenuNorContent)
{
    make("UV View", BBOX(1, 1, 13, 1 + 99.0f * 17 / W)); // 99 pixels high
    EXPECT_FALSE(area->should_render());
    EXPECT_EQ(owner->content_drawn, 0);
    ImGuiWindow* win = ImGui::FindWindowByName("UV View");
    // ImGui may not know the window at all, or may remember it from an earlier frame; in the
    // second case it must not be active.
    EXPECT_TRUE(win == nullptr || !win->Active);
}

TEST_F(NavigableArea, NameButtonUnfoldsTheMenuColumnToItsFixedSize)
{
    make();
    // Gives the area a bar at the bottom, which the height check at the end has to subtract.
    area->resizing_enable(kvl_resize_bottom);
    frame();
    ImGuiWindow* win = ImGui::FindWindowByName("UV View");
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(win->Active);
    EXPECT_FLOAT_EQ(area->get_menu_area_width(), 0);
    EXPECT_LT(win->Size.x, 180 * gcs()) << "folded: only the name button and the help marker";
    const BBOX a = area->getExtents();
    EXPECT_NEAR(win->Pos.x, a.x1, 1);
    // ImGui counts y downwards from the top and the canvas upwards from the bottom, so the
    // window's top edge is compared with the height less the area's upper edge.
    EXPECT_NEAR(win->Pos.y, float(H) - a.y2, 1);

    // A click on the name button, as ImGui sees it: down in one frame, up in the next.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(win->Pos.x + 12, win->Pos.y + 12);
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    ASSERT_FALSE(area->hide_dialog);
    // The click has unfolded the column, but ImGui needs further frames to bring the window to its
    // new size before it can be measured.
    frame();
    frame();
    EXPECT_FLOAT_EQ(area->get_menu_area_width(), 180 * gcs());
    EXPECT_NEAR(win->Size.x, 180 * gcs(), 1);
    EXPECT_NEAR(win->Size.y, (a.y2 - a.y1) - area->get_dragbar_width(), 1)
        << "as high as the area, less the bottom drag bar";
}

TEST_F(NavigableArea, ImGuiGetsUtf8NamesAndNeverAnEmptyOne)
{
    // The bytes are written out, so the test does not depend on the encoding of the source. The
    // window must be found under the same UTF-8 bytes.
    make(wxString::FromUTF8("Ansicht \xC3\x84"));
    ImGuiWindow* win = ImGui::FindWindowByName("Ansicht \xC3\x84");
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->Active);
    owner.reset();
    area.reset();

    // An empty name would stop ImGui; the area draws under a name of its own.
    make("");
    EXPECT_EQ(area->get_config_key(), "/windows/misc/draggeablearea_navigatable/");
    ImGuiWindow* unnamed =
        ImGui::FindWindowByName(("##kvl_navigable_area" + std::to_string(area->runtime_id)).c_str());
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(unnamed->Active);
}

TEST_F(NavigableArea, StrayCallbackIsDroppedWithADebugLine)
{
    kvl_draggeablearea_navigatable a("UV View");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log, wxLOG_Debug);
    EXPECT_NO_THROW(a.callback(KVL_CALLBACK{3, 0.5f, 0, kvl_cb::value_changed}));
    bool logged = false;
    // Other lines may have been logged too, so all are searched for one with both the level and
    // the text.
    for (const auto& r : log.take())
        logged |= r.level == wxLOG_Debug && r.text.Contains("ignores callback");
    EXPECT_TRUE(logged);
}

TEST_F(NavigableArea, DoTranslationsAppliesTheViewToTheOwnersMatrix)
{
    kvl_draggeablearea_navigatable a("UV View");
    a.box = BBOX(0, 0, 8, 6);
    a.navigator.section = BBOX(0, 0, 0.5f, 0.5f);
    a.navigator.calculate_transformations();

    glm::mat4 m(1.0f);
    a.do_translations(m);
    // Half the content in view gives a scale of 2. The section's middle lies at 0.25, a quarter of
    // the box from the centre, so the shift is 0.25 * 8 * 2 = 4 across and 0.25 * 6 * 2 = 3 up.
    EXPECT_FLOAT_EQ(m[3][0], 4);
    EXPECT_FLOAT_EQ(m[3][1], 3);
    EXPECT_FLOAT_EQ(m[3][2], 0);
    EXPECT_FLOAT_EQ(m[0][0], 2);
    EXPECT_FLOAT_EQ(m[1][1], 2);
    EXPECT_FLOAT_EQ(m[2][2], 1);

    // A tilted and shifted matrix, so that the third column is not simply (0, 0, 1, 0) and a
    // change to it would show.
    glm::mat4 owner_m =
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), 0.3f, glm::vec3(0, 1, 1));
    // Copied before the call, which changes the matrix in place.
    const glm::vec4 third = owner_m[2];
    a.do_translations(owner_m);
    EXPECT_EQ(owner_m[2], third) << "z is left alone";
}
