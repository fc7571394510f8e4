// The track manager's and the layer manager's windows on a real canvas with
// ImGui: two tracks of layers of solid colours composited into their track
// textures, both windows docked in the editor's track and layer-manager area,
// read back where each cell and slot should be; the picture is kept as
// <build>/artifacts/manager_panels.png to look at after a run.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "documents/kvl_editor.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "show_canvas_fixture.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/gl_target.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 800, H = 600;
// The editor's area: 600 x 500 pixels, its lower edge 50 above the canvas bottom.
const BBOX area(100, 50, 700, 550);
constexpr int RW = 64, RH = 48; // render size of the track textures

struct swatch {
    float rgb[3];
    kvl_test::rgba expected() const
    {
        return {uint8_t(rgb[0] * 255 + 0.5f), uint8_t(rgb[1] * 255 + 0.5f), uint8_t(rgb[2] * 255 + 0.5f),
                255};
    }
};
// Track 1 holds slots 0 and 2, track 2 slots 0 and 1; the higher slot is on top.
const swatch red{{0.9f, 0.1f, 0.1f}}, blue{{0.1f, 0.2f, 0.9f}}, green{{0.1f, 0.8f, 0.2f}},
    yellow{{0.9f, 0.9f, 0.1f}};
struct placed {
    int track, slot;
    const swatch* colour;
};
const placed layout[] = {{0, 0, &red}, {0, 2, &blue}, {1, 0, &green}, {1, 1, &yellow}};

::testing::AssertionResult near(const kvl_test::rgba& got, const kvl_test::rgba& want, int tol = 3)
{
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << "), wanted ("
           << int(want.r) << ", " << int(want.g) << ", " << int(want.b) << ")";
}

const kvl_test::rgba slot_grey{115, 115, 115, 255};
const kvl_test::rgba active_slot_red{77, 0, 0, 255};

class ManagerPanels : public kvl_test::show_canvas {
protected:
    void SetUp() override
    {
        open_canvas(W, H);
        if (!canvas_ready())
            return;

        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setLong("/windows/misc/", "layer_visible_count", 8);
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", RW);
        cfg->setLong("/windows/out/", "rendersizeY", RH);
        tracks = std::make_unique<kvl_trackmanager>();
        ASSERT_FALSE(tracks->floating);
        manager = std::make_unique<kvl_layermanager>();
        editor = std::make_unique<kvl_editor>();
        editor->track_layermanager_area = area;
        services.set(kvl_widget::lm, manager.get()).set(kvl_widget::ed, editor.get());
        kvl_trackmanager::area_box_hook = [this](kvl_wptr<kvl_widget> w) {
            return editor->get_render_track_layermanager_sizer_h(w);
        };

        for (const placed& p : layout) {
            auto m = std::make_unique<kvl_test::solid_media>(RW, RH, 1, 40.0f);
            const wxString name = wxString::Format("t%ds%d", p.track, p.slot);
            ASSERT_TRUE(m->openVerifyInit(const_cast<wxString*>(&name)));
            auto c = std::make_unique<kvl_clip>();
            c->setMedia(m.get(), 1);
            textures.push_back(kvl_test::solid_texture(RW, RH, p.colour->rgb));
            c->clip_texture = textures.back();
            ASSERT_TRUE(tracks->getTrack(unsigned(p.track))->addLayer(kvl_wptr<kvl_clip>(c.get()), p.slot));
            media.push_back(std::move(m));
            clips.push_back(std::move(c));
        }
        tracks->setActiveTrack(0);
        tracks->getTrack(0)->setActiveLayerByIndex(2);

        target = std::make_unique<kvl_gltest::colour_target>(W, H);
        ASSERT_TRUE(imgui.start());
    }

    void TearDown() override
    {
        imgui.stop();
        kvl_trackmanager::area_box_hook = nullptr;
        target.reset();
        if (gl && gl->ok())
            FramebufferObject::Disable();
        manager.reset();
        tracks.reset();
        editor.reset();
        clips.clear();
        media.clear();
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setLong("/windows/out/", "use_different_rendersize", 0);
        close_canvas();
    }

    // One frame as the canvas draws it: the tracks composite, then both
    // windows are built and ImGui draws them with their callbacks.
    void frame()
    {
        for (int t = 0; t < tracks->getMaxTrackCount(); ++t)
            tracks->getTrack(unsigned(t))->updatetracktexture();
        begin_frame(*target, W, H, W, H, 1, {20, 20, 20, 255});
        next_frame();
        ImGui_ImplKVL_NewFrame(0);
        tracks->render();
        manager->render();
        ImGui_ImplKVL_Render();
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    static ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }

    // The pixel at the middle of a widget's recorded extents, and a few pixels
    // in from its left edge.
    static kvl_test::rgba middle(const kvl_widget& w)
    {
        const BBOX e = w.getExtents().ordered();
        return kvl_test::read_pixel(int((e.x1 + e.x2) / 2), int((e.y1 + e.y2) / 2));
    }
    static kvl_test::rgba left_edge(const kvl_widget& w)
    {
        const BBOX e = w.getExtents().ordered();
        return kvl_test::read_pixel(int(e.x1) + 1, int((e.y1 + e.y2) / 2));
    }

    std::unique_ptr<kvl_trackmanager> tracks;
    std::unique_ptr<kvl_layermanager> manager;
    std::unique_ptr<kvl_editor> editor;
    std::vector<std::unique_ptr<kvl_test::solid_media>> media;
    std::vector<std::unique_ptr<kvl_clip>> clips;
    std::vector<GLuint> textures;
    std::unique_ptr<kvl_gltest::colour_target> target;
    kvl_test::imgui_scope imgui;
};

} // namespace

TEST_F(ManagerPanels, BothWindowsDockInTheAreaWithOneCellPerTrackAndOneButtonPerSlot)
{
    // The first frame tells the layer manager how much the track manager takes.
    for (int i = 0; i < 3; ++i)
        frame();
    const std::vector<uint8_t> picture = kvl_test::read_pixels(0, 0, W, H);

    // The track manager: docked at the area's top-left corner, 40 % of its height.
    ImGuiWindow* tw = window(kvl_trackmanager::panel_window);
    ASSERT_NE(tw, nullptr);
    EXPECT_FLOAT_EQ(tw->Pos.x, area.x1);
    EXPECT_FLOAT_EQ(tw->Pos.y, H - area.y2);
    EXPECT_FLOAT_EQ(tw->Size.x, area.x2 - area.x1);
    EXPECT_FLOAT_EQ(tw->Size.y, (area.y2 - area.y1) * 0.4f);
    EXPECT_TRUE(tracks->window_open);

    // Two tracks, each half the window's content wide, side by side; each
    // shows its top layer's colour.
    const BBOX content = tracks->getExtents().ordered();
    const BBOX c0 = tracks->getTrack(0)->getExtents().ordered();
    const BBOX c1 = tracks->getTrack(1)->getExtents().ordered();
    EXPECT_NEAR(c0.x1, content.x1, 1);
    EXPECT_NEAR(c0.x2, c1.x1, 1);
    EXPECT_NEAR(c1.x2, content.x2, 1);
    EXPECT_NEAR(c0.x2 - c0.x1, (content.x2 - content.x1) / 2, 1);
    EXPECT_NEAR(c0.y2 - c0.y1, content.y2 - content.y1, 1);
    EXPECT_GT(content.x1, area.x1 - 1);
    EXPECT_LT(content.y2, H - tw->Pos.y);
    EXPECT_TRUE(near(middle(*tracks->getTrack(0)), blue.expected())) << "track 1: slot 2 over slot 0";
    EXPECT_TRUE(near(middle(*tracks->getTrack(1)), yellow.expected())) << "track 2: slot 1 over slot 0";

    // The layer manager: right below the track manager, as wide, to the area's bottom.
    ImGuiWindow* lw = window(kvl_layermanager::panel_window);
    ASSERT_NE(lw, nullptr);
    EXPECT_NEAR(lw->Pos.y, tw->Pos.y + tw->Size.y, 2);
    EXPECT_FLOAT_EQ(lw->Pos.x, area.x1);
    EXPECT_FLOAT_EQ(lw->Size.x, area.x2 - area.x1);
    EXPECT_NEAR(lw->Pos.y + lw->Size.y, H - area.y1, 1);
    EXPECT_EQ(manager->window_shown, 1);

    // Slots of the active track: slot 0 lowest, 4 pixels between rows, all
    // inside the window; pictures where layers are, the active one framed in
    // dark red, empty slots grey.
    const auto& b = manager->preview_buttons;
    ASSERT_GE(b.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const BBOX e = b[i]->getExtents().ordered();
        EXPECT_GT(e.x2 - e.x1, 10);
        EXPECT_GT(e.y2 - e.y1, 4);
        EXPECT_GE(e.x1, lw->Pos.x);
        EXPECT_GE(e.y1, H - (lw->Pos.y + lw->Size.y));
        EXPECT_LE(e.y2, H - lw->Pos.y);
        if (i > 0) {
            const BBOX below = b[i - 1]->getExtents().ordered();
            EXPECT_NEAR(e.y1 - below.y2, kvl_layermanager::slot_gap_px, 1);
            EXPECT_FLOAT_EQ(e.x1, below.x1);
        }
        // What is drawn there is what the pointer finds there.
        ZEIGERSTATUS zs;
        zs.x = int((e.x1 + e.x2) / 2);
        zs.y = int((e.y1 + e.y2) / 2);
        const std::deque<uint32_t> under = kvl_widget::get_widgetids_under_cursor(zs);
        EXPECT_NE(std::find(under.begin(), under.end(), b[i]->runtime_id), under.end());
    }
    EXPECT_TRUE(near(middle(*b[0]), red.expected()));
    EXPECT_TRUE(near(middle(*b[2]), blue.expected()));
    EXPECT_TRUE(near(left_edge(*b[2]), active_slot_red)) << "the active slot's button";
    EXPECT_TRUE(near(left_edge(*b[0]), slot_grey));
    for (size_t i : {1u, 3u, 7u})
        EXPECT_TRUE(near(middle(*b[i]), slot_grey)) << "empty slot " << i;

    const fs::path dir = fs::current_path().parent_path() / "artifacts";
    fs::create_directories(dir);
    const fs::path file = dir / "manager_panels.png";
    fs::remove(file);
    ASSERT_TRUE(kvl_test::write_png(file.string(), picture, W, H));
    EXPECT_GT(fs::file_size(file), 1000u);

    // Another active track: the strip shows its slots.
    tracks->setActiveTrack(1);
    tracks->getTrack(1)->setActiveLayerByIndex(0);
    frame();
    EXPECT_TRUE(near(middle(*b[0]), green.expected()));
    EXPECT_TRUE(near(middle(*b[1]), yellow.expected()));
    EXPECT_TRUE(near(left_edge(*b[0]), active_slot_red));
    EXPECT_TRUE(near(middle(*b[2]), slot_grey));
}

TEST_F(ManagerPanels, AFloatingTrackManagerKeepsItsSizeLimitsAndDocksWhenCollapsed)
{
    frame();
    tracks->floating = true;
    frame();
    ImGuiWindow* tw = window(kvl_trackmanager::panel_window);
    ASSERT_NE(tw, nullptr);
    ImGui::SetWindowSize(kvl_trackmanager::panel_window, ImVec2(1500, 50));
    frame();
    EXPECT_FLOAT_EQ(tw->Size.x, kvl_trackmanager::floating_max_w);
    EXPECT_FLOAT_EQ(tw->Size.y, kvl_trackmanager::floating_min_h);
    EXPECT_TRUE(tracks->floating);

    // The operator collapses it: it docks at its place again.
    tw->WantCollapseToggle = true;
    frame();
    EXPECT_FALSE(tracks->floating);
    frame();
    EXPECT_FLOAT_EQ(tw->Pos.y, H - area.y2);
    EXPECT_FLOAT_EQ(tw->Size.x, area.x2 - area.x1);
}

// With more slots than rows the column shows a scrollbar, and its value picks
// which slots are drawn (and can be hit): value 0 the lowest, 1 the highest.
TEST_F(ManagerPanels, MoreSlotsThanRowsScrollTheColumn)
{
    manager.reset();
    tracks.reset();
    // The run's count comes back whatever happens here.
    struct count_keeper {
        int kept = kvl_layermanager::session_layer_count;
        ~count_keeper() { kvl_layermanager::session_layer_count = kept; }
    } keeper;
    kvl_layermanager::session_layer_count = 16;
    tracks = std::make_unique<kvl_trackmanager>();
    manager = std::make_unique<kvl_layermanager>();
    services.set(kvl_widget::lm, manager.get());
    ASSERT_TRUE(tracks->getTrack(0)->addLayer(kvl_wptr<kvl_clip>(clips[0].get()), 15));
    tracks->setActiveTrack(0);

    const auto& b = manager->preview_buttons;
    ASSERT_EQ(b.size(), 16u);
    // In this frame's pick list.
    auto drawn = [&](const kvl_widget& w) {
        return std::any_of(kvl_widget::w_extents.begin(), kvl_widget::w_extents.end(),
                           [&](const t_widget_extents_in_inwcoord& e) { return e.id == w.runtime_id; });
    };
    frame();
    frame();
    EXPECT_TRUE(drawn(manager->scrollbar)) << "the scrollbar shows";
    const BBOX lowest = b[0]->getExtents().ordered(), top_row = b[7]->getExtents().ordered();
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(drawn(*b[i]), i < 8) << i;

    manager->scrollbar.setValue(1.0f);
    frame();
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(drawn(*b[i]), i >= 8) << i;
    EXPECT_EQ(b[8]->getExtents().ordered(), lowest);
    EXPECT_EQ(b[15]->getExtents().ordered(), top_row);
    EXPECT_TRUE(near(middle(*b[15]), red.expected()));
    manager.reset();
    tracks.reset();
}
