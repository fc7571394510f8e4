// The editor drawn as the canvas draws it, read back: the tab row along its
// lower edge beside the bottom-left panel (the selected tab darker, five tabs
// without compressor work, six with), the Live Editor's tool bar along the
// lower edge of its area, and its clips, which "Show active track only" hides
// while they play on another track only.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "audio/kvl_linksunten.h"
#include "documents/kvl_editor.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "show/show_canvas_fixture.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/gl_target.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int W = 1000, H = 600;
constexpr float units_w = 17;
constexpr float units_h = units_w * H / W;
constexpr int strip_px = 30;                          // the bottom-left panel's height
constexpr float strip_units = strip_px * units_w / W; // in canvas units
constexpr int editor_px = W / 2;                      // the editor's width
constexpr int area_bottom_px = 2 * strip_px;          // the tab row ends here
constexpr int area_px = H - area_bottom_px;           // the height of a tab's area

::testing::AssertionResult grey_near(const kvl_test::rgba& got, int want, int tol = 3)
{
    if (std::abs(got.r - want) <= tol && std::abs(got.g - want) <= tol && std::abs(got.b - want) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(got.r) << ", " << int(got.g) << ", "
                                         << int(got.b) << "), wanted grey " << want;
}

int grey_of(const glcolor& c)
{
    return int(c.r * 255 + 0.5f);
}

class EditorDrawing : public kvl_test::show_canvas {
protected:
    void SetUp() override
    {
        open_canvas(W, H, true);
        if (!canvas_ready())
            return;
        services.set(kvl_widget::st, nullptr).set(kvl_widget::lu, nullptr);
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setLong("/windows/misc/editor", "last_active_tab", ed_tab(kvl_editor::tab_liveeditor));
        tracks = std::make_unique<kvl_trackmanager>();
        tracks->box = BBOX(8.5f, 0, 17, units_h / 2);
        panel = std::make_unique<kvl_linksunten>();
        panel->box = BBOX(0, 0, units_w / 2, strip_units);
        services.set(kvl_widget::lu, panel.get());
        editor = std::make_unique<kvl_editor>();
        editor->box = BBOX(0, strip_units, units_w / 2, units_h);
        target = std::make_unique<kvl_gltest::colour_target>(W, H);
    }
    void TearDown() override
    {
        target.reset();
        if (gl && gl->ok())
            FramebufferObject::Disable();
        if (editor)
            for (int t = 0; t < tracks->getMaxTrackCount(); ++t)
                tracks->getTrack(unsigned(t))->clear_layers();
        editor.reset();
        if (reg)
            reg->clear_widgets_marked_for_deletion();
        cache.reset();
        panel.reset();
        tracks.reset();
        media.reset();
        close_canvas();
    }
    static long ed_tab(kvl_editor::t_tabtype t) { return long(t); }

    // One frame of the editor in the canvas's units.
    void frame()
    {
        begin_frame(*target, W, H, units_w, units_h);
        next_frame();
        editor->render();
        glFinish();
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
    }
    // Near the lower left corner of tab i of n, below its centred label: a
    // label nearly as wide as a sixth of the row reaches the tab's left edge.
    static kvl_test::rgba tab_pixel(int i, int n)
    {
        return kvl_test::read_pixel(i * editor_px / n + 4, strip_px + 3);
    }

    std::unique_ptr<kvl_trackmanager> tracks;
    std::unique_ptr<kvl_linksunten> panel;
    std::unique_ptr<kvl_editor> editor;
    std::unique_ptr<kvl_test::solid_media> media;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::unique_ptr<kvl_gltest::colour_target> target;
};

TEST_F(EditorDrawing, TheTabRowShowsTheSelectedTabDarkerAndCaptureOnlyWithWork)
{
    const int selected = grey_of(kvl_editor::grey15);
    const int other = grey_of(kvl_linksunten::panel_colour);
    for (int chosen : {0, 2, 4}) {
        SCOPED_TRACE(chosen);
        editor->select_tab(chosen);
        frame();
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(grey_near(tab_pixel(i, 5), i == chosen ? selected : other)) << "tab " << i;
    }

    // The right half is the track and layer-manager area, narrowed at both sides.
    const BBOX area = editor->get_render_track_layermanager_area_px();
    EXPECT_FLOAT_EQ(area.x1, W / 2 + kvl_editor::layout_margin_px);
    EXPECT_FLOAT_EQ(area.x2, W - kvl_editor::layout_margin_px);
    EXPECT_FLOAT_EQ(area.y1, 0);
    EXPECT_FLOAT_EQ(area.y2, H);

    // With work for the compressor the Capture tab comes, and the row holds six.
    kvl_compressionprogress::compressiontask row;
    editor->compressionprogress.tasks.push_back(&row);
    editor->select_tab(kvl_editor::tab_capture);
    frame();
    editor->compressionprogress.tasks.clear();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(grey_near(tab_pixel(i, 6), i == 5 ? selected : other)) << "tab " << i << " of six";
}

TEST_F(EditorDrawing, TheLiveEditorDrawsItsToolBarAndItsClipsUnlessTheToggleHidesThem)
{
    ASSERT_TRUE(editor->liveeditor_active());
    media = std::make_unique<kvl_test::solid_media>(64, 48, 10, 40.0f);
    wxString name("solid");
    ASSERT_TRUE(media->openVerifyInit(&name));
    const kvl_wptr<kvl_clip> clip = editor->createClip(media.get());
    ASSERT_TRUE(clip);
    frame();

    // The tool bar: one unit of the area's thirty, the panel's grey left of
    // the first button and the buttons' lighter grey towards the right end.
    const int bar_y = area_bottom_px + area_px / 60;
    EXPECT_TRUE(grey_near(kvl_test::read_pixel(editor_px / 60, bar_y), grey_of(kvl_editor::grey25)));
    EXPECT_TRUE(grey_near(kvl_test::read_pixel(editor_px * 28 / 30, bar_y), grey_of(kvl_editor::grey45)));

    // Anything but the editor's own grey there: the clip's frame and controls.
    const int background = grey_of(kvl_editor::grey15);
    const auto clip_near_middle = [&] {
        const std::vector<uint8_t> px =
            kvl_test::read_pixels(editor_px / 4, area_bottom_px + area_px / 4, editor_px / 2, area_px / 2);
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            if (std::abs(px[i] - background) > 4 || std::abs(px[i + 1] - background) > 4 ||
                std::abs(px[i + 2] - background) > 4)
                return true;
        return false;
    };
    EXPECT_TRUE(clip_near_middle()) << "the clip is not drawn";

    // Playing on the second track only: hidden while the toggle is on and the
    // first track is active, shown again when its own track is.
    ASSERT_TRUE(tracks->getTrack(1)->addLayer(clip, 0));
    tracks->setActiveTrack(0);
    editor->active_track_toggle.value = 1;
    frame();
    EXPECT_FALSE(clip_near_middle()) << "shown although it plays on another track only";
    tracks->setActiveTrack(1);
    frame();
    EXPECT_TRUE(clip_near_middle()) << "its own track is active";
    tracks->setActiveTrack(0);
    editor->active_track_toggle.value = 0;
    frame();
    EXPECT_TRUE(clip_near_middle()) << "the toggle is off";
}

// Files dropped on the editor (or on its "New Clip .." button, whose drop
// handler the editor is) become clips in the order of the set, the last on
// top; a path that opens as no media makes none.
TEST_F(EditorDrawing, DroppedFilesBecomeClipsInSetOrderTheLastOnTop)
{
    std::string why;
    const std::filesystem::path picture = kvl_test::picture_file(kvl_test::test_picture::red_png, &why);
    ASSERT_FALSE(picture.empty()) << why;
    kvl_test::temp_dir dir;
    std::set<wxString> files;
    for (const char* n : {"c.png", "a.png", "b.png"}) {
        std::filesystem::copy_file(picture, dir.path() / n);
        files.insert(wxString::FromUTF8((dir.path() / n).string()));
    }
    files.insert(wxString::FromUTF8((dir.path() / "missing.png").string()));
    cache = std::make_unique<kvl_globalmediacache>();
    services.set(kvl_widget::mc, cache.get());
    EXPECT_EQ(editor->new_clip_button.drop_handler.get(), editor.get());
    EXPECT_TRUE(editor->new_clip_button.on_drop_files(files));
    std::vector<wxString> names;
    for (const kvl_wptr<kvl_clip>& c : editor->clips)
        names.push_back(c && c->getMedia() ? c->getMedia()->sourcefile.GetFullName() : wxString("(none)"));
    EXPECT_EQ(names, (std::vector<wxString>{"a.png", "b.png", "c.png"}));
    frame();
    for (const kvl_wptr<kvl_clip>& c : editor->clips)
        if (c)
            c->setMedia(nullptr, 0);
}

} // namespace
