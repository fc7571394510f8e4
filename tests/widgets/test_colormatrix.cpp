// The colour correction of the pixel grabbers: gain curves and damping on
// known RGBA blocks, the buffer length checks of both directions, and the XML
// that keeps the settings inside a grabber's element (no GL needed for those);
// and which editor is drawn beside the chooser.
#include <tinyxml.h>

#include <cmath>
#include <vector>

#include "utils/kvl_glstate.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_colormatrix_control.h"
#include "widgets/scene_fixture.h"

namespace {

using bytes = std::vector<unsigned char>;

// FrameTest supplies the settable clock, make() and the captured log. The clock matters most:
// damping depends on the time between frames, so tests choose each step themselves.
class ColorMatrix : public kvl_frametest::FrameTest {
protected:
    // A curve that is y everywhere; y 0.5 is gain 1.
    static void flat(kvl_splinecontrol& c, double y)
    {
        // With the same y at all three points the gain does not depend on the input byte. Gain is
        // twice y, so y 0.25 halves a channel and y 1 doubles it.
        foreach_vector<wxRealPoint> p;
        p.push_back(wxRealPoint(0, y));
        p.push_back(wxRealPoint(0.5, y));
        p.push_back(wxRealPoint(0.95, y));
        c.init_curve(p, repetition_keep);
    }

    // One frame of the grabber: the clock moves on, the image goes in and the
    // corrected bytes come out of the same buffer.
    static bytes frame_through(kvl_colormatrix_control& m, bytes img, double step_ms)
    {
        // The clock has to move before put_rgba, which measures the time since the previous put,
        // or since init for the first frame. A step of 0 therefore lets nothing rise or fall.
        set_clock(kvl_widget::millis_double + step_ms);
        // img is a copy, so the caller's block stays as it was and can be fed in again for the
        // next frame.
        EXPECT_TRUE(m.put_rgba(img.data(), img.size()));
        EXPECT_TRUE(m.get_rgba(img.data(), img.size()));
        return img;
    }

    // Refused puts and refused gets log under the same code, so this count covers both directions.
    size_t mismatch_reports() const { return log.count(wxLOG_Error, "IO040:"); }
};

TEST_F(ColorMatrix, SettledBlockMatchesHandComputedBytes)
{
    auto* m = make<kvl_colormatrix_control>();
    // The gain of the common curve is multiplied by that of the channel's own curve: red ends at
    // 1.2 * 0.5 = 0.6, green at 1.2 and blue at 2.4.
    flat(m->rgb_spline, 0.6); // brightness gain 1.2
    flat(m->r_spline, 0.25);  // 0.5
    flat(m->g_spline, 0.5);   // 1
    flat(m->b_spline, 1.0);   // 2
    // Changing a curve with init_curve leaves the gain tables as they are, so they are emptied by
    // hand before the first frame.
    m->clear_caches();
    // The damp-up time is what a rise over the full range takes. At 10 ms, one frame of 10 ms can
    // reach any target.
    m->damp_up.setIntValue(10);
    m->init(wxSize(2, 1));

    const bytes in = {100, 200, 50, 77, 255, 10, 128, 255};
    // 100/256*1.2*0.5 = 0.234375 -> 60; 200/256*1.2 = 0.9375 -> 240;
    // 50/256*1.2*2 = 0.46875 -> 120; alpha has no curve.
    // 255/256*0.6 -> 153; 10/256*1.2 = 0.046875 -> 12; 128/256*2.4 = 1.2 -> 255.
    const bytes want = {60, 240, 120, 77, 153, 12, 255, 255};
    EXPECT_EQ(frame_through(*m, in, 10), want) << "a full damp-up time settles in one frame";
    EXPECT_EQ(frame_through(*m, in, 10), want) << "and stays";
}

TEST_F(ColorMatrix, DefaultCurvesPassEveryByteOnceSettled)
{
    auto* m = make<kvl_colormatrix_control>();
    // 64 pixels of 4 bytes hold each of the 256 byte values once, spread over all four channels.
    m->init(wxSize(64, 1));
    bytes in(256);
    for (int i = 0; i < 256; ++i)
        in[i] = static_cast<unsigned char>(i);
    // 1000 ms equals the default damp-up time, so this frame settles the levels and the next one
    // shows that they come back byte for byte.
    frame_through(*m, in, 1000);
    EXPECT_EQ(frame_through(*m, in, 33), in);
}

TEST_F(ColorMatrix, RiseReachesTheInputAtTheFirstFrameAtOrAfterItsShareOfDampUp)
{
    // Byte 128 is half the range: 500 ms of the default 1000 ms, at any frame
    // rate. Ten steps of 50 ms add up to a hair below 0.5 in doubles.
    for (double step : {10.0, 33.0, 40.0, 50.0, 100.0, 250.0}) {
        auto* m = make<kvl_colormatrix_control>();
        m->init(wxSize(1, 1));
        const bytes in = {128, 128, 128, 128};
        double t = 0;
        bytes out;
        // Runs the frames that end strictly before 500 ms. With a step of 33 that is 15 frames, up
        // to 495 ms; the 16th, at 528 ms, must then reach the input.
        while (t + step < 500.0) {
            out = frame_through(*m, in, step);
            t += step;
            EXPECT_LT(out[0], 128) << "step " << step << " at " << t << " ms";
            // The level grows linearly with time and is cut down to a whole byte: 33 ms give
            // 8.448, so 8. The small addend keeps a product that falls a hair short of a whole
            // number, through rounding, from losing one.
            EXPECT_EQ(out[0], static_cast<unsigned char>(std::floor(t / 1000.0 * 256.0 + 1e-9)))
                << "step " << step << " at " << t << " ms";
        }
        out = frame_through(*m, in, step);
        EXPECT_EQ(out, in) << "step " << step << ": every channel, alpha too, at " << t + step << " ms";
        EXPECT_EQ(frame_through(*m, in, step), in) << "step " << step;
    }
}

TEST_F(ColorMatrix, FallIsLimitedByDampDownAndNeverPassesTheTarget)
{
    auto* m = make<kvl_colormatrix_control>();
    m->init(wxSize(1, 1));
    const bytes up = {128, 255, 0, 200};
    // Settles the levels at 0.5, 255/256, 0 and 200/256, from which the falls below are measured.
    frame_through(*m, up, 1000);
    // A full fall now takes 50000 ms, so the 50 ms frame may lower a level by 50 / 50000 = 0.001
    // at most.
    m->damp_down.setIntValue(50000);
    const bytes down = {0, 0, 0, 0};
    frame_through(*m, down, 50);
    EXPECT_NEAR(m->level(0), 0.5 - 0.001, 1e-12);
    EXPECT_NEAR(m->level(1), 255.0 / 256 - 0.001, 1e-12);
    // This level was at 0 already and must not go negative.
    EXPECT_EQ(m->level(2), 0.0);

    m->damp_down.setIntValue(10);
    // At 10 ms of damp-down the step of 1000 ms would allow a fall of a hundred times the range,
    // so the target alone stops it. Channel 2 goes the other way, from 0 up to 0.25, which the
    // default damp-up permits in the same frame.
    const bytes mid = {64, 64, 64, 64};
    EXPECT_EQ(frame_through(*m, mid, 1000), mid) << "a fall stops at its target";
}

TEST_F(ColorMatrix, AfterInitTheOutputStartsBlackAgain)
{
    auto* m = make<kvl_colormatrix_control>();
    m->init(wxSize(1, 1));
    const bytes in = {200, 200, 200, 200};
    frame_through(*m, in, 2000);
    // Same size as before, yet init still drops the settled levels. The next frame takes no time
    // and stays black; the one after gives 100 / 1000 * 256 = 25.6, cut to 25.
    m->init(wxSize(1, 1));
    EXPECT_EQ(frame_through(*m, in, 0), (bytes{0, 0, 0, 0}));
    EXPECT_EQ(frame_through(*m, in, 100), (bytes{25, 25, 25, 25}));
}

TEST_F(ColorMatrix, ClockGoingBackIsNoStep)
{
    auto* m = make<kvl_colormatrix_control>();
    // Set before init so that the clock has room to go back by more than the frame of 200 ms.
    set_clock(5000);
    m->init(wxSize(1, 1));
    const bytes in = {128, 128, 128, 128};
    frame_through(*m, in, 200);
    // After 200 of 1000 ms the level is 0.2, still on its way to 0.5, so a step in either
    // direction would show.
    const double before = m->level(0);
    set_clock(0);
    bytes buf = in;
    // Called directly, because frame_through would also read the image back; here the level itself
    // is compared.
    ASSERT_TRUE(m->put_rgba(buf.data(), buf.size()));
    EXPECT_EQ(m->level(0), before);
}

TEST_F(ColorMatrix, PutWithAnotherLengthSkipsTheFrameAndReportsOnce)
{
    auto* m = make<kvl_colormatrix_control>();
    m->init(wxSize(2, 2)); // 16 bytes
    // The grabber's region changed without init: its buffer is now another size.
    for (size_t n : {12u, 20u}) {
        bytes other(n, 255);
        // A full second passes before each put, so a buffer taken by mistake would raise the
        // levels visibly.
        set_clock(kvl_widget::millis_double + 1000);
        EXPECT_FALSE(m->put_rgba(other.data(), other.size())) << n;
    }
    // A null pointer is refused even with the right length of 16.
    EXPECT_FALSE(m->put_rgba(nullptr, 16));
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(m->level(i), 0.0) << "nothing was read into the levels";
    // Three puts were refused by now, but one line is logged, which keeps a lasting mismatch from
    // filling the log frame after frame.
    EXPECT_EQ(mismatch_reports(), 1u);

    bytes right(16, 128);
    frame_through(*m, right, 1000);
    EXPECT_EQ(m->level(0), 0.5) << "a buffer of the right size is taken again";

    m->init(wxSize(2, 2));
    bytes small(4, 0);
    EXPECT_FALSE(m->put_rgba(small.data(), small.size()));
    EXPECT_EQ(mismatch_reports(), 2u) << "init re-arms the report";
}

TEST_F(ColorMatrix, GetNeverWritesPastTheGivenCapacity)
{
    auto* m = make<kvl_colormatrix_control>();
    m->init(wxSize(2, 2));
    bytes in(16, 100);
    frame_through(*m, in, 1000);

    // Exactly sized so that the sanitizer sees any write past its end.
    bytes small(15, 7);
    // One byte short of the 16 the image needs. The answer is a refusal, not a partial copy of 15.
    EXPECT_FALSE(m->get_rgba(small.data(), small.size()));
    EXPECT_EQ(small, bytes(15, 7)) << "a buffer too small gets nothing";
    EXPECT_FALSE(m->get_rgba(nullptr, 16));
    EXPECT_EQ(mismatch_reports(), 1u);

    // Reading out accepts more room than the image needs, unlike put_rgba, which refuses 20 bytes
    // for a 16-byte image.
    bytes large(20, 7);
    EXPECT_TRUE(m->get_rgba(large.data(), large.size()));
    EXPECT_EQ(bytes(large.begin(), large.begin() + 16), bytes(16, 100));
    EXPECT_EQ(bytes(large.begin() + 16, large.end()), bytes(4, 7)) << "only the image is written";
}

TEST_F(ColorMatrix, SizesWithoutAreaDoNothing)
{
    // An extent of 0 or below means no image. The last size has a negative area of -6, which must
    // not turn into a huge unsigned length.
    for (wxSize s : {wxSize(0, 0), wxSize(0, 5), wxSize(5, 0), wxSize(-2, 3)}) {
        auto* m = make<kvl_colormatrix_control>();
        set_clock(100);
        m->init(s);
        bytes buf(8, 9);
        set_clock(300);
        EXPECT_FALSE(m->put_rgba(buf.data(), buf.size()));
        // 300 is the time of this put, not the 100 at which init ran, so a frame without an image
        // moves the time on as well.
        EXPECT_EQ(m->last_put_millis, 300) << "the frame time is still taken";
        EXPECT_FALSE(m->get_rgba(buf.data(), buf.size()));
        EXPECT_EQ(buf, bytes(8, 9));
    }
    auto* fresh = make<kvl_colormatrix_control>();
    bytes buf(4, 9);
    EXPECT_FALSE(fresh->get_rgba(buf.data(), buf.size())) << "never initialised";
    EXPECT_EQ(mismatch_reports(), 0u) << "no image is no mismatch";
}

TEST_F(ColorMatrix, CurveChangeNoticeEmptiesTheGainTables)
{
    auto* m = make<kvl_colormatrix_control>();
    // With 10 ms frames this lets rises finish at once, so the outputs below depend on the gain
    // tables and not on damping.
    m->damp_up.setIntValue(10);
    m->init(wxSize(1, 1));
    const bytes in = {200, 200, 200, 200};
    EXPECT_EQ(frame_through(*m, in, 10), in);

    flat(m->r_spline, 0.25);
    EXPECT_EQ(frame_through(*m, in, 10), in) << "the tables still hold the old gains";

    // A notice of another sender or kind changes nothing.
    m->callback(KVL_CALLBACK{1, 0, 0, kvl_cb::curve_changed});
    // Id and kind must both fit: the notice above has the right kind but id 1, while this one has
    // id 0 but another kind.
    m->callback(KVL_CALLBACK{0, 0, 0, kvl_cb::chosen});
    EXPECT_EQ(frame_through(*m, in, 10), in);

    // The curve editors report to the control with id 0.
    m->r_spline.on_change_trigger_callback(splinecontrol_cb_changed);
    // Red now has to fall from 200 to 100 within one 10 ms frame. The default of 1000 ms would let
    // it drop by just 0.01 of the range.
    m->damp_down.setIntValue(10);
    EXPECT_EQ(frame_through(*m, in, 10), (bytes{100, 200, 200, 200}));

    flat(m->r_spline, 0.5);
    // The notice sent during a drag empties the tables as well, so the picture follows the curve
    // before the pointer lets go. Red returns to gain 1.
    m->r_spline.on_change_trigger_callback(splinecontrol_cb_dragging);
    EXPECT_EQ(frame_through(*m, in, 10), in);
}

TEST_F(ColorMatrix, SaveAndLoadKeepDampingAndCurves)
{
    auto* a = make<kvl_colormatrix_control>();
    a->damp_up.setIntValue(250);
    a->damp_down.setIntValue(4000);
    flat(a->g_spline, 0.2);
    TiXmlElement grabber("Grabber");
    a->save(grabber);

    TiXmlElement* e = grabber.FirstChildElement("ColorMatrixControl");
    ASSERT_NE(e, nullptr);
    int v = 0;
    EXPECT_EQ(e->QueryIntAttribute("damp_up", &v), TIXML_SUCCESS);
    EXPECT_EQ(v, 250);
    EXPECT_EQ(e->QueryIntAttribute("damp_down", &v), TIXML_SUCCESS);
    EXPECT_EQ(v, 4000);
    std::vector<std::string> names;
    // Walks all children in document order, so an extra, missing or misplaced curve element fails
    // the comparison below.
    for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        names.push_back(c->Value());
        EXPECT_NE(c->FirstChildElement("SplineCurve"), nullptr) << c->Value();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"rgb_spline", "r_spline", "g_spline", "b_spline"}));

    auto* b = make<kvl_colormatrix_control>();
    b->damp_up.setIntValue(10);
    b->init(wxSize(1, 1));
    const bytes in = {100, 100, 100, 100};
    frame_through(*b, in, 10); // fills the tables from the default curves
    b->load(*e, 0);
    EXPECT_EQ(b->damp_up.getIntValue(), 250);
    EXPECT_EQ(b->damp_down.getIntValue(), 4000);
    EXPECT_NEAR(b->g_spline.getCurveValue(0.3).y, 0.2, 1e-6);
    // Green's y of 0.2 means gain 0.4; tables left from before the load would still answer 1. No
    // change notice is sent here, so load has to see to it itself.
    EXPECT_NEAR(b->gain(kvl_colormatrix_control::gain_green, 100), 0.4, 1e-6) << "loading empties the tables";
}

TEST_F(ColorMatrix, LoadKeepsWhatTheElementLacksAndBoundsTheTimes)
{
    struct row {
        const char* up; // null: attribute missing
        const char* down;
        int want_up, want_down;
    };
    // Missing or unreadable times, "abc" and "nan" among them, keep the current setting. Readable
    // ones are bounded to 10..50000, and 1e12 shows that this works for numbers no 32-bit int can
    // hold. Each attribute is judged alone, as the last row shows.
    const row rows[] = {
        {nullptr, nullptr, 300, 700}, {"60000", "5", 50000, 10},    {"1e12", "-1e12", 50000, 10},
        {"abc", "nan", 300, 700},     {"2000", nullptr, 2000, 700},
    };
    for (const row& r : rows) {
        auto* m = make<kvl_colormatrix_control>();
        // These start values differ from the default of 1000, so keeping a setting can be told
        // from resetting it.
        m->damp_up.setIntValue(300);
        m->damp_down.setIntValue(700);
        flat(m->b_spline, 0.9);
        TiXmlElement e("ColorMatrixControl");
        if (r.up)
            e.SetAttribute("damp_up", r.up);
        if (r.down)
            e.SetAttribute("damp_down", r.down);
        m->load(e, 0);
        EXPECT_EQ(m->damp_up.getIntValue(), r.want_up) << (r.up ? r.up : "-");
        EXPECT_EQ(m->damp_down.getIntValue(), r.want_down) << (r.down ? r.down : "-");
        EXPECT_NEAR(m->b_spline.getCurveValue(0.5).y, 0.9, 1e-6) << "a missing curve child keeps the curve";
    }
}

TEST_F(ColorMatrix, ConstructionDefaults)
{
    auto* m = make<kvl_colormatrix_control>();
    EXPECT_EQ(m->getType(), kvl_wt::colormatrix_control);
    EXPECT_EQ(m->damp_up.getIntValue(), 1000);
    EXPECT_EQ(m->damp_down.getIntValue(), 1000);
    ASSERT_EQ(kvl_colormatrix_control::choices.size(), 6u);
    EXPECT_EQ(kvl_colormatrix_control::choices[0], "Damp Up");
    EXPECT_EQ(kvl_colormatrix_control::choices[5], "Blue Curve");
    // The chooser points at the shared list instead of holding its own copy, so constructing a
    // second control must not append the six names again.
    EXPECT_EQ(m->chooser.getItemArray(), &kvl_colormatrix_control::choices);
    EXPECT_EQ(m->chooser.getSelectionInt(), 0);
    // No image exists before init, hence a length of 0.
    EXPECT_EQ(m->image_bytes(), 0u);

    auto* second = make<kvl_colormatrix_control>();
    EXPECT_EQ(kvl_colormatrix_control::choices.size(), 6u) << "the shared list is filled once";
    EXPECT_EQ(second->chooser.getItemArray(), &kvl_colormatrix_control::choices);
}

TEST_F(ColorMatrix, WidthIsSharedBetweenChooserAndEditors)
{
    auto* m = make<kvl_colormatrix_control>();
    // Of the 10.1 units the chooser and the editor beside it get 5 each, which leaves a gap of 0.1
    // between them.
    m->set_w(10.1f);
    m->set_h(3.9f);
    EXPECT_FLOAT_EQ(m->box.x2, 10.1f);
    EXPECT_FLOAT_EQ(m->chooser.box.x2, 5.0f);
    for (kvl_splinecontrol* c : {&m->rgb_spline, &m->r_spline, &m->g_spline, &m->b_spline}) {
        EXPECT_FLOAT_EQ(c->box.x2, 5.0f);
        EXPECT_FLOAT_EQ(c->box.y2, 3.9f);
    }
    // The damping editors keep their own width of 3 and do not follow set_w.
    EXPECT_FLOAT_EQ(m->damp_up.box.x2, 3.0f);
    EXPECT_FLOAT_EQ(m->damp_down.box.x2, 3.0f);
}

} // namespace

// ------------------------------------------------------------- drawing

namespace {

// Drawing needs the real canvas, so these cases use the scene fixture instead of the frame one
// above.
class ColorMatrixDrawing : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        interface_projection();
    }
    // Pixels per interface unit, the canvas being 17 units wide. Expected positions are given in
    // units and multiplied by this.
    static constexpr float unit = W / 17.0f;
};

TEST_F(ColorMatrixDrawing, TheChooserSelectsTheEditorDrawnBesideIt)
{
    kvl_colormatrix_control m;
    m.set_w(10.1f); // chooser and editor 5 units each
    m.set_h(3.9f);
    struct row {
        int selection;
        kvl_widget* shown; // null: nothing beside the chooser
    };
    // Selections follow the order of the choices list, damping first and then the curves. 6 is one
    // past the last entry and must draw no editor. The rows jump about so that each frame has to
    // replace the editor of the one before.
    const row rows[] = {{3, &m.r_spline},   {1, &m.damp_down}, {0, &m.damp_up}, {5, &m.b_spline},
                        {2, &m.rgb_spline}, {4, &m.g_spline},  {6, nullptr}};
    std::vector<kvl_widget*> editors = {&m.damp_up,  &m.damp_down, &m.rgb_spline,
                                        &m.r_spline, &m.g_spline,  &m.b_spline};
    for (const row& r : rows) {
        // Drawing an editor fills its extents. Emptying them before each frame means that a box
        // still empty afterwards belongs to an editor that was not drawn.
        for (kvl_widget* w : editors)
            w->extents = BBOX();
        m.chooser.selection = r.selection;
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&m));
        frame();
        for (kvl_widget* w : editors) {
            const BBOX e = w->getExtents();
            if (w != r.shown) {
                EXPECT_TRUE(e.is_empty()) << "selection " << r.selection << " drew another editor";
                continue;
            }
            // The editor starts after the chooser's 5 units and the 0.1 gap. Taking the smaller x
            // makes the check independent of which corner is stored first.
            EXPECT_NEAR(std::min(e.x1, e.x2), 5.1f * unit, 1) << "selection " << r.selection;
        }
        if (r.shown == &m.r_spline) {
            const BBOX e = m.r_spline.getExtents();
            EXPECT_NEAR(std::max(e.y1, e.y2), 1.0f * unit, 1) << "the curve editor's top edge at y = 1";
        }
    }
}

} // namespace
