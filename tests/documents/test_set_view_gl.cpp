// The set's view and its patch cells drawn on a real GL canvas and read back:
// the transport row, the scrollbar's share of an empty, a short and a long
// grid, cells four closed or three open to a row, a cell's preview, buttons,
// number and name (red while active), the two-step opening, and the active
// patch scrolled into sight until the pointer moves. The pointer is the
// display's own: clicks, drags and drops reach the widgets through
// kvl_widget::mouse as the canvas sends them.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <tinyxml.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/kvl_patch.h"
#include "documents/kvl_patch_preview.h"
#include "documents/kvl_set.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "show/show_canvas_fixture.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/gl_target.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/probe_widget.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 800, H = 600;
// The set in canvas pixels: 490 wide, so that the cell unit is 150.
constexpr float set_w = 490, set_h = 560;
constexpr float unit = (set_w - 40) / 3;
constexpr float first_row = (set_w - 50) * 0.25f;
constexpr float strip = 0.125f * (set_w - 90);
constexpr float visible = set_h - (strip + 20);
constexpr float closed_side = 5 * 0.125f * unit; // 93.75
constexpr float open_side = 8 * 0.125f * unit;   // 150

bool greyish(const uint8_t* p)
{
    return std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12 && p[0] > 90;
}
bool preview_coloured(const uint8_t* p)
{
    return std::abs(p[0] - 200) < 12 && std::abs(p[1] - 60) < 12 && std::abs(p[2] - 20) < 12;
}
bool active_red(const uint8_t* p)
{
    return p[0] > 120 && p[1] < 40 && p[2] < 40;
}
bool white(const uint8_t* p)
{
    return p[0] > 230 && p[1] > 230 && p[2] > 230;
}

class SetView : public kvl_test::show_canvas {
protected:
    void SetUp() override
    {
        open_canvas(W, H, true);
        if (!canvas_ready())
            return;
        services.set(kvl_widget::st, nullptr).set(kvl_widget::ed, nullptr).set(kvl_widget::lu, nullptr);
        cfg->setLong("/windows/misc/", "track_count", 2);
        tracks = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, tracks.get());
        set = std::make_unique<kvl_set>();
        services.set(kvl_widget::st, set.get());
        set->box = BBOX(0, 0, set_w, set_h);
        kvl_set::autoscroll_flag = false;
        target = std::make_unique<kvl_gltest::colour_target>(W, H);
        // Where it falls on nothing of this test.
        point(W - 5, H - 5);
    }

    void TearDown() override
    {
        kvl_messagebox_hook = nullptr;
        kvl_set::autoscroll_flag = false;
        if (reg)
            reg->active_widget.release();
        kvl_widget::mouse_update_last_active({});
        target.reset();
        if (gl && gl->ok())
            FramebufferObject::Disable();
        probes.clear();
        set.reset();
        tracks.reset();
        close_canvas();
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
    }

    kvl_patch& add(const wxString& name = wxString())
    {
        auto* p = new kvl_patch;
        p->setName(name);
        set->appendPatch(p);
        set->updatePatchPositions();
        return *p;
    }
    void add_many(int n)
    {
        for (int i = 0; i < n; ++i)
            add();
    }
    kvl_patch& patch(int i) { return *set->patches[size_t(i)]; }
    std::string order() const
    {
        std::string s;
        for (const kvl_wptr<kvl_patch>& p : set->patches)
            s += (s.empty() ? "" : ",") + p->getName().utf8_string();
        return s;
    }

    // One frame of the set in canvas pixels, with `extra` drawn after it.
    void frame(const std::function<void()>& extra = {})
    {
        begin_frame(*target, W, H, 17, 17.0f * H / W, 17.0f / W);
        next_frame();
        set->render();
        if (extra)
            extra();
        glFinish();
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (has_pin)
            pin(); // a new frame reads the pointer again
    }
    void picture(const char* name)
    {
        const fs::path dir = fs::current_path() / "artifacts";
        fs::create_directories(dir);
        kvl_test::write_png((dir / name).string(), kvl_test::read_pixels(0, 0, W, H), W, H);
    }

    // Pixels of a box (canvas pixels) that `lit` picks.
    template <class F> static int count(const BBOX& b, F lit)
    {
        const BBOX o = b.ordered();
        const int x = int(std::lround(o.x1)), y = int(std::lround(o.y1));
        const int w = int(std::lround(o.x2)) - x, h = int(std::lround(o.y2)) - y;
        if (w <= 0 || h <= 0)
            return 0;
        const std::vector<uint8_t> px = kvl_test::read_pixels(x, y, w, h);
        int n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            n += lit(&px[i]) ? 1 : 0;
        return n;
    }
    static float area(const BBOX& b) { return std::fabs((b.x2 - b.x1) * (b.y2 - b.y1)); }

    // A spot on the cell's picture that nothing else of the cell covers.
    static wxPoint body(const kvl_patch& p)
    {
        const BBOX e = p.getExtents().ordered();
        return wxPoint(int(e.x1 + 0.1f * (e.x2 - e.x1)), int(e.y1 + 0.75f * (e.y2 - e.y1)));
    }

    // The display's pointer at (x, y), y from the bottom, as the canvas reads
    // it; held for the frame (see the widget tests' scene fixture).
    void point(int x, int y)
    {
        pinned = wxPoint(x, H - y);
        has_pin = true;
        pin();
    }
    void point(const wxPoint& p) { point(p.x, p.y); }
    void pin()
    {
        kvl_test::display_lock exclusive;
        for (int attempt = 0; attempt < 200; ++attempt) {
            gl->canvas()->WarpPointer(pinned.x, pinned.y);
            ++kvl_widget::framecounter;
            if (getMousePositionInWindowsPixels() == pinned)
                return;
        }
        ADD_FAILURE() << "the pointer does not stay at " << pinned.x << "," << pinned.y;
    }
    void click(const wxPoint& p)
    {
        point(p);
        kvl_widget::mouse(0, kvl_zs::press);
        kvl_widget::mouse(0, kvl_zs::release);
    }
    void drag(const wxPoint& from, const wxPoint& to)
    {
        point(from);
        kvl_widget::mouse(0, kvl_zs::press);
        point(to);
        kvl_widget::mouse(-1, kvl_zs::drag);
        kvl_widget::mouse(0, kvl_zs::release);
    }

    std::unique_ptr<kvl_trackmanager> tracks;
    std::unique_ptr<kvl_set> set;
    std::unique_ptr<kvl_gltest::colour_target> target;
    std::vector<std::unique_ptr<kvl_widgettest::probe>> probes;
    wxPoint pinned;
    bool has_pin = false;
};

TEST(SetViewLayout, TheLayoutLengthsFollowTheWidth)
{
    const kvl_set::t_view_layout l = kvl_set::view_layout(490);
    EXPECT_FLOAT_EQ(l.unit, 150);
    EXPECT_FLOAT_EQ(l.first_row, 110);
    EXPECT_FLOAT_EQ(l.strip, 50);
    // An empty grid (or one not measured yet) shows the whole bar.
    struct row {
        float visible, content, share;
    };
    for (const row& r : {row{490, 0, 1}, row{490, -3, 1}, row{0, 100, 1}, row{490, 980, 0.5f}})
        EXPECT_FLOAT_EQ(kvl_set::visible_share(r.visible, r.content), r.share)
            << r.visible << " " << r.content;
}

// The grid's height is measured while it is drawn and sets the bar's share a
// frame later: nothing or a short grid shows the whole bar, a long one its
// visible part.
TEST_F(SetView, TheScrollbarShowsTheVisibleShareOfTheGrid)
{
    struct row {
        int patches;
        float sum, max; // of the row advances, closed cells four to a row
    };
    const float r0 = first_row + 10, r = closed_side + 10;
    const row rows[] = {{0, 0, 0}, {3, r0, r0}, {40, r0 + 9 * r, r0}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.patches);
        set->clearPatches();
        set->scrollbar.set_percentage_of_visible_area(0.5f);
        add_many(c.patches);
        frame();
        frame();
        EXPECT_NEAR(set->content_sum, c.sum, 0.01);
        EXPECT_NEAR(set->content_max, c.max, 0.01);
        const float content = c.sum + c.max;
        EXPECT_NEAR(set->scrollbar.visible_share, content > visible ? visible / content : 1.0f, 1e-4);
        EXPECT_TRUE(std::isfinite(set->scrollbar.visible_share));
        // The thumb, darker than the bar's track, is that share of the bar
        // between its end caps.
        const BBOX bar(set_w - 10, 0, set_w - 9, set_h);
        const int thumb = count(bar, [](const uint8_t* p) { return p[0] > 120 && p[0] < 180; });
        EXPECT_NEAR(thumb, set->scrollbar.visible_share * (set_h - 2 * kvl_scrollbar::cap_px), 3);
    }
    // The last picture: the background, the transport row and the bar.
    picture("set_view_long.png");
    const kvl_test::rgba bg = kvl_test::read_pixel(480 - 30, 35);
    EXPECT_NEAR(bg.r, 38, 2) << "the background beside the transport row";
    for (int b = 0; b < 4; ++b) {
        const BBOX button(float(b * 60) + 5, 15, float(b * 60) + 45, 55);
        EXPECT_GT(count(button, greyish), int(area(button) / 3)) << "transport button " << b;
    }
    EXPECT_GT(count(BBOX(set_w - 12, 100, set_w - 4, 400), [](const uint8_t* p) { return p[0] > 120; }), 1000)
        << "the scrollbar along the right edge";
}

TEST_F(SetView, AnEmptySetDrawsOnlyItsFrame)
{
    frame();
    frame();
    EXPECT_FLOAT_EQ(set->content_sum, 0);
    EXPECT_FLOAT_EQ(set->content_max, 0);
    EXPECT_FLOAT_EQ(set->scrollbar.visible_share, 1);
    const BBOX grid(20, strip + 30, set_w - 40, set_h - 20);
    EXPECT_EQ(count(grid, [](const uint8_t* p) { return std::abs(p[0] - 38) > 3; }), 0);
}

TEST_F(SetView, CellsGoFourClosedOrThreeOpenToARow)
{
    add_many(7);
    struct row {
        float factor, side;
        int per_row;
    };
    for (const row& c : {row{0, closed_side, 4}, row{1, open_side, 3}}) {
        SCOPED_TRACE(c.factor);
        for (const kvl_wptr<kvl_patch>& p : set->patches) {
            p->expansion_factor = c.factor;
            p->expansion_direction = 0;
        }
        frame();
        // The first row hangs the first-row offset below the top margin; the
        // cell's box reaches below its origin by its lower edge.
        float origin_y = (set_h - 10) - (first_row + 10);
        const float below = -patch(0).box.y1 * (c.side / (patch(0).box.x2 - patch(0).box.x1));
        for (int i = 0; i < 7; ++i) {
            const int col = i % c.per_row;
            if (i > 0 && col == 0)
                origin_y -= c.side + 10;
            const BBOX e = patch(i).getExtents().ordered();
            EXPECT_NEAR(e.x2 - e.x1, c.side, 1) << i;
            EXPECT_NEAR(e.y2 - e.y1, c.side, 1) << i;
            EXPECT_NEAR(e.x1, 10 + col * (c.side + 10), 1) << i;
            EXPECT_NEAR(e.y1, origin_y - below, 1) << i;
        }
    }
}

// A cell: the picture over the box, play, stop and pause top right (with
// minimise and delete when open), the position number in white, the name
// along the bottom, red for the active patch.
TEST_F(SetView, ACellShowsItsPictureButtonsNumberAndName)
{
    kvl_patch& a = add("Intro");
    kvl_patch& b = add("Outro");
    for (kvl_patch* p : {&a, &b}) {
        std::vector<uint8_t> fill(256 * 256 * 4);
        for (size_t i = 0; i < fill.size(); i += 4) {
            fill[i] = 200;
            fill[i + 1] = 60;
            fill[i + 2] = 20;
            fill[i + 3] = 255;
        }
        kvl_test::upload_rgba(p->patch_preview_texture(), 256, 256, fill);
    }
    set->setLastActivatedPatch(kvl_wptr<kvl_patch>(&a));

    struct row {
        float factor;
        int buttons;
        float button_units;
    };
    for (const row& c : {row{0, 3, 1.2f}, row{1, 5, 0.96f}}) {
        SCOPED_TRACE(c.factor);
        for (kvl_patch* p : {&a, &b}) {
            p->expansion_factor = c.factor;
            p->expansion_direction = 0;
        }
        frame();
        picture(c.factor == 0 ? "set_cells_closed.png" : "set_cells_open.png");
        EXPECT_NEAR(a.play_button.box.x2, c.button_units, 1e-4);
        for (kvl_patch* p : {&a, &b}) {
            const BBOX e = p->getExtents().ordered();
            const float px = (e.x2 - e.x1) / (p->box.x2 - p->box.x1); // pixels per unit
            const float s = c.button_units * px;
            const wxPoint spot = body(*p);
            EXPECT_TRUE(preview_coloured(&kvl_test::read_pixels(spot.x, spot.y, 1, 1)[0])) << "the picture";
            const BBOX row_of_buttons(e.x2 - c.buttons * s + 2, e.y2 - s + 2, e.x2 - 2, e.y2 - 2);
            EXPECT_GT(count(row_of_buttons, greyish), int(area(row_of_buttons) / 2)) << "the buttons";
            const BBOX left_of_them(e.x2 - (c.buttons + 1) * s + 2, e.y2 - s + 2, e.x2 - c.buttons * s - 2,
                                    e.y2 - 2);
            EXPECT_GT(count(left_of_them, preview_coloured), int(area(left_of_them) / 2))
                << "no more buttons";
            EXPECT_GT(count(e, white), 20) << "the position number";
            const BBOX name(e.x1 + 2, e.y1 + 2, e.x2 - 2, e.y1 + px - 2);
            if (p == &a)
                EXPECT_GT(count(name, active_red), int(area(name) / 3)) << "the active name";
            else
                EXPECT_GT(count(name, greyish), int(area(name) / 3)) << "another name";
            EXPECT_EQ(count(name, active_red) > 0, p == &a);
        }
    }
    // Open, the settings rows sit over the lower part of the picture.
    const BBOX e = a.getExtents().ordered();
    const float px = (e.x2 - e.x1) / 8;
    const BBOX settings(e.x1 + 2, e.y1 + px + 2, e.x1 + 4 * px - 2, e.y1 + 4 * px - 2);
    EXPECT_EQ(count(settings, preview_coloured), 0) << "the settings rows cover the picture";
    // The fade mode is chosen only while the clips do not keep running.
    EXPECT_EQ(a.fade_mode_combo.enabled, 1);
    a.keep_running.setValue(1.0f);
    frame();
    EXPECT_EQ(a.fade_mode_combo.enabled, 0);
}

// Patches read from a set file decode their stored pictures as their cells
// come into sight: the rows scrolled out of view wait until scrolled to.
TEST_F(SetView, StoredPicturesAreDecodedAsTheirCellsComeIntoSight)
{
    std::vector<unsigned char> rgb(kvl_patch_preview::pixel_bytes);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 60;
        rgb[i + 2] = 20;
    }
    const wxString data = kvl_patch_preview::encode(rgb);
    ASSERT_FALSE(data.empty());
    TiXmlElement stored(kvl_track_patchinterface::root_name);
    TiXmlElement track("Track");
    TiXmlElement pic(kvl_patch::preview_element);
    pic.SetAttribute("data", data.utf8_string());
    track.InsertEndChild(pic);
    stored.InsertEndChild(track);
    for (int i = 0; i < 40; ++i)
        add().setElement(stored);
    kvl_patch& first = patch(0);
    kvl_patch& last = patch(39);
    ASSERT_TRUE(first.preview_pending && last.preview_pending);

    frame();
    frame();
    EXPECT_FALSE(first.preview_pending);
    EXPECT_TRUE(preview_coloured(&kvl_test::read_pixels(body(first).x, body(first).y, 1, 1)[0]));
    EXPECT_TRUE(last.preview_pending) << "ten rows of cells do not fit: the last is out of sight";

    set->scrollbar.setValue(0.0f);
    frame();
    frame();
    EXPECT_FALSE(last.preview_pending);
    EXPECT_TRUE(preview_coloured(&kvl_test::read_pixels(body(last).x, body(last).y, 1, 1)[0]));
}

// A click on a closed cell opens it in two frames; a click on an open one
// checks the IO load index first and closes it again.
TEST_F(SetView, AClickOpensAndClosesTheCell)
{
    kvl_patch& a = add("A");
    kvl_patch& b = add("B");
    a.io_load_index.setIntValue(5);
    b.io_load_index.setIntValue(5);
    std::vector<wxString> asked;
    kvl_messagebox_hook = [&](const wxString& message, const wxString&, long) {
        asked.push_back(message);
        return int(wxID_OK);
    };
    frame();
    click(body(b));
    EXPECT_FLOAT_EQ(b.expansion_direction, 1);
    EXPECT_TRUE(asked.empty()) << "a closed cell opens without asking";
    const BBOX steps[] = {{0, 0, 5, 5}, {0, -1.5f, 6.5f, 5}, {0, -3, 8, 5}};
    for (const BBOX& want : steps) {
        frame();
        EXPECT_FLOAT_EQ(b.box.x1, want.x1);
        EXPECT_FLOAT_EQ(b.box.y1, want.y1);
        EXPECT_FLOAT_EQ(b.box.x2, want.x2);
        EXPECT_FLOAT_EQ(b.box.y2, want.y2);
    }
    EXPECT_FLOAT_EQ(b.expansion_factor, 1);
    EXPECT_FLOAT_EQ(b.expansion_direction, 0);
    EXPECT_FLOAT_EQ(a.expansion_factor, 0) << "only the clicked cell";

    click(body(b));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].Find("\"A/5\""), wxNOT_FOUND) << asked[0];
    EXPECT_FLOAT_EQ(b.expansion_direction, -1);
    frame();
    frame();
    frame();
    EXPECT_FLOAT_EQ(b.expansion_factor, 0);
    EXPECT_FLOAT_EQ(b.box.y1, 0);
}

TEST_F(SetView, ThePlayButtonOfACellPlaysIt)
{
    add("A");
    kvl_patch& b = add("B");
    frame();
    const BBOX e = b.getExtents().ordered();
    const float s = 1.2f * (e.x2 - e.x1) / 5;
    // Play is the third from the right.
    click(wxPoint(int(e.x2 - 2.5f * s), int(e.y2 - 0.5f * s)));
    EXPECT_EQ(set->getLastActivatedPatch().get(), &b);
    EXPECT_EQ(set->current_index, 1);
    EXPECT_FLOAT_EQ(b.expansion_direction, 0) << "a button is no click on the cell";
}

// Dragged forward a patch lands after the target, backward before it.
TEST_F(SetView, DraggingACellOntoAnotherReordersTheSet)
{
    add_many(5);
    for (int i = 0; i < 5; ++i)
        patch(i).setName(wxString::Format("p%d", i + 1));
    struct row {
        int from, to;
        const char* order;
    };
    for (const row& r : {row{0, 2, "p2,p3,p1,p4,p5"}, row{3, 0, "p4,p2,p3,p1,p5"}}) {
        frame();
        drag(body(patch(r.from)), body(patch(r.to)));
        EXPECT_EQ(order(), r.order) << r.from << " onto " << r.to;
        EXPECT_EQ(set->getLastActivatedPatch().get(), nullptr) << "reordering plays nothing";
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(patch(i).getPositionInSet(), i);
    }
}

// Dropped onto other widgets, by their type.
TEST_F(SetView, DropsOntoOtherWidgetsActByTheirType)
{
    struct facet : kvl_widgettest::probe {
        using probe::probe;
        bool map_input_to(kvl_wptr<kvl_widget> control) override
        {
            mapped.push_back(control.get());
            return true;
        }
        std::vector<kvl_widget*> mapped;
    };
    struct row {
        kvl_wtype type;
        bool deleted, played, mapped;
    };
    const row rows[] = {
        {kvl_wt::linksunten, true, false, false}, {kvl_wt::layermanager, false, true, false},
        {kvl_wt::editor, false, true, false},     {kvl_wt::set, false, false, false},
        {kvl_wt::mapfacet, false, false, true},   {kvl_wt::panel, false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        set->clearPatches();
        set->last_activated.release();
        kvl_patch& p = add("dropped");
        p.paused = false;
        p.pause_button.toggled = 0;
        auto f = std::make_unique<facet>(r.type, BBOX(600, 100, 700, 200));
        facet& target = *f;
        frame([&] {
            glcolor(0.5f, 0.5f, 0.5f, 1).set_color();
            target.render();
        });
        drag(body(p), wxPoint(650, 150));
        EXPECT_EQ(set->count(), r.deleted ? 0 : 1);
        EXPECT_EQ(set->getLastActivatedPatch().get() == &p, r.played);
        if (r.played) {
            EXPECT_EQ(p.pause_button.toggled, 1);
        }
        EXPECT_EQ(target.mapped.size(), r.mapped ? 1u : 0u);
        if (r.mapped) {
            EXPECT_EQ(target.mapped[0], static_cast<kvl_widget*>(&p));
        }
        EXPECT_FLOAT_EQ(p.expansion_direction, 0) << "a drop is no click";
        reg->clear_widgets_marked_for_deletion();
        probes.push_back(std::move(f));
    }
}

// While dragged, a window with the picture and the name hangs 3 pixels below
// the pointer, centred on it.
TEST_F(SetView, TheDragWindowHangsBelowThePointer)
{
    kvl_patch& p = add("Dragged");
    p.patch_preview_texture();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(W), float(H));
    io.DeltaTime = 1.0f / 30;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    point(300, 200);
    // Two frames: the first sizes the window to its content.
    for (int f = 0; f < 2; ++f) {
        ImGui::NewFrame();
        p.render_during_drag();
        ImGui::EndFrame();
    }
    const ImGuiWindow* w = ImGui::FindWindowByName("##PatchDuringDrag");
    ASSERT_TRUE(w);
    EXPECT_NEAR(w->Pos.y, pinned.y + 3, 1);
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, pinned.x, 1);
    EXPECT_GE(w->Size.x, 256.0f / 3);
    EXPECT_GE(w->Size.y, 64 + ImGui::GetTextLineHeight());
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoTitleBar);
    // Outside an ImGui frame it draws nothing and asks nothing.
    p.render_during_drag();
    ImGui::DestroyContext();
}

// A patch that plays from the set is scrolled into sight, 0.05 of the range a
// frame, until it is clear of the transport row; a pointer moving over the set
// ends it.
TEST_F(SetView, ThePlayedPatchScrollsIntoSightUntilThePointerMoves)
{
    add_many(40);
    frame();
    frame();
    set->setLastActivatedPatch(kvl_wptr<kvl_patch>(&patch(39)));
    kvl_set::autoscroll_flag = true;
    float last = set->scrollbar.getValue();
    ASSERT_FLOAT_EQ(last, 1);
    int steps = 0;
    for (; steps < 60; ++steps) {
        frame();
        const float now = set->scrollbar.getValue();
        if (now == last)
            break;
        EXPECT_NEAR(last - now, 0.05f, 1e-5);
        last = now;
    }
    EXPECT_GT(steps, 5);
    EXPECT_LT(steps, 60);
    frame(); // the patch as the last value shows it
    const BBOX e = patch(39).getExtents().ordered();
    const BBOX button = set->buttons.front()->getExtents().ordered();
    EXPECT_GE(e.y1 - 10, button.y2);
    EXPECT_LE(e.y2 + 10, set_h);

    // The pointer over the set (beside the transport row) stops it.
    set->scrollbar.setValue(1.0f);
    point(400, 30);
    kvl_widget::mouse(-1, kvl_zs::hover);
    EXPECT_FALSE(kvl_set::autoscroll_flag);
    frame();
    EXPECT_FLOAT_EQ(set->scrollbar.getValue(), 1);
}

} // namespace
