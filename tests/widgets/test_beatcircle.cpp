// The beat circle: phase steps at each speed and motion, long runs, refused
// inputs, the menu's handlers, drops onto sliders and facets, and drawing.
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "widgets/kvl_beatcircle.h"
#include "widgets/kvl_slider.h"
#include "widgets/osc_wire.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Neither value can serve as a phase: NaN compares unequal even to itself, and arithmetic with it
// stays NaN, so one accepted input would spoil each later sum.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Adds to the scene what the circle shares between instances: its static GL names and the global
// key query. Both are set after the base set-up and given back before the base tear-down.
class BeatCircle : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        // A skip or fatal failure in the base only returns from the base's own function, so it has
        // to be asked for here before going on without a context.
        if (IsSkipped() || HasFatalFailure())
            return;
        kvl_beatcircle::circle_vao = 0; // a fresh context has none
        kvl_beatcircle::circle_vbo = 0;
        // The lambda needs no capture because the flag is static, and it reads the flag at each
        // call, so a change during a test takes effect at once.
        kvl_key_state_query = [](wxKeyCode k) { return k == WXK_SHIFT && shift; };
        shift = false;
        glcolor(0, 0, 0, 0).set_color();
    }
    void TearDown() override
    {
        // Tear-down also runs after a skipped set-up, when there may be no context. The GL objects
        // have to go first, as the base tear-down destroys the context they belong to.
        if (ctx)
            kvl_beatcircle::release_gl_resources();
        kvl_key_state_query = nullptr;
        scene::TearDown();
    }

    // Picks a menu entry without opening the menu: the command event goes straight to the circle's
    // handlers. ProcessEvent returns false for an id nobody handles, which fails with that id.
    static void choose(kvl_beatcircle& c, int id)
    {
        wxCommandEvent e(wxEVT_MENU, id);
        EXPECT_TRUE(c.ProcessEvent(e)) << id;
    }

    // Reads the value back after each input, so a result holds the whole course and not just its
    // end. State carries over: a second call goes on from the last input of the first.
    static std::vector<float> feed(kvl_beatcircle& c, std::initializer_list<float> inputs)
    {
        std::vector<float> out;
        for (float v : inputs) {
            c.setValue(v);
            out.push_back(c.getValue());
        }
        return out;
    }

    static void expect_near(const std::vector<float>& got, const std::vector<float>& want, const char* what)
    {
        // Guards the indexing below. A fatal assertion leaves only this helper, so the calling
        // test still runs on.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << what << " #" << i;
    }

    static inline bool shift = false;
};

} // namespace

TEST_F(BeatCircle, PhaseStepsAtEachSpeedAndMotion)
{
    struct row {
        const char* what;
        int motion_id, speed_id;
        // An initializer_list does not own its numbers. They live as long as the array of rows
        // initialised with them in place; a row copied out to outlive it would dangle.
        std::initializer_list<float> in;
        std::vector<float> out;
    };
    // An input moves the phase by its distance from the previous one, plus a whole beat if it did
    // not increase, times the speed. At half speed 0.9 then 0.1 is a step of 0.2, halved to 0.1,
    // so 0.45 becomes 0.55. Falling bounce shows one minus the phase: 0.1 reads as 0.9.
    const row rows[] = {
        {"slope, normal: the last step wraps",
         kvl_beatcircle::id_slope,
         kvl_beatcircle::id_speed_normal,
         {0.2f, 0.5f, 0.9f, 0.1f},
         {0.2f, 0.5f, 0.9f, 0.1f}},
        {"slope, half",
         kvl_beatcircle::id_slope,
         kvl_beatcircle::id_speed_half,
         {0.2f, 0.5f, 0.9f, 0.1f},
         {0.1f, 0.25f, 0.45f, 0.55f}},
        {"slope, quarter",
         kvl_beatcircle::id_slope,
         kvl_beatcircle::id_speed_quarter,
         {0.4f, 0.8f, 0.2f},
         {0.1f, 0.2f, 0.3f}},
        {"slope, double",
         kvl_beatcircle::id_slope,
         kvl_beatcircle::id_speed_double,
         {0.1f, 0.3f, 0.5f},
         {0.2f, 0.6f, 0.0f}},
        {"bounce, normal: the wrap turns it down",
         kvl_beatcircle::id_bounce,
         kvl_beatcircle::id_speed_normal,
         {0.5f, 0.9f, 0.1f, 0.4f},
         {0.5f, 0.9f, 0.9f, 0.6f}},
        {"bounce turns again at the next wrap",
         kvl_beatcircle::id_bounce,
         kvl_beatcircle::id_speed_normal,
         {0.5f, 0.1f, 0.2f, 0.1f},
         {0.5f, 0.9f, 0.8f, 0.1f}},
        {"same value twice at half speed is half a beat",
         kvl_beatcircle::id_slope,
         kvl_beatcircle::id_speed_half,
         {0.6f, 0.6f},
         {0.3f, 0.8f}},
    };
    for (const row& r : rows) {
        // A new circle for each row, since the expected numbers count from phase 0 and last input
        // 0: the first input 0.4 at quarter speed gives 0.1.
        kvl_beatcircle c;
        choose(c, r.motion_id);
        choose(c, r.speed_id);
        expect_near(feed(c, r.in), r.out, r.what);
    }
}

TEST_F(BeatCircle, StopKeepsTheValueWhileThePhaseRunsOn)
{
    kvl_beatcircle c;
    choose(c, kvl_beatcircle::id_slope);
    c.setValue(0.3f);
    choose(c, kvl_beatcircle::id_stop);
    EXPECT_FLOAT_EQ(c.getValue(), 0.3f) << "changing motion touches neither phase nor value";
    // Both inputs still move the phase, to 0.5 and then 0.7, while the shown value stays at 0.3.
    expect_near(feed(c, {0.5f, 0.7f}), {0.3f, 0.3f}, "stopped");
    EXPECT_NEAR(c.accumulated_phase, 0.7, 1e-6);
    choose(c, kvl_beatcircle::id_slope);
    expect_near(feed(c, {0.8f}), {0.8f}, "slope again jumps to the phase");
}

TEST_F(BeatCircle, InputsThatAreNotNumbersAreRefused)
{
    kvl_beatcircle c;
    choose(c, kvl_beatcircle::id_slope);
    c.setValue(0.2f);
    for (float bad : {kNaN, kInf, -kInf}) {
        c.setValue(bad);
        EXPECT_FLOAT_EQ(c.getValue(), 0.2f);
        // The last input must stay too, because the next step is measured from it: 0.5 after 0.2
        // adds 0.3 and lands on 0.5.
        EXPECT_FLOAT_EQ(c.last_input, 0.2f);
        EXPECT_NEAR(c.accumulated_phase, 0.2, 1e-7);
    }
    c.setValue(0.5f);
    EXPECT_NEAR(c.getValue(), 0.5f, 1e-6) << "the phase goes on where it was";

    // The same arriving as remote messages over loopback.
    kvl_oscwire::osc_wire wire("/kvl/beatcircle");
    auto send = [&](double v) { return c.osc_handler(wire.send_values(v), wxString()); };
    // True means the message was handled, even though its number is refused; the phase check below
    // shows that nothing moved.
    EXPECT_TRUE(send(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(send(std::numeric_limits<double>::infinity()));
    EXPECT_NEAR(c.accumulated_phase, 0.5, 1e-7);
    EXPECT_TRUE(send(0.75));
    EXPECT_NEAR(c.getValue(), 0.75f, 1e-6);
}

// Three million beats: a phase kept as one growing number would have lost all
// its fractional precision in float long before.
TEST_F(BeatCircle, PhaseStaysExactOverMillionsOfBeats)
{
    // One pass is exactly one beat: the closing 0.0 after 0.7 is a step of 0.3 that wraps the
    // phase back to the start.
    const float pattern[] = {0.1f, 0.4f, 0.7f, 0.0f};
    constexpr long beats = 3'000'000;

    kvl_beatcircle slope;
    choose(slope, kvl_beatcircle::id_slope);
    long mismatches = 0;
    for (long b = 0; b < beats; ++b)
        for (float v : pattern) {
            slope.setValue(v);
            // Compared exactly, not within a tolerance, so the smallest drift shows. Mismatches
            // are counted because a failure message for each of twelve million steps would swamp
            // the log.
            mismatches += slope.getValue() != v;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GE(slope.accumulated_phase, 0.0);
    EXPECT_LT(slope.accumulated_phase, 1.0);
    slope.setValue(0.3f);
    EXPECT_EQ(slope.getValue(), 0.3f);

    // Bounce turns once per beat, so after an odd number it falls.
    kvl_beatcircle bounce;
    // Bounce at normal speed is what a new circle starts with, so no choice is made. 3,000,001
    // wraps leave it falling, and 0.25 then reads as 0.75.
    for (long b = 0; b < beats + 1; ++b)
        for (float v : pattern)
            bounce.setValue(v);
    bounce.setValue(0.25f);
    EXPECT_EQ(bounce.rising, 0);
    EXPECT_FLOAT_EQ(bounce.getValue(), 0.75f);

    // Double speed: two beats per input at most, the same phase every time.
    kvl_beatcircle fast;
    choose(fast, kvl_beatcircle::id_slope);
    choose(fast, kvl_beatcircle::id_speed_double);
    fast.setValue(0.125f);
    // A repeated input counts as a full beat, doubled to two, so the phase returns to 0.25 each
    // time.
    for (long i = 0; i < beats; ++i)
        fast.setValue(0.125f); // one whole beat each, doubled
    EXPECT_FLOAT_EQ(fast.getValue(), 0.25f);
}

TEST_F(BeatCircle, MenuHoldsTheChoicesInOrderAndHandlersOnlyStoreThem)
{
    kvl_beatcircle c;
    EXPECT_EQ(c.getType(), kvl_wt::beatcircle);
    EXPECT_EQ(c.motion, kvl_beatcircle::motion_bounce);
    EXPECT_EQ(c.speed, kvl_beatcircle::speed_normal);
    EXPECT_EQ(c.getLimit(), wxRealPoint(0, 1));

    struct item {
        int id;
        const char* text;
        const char* help;
    };
    const item items[] = {
        {5999, "Bounce", "Let the value bounce"},
        {6000, "Slope", "Let the value slope"},
        {6001, "Stop", "Stop motion"},
        {wxID_SEPARATOR, "", ""},
        {6002, "Quarter Speed", "Quarter Speed"},
        {6003, "Half Speed", "Half Speed"},
        {6004, "Normal Speed", "Normal Speed"},
        {6005, "Double Speed", "Double Speed"},
    };
    // Seven choices and the separator, which also splits the radio items into two groups, so one
    // motion and one speed can be checked together.
    ASSERT_EQ(c.menu.GetMenuItemCount(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        wxMenuItem* m = c.menu.FindItemByPosition(i);
        EXPECT_EQ(m->GetId(), items[i].id) << i;
        if (items[i].id == wxID_SEPARATOR) {
            EXPECT_TRUE(m->IsSeparator());
            continue;
        }
        EXPECT_TRUE(m->IsRadio()) << i;
        EXPECT_EQ(m->GetItemLabelText(), items[i].text) << i;
        EXPECT_EQ(m->GetHelp(), items[i].help) << i;
    }

    c.setValue(0.4f);
    const double phase = c.accumulated_phase;
    struct choice {
        int id, motion, speed;
    };
    // Each row gives both fields after the choice, and the one not chosen carries over from the
    // row before, so the order matters: 6003 changes the speed to 1 and leaves motion at the 1 set
    // by 6000.
    for (const choice ch : {choice{6000, 1, 2}, choice{6003, 1, 1}, choice{6001, 2, 1}, choice{6005, 2, 3},
                            choice{6002, 2, 0}, choice{5999, 0, 0}, choice{6004, 0, 2}}) {
        choose(c, ch.id);
        EXPECT_EQ(c.motion, ch.motion) << ch.id;
        EXPECT_EQ(c.speed, ch.speed) << ch.id;
        EXPECT_EQ(c.accumulated_phase, phase);
        EXPECT_FLOAT_EQ(c.getValue(), 0.4f);
    }

    // Set directly, past the handlers, so the check marks can only come from the call that copies
    // the fields into the menu.
    c.motion = kvl_beatcircle::motion_stop;
    c.speed = kvl_beatcircle::speed_half;
    c.check_menu_items();
    EXPECT_TRUE(c.menu.IsChecked(6001));
    EXPECT_TRUE(c.menu.IsChecked(6003));
    EXPECT_FALSE(c.menu.IsChecked(5999));
    EXPECT_FALSE(c.menu.IsChecked(6004));
}

TEST_F(BeatCircle, FirstFrameBuildsTheCircleThenTheSectorShowsTheValue)
{
    interface_projection(units::pixels);

    kvl_beatcircle c;
    // With one model-view unit per pixel, the box corners are also the pixel positions read below.
    c.box = BBOX(100, 100, 200, 200); // circle around (150, 150), radius 50
    choose(c, kvl_beatcircle::id_slope);
    c.setValue(0.25f);
    const kvl_test::rgba grey{115, 115, 115, 255};
    const kvl_test::rgba orange{255, 161, 0, 255};
    // Alpha is forced to 255 so that only the colour channels are compared.
    auto pixel = [](int x, int y) {
        kvl_test::rgba p = kvl_test::read_pixel(x, y);
        p.a = 255;
        return p;
    };

    c.render();
    EXPECT_NE(kvl_beatcircle::circle_vao, 0u);
    EXPECT_EQ(pixel(170, 170), grey) << "no sector on the first frame";

    c.render();
    EXPECT_EQ(pixel(170, 170), orange) << "12 to 3 o'clock";
    // This point and the next lie about 40 from the centre, just inside the two straight edges of
    // the quarter, so a sector turned or cut short by some degrees would miss one.
    EXPECT_EQ(pixel(155, 190), orange);
    EXPECT_EQ(pixel(190, 155), orange);
    EXPECT_EQ(pixel(130, 170), grey) << "before 12 o'clock";
    EXPECT_EQ(pixel(170, 130), grey) << "after 3 o'clock";
    // 45 right and 45 up is about 64 from the centre: beyond the radius of 50 but still within the
    // box.
    EXPECT_EQ(pixel(195, 195), grey) << "outside the rim";

    c.setValue(0.75f); // phase 0.75: three quarters, up to 9 o'clock
    c.render();
    EXPECT_EQ(pixel(130, 130), orange);
    EXPECT_EQ(pixel(130, 170), grey);

    // 0.45 of 255 is 114.75, stored as 115, the same grey as above. The rectangle lies clear of
    // the circle's box, so its pixel shows this colour alone.
    glcolor(0.45f, 0.45f, 0.45f, 1).set_color();
    BBOX(300, 10, 310, 20).do_gl_rect();
    EXPECT_EQ(pixel(305, 15), grey) << "the colour after the sector is issued again, not assumed";
}
