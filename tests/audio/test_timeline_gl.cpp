// The beat timeline on a real canvas: the beat display's texture read back
// (bar and beat lines, the band levels of the bottom-left panel, the cursor,
// the wrap under a negative pitch, standing still while stopped, no panel),
// its return to the pool, a container's folding and the sequencer's stacking.
#include "widgets/scene_fixture.h"

#include <array>
#include <cmath>
#include <vector>

#include "audio/kvl_linksunten.h"
#include "audio/kvl_sequencer.h"
#include "audio/kvl_timeline.h"
#include "audio/kvl_timeline_navigator.h"
#include "audio/kvl_timelinesection.h"
#include "support/kvl_test_texturepool.h"
#include "support/kvl_test_track_patch.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

using rgb = std::array<int, 3>;
constexpr rgb red{255, 0, 0}, mid{105, 105, 140}, high{165, 165, 200}, grey{51, 51, 51}, white{255, 255, 255},
    black{0, 0, 0};
constexpr int DW = kvl_timelinesection::display_width;
constexpr int DH = kvl_timelinesection::display_height;

class BeatDisplay : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        pool = std::make_unique<kvl_test::texture_pool>();
        services.set(kvl_widget::lu, nullptr);
    }
    void TearDown() override
    {
        pool.reset();
        scene::TearDown();
    }

    // The pixels of the section's texture.
    struct picture {
        std::vector<uint8_t> px;
        rgb at(int column, int row) const
        {
            const uint8_t* p = &px[size_t(row * DW + column) * 4];
            return {p[0], p[1], p[2]};
        }
    };
    static picture read(const kvl_timelinesection& s) { return {kvl_test::read_texture(s.texture, DW, DH)}; }

    // Advances the display by about `columns` columns with the section's pitch
    // sign, as drawing after one played frame does.
    static void advance(kvl_timelinesection& s, int columns, int sign = 1)
    {
        s.column_carry = 0;
        s.last_step = sign * (columns + 0.5) * s.getSectionLengthInMillis() / DW;
        s.advance_beat_display();
    }

    // A panel with 16 bands at the given levels by third (bands 1-5, 6-11, 12-16).
    std::unique_ptr<kvl_linksunten> panel_with(float low, float mid_level, float high_level)
    {
        auto p = std::make_unique<kvl_linksunten>();
        services.set(kvl_widget::lu, p.get());
        EXPECT_EQ(p->analyser_sliders.size(), 17u);
        for (size_t k = 1; k < p->analyser_sliders.size(); ++k)
            p->analyser_sliders[k]->setValue(0);
        p->analyser_sliders[2]->setValue(low);
        p->analyser_sliders[7]->setValue(mid_level);
        p->analyser_sliders[13]->setValue(high_level);
        return p;
    }

    std::unique_ptr<kvl_test::texture_pool> pool;
};

TEST_F(BeatDisplay, ColumnsShowBandLevelsBarAndBeatLines)
{
    auto panel = panel_with(0.25f, 0.5f, 0.75f); // rows 32, 64 and 96
    kvl_timelinesection s;
    ASSERT_TRUE(pool->in_use(s.texture));
    EXPECT_EQ(pool->at(s.texture).width, 512u);
    EXPECT_EQ(pool->at(s.texture).height, 128u);
    EXPECT_EQ(pool->at(s.texture).lifetime, kvl_texturepool::texlifetime_release);
    // One whole pass and a little more, in frames of about 100 columns.
    int written = 0;
    while (written < DW + 20) {
        advance(s, 100);
        written += 100;
    }
    const int cursor = s.write_column;
    const picture p = read(s);
    auto cursor_column = [&](int c) { return c > cursor && c <= cursor + 4; };
    for (int c = 0; c < DW; ++c) {
        if (cursor_column(c))
            continue;
        if (c % 128 == 0) {
            for (int row : {0, 50, 127})
                EXPECT_EQ(p.at(c, row), white) << "bar line " << c;
        } else if (c % 32 == 0) {
            for (int row : {0, 50, 127})
                EXPECT_EQ(p.at(c, row), black) << "beat line " << c;
        }
    }
    struct row_colour {
        int row;
        rgb colour;
    };
    const row_colour rows[] = {{0, mid},  {28, mid},  {29, red},  {32, red},  {35, red},  {36, mid},
                               {64, mid}, {65, high}, {96, high}, {97, grey}, {127, grey}};
    for (int c : {1, 31, 33, 200, 511}) {
        if (cursor_column(c))
            continue;
        for (const row_colour& r : rows)
            EXPECT_EQ(p.at(c, r.row), r.colour) << "column " << c << " row " << r.row;
    }
}

TEST_F(BeatDisplay, TheCursorFollowsTheLastColumnWritten)
{
    kvl_timelinesection s;
    advance(s, 40);
    ASSERT_EQ(s.write_column, 40);
    const picture p = read(s);
    const rgb cursor[] = {black, white, black, white};
    for (int k = 1; k <= 4; ++k)
        for (int row : {0, 64, 127})
            EXPECT_EQ(p.at(40 + k, row), cursor[k - 1]) << "cursor column " << k;
    EXPECT_EQ(p.at(39, 64), grey);
}

// Without a panel, or with only its damping slider, the levels are 0.
TEST_F(BeatDisplay, NoBandsGiveRedRowsZeroToThree)
{
    kvl_singleton_ref<kvl_config> cfg;
    for (bool panel : {false, true}) {
        std::unique_ptr<kvl_linksunten> p;
        if (panel) {
            cfg->setLong("/generators/", "audiocontrols", 0);
            p = std::make_unique<kvl_linksunten>();
            ASSERT_EQ(p->analyser_sliders.size(), 1u);
            services.set(kvl_widget::lu, p.get());
        }
        kvl_timelinesection s;
        advance(s, 20);
        const picture pic = read(s);
        for (int row = 0; row < DH; ++row)
            EXPECT_EQ(pic.at(10, row), row <= 3 ? red : grey)
                << (panel ? "damping only" : "no panel") << " " << row;
        services.set(kvl_widget::lu, nullptr);
    }
    cfg->setLong("/generators/", "audiocontrols", 16);
}

TEST_F(BeatDisplay, ANegativePitchWritesLeftAndWrapsFrom0To511)
{
    kvl_timelinesection s;
    ASSERT_EQ(s.write_column, 0);
    advance(s, 3, -1);
    EXPECT_EQ(s.write_column, 509);
    advance(s, 4, -1);
    EXPECT_EQ(s.write_column, 505);
    const picture p = read(s);
    for (int c = 505; c < DW; ++c)
        EXPECT_EQ(p.at(c, 100), grey) << c;
    // Right of the write column is where the cursor goes backwards.
    EXPECT_EQ(p.at(504, 100), black);
    EXPECT_EQ(p.at(503, 100), white);
}

// Stopped, the display stands; go-to-start leaves nothing to move by.
TEST_F(BeatDisplay, StandsStillWhileStopped)
{
    kvl_timeline t;
    kvl_timelinesection& s = *t.sections[0];
    double now = 10000;
    for (int i = 0; i < 20; ++i) {
        t.update_times(now += 40);
        s.advance_beat_display();
    }
    const int moving = s.write_column;
    ASSERT_GT(moving, 40);
    t.play_button.toggled = 0;
    const std::vector<uint8_t> before = kvl_test::read_texture(s.texture, DW, DH);
    for (int i = 0; i < 20; ++i) {
        t.update_times(now += 40);
        s.advance_beat_display();
    }
    EXPECT_EQ(s.write_column, moving);
    EXPECT_EQ(kvl_test::read_texture(s.texture, DW, DH), before);
}

TEST_F(BeatDisplay, TheTextureGoesBackToThePool)
{
    GLuint name = 0;
    {
        kvl_timelinesection s;
        name = s.texture;
        ASSERT_TRUE(pool->in_use(name));
    }
    EXPECT_TRUE(pool->is_free(name));
}

TEST_F(BeatDisplay, TempoFromBeatDetectionOnlyWithinItsRange)
{
    // The panel derives no tempo: the slider keeps the operator's value.
    auto panel = panel_with(0, 0, 0);
    kvl_timelinesection s;
    s.bpm_slider.setRealValue(90, 1);
    advance(s, 1);
    EXPECT_NEAR(s.bpm_slider.getRealValue(), 90, 1e-3);
}

// The dark-red bar shows the visible window; dragging its left edge with the
// pointer moves that edge and keeps the right one.
TEST_F(BeatDisplay, TheNavigatorsBarFollowsADragOfItsLeftEdge)
{
    auto* n = new kvl_timeline_navigator;
    n->box = BBOX(0, 0, 200, 20);
    n->pos = 0.25;
    n->scale = 0.5;
    struct place : kvl_widget {
        kvl_wptr<kvl_timeline_navigator> nav;
        kvl_wtype getType() override { return kvl_wt::panel; }
        void render() override
        {
            glmodelmatrixpusher keep;
            kvl_glTranslated(100, 100, 0);
            nav->render();
        }
    };
    auto* holder = new place;
    holder->nav = kvl_wptr<kvl_timeline_navigator>(n);
    registry->render_trav_last(kvl_wptr<kvl_widget>(holder));
    auto bar = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        frame();
        std::vector<int> red_columns;
        for (int x = 90; x < 310; ++x) {
            const kvl_test::rgba p = kvl_test::read_pixel(x, 110);
            if (p.r > 110 && p.r < 145 && p.g < 10)
                red_columns.push_back(x);
        }
        return red_columns;
    };
    std::vector<int> red = bar();
    ASSERT_FALSE(red.empty());
    EXPECT_NEAR(red.front(), 150, 1);
    EXPECT_NEAR(red.back(), 249, 1);
    EXPECT_EQ(kvl_test::read_pixel(120, 110).r, 102) << "grey outside the window";

    press(150, 110);
    drag(170, 110);
    release();
    EXPECT_NEAR(n->pos, 0.35, 1e-6);
    EXPECT_NEAR(n->scale, 0.4, 1e-6);
    red = bar();
    ASSERT_FALSE(red.empty());
    EXPECT_NEAR(red.front(), 170, 1);
    EXPECT_NEAR(red.back(), 249, 1);
    delete holder;
    delete n;
}

class TimelineScene : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        pool = std::make_unique<kvl_test::texture_pool>();
        services.set(kvl_widget::lu, nullptr);
        interface_projection();
    }
    void TearDown() override
    {
        pool.reset();
        scene::TearDown();
    }
    std::unique_ptr<kvl_test::texture_pool> pool;
};

// A double click folds over 9 frames; the sequences go in the first; a
// double click meanwhile changes nothing.
TEST_F(TimelineScene, AContainerFoldsOverNineFrames)
{
    kvl_test::track_patch patch;
    kvl_sequence_container c(&patch, "Verse");
    ZEIGERSTATUS dc;
    dc.state = kvl_zs::double_click;
    for (int i = 0; i < 3; ++i)
        c.render(wxRealPoint(0, 1)); // comes to rest unfolded
    ASSERT_EQ(c.fold, 1.0f);
    ASSERT_EQ(c.fold_direction, 0.0f);
    c.pointer_callback(dc);
    ASSERT_EQ(c.fold_direction, -1.0f);
    std::vector<float> folds, heights;
    for (int frame = 1; frame <= 10; ++frame) {
        c.render(wxRealPoint(0, 1));
        folds.push_back(c.fold);
        heights.push_back(c.get_h());
        if (frame == 4)
            c.pointer_callback(dc);
    }
    for (int frame = 1; frame <= 8; ++frame)
        EXPECT_NEAR(folds[frame - 1], 1 - 0.12 * frame, 1e-5) << frame;
    EXPECT_EQ(folds[8], 0.0f) << "folded at the ninth frame";
    EXPECT_EQ(c.fold_direction, 0.0f);
    // The box follows one frame late.
    EXPECT_NEAR(heights[0], 10, 1e-5);
    EXPECT_NEAR(heights[1], 1 + 9 * 0.88, 1e-4);
    EXPECT_NEAR(heights[9], 1, 1e-5);
    c.pointer_callback(dc);
    EXPECT_EQ(c.fold_direction, 1.0f) << "unfolds from folded";
}

// The second timeline is drawn below the first, 0.1 apart.
TEST_F(TimelineScene, TheSequencerStacksItsTimelines)
{
    ASSERT_NO_FATAL_FAILURE(use_interface_text()); // the rulers' labels
    auto* q = new kvl_sequencer;
    q->createTimeline();
    registry->render_trav_last(kvl_wptr<kvl_widget>(q));
    frame();
    const BBOX a = q->timelines[0]->getExtents().ordered();
    const BBOX b = q->timelines[1]->getExtents().ordered();
    const float px_per_unit = float(W) / 17.0f;
    EXPECT_NEAR(a.y2 - a.y1, 32 * px_per_unit, 1);
    EXPECT_NEAR(a.y1 - b.y2, 0.1f * px_per_unit, 0.5f);
    EXPECT_NEAR(a.x1, b.x1, 0.01f);
}

} // namespace
