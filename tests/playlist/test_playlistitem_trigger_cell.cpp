// How a clip trigger shows itself in the grid: its label by mode, its
// tooltip with the place's media, and its bar, preload marker and rehearsal
// markers drawn into a framebuffer and read back.
#include "media_cells_fixture.h"

#include <GL/glew.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "support/kvl_test_support.h"
#include "utils/gl_target.h"
#include "utils/kvl_glstate.h"

namespace {

using trigger = kvl_playlistitem_trigger;

// Compares red, green and blue one by one and leaves alpha out, so a caller can't use it to check
// transparency. The tolerance is per channel and inclusive: with 8, a red of 153 matches anything
// from 145 to 161.
bool near(const kvl_test::rgba& p, int r, int g, int b, int tolerance)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

// A movie that can preload, with a video stream and no audio.
class preloadable_movie : public kvl_test::solid_media {
public:
    // Passes a fixed 64 x 32 picture size to the base, which the tooltip test later expects as
    // "Size: 64x32".
    preloadable_movie(uint32_t frames, float frame_ms) : solid_media(64, 32, frames, frame_ms) {}
    bool can_preload() override { return true; }
    // Reads a plain public field, so a test switches the movie between preloaded and not preloaded
    // by assigning to it, with no real loading involved.
    int get_preload_count() override { return preloaded; }
    int preloaded = 0;
};

// Adds a fourth place to the places the base fixture has set up. Triggers name places from 1,
// while the service callbacks get an index from 0, so place 1 is index 0.
class TriggerCell : public plcell_test::media_cells {
protected:
    void SetUp() override
    {
        // Has to run first: the new clip is appended to the base's places and gets number 4 only
        // if three are there already.
        media_cells::SetUp();
        const wxString name = "/shows/clips/walk.mov";
        movie_25fps.videocodec = "h264";
        movie_25fps.pixelformat = "yuv420p";
        // The const_cast is there only because the parameter is a pointer to a non-const wxString.
        // If the open fails, the assertion ends SetUp and GoogleTest doesn't run the test body.
        ASSERT_TRUE(movie_25fps.openVerifyInit(const_cast<wxString*>(&name)));
        places.push_back(std::make_unique<kvl_clip>());
        places.back()->setMedia(&movie_25fps, 1); // place 4
        // Only index 0, which is place 1, has a name. All others return an empty string, which is
        // what leads to the "Trigger Clip" label.
        kvl_playlist::services.preload_name = [](long i) { return i == 0 ? wxString("Intro") : wxString(); };
    }
    static constexpr long movie_place = 4;
    // 250 frames of 40 ms make 10,000 ms at 25 frames a second. The tooltip, bar and marker
    // numbers below all rest on this length.
    preloadable_movie movie_25fps{250, 40};
};

TEST_F(TriggerCell, TheLabelFollowsTheModeTheCellTextAndThePlacesName)
{
    struct row {
        const char* mode;
        long place;
        const char* cell_text;
        const char* subtitle;
        const char* label;
    };
    // The cell's own text wins in both modes. Without it, media mode takes the place's name and
    // text mode the subtitle, and each has its own fallback when that is empty. Place 9 lies
    // beyond the four that exist and must give the fallback, just like the unnamed place 2.
    const row rows[] = {
        {"media", 1, "", "", "Intro"},
        {"media", 2, "", "", "Trigger Clip"},
        {"media", 9, "", "", "Trigger Clip"},
        {"media", 1, "Opening", "", "Opening"},
        {"text", 1, "", "first;second", "first;second"},
        {"text", 1, "", "", "Trigger Text"},
        {"text", 1, "Shown", "first", "Shown"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.mode) + " " + r.label);
        trigger& t = make_trigger(0, 0, r.place);
        t.PreloadTriggerTextOrMedia = r.mode;
        t.cell_text = r.cell_text;
        t.PreloadTitleTextString = r.subtitle;
        t.set_playlist_item_text();
        EXPECT_EQ(t.getText(), r.label);
    }
    // A place of a length gives unset rehearsal points the whole clip.
    trigger& t = make_trigger(1, 0, 1);
    // The same call that sets the label also fills in the rehearsal points, here 0 and the 10,000
    // ms of place 1.
    t.set_playlist_item_text();
    EXPECT_EQ(t.RehearsalInTime, 0);
    EXPECT_EQ(t.RehearsalOutTime, 10000);
}

TEST_F(TriggerCell, TheTooltipDescribesAPreloadableMediaOnly)
{
    // Place 2 has media that gets no description and place 3 has no media. Both end at the same
    // general sentence.
    trigger& picture = make_trigger(0, 0, 2);
    EXPECT_EQ(picture.get_playlist_item_tooltip(), "This Item will Trigger a Preload Clip");
    trigger& nothing = make_trigger(0, 1, 3);
    EXPECT_EQ(nothing.get_playlist_item_tooltip(), "This Item will Trigger a Preload Clip");

    trigger& t = make_trigger(1, 0, movie_place);
    const wxString tip = t.get_playlist_item_tooltip();
    EXPECT_TRUE(tip.StartsWith("Preload 4 (4)\n")) << tip;
    EXPECT_NE(tip.Find("Size: 64x32\n"), wxNOT_FOUND) << tip;
    // The rate comes from the frame time: 1000 / 40 ms = 25.00.
    EXPECT_NE(tip.Find("Length: 250/25.00fps\n"), wxNOT_FOUND) << tip;
    EXPECT_NE(tip.Find("Video: h264 / yuv420p"), wxNOT_FOUND) << tip;
    EXPECT_EQ(tip.Find("Audio"), wxNOT_FOUND) << "no audio lines without audio";
    EXPECT_NE(tip.Find("Status: Stop\n"), wxNOT_FOUND) << tip;
    t.action();
    EXPECT_NE(t.get_playlist_item_tooltip().Find("Status: Play\n"), wxNOT_FOUND);
    // With the place's layer: its settings and combo texts.
    kvl_layer shown;
    shown.slider_opacity.setValue(0.5f);
    // The callback refers to the local layer, so it has to be taken out again before the layer
    // goes out of scope at the end of the test.
    kvl_playlist::services.preload_fixture_layer = [&](long) { return kvl_wptr<kvl_layer>(&shown); };
    const wxString with_layer = t.get_playlist_item_tooltip();
    EXPECT_NE(with_layer.Find("Opacity: 0.500000\n"), wxNOT_FOUND) << with_layer;
    EXPECT_NE(with_layer.Find("Blit Mode: "), wxNOT_FOUND) << with_layer;
    EXPECT_NE(with_layer.Find("Repeat: "), wxNOT_FOUND) << with_layer;
    kvl_playlist::services.preload_fixture_layer = nullptr;

    // A frame duration of 0 leaves the length line empty, and no NaN anywhere.
    preloadable_movie still_frames(1, 0);
    const wxString name = "/x";
    still_frames.openVerifyInit(const_cast<wxString*>(&name));
    // Set after the open, so the value that get_media_info reads is 0 whatever the open does with
    // it. A rate of 1000 / 0 would otherwise print as "inf".
    still_frames.frameduration = 0;
    const wxString info = trigger::get_media_info(&still_frames);
    // The second line break is the empty length line: the line stays in the text, only its content
    // is dropped.
    EXPECT_NE(info.Find("Size: 64x32\n\n"), wxNOT_FOUND) << info;
    EXPECT_EQ(info.Find("nan"), wxNOT_FOUND);
    EXPECT_EQ(info.Find("inf"), wxNOT_FOUND);
    EXPECT_EQ(trigger::get_media_info(nullptr), "\n");
}

// The cell's 100 x 20 units onto 200 x 40 pixels of a framebuffer.
class TriggerCellDrawing : public TriggerCell {
protected:
    // Two pixels to each unit of the cell, so a marker one unit wide covers two pixels.
    static constexpr int w = 200, h = 40;
    void SetUp() override
    {
        // Without a GL context the test is skipped here, before the base has been set up.
        // GoogleTest still calls TearDown then, which is why that one checks gl first.
        KVL_GL_CONTEXT_OR_SKIP(gl, w, h);
        kvl_glstate_forget_all();
        TriggerCell::SetUp();
        target = std::make_unique<kvl_gltest::colour_target>(w, h);
        target->fbo.Bind();
        kvl_glViewport(0, 0, w, h);
        // The identity and the projection act on whichever matrix is selected, so each selection
        // has to come before its load. The projection maps x from 0 to 100 and y from 0 to 20 onto
        // the whole viewport.
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 100, 0, 20, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        // A scissor, depth test or blending left on could drop or mix pixels, and the colours read
        // back would no longer be the ones drawn.
        disable_scissor();
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
    }
    void TearDown() override
    {
        if (!gl)
            return;
        // The order matters: the base goes first while the context still exists, then the
        // framebuffer is unbound and deleted, and the context goes last because deleting GL
        // objects needs a current one.
        TriggerCell::TearDown();
        FramebufferObject::Disable();
        target.reset();
        gl.reset();
    }
    trigger& placed(long place)
    {
        trigger& t = make_trigger(0, 0, place);
        // The box is in the cell's units and the extents are in pixels. They have to agree with
        // the projection and viewport from SetUp.
        t.box = BBOX(0, 0, 100, 20);
        t.extents = BBOX(0, 0, w, h);
        return t;
    }
    // How far from the left the colour reaches along the middle row, in pixels.
    static int reach_of(kvl_test::rgba colour)
    {
        // Keeps the last matching column plus one, so gaps before it don't count, and 0 means the
        // colour isn't there. A bar over columns 0 to 19 gives 20.
        int reach = 0;
        for (int x = 0; x < w; ++x)
            if (near(kvl_test::read_pixel(x, h / 2), colour.r, colour.g, colour.b, 8))
                reach = x + 1;
        return reach;
    }
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_gltest::colour_target> target;
};

TEST_F(TriggerCellDrawing, BarsAndThePreloadMarker)
{
    const kvl_test::rgba yellow{255, 255, 0, 255}, green{0, 255, 0, 255}, dark_red{153, 0, 0, 255};
    struct row {
        const char* name;
        std::function<void(trigger&)> setup;
        int yellow_px, green_px, dark_red_px;
    };
    // A tenth of 200 pixels is 20, and 7500 of 10,000 ms is 150. The movie belongs to the fixture
    // and not to a row, so both marker rows set its preload count themselves.
    const row rows[] = {
        {"a pending start delay shows a tenth",
         [](trigger& t) {
             t.StartDelay = 5000;
             t.action();
         },
         20, 0, 2},
        {"a running clip at three quarters", [](trigger& t) {
             t.action();
             // The triggered clip is fetched only after action() has started it.
             t.get_triggered_clip()->setMediaPositionMillis(7500);
         },
         150, 0, 0},
        {"waiting and preloaded: the green marker", [this](trigger&) { movie_25fps.preloaded = 1; }, 0, 2, 0},
        {"waiting, not preloaded: the dark red marker", [this](trigger&) { movie_25fps.preloaded = 0; }, 0, 0, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        trigger& t = placed(movie_place);
        r.setup(t);
        // Cleared after the setup, so that what is read back comes from the one render call below.
        kvl_gltest::clear_to(0, 0, 0);
        t.render_progressbar(20.0);
        EXPECT_EQ(reach_of(yellow), r.yellow_px);
        // The marker columns are compared only in rows that expect no yellow bar.
        if (r.yellow_px == 0) {
            EXPECT_EQ(reach_of(green), r.green_px);
            EXPECT_EQ(reach_of(dark_red), r.dark_red_px);
        }
    }
}

TEST_F(TriggerCellDrawing, RehearsalMarkersArePulledBackToAShortenedClip)
{
    trigger& t = placed(movie_place);
    t.RehearsalInTime = 2500;
    // Rendering itself writes the corrected time back into the trigger, but only in rehearsal
    // mode. The first pass below must therefore leave 15,000 as it is.
    t.RehearsalOutTime = 15000; // beyond the clip's 10 s
    const kvl_test::rgba orange{255, 161, 0, 255};
    kvl_gltest::clear_to(0, 0, 0);
    t.render_rehearsal_markers(1.0);
    EXPECT_EQ(reach_of(orange), 0) << "only in rehearsal mode";
    EXPECT_EQ(t.RehearsalOutTime, 15000);

    playlist->rehearsal_toggle.setValue(1);
    kvl_gltest::clear_to(0, 0, 0);
    t.render_rehearsal_markers(1.0);
    EXPECT_EQ(t.RehearsalOutTime, 10000);
    EXPECT_EQ(t.RehearsalInTime, 2500);
    // 2500 of 10,000 ms on 200 pixels is column 50.
    EXPECT_TRUE(near(kvl_test::read_pixel(50, h / 2), 255, 161, 0, 8)) << "the in point at a quarter";
    // 10,000 ms falls on column 200, one past the last, so the marker has to reach back into
    // column 199 to be seen at all.
    EXPECT_TRUE(near(kvl_test::read_pixel(w - 1, h / 2), 255, 161, 0, 8)) << "the out point at the end";
    // The middle stays black: the points are drawn as two separate markers, not as a filled range.
    EXPECT_TRUE(near(kvl_test::read_pixel(100, h / 2), 0, 0, 0, 8));
}

} // namespace
