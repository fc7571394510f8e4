// IO map facets on a real canvas: what they draw (mark, fading flash, knob
// pointer, fader line, channel bar), read back from an off-screen target,
// and what the pointer does with them (playing the input with events of
// source 1, Shift-erasing a pair's lines).
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/io_table_handler.h"
#include "io/kvl_mapfacet.h"
#include "utils/kvl_fbo.h"
#include "widgets/scene_fixture.h"

namespace {

// A table handler whose queued events the test reads one by one.
class FacetDrawing : public kvl_scenetest::scene {
protected:
    // When scene_ready() is false this returns before anything is made, so target stays 0 and fbo
    // stays empty. TearDown still runs after that and has to cope with both.
    void SetUp() override
    {
        if (!scene_ready())
            return;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        // Passing nullptr allocates the storage without filling it; draw() clears it before each
        // facet. Eight bits a channel is why the tests compare against values from 0 to 255.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        fbo = std::make_unique<FramebufferObject>();
        fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
        // Replaces the real keyboard with the fixture's flag. The lambda captures nothing and can
        // still read shift because shift is static. For the same reason its value would carry over
        // into the next test, so it is reset here.
        kvl_key_state_query = [](wxKeyCode k) { return k == WXK_SHIFT && shift; };
        shift = false;
    }
    // The order matters: the facets hold the raw pointer from table.get() and so go before the
    // table, and the framebuffer goes before the texture attached to it. The GL objects are freed
    // before the base class tears the scene down.
    void TearDown() override
    {
        kvl_key_state_query = nullptr;
        facets.clear();
        fbo.reset();
        if (target)
            glDeleteTextures(1, &target);
        table.reset();
        scene::TearDown();
    }

    // Makes a facet for the pair (a, k) and keeps it alive until TearDown. The vector stores
    // unique_ptrs, so a returned reference stays valid when later calls make the vector grow. The
    // defaults give pair (0, 65), the one most event() calls address.
    kvl_mapfacet& facet(kvl_mapfacet::fc_controltype ct, BBOX b, int a = 0, int k = 65,
                        kvl_mapfacet::iotype io = kvl_mapfacet::io_midi)
    {
        facets.push_back(std::make_unique<kvl_mapfacet>(table.get(), io, ct, nullptr, a, k));
        facets.back()->box = b;
        return *facets.back();
    }
    // The facet drawn alone into the target; the pixels read back (RGBA, rows bottom up).
    std::vector<uint8_t> draw(kvl_mapfacet& f)
    {
        fbo->Bind();
        glViewport(0, 0, W, H);
        // Clearing to transparent black lets a test read alpha 0 as "nothing was drawn here".
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Gives render() a known current colour to start from, instead of the one the previous
        // draw left behind.
        glcolor(0, 0, 0, 0).set_color();
        f.render();
        std::vector<uint8_t> px = kvl_test::read_pixels(0, 0, W, H);
        fbo->Unbind();
        return px;
    }
    // Four bytes a pixel, row 0 at the bottom, so a larger y is higher up, as in the facets'
    // boxes. The pointer leads into px and is good only while that vector lives; at(draw(f), x,
    // y)[3] works because the temporary lasts to the end of the full expression.
    static const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[size_t(y * W + x) * 4]; }
    // An event on the pair, applied as the frame end does.
    void event(int a, int k, float v)
    {
        t_event e;
        e.value = e.raw = v;
        e.kind = t_event::kind_set;
        table->batchevent(a, k, e);
        kvl_iobase::process_events();
    }
    // Moves the widget clock by hand, so a fade can be tested without waiting. Both forms of the
    // clock are set together; otherwise code reading one would see a different time from code
    // reading the other.
    static void later(int64_t ms)
    {
        kvl_widget::millis = kvl_widget::millis + ms;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
    }

    std::unique_ptr<kvl_test::table_handler> table = std::make_unique<kvl_test::table_handler>();
    std::vector<std::unique_ptr<kvl_mapfacet>> facets;
    std::unique_ptr<FramebufferObject> fbo;
    GLuint target = 0;
    static inline bool shift = false;
};

} // namespace

// The expected red is 0.8 * strength * time left * 255. For the button (strength 1) that is 204 at
// once, 102 after 500 ms and 0 after 1000 ms; for the knob (0.16) it is about 33, 16 and 0.
TEST_F(FacetDrawing, AnEventFlashesAndTheFlashFadesWithinASecond)
{
    kvl_mapfacet& button = facet(kvl_mapfacet::fc_button, BBOX(100, 100, 200, 200));
    kvl_mapfacet& knob = facet(kvl_mapfacet::fc_knob, BBOX(220, 100, 260, 140), 0, 66);
    kvl_mapfacet& fader = facet(kvl_mapfacet::fc_fader, BBOX(300, 100, 320, 200), 0, 67);
    EXPECT_EQ(draw(button)[size_t((150 * W + 150) * 4)], 0) << "no flash before an event";
    event(0, 65, 1);
    // The knob's event carries the value 0 and must flash all the same: it is the event that
    // counts, not its value.
    event(0, 66, 0);
    event(0, 67, 0);
    // The sample points lie near the lower left corner of each box, away from the middle where a
    // facet draws its pointer or line.
    const struct {
        kvl_mapfacet* f;
        int x, y;
        float strength;
    } rows[] = {{&button, 110, 110, 1.0f}, {&knob, 223, 103, 0.16f}, {&fader, 303, 103, 0.4f}};
    for (const int64_t elapsed : {0, 500, 1000}) {
        const float left = float(1000 - elapsed) / 1000.0f;
        for (const auto& r : rows) {
            const std::vector<uint8_t> px = draw(*r.f);
            const float want = 0.8f * r.strength * left * 255.0f;
            // The fader's body covers its flash.
            if (r.f == &fader)
                EXPECT_EQ(at(px, r.x, r.y)[0], 64) << elapsed;
            else
                EXPECT_NEAR(at(px, r.x, r.y)[0], want, 2.0) << r.strength << " after " << elapsed;
        }
        // The clock moves only after all three facets were read, so each row of one pass sees the
        // same age of its flash.
        later(500);
    }
}

// The box runs from 100 to 200 both ways, so (190, 110) is near its lower right corner and (110,
// 190) near its upper left, on either side of the diagonal. Red is expected at the full 255 while
// alpha is only 0.15 * 255, about 38: the colour is stored without being scaled by its alpha.
TEST_F(FacetDrawing, AMappedPairIsMarkedInItsLowerRightHalf)
{
    kvl_mapfacet& f = facet(kvl_mapfacet::fc_button, BBOX(100, 100, 200, 200));
    EXPECT_EQ(at(draw(f), 190, 110)[3], 0);
    table->add_line(0, 65, "/kvl/somewhere");
    const std::vector<uint8_t> px = draw(f);
    EXPECT_EQ(at(px, 190, 110)[0], 255) << "below the diagonal";
    EXPECT_NEAR(at(px, 190, 110)[3], 0.15 * 255, 2);
    EXPECT_EQ(at(px, 110, 190)[3], 0) << "above it";
}

// The centre is (150, 150). The point for 2.0 lies at (+5, -14) from it and the point for 0.0 at
// (-5, -14), mirror images, so a value above 1 still has to land on the right-hand side of the
// sweep. Straight below the centre is the gap between these two directions, which stays empty for
// all three values.
TEST_F(FacetDrawing, TheKnobPointsByTheLastValueAndTheFaderShowsItsLine)
{
    kvl_mapfacet& knob = facet(kvl_mapfacet::fc_knob, BBOX(100, 100, 200, 200));
    const struct {
        float value;
        int x, y; // a point on the pointer's line
    } rows[] = {{0.5f, 150, 170}, {2.0f, 155, 136}, {0.0f, 145, 136}}; // up, lower right, lower left
    for (const auto& r : rows) {
        event(0, 65, r.value);
        // 1500 ms is more than the second a flash lasts, so the pixel read next holds the pointer
        // alone.
        later(1500); // the flash is over
        const std::vector<uint8_t> px = draw(knob);
        const uint8_t* p = at(px, r.x, r.y);
        EXPECT_EQ(p[3], 255) << r.value;
        // The pointer is opaque and nearly black: alpha 255 with the three colours adding up to
        // less than 60.
        EXPECT_LT(p[0] + p[1] + p[2], 60) << r.value;
        EXPECT_EQ(at(px, 150, 130)[3], 0) << "nothing below the centre at " << r.value;
    }

    kvl_mapfacet& fader = facet(kvl_mapfacet::fc_fader, BBOX(300, 100, 320, 200), 0, 70);
    // 0.255 of a height of 100 is 25.5, which puts the line at y = 125.5, the centre of pixel row
    // 125. At exactly 0.25 it would fall on the edge between two rows.
    event(0, 70, 0.255f);
    later(1500);
    const std::vector<uint8_t> px = draw(fader);
    EXPECT_EQ(at(px, 310, 125)[0], 255) << "the line at a quarter of the height";
    EXPECT_EQ(at(px, 310, 160)[0], 64) << "the body elsewhere";
}

// The box is 100 wide, so the value 0.5 gives a bar 50 wide around x = 150, from 125 to 175. Hence
// 130 and 150 are inside, 120 and 180 outside.
TEST_F(FacetDrawing, AChannelShowsItsValueAsACentredBar)
{
    kvl_mapfacet& channel = facet(kvl_mapfacet::fc_dmxchannel, BBOX(100, 100, 200, 300), 0, 9,
                                  kvl_mapfacet::io_dmx);
    EXPECT_EQ(at(draw(channel), 150, 200)[3], 0);
    event(0, 9, 0.5f);
    later(1500);
    const std::vector<uint8_t> px = draw(channel);
    EXPECT_EQ(at(px, 150, 200)[0], 255);
    EXPECT_EQ(at(px, 130, 200)[0], 255);
    EXPECT_EQ(at(px, 120, 200)[3], 0) << "a quarter in from the edge is outside the bar";
    EXPECT_EQ(at(px, 180, 200)[3], 0);
}

TEST_F(FacetDrawing, PressingReleasingAndDraggingPlayTheInput)
{
    kvl_mapfacet& key = facet(kvl_mapfacet::fc_button, BBOX(100, 100, 200, 200), 0, 65);
    kvl_mapfacet& fader = facet(kvl_mapfacet::fc_fader, BBOX(300, 100, 320, 200), 1, 7);
    // Both facets are put into the traversal and one frame is run before the fader's getExtents()
    // is read, since the drags below are worked out from those extents.
    kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&key));
    kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&fader));
    interface_projection(units::pixels);
    frame();

    ZEIGERSTATUS press{150, 150, kvl_zs::press, 0}, release{150, 150, kvl_zs::release, 0};
    key.pointer_callback(press);
    key.pointer_callback(release);
    EXPECT_EQ(table->queued(0, 65), 2u);
    // Two events are waiting on the pair, so the queue is processed twice before the last value is
    // read.
    kvl_iobase::process_events();
    kvl_iobase::process_events();
    EXPECT_FLOAT_EQ(table->get_last_value(0, 65), 0.0f) << "the release came last";

    const BBOX e = fader.getExtents();
    // A quarter of the way up plays 0.25. The other two drags end 40 beyond the top and the bottom
    // and must stop at 1 and 0 instead of running past the range.
    const struct {
        float y;
        float value;
    } drags[] = {{e.y1 + 0.25f * (e.y2 - e.y1), 0.25f}, {e.y2 + 40, 1.0f}, {e.y1 - 40, 0.0f}};
    for (const auto& d : drags) {
        ZEIGERSTATUS drag{int((e.x1 + e.x2) / 2), int(d.y), kvl_zs::drag, -1};
        fader.pointer_callback(drag);
        kvl_iobase::process_events();
        // The tolerance allows for int(d.y) cutting off the fraction of a pixel.
        EXPECT_NEAR(table->get_last_value(1, 7), d.value, 0.02) << d.y;
    }
    ZEIGERSTATUS fader_press{310, 150, kvl_zs::press, 0};
    fader.pointer_callback(fader_press);
    // The drags' events were processed inside the loop, so anything counted here would come from
    // the press.
    EXPECT_EQ(table->queued(1, 7), 0u) << "a press plays only keys and buttons";
}

// The same release is given twice and only active_widget differs. With the slider probe active the
// three lines stay; with the linksunten probe both lines of (0, 65) go at once, and the line of
// (0, 66) survives.
TEST_F(FacetDrawing, ShiftReleasingADragFromTheBottomLeftPanelErasesThePairsLines)
{
    kvl_mapfacet& f = facet(kvl_mapfacet::fc_button, BBOX(100, 100, 200, 200), 0, 65);
    table->add_line(0, 65, "/kvl/a");
    table->add_line(0, 65, "/kvl/b");
    table->add_line(0, 66, "/kvl/c");
    ASSERT_EQ(table->line_count(), 3u);
    kvl_scenetest::probe& panel = add(kvl_wt::linksunten, BBOX(0, 0, 10, 10));
    kvl_scenetest::probe& other = add(kvl_wt::slider, BBOX(0, 0, 10, 10));

    shift = true;
    kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(&other);
    ZEIGERSTATUS release{150, 150, kvl_zs::release, 0};
    f.pointer_callback(release);
    EXPECT_EQ(table->line_count(), 3u) << "a drag from elsewhere erases nothing";
    kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(&panel);
    f.pointer_callback(release);
    // An ASSERT, because line(0) is read next and needs a line to be there.
    ASSERT_EQ(table->line_count(), 1u);
    EXPECT_EQ(std::string(table->line(0).Attribute("receiver")), "/kvl/c");
    // Covers both releases: the one that erased nothing must not play the input either.
    EXPECT_EQ(table->queued(0, 65), 0u) << "no event while Shift is held";
    kvl_widget::mr->active_widget.release();
}

// The coordinates of the release are the same both times; drop_target alone decides what the facet
// was dropped on. Shift is up here, so a release may map instead of erase. The new line names its
// receiver by the address given with setStatic.
TEST_F(FacetDrawing, AFacetReleasedOverAControlMapsItsPairToIt)
{
    kvl_mapfacet& f = facet(kvl_mapfacet::fc_button, BBOX(100, 100, 200, 200), 0, 97, kvl_mapfacet::io_keyboard);
    kvl_scenetest::probe& slider = add(kvl_wt::slider, BBOX(0, 0, 10, 10));
    kvl_scenetest::probe& panel = add(kvl_wt::panel, BBOX(0, 0, 10, 10));
    slider.setStatic("/kvl/some/slider");
    panel.setStatic("/kvl/some/panel");
    ZEIGERSTATUS release{150, 150, kvl_zs::release, 0};
    kvl_widget::mr->drop_target = kvl_wptr<kvl_widget>(&panel);
    f.pointer_callback(release);
    EXPECT_EQ(table->line_count(), 0u) << "a panel takes no facet";
    kvl_widget::mr->drop_target = kvl_wptr<kvl_widget>(&slider);
    f.pointer_callback(release);
    kvl_widget::mr->drop_target.release();
    ASSERT_EQ(table->line_count(), 1u);
    const TiXmlElement line = table->line(0);
    EXPECT_EQ(std::string(line.Attribute("receiver")), "/kvl/some/slider");
    // Starts at 0 so that a line without the attribute fails the check below instead of comparing
    // an unset number.
    int type = 0;
    line.QueryIntAttribute("type", &type);
    EXPECT_EQ(type, 8);
}
