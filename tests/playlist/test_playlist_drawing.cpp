// The cue list's grid and its cells drawn into the test display's window and
// read back: shades, marks, the drag offset, blinking, the hover outline, the
// bracket, scrolling and the visible band, and the playlist tab around them.
#include "playlist_transfer_fixture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "io/kvl_iotimer.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_glstate.h"

using namespace kvl_playlist_test;

namespace {

// With 600 pixels over 30 units, one playlist unit is 20 pixels in both directions. The pixel
// positions that the tests expect rest on this ratio.
constexpr int W = 600;
constexpr int H = 600;
constexpr float units = 30; // the playlist's box, as the editor lays it out

// Samples one pixel at a fraction of a box given in window pixels. The box is ordered first, so fx
// and fy run from its left and lower sides whichever way its corners were stored: fy 0.25 lies in
// the lower quarter, 0.8 near the top.
kvl_test::rgba at(const BBOX& e, float fx = 0.5f, float fy = 0.5f)
{
    const BBOX o = e.ordered();
    return kvl_test::read_pixel(int(o.x1 + (o.x2 - o.x1) * fx), int(o.y1 + (o.y2 - o.y1) * fy));
}

// Compares red, green and blue within the tolerance, which absorbs rounding in blending and in the
// conversion from float colours. Alpha is ignored.
bool near(const kvl_test::rgba& p, int r, int g, int b, int tolerance = 3)
{
    return std::abs(int(p.r) - r) <= tolerance && std::abs(int(p.g) - g) <= tolerance &&
           std::abs(int(p.b) - b) <= tolerance;
}

// Serves the failure messages and also exact comparison: two colours are equal only if their
// strings are, alpha included.
std::string str(const kvl_test::rgba& p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

} // namespace

class PlaylistDrawing : public PlaylistTransfer {
protected:
    void SetUp() override
    {
        PlaylistTransfer::SetUp();
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        gl = std::make_unique<kvl_test::gl_context>(W, H);
        ASSERT_TRUE(gl->ok());
        kvl_test::reset_gl_state_for_passes();
        saved_size = {kvl_widget::breite, kvl_widget::hoehe};
        kvl_widget::breite = W;
        kvl_widget::hoehe = H;
        kvl_test::set_frame_clock(10000);
        saved_services = kvl_playlist::services;
        // The whole services struct was copied just before, so TearDown can put it back in one
        // assignment, whatever a test replaced.
        kvl_playlist::services.playlist_showing = [] { return true; };
        // The canvas draws inside an ImGui frame: menus and panels are ImGui's.
        ASSERT_TRUE(imgui.start_without_gl(ImVec2(float(W), float(H))));
    }
    // Undoes SetUp with the GL context going last: the cached shaders belong to that context and
    // are dropped while it still exists.
    void TearDown() override
    {
        // Several tests return with their frame still open, so it is closed here before ImGui
        // stops. end() also calls GL, hence the check: a setup that was skipped early has neither
        // an ImGui context nor a GL one.
        if (ImGui::GetCurrentContext())
            end();
        imgui.stop();
        kvl_playlist::services = saved_services;
        PlaylistTransfer::TearDown();
        kvl_widget::breite = saved_size.first;
        kvl_widget::hoehe = saved_size.second;
        kvl_glslproxy::shadercache.clear();
        gl.reset();
    }

    // A clean window and the editor's projection of the playlist tab.
    void begin()
    {
        kvl_glViewport(0, 0, W, H);
        set_projection_matrix();
        kvl_glLoadIdentity();
        // One projection unit is one pixel with y growing upwards, the same orientation in which
        // pixels are read back.
        kvl_glOrtho(0, W, 0, H, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        // Scales playlist units to pixels: 600 / 30 makes a cell edge at 25.5 units land on pixel
        // row 510.
        kvl_glScaled(W / units, H / units, 1);
        // glClear respects the scissor rectangle, so one left over from an earlier render would
        // keep old pixels outside it.
        disable_scissor();
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glEnableClientState(GL_VERTEX_ARRAY);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glcolor::invalidate_lastcolor();
        // Closes a frame that an earlier begin() left open, because ImGui does not accept NewFrame
        // inside a running frame. This lets tests call begin() several times in a row.
        end();
        ImGui::NewFrame();
    }
    // The frame's end: the drawing is finished and the ImGui frame closed.
    static void end()
    {
        glFinish();
        // The scope check makes end() harmless when no frame is open, so draw(), begin() and
        // TearDown can each call it without knowing who came before.
        if (ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->WithinFrameScope)
            ImGui::EndFrame();
    }
    // One list drawn alone in the playlist's grid area.
    void draw(kvl_playlistcontainer& l, float top = 25.5f, float bottom = 10)
    {
        begin();
        // The box is in playlist units. The defaults of 10 and 25.5 give a band from pixel row 200
        // to 510.
        l.box = BBOX(0, bottom, units, top);
        l.render();
        end();
    }
    // Returns what the last render recorded, in window pixels, so a draw has to come first. A cell
    // that was not drawn yet has an empty box. The cell must exist, since the pointer is not
    // checked.
    BBOX cell_extents(kvl_playlistcontainer& l, int x, int y) { return l.get_item_at(x, y)->getExtents(); }

    std::unique_ptr<kvl_test::gl_context> gl;
    kvl_test::imgui_scope imgui;
    std::pair<int64_t, int64_t> saved_size;
    kvl_playlist_services saved_services;
};

TEST_F(PlaylistDrawing, OddColumnsAreShadedAndTheActiveCellIsMarked)
{
    kvl_playlistcontainer& l = make(3, 4);
    // The same red goes into all three columns of row 1, so a difference between the pixels can
    // only come from the column.
    for (int x = 0; x < 3; ++x)
        l.grid_create_item_at({x, 1}, kvl_plitem_none)->cell_color = glcolor(1, 0, 0, 1);
    l.set_active_item_at({0, 3});
    put(l, 2, 3, "t").cell_color = glcolor(0, 0, 1, 1);
    draw(l);
    // The odd column keeps 95 % of the brightness: 255 * 0.95 is about 242. Column 2 is even and
    // stays at the full 255.
    EXPECT_TRUE(near(at(cell_extents(l, 1, 1)), 242, 0, 0)) << str(at(cell_extents(l, 1, 1)));
    EXPECT_TRUE(near(at(cell_extents(l, 2, 1)), 255, 0, 0)) << str(at(cell_extents(l, 2, 1)));
    EXPECT_TRUE(near(at(cell_extents(l, 0, 3)), 255, 161, 0)) << "a grey active cell is orange all over";

    l.set_active_item_at({2, 3});
    draw(l);
    const BBOX t = cell_extents(l, 2, 3);
    // On a coloured cell the orange mark covers only the lower part, so one sample is taken at a
    // quarter of the height and one at four fifths.
    EXPECT_TRUE(near(at(t, 0.5f, 0.25f), 255, 161, 0)) << str(at(t, 0.5f, 0.25f));
    EXPECT_TRUE(near(at(t, 0.5f, 0.8f), 0, 0, 255)) << "the trigger's colour stays above: " << str(at(t, 0.5f, 0.8f));
}

TEST_F(PlaylistDrawing, TheTopEdgeDarkensACellOnceAsOnEveryButton)
{
    // The editor blends: the edge's 40 % black over the cell's red. Drawn a
    // second time it would leave 36 % of the red instead of 60 %.
    kvl_playlistcontainer& l = make(3, 4);
    for (int x = 0; x < 3; ++x)
        l.grid_create_item_at({x, 1}, kvl_plitem_none)->cell_color = glcolor(1, 0, 0, 1);
    put(l, 2, 2, "label").cell_color = glcolor(1, 0, 0, 1);
    // The steps of draw() are spelled out because begin() switches blending off, and here it has
    // to be on while the list renders.
    begin();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    l.box = BBOX(0, 10, units, 25.5f);
    l.render();
    end();
    glDisable(GL_BLEND);
    // One cell without a label and one with: both kinds must get the edge exactly once.
    for (const wxPoint cell : {wxPoint(2, 1), wxPoint(2, 2)}) {
        const BBOX e = cell_extents(l, cell.x, cell.y).ordered();
        // Right of the short label, inside the edge's ends and left of the
        // scrollbar's strip.
        const int x = std::min(int(e.x2) - 3, W - 20), top = int(std::lround(e.y2)) - 1;
        // Pixel rows count from the bottom, so the row just under the rounded y2 is the cell's
        // topmost. It must hold 0.6 * 255 = 153, while a second pass would give about 92. The row
        // beneath must already be pure red, which pins the edge to one pixel.
        const kvl_test::rgba edge = kvl_test::read_pixel(x, top), below = kvl_test::read_pixel(x, top - 1);
        EXPECT_TRUE(near(edge, 153, 0, 0)) << "cell " << cell.y << " at " << x << "," << top << ": " << str(edge);
        EXPECT_TRUE(near(below, 255, 0, 0)) << "cell " << cell.y << ": " << str(below);
    }
}

TEST_F(PlaylistDrawing, DuringADragTheMarksShowWhereTheBlockLands)
{
    kvl_playlistcontainer& l = make(4, 3);
    l.set_active_item_at({0, 0});
    l.select_item(l.get_item_at(1, 0));
    draw(l);
    EXPECT_TRUE(near(at(cell_extents(l, 0, 0)), 255, 161, 0));
    // Column 3 is compared with column 1 because both are odd and share the same shade. What
    // differs is then the selection's tint.
    const kvl_test::rgba plain = at(cell_extents(l, 3, 2));
    const kvl_test::rgba selected = at(cell_extents(l, 1, 0));
    EXPECT_NE(str(selected), str(plain)) << "a selected cell is tinted";

    // The block is the active cell (0, 0) plus the selected (1, 0). Shifted by one column and one
    // row, it lands on (1, 1) and (2, 1).
    l.drag_offset = {1, 1};
    draw(l);
    // Each cell is compared with row 2 of its own column, which lies outside the block before and
    // after the shift. That takes the column shading out of the comparison.
    const auto tinted = [&](int x, int y) { return str(at(cell_extents(l, x, y))) != str(at(cell_extents(l, x, 2))); };
    EXPECT_TRUE(tinted(1, 1)) << "the active cell's landing place";
    EXPECT_TRUE(tinted(2, 1)) << "the other cell's landing place";
    EXPECT_FALSE(tinted(0, 0)) << "the places the block leaves are not marked";
    EXPECT_FALSE(tinted(1, 0));
    EXPECT_FALSE(near(at(cell_extents(l, 1, 1)), 255, 161, 0)) << "the active mark stays on the active cell only";
}

TEST_F(PlaylistDrawing, ArmedCellsPulseWithTheFrameClock)
{
    kvl_playlistcontainer& l = make(1, 1);
    kvl_playlistitem& c = *l.get_item_at(0, 0);
    // Without an active cell the orange mark cannot cover the colour that is measured here.
    l.set_active_item({});
    // A pending conditional callback is what arms the cell. Clearing the callbacks further down
    // must bring back the steady grey of 114.
    c.set_conditional_callback("0", kvl_wptr<kvl_widget>(&c), 1, 1);
    ASSERT_TRUE(c.shall_render_in_grid_blinking());
    kvl_test::set_frame_clock(10000);
    draw(l);
    const kvl_test::rgba early = at(cell_extents(l, 0, 0));
    // Moving the clock by hand by 400 ms puts the second drawing at another point of the pulse, so
    // the result does not depend on how fast the test runs.
    kvl_test::set_frame_clock(10400);
    draw(l);
    const kvl_test::rgba late = at(cell_extents(l, 0, 0));
    EXPECT_NE(str(early), str(late));
    c.clear_conditional_callbacks();
    draw(l);
    EXPECT_TRUE(near(at(cell_extents(l, 0, 0)), 114, 114, 114)) << str(at(cell_extents(l, 0, 0)));
}

TEST_F(PlaylistDrawing, TheHoverOutlineIsDrawnOnceAndCleared)
{
    kvl_playlistcontainer& l = make(2, 2);
    l.set_active_item({});
    l.get_item_at(1, 1)->outline_once = true;
    draw(l);
    const BBOX e = cell_extents(l, 1, 1).ordered();
    bool lit = false;
    // The line may fall a pixel to either side of the cell's rounded edge, so four neighbouring
    // columns are searched and one hit is enough.
    for (int x = int(e.x1) - 1; x <= int(e.x1) + 2; ++x)
        lit = lit || near(kvl_test::read_pixel(x, int((e.y1 + e.y2) / 2)), 191, 191, 191, 6);
    EXPECT_TRUE(lit) << "the outline's left side";
    // Rendering consumes the flag. It would have to be set again for the next frame to show the
    // outline.
    EXPECT_FALSE(l.get_item_at(1, 1)->outline_once) << "the pointer is not inside it";
}

TEST_F(PlaylistDrawing, TheBracketSurroundsTheRowFiredLast)
{
    kvl_playlistcontainer& l = make(2, 6);
    l.set_active_item({});
    // active_cue counts from 1 and 0 means that nothing has been fired, so the value 3 below
    // refers to the row with index 2.
    l.active_cue = 0;
    draw(l);
    const BBOX row2 = cell_extents(l, 0, 2).ordered();
    const int mid_x = int((row2.x1 + row2.x2) / 2);
    const auto bright = [&](int y) { return near(kvl_test::read_pixel(mid_x, y), 191, 191, 191, 6); };
    EXPECT_FALSE(bright(int(row2.y2) - 1)) << "no bracket before the first Go";
    l.active_cue = 3; // cue 3 counted from 1 was fired
    draw(l);
    bool top = false, bottom = false;
    // The bracket's upper and lower lines are looked for within two pixels of the row's edges,
    // since their exact position depends on rounding. Both have to be found.
    for (int d = -2; d <= 2; ++d) {
        top = top || bright(int(row2.y2) + d);
        bottom = bottom || bright(int(row2.y1) + d);
    }
    EXPECT_TRUE(top && bottom);
    const BBOX comment = l.cuecomments[2]->getExtents();
    EXPECT_TRUE(near(at(comment), 25, 153, 25)) << "the fired row's comment is green: " << str(at(comment));
}

TEST_F(PlaylistDrawing, ScrollingShowsTheFirstOrTheLastCueAndOnlyTheVisibleBand)
{
    kvl_playlistcontainer& l = make(2, 100);
    l.set_active_item({});
    // At scale 0.5 the 100 rows are 50 units high while the box shows 15, so only 30 rows fit at a
    // time.
    l.set_playlistcontainer_itemscale(0.5f);
    const float px = H / units;
    // The value 1 stands for the top of the list and 0 for its end. The grid's upper edge then
    // meets the box at 25 * 20 = 500 pixels.
    playlist->vertical_scrollbar.setValue(1);
    draw(l, 25, 10);
    EXPECT_NEAR(cell_extents(l, 0, 0).ordered().y2, 25 * px, 1.5) << "the first cue at the top";
    // This has to be read before scrolling down: at the end of the list row 90 is among the 30
    // visible ones and gets an extent.
    const BBOX far_before = cell_extents(l, 0, 90);
    EXPECT_TRUE(far_before.is_empty()) << "rows far below the band are not drawn";

    playlist->vertical_scrollbar.setValue(0);
    draw(l, 25, 10);
    EXPECT_NEAR(cell_extents(l, 0, 99).ordered().y1, 10 * px, 1.5) << "the last cue at the bottom";

    // A grid narrower than the box is not moved sideways whatever h is.
    playlist->horizontal_scrollbar.setValue(1);
    // The grid is (4.5 + 2 * 9) * 0.5 = 11.25 units wide in a box of 30, so there is nothing to
    // scroll and the comments stay at the left border.
    draw(l, 25, 10);
    const float left = l.cuecomments[99]->getExtents().ordered().x1;
    EXPECT_NEAR(left, 0, 1.5);
}

TEST_F(PlaylistDrawing, TheFullGridSizeFollowsTheScaleAndTheWidths)
{
    kvl_playlistcontainer& l = make(3, 20);
    l.set_playlistcontainer_itemscale(1);
    const auto [w1, h1] = l.get_full_grid_bbox_size();
    // The comment column takes 4.5 units and each cell column 9, which makes 31.5 for three
    // columns. Every row is one unit high.
    EXPECT_FLOAT_EQ(w1, 4.5f + 3 * 9);
    EXPECT_FLOAT_EQ(h1, 20);
    l.set_playlistcontainer_itemscale(0.2f);
    const auto [w2, h2] = l.get_full_grid_bbox_size();
    EXPECT_FLOAT_EQ(w2, w1 / 5);
    EXPECT_FLOAT_EQ(h2, h1 / 5);
    l.set_playlistcontainer_itemscale(0.01f);
    // The scale has a lower limit: 0.01 is raised to 0.1 rather than stored as given.
    EXPECT_FLOAT_EQ(l.itemscale, 0.1f);
}

TEST_F(PlaylistDrawing, TheTabDrawsItsGridAndOnlyTheBandOfALongList)
{
    kvl_playlistcontainer& l = make(3, 1000);
    l.set_active_item({});
    begin();
    // Here the tab chooses the grid's box itself, so the checks that follow compare the cells with
    // the area between the top at 25.5 units and the bottom area.
    playlist->render();
    end();
    const BBOX first = cell_extents(l, 0, 0).ordered();
    EXPECT_GT(first.y2, first.y1) << "the grid is drawn";
    EXPECT_LE(first.y2, 25.5f * H / units + 1);
    EXPECT_GE(first.y1, playlist->bottom_area.box.y2 * H / units - 1);
    EXPECT_TRUE(cell_extents(l, 0, 500).is_empty());
    // A new playlist starts scrolled to the first cue, which is why row 0 is visible and row 500
    // never gets an extent.
    EXPECT_FLOAT_EQ(playlist->vertical_scrollbar.getValue(), 1);
    // The editor panel's area is the bottom area below its control row.
    const BBOX panel = playlist->get_render_in_panel_extents();
    EXPECT_NEAR(panel.y1, 0, 1.5);
    EXPECT_LT(panel.y2, playlist->bottom_area.getExtents().ordered().y2);
}

// ------------------------------------------------------------------ panel input

// A playlist under a pointer that the test places: inside it or not.
class pointed_playlist : public kvl_playlist {
public:
    // The result is the time in milliseconds that the pointer has rested inside, with 0 meaning
    // that it is outside.
    uint32_t pointer_inside() override { return inside ? 1000 : 0; }
    bool inside = true;
};

class PlaylistPanelInput : public PlaylistDrawing {
protected:
    // make() sets up the grid size, then the playlist it built is replaced by a pointed one that
    // comes up with the same columns and cues. The frame from begin() stays open on purpose, so
    // that events arrive inside an ImGui frame. TearDown closes it.
    pointed_playlist& make_pointed(long cols, long cues)
    {
        make(cols, cues);
        playlist.reset();
        playlist = std::make_unique<pointed_playlist>();
        auto& p = static_cast<pointed_playlist&>(*playlist);
        begin();
        p.render();
        // Whatever the real pointer's height: above the bottom area.
        p.horizontal_scrollbar.extents = BBOX(0, -100000, W, -99999);
        return p;
    }
    // One notch of the wheel is a rotation of 120, positive for up. The modifiers are set
    // explicitly so that the real keyboard has no influence.
    static wxMouseEvent wheel(int rotation, bool ctrl = false, bool shift = false)
    {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.m_wheelRotation = rotation;
        e.m_wheelDelta = 120;
        e.SetControlDown(ctrl);
        e.SetShiftDown(shift);
        return e;
    }
    static kvl_wxkeyevent key(int code)
    {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        return kvl_wxkeyevent(e, kvl_wxkeyevent::key_down);
    }
};

TEST_F(PlaylistPanelInput, TheWheelScrollsAndZoomsWithItsModifiers)
{
    pointed_playlist& p = make_pointed(4, 10);
    p.vertical_scrollbar.setValue(1);
    // A notch moves by one row or column, that is 1 divided by their number: 0.1 for ten cues and
    // 0.25 for four columns. Zooming uses a fixed 0.01 instead.
    p.event_happened(wheel(-120));
    EXPECT_NEAR(p.vertical_scrollbar.getValue(), 0.9f, 1e-5) << "down: one cue of ten";
    p.event_happened(wheel(120));
    EXPECT_NEAR(p.vertical_scrollbar.getValue(), 1.0f, 1e-5);
    p.horizontal_scrollbar.setValue(0);
    p.event_happened(wheel(120, false, true));
    EXPECT_NEAR(p.horizontal_scrollbar.getValue(), 0.25f, 1e-5) << "Shift: one column of four";
    p.zoom_slider.setValue(1);
    p.event_happened(wheel(120, true));
    EXPECT_FLOAT_EQ(p.zoom_slider.getValue(), 1) << "Ctrl up at 1 keeps 1";
    p.event_happened(wheel(-120, true));
    EXPECT_NEAR(p.zoom_slider.getValue(), 0.99f, 1e-5);

    p.inside = false;
    p.event_happened(wheel(-120));
    EXPECT_NEAR(p.vertical_scrollbar.getValue(), 1.0f, 1e-5) << "not over the grid: nothing";
}

TEST_F(PlaylistPanelInput, WheelStepsOnAListWithoutRowsChangeNothing)
{
    // With no rows or columns a step of 1 / count would divide by zero. The scrollbars start in
    // the middle so that a move either way would show.
    pointed_playlist& p = make_pointed(0, 0);
    p.vertical_scrollbar.setValue(0.5f);
    p.horizontal_scrollbar.setValue(0.5f);
    p.event_happened(wheel(120));
    p.event_happened(wheel(120, false, true));
    EXPECT_FLOAT_EQ(p.vertical_scrollbar.getValue(), 0.5f);
    EXPECT_FLOAT_EQ(p.horizontal_scrollbar.getValue(), 0.5f);
}

TEST_F(PlaylistPanelInput, DeleteEmptiesTheSelectedCellsOverTheGridOnly)
{
    pointed_playlist& p = make_pointed(2, 2);
    kvl_playlistcontainer& l = p.get_active_list();
    put(l, 0, 0, "a");
    put(l, 1, 1, "b");
    l.set_active_item_at({0, 0});
    l.select_item(l.get_item_at(1, 1));
    p.inside = false;
    // A key that is not used must be passed on, so that others can still react to it. Outside the
    // grid this goes for Delete too, and the cells stay as they are.
    EXPECT_EQ(p.event_happened(key(WXK_DELETE)), pass_on);
    // The text lists the rows separated by a slash, with a dot for an empty cell.
    EXPECT_EQ(texts(l), "a . / . b");
    p.inside = true;
    EXPECT_EQ(p.event_happened(key('x')), pass_on);
    EXPECT_EQ(p.event_happened(key(WXK_DELETE)), consumed);
    EXPECT_EQ(texts(l), ". . / . .");
}

TEST_F(PlaylistPanelInput, DragScrollingStartsNearTheBorder)
{
    make(4, 100);
    begin();
    playlist->render();
    // Both extents are placed by hand so that the border zones lie at known pixels, independent of
    // the tab's layout.
    playlist->horizontal_scrollbar.extents = BBOX(0, 0, W, 20);
    playlist->now_time_text.extents = BBOX(0, H - 40, 100, H - 20);
    const BBOX e = playlist->getExtents().ordered();
    const int mid_y = int((e.y1 + e.y2) / 2);
    playlist->horizontal_scrollbar.setValue(0.5f);
    playlist->vertical_scrollbar.setValue(0.5f);
    EXPECT_FALSE(playlist->handle_plitem_drag_by_scrolling({int((e.x1 + e.x2) / 2), mid_y}));
    EXPECT_TRUE(playlist->handle_plitem_drag_by_scrolling({int(e.x1) + 10, mid_y}));
    // A step is 0.025 on both axes, although there are 4 columns and 100 cues, so it does not
    // depend on the list's size. The right border then brings 0.475 back to 0.5.
    EXPECT_FLOAT_EQ(playlist->horizontal_scrollbar.getValue(), 0.475f);
    EXPECT_TRUE(playlist->handle_plitem_drag_by_scrolling({int(e.x2) - 10, mid_y}));
    EXPECT_FLOAT_EQ(playlist->horizontal_scrollbar.getValue(), 0.5f);
    EXPECT_TRUE(playlist->handle_plitem_drag_by_scrolling({int((e.x1 + e.x2) / 2), int(e.y2) - 5}));
    EXPECT_FLOAT_EQ(playlist->vertical_scrollbar.getValue(), 0.525f);
}

TEST_F(PlaylistPanelInput, TimeTextsShowTheWarpAndTheTimeCodeStacksTheGoToCueButton)
{
    make(2, 3);
    begin();
    playlist->render();
    EXPECT_FLOAT_EQ(playlist->gotocue_button.box.y2 - playlist->gotocue_button.box.y1, 2)
        << "without a time code the button fills its cell";
    EXPECT_EQ(playlist->gotocue_button.edge_flags, 2u);
    EXPECT_EQ(playlist->get_timecode_text(), "");
    // As the MIDI poll thread hands the running time code over.
    playlist->mtc_set_time("01:02:03:04");
    // Handing over the time code changes the layout only with the next render. The button then
    // gives up half of its height of 2, and the edge flags pass to the time code text.
    begin();
    playlist->render();
    EXPECT_EQ(playlist->mtc_time_text.getText(), "01:02:03:04");
    EXPECT_FLOAT_EQ(playlist->gotocue_button.box.y2 - playlist->gotocue_button.box.y1, 1);
    EXPECT_EQ(playlist->gotocue_button.edge_flags, 0u);
    EXPECT_EQ(playlist->mtc_time_text.edge_flags, 2u);

    kvl_iotimer::stepcount = 5;
    kvl_iotimer::warpdate_string = "2026-12-24";
    kvl_iotimer::warptime_string = "18:30:00";
    begin();
    playlist->render();
    // The step count is static and is reset right after rendering, so later tests do not run
    // warped. The texts already hold their strings by then.
    kvl_iotimer::stepcount = 0;
    EXPECT_EQ(playlist->now_time_text.getText(), "2026-12-24");
    EXPECT_EQ(playlist->next_time_text.getText(), "18:30:00");
}

// ------------------------------------------------------------------ tooltip

namespace {
// A cell under a pointer that has rested on it for `rested` ms.
class resting_cell : public kvl_playlistitem_none {
public:
    using kvl_playlistitem_none::kvl_playlistitem_none;
    uint32_t pointer_inside() override { return rested; }
    // The percent signs matter: if this text were used as a printf format, %s would read an
    // argument that does not exist.
    wxString get_playlist_item_tooltip() override { return "100% \"verbatim\" %s"; }
    static inline uint32_t rested = 0;
};
} // namespace

class PlaylistTooltip : public PlaylistDrawing {
protected:
    // Whether one frame with the pointer resting `ms` on the cell shows the tooltip.
    bool shown_after(kvl_playlistcontainer& l, uint32_t ms, const std::function<void()>& first = {})
    {
        // The time is static because the cell is created by the factory and the test has no typed
        // pointer to it.
        resting_cell::rested = ms;
        begin();
        // Runs inside the frame but before the list, so a window opened here already exists when
        // the cell decides about its tooltip.
        if (first)
            first();
        l.box = BBOX(0, 10, units, 25.5f);
        l.render();
        ImGuiWindow* w = ImGui::FindWindowByName("Tooltip");
        // ImGui keeps windows of past frames and still finds them by name. Only a window that was
        // active in the current frame counts as shown.
        const bool shown = w && w->LastFrameActive == ImGui::GetFrameCount();
        end();
        return shown;
    }
    void SetUp() override
    {
        PlaylistDrawing::SetUp();
        kvl_playlistitem::start_tooltip_after = -1;
    }
    void TearDown() override
    {
        kvl_playlistitem::start_tooltip_after = -1;
        resting_cell::rested = 0;
        PlaylistDrawing::TearDown();
    }
    // Swaps the factory of the fade kind while the fixture lives, so creating a fade cell yields a
    // resting_cell.
    kvl_playlistitem_kind_scope resting{kvl_plitem_fade, [](kvl_playlistcontainer* c, wxPoint p) {
                                            return std::make_shared<resting_cell>(c, p);
                                        }};
};

TEST_F(PlaylistTooltip, ShowsBetweenTheTwoConfiguredTimesWhicheverIsLarger)
{
    kvl_playlistcontainer& l = make(1, 1);
    l.set_active_item({});
    l.grid_create_item_at({0, 0}, kvl_plitem_fade);
    // With the start time at -1 the tooltip shows from 500 to 4500 ms, and both limits belong to
    // the range.
    EXPECT_FALSE(shown_after(l, 499));
    EXPECT_TRUE(shown_after(l, 500));
    EXPECT_TRUE(shown_after(l, 4500));
    EXPECT_FALSE(shown_after(l, 4501));

    // The two times are given in reverse order. The smaller one still opens the range and the
    // larger one closes it, so it runs from 1000 to 4000 ms.
    kvl_playlistitem::start_tooltip_after = 4000;
    kvl_playlistitem::close_tooltip_after = 1000;
    EXPECT_FALSE(shown_after(l, 999));
    EXPECT_TRUE(shown_after(l, 1000));
    EXPECT_TRUE(shown_after(l, 4000));
    EXPECT_FALSE(shown_after(l, 4001));

    kvl_playlistitem::keep_imgui_contextmenu_open = true;
    EXPECT_FALSE(shown_after(l, 2000)) << "not while the context menu is open";
    kvl_playlistitem::keep_imgui_contextmenu_open = false;

    // A window over the cell's full height and part of its width hides it.
    const BBOX e = l.get_item_at(0, 0)->getExtents().ordered();
    const auto cover = [&](float top, float height) {
        // Captures by value, because the returned function runs after the parameters of cover()
        // are gone.
        return [=] {
            ImGui::SetNextWindowPos(ImVec2(e.x1 + 10, top));
            ImGui::SetNextWindowSize(ImVec2(40, height));
            ImGui::Begin("Cover", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::End();
        };
    };
    // ImGui counts y from the top while the extents count from the bottom, hence H - y2. The
    // window reaches two pixels beyond the cell above and below.
    EXPECT_FALSE(shown_after(l, 2000, cover(float(H) - e.y2 - 2, e.y2 - e.y1 + 4)));
    EXPECT_TRUE(shown_after(l, 2000, cover(0, 5))) << "a window elsewhere does not";
}
