// The real main canvas in a shown frame of the test display: the engine it
// makes and takes down, its GL defaults and size handling, and the frames
// that its own tick drives.
#include "canvas/kvl_glcanvas.h"

#include "audio/kvl_linksunten.h"
#include "browser/kvl_filebrowser.h"
#include "documents/kvl_editor.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_render.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <wx/arrstr.h>
#include <wx/filename.h>

#include <GL/glx.h>
#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using journal = std::vector<std::string>;

// Every engine service pointer, by name.
struct service_ptr {
    // Taken from the macro argument's spelling, so it matches the names the engine journal uses,
    // such as "conf".
    const char* name;
    // Reads the static pointer at the moment of the call, so one table can be asked before, during
    // and after the engine's life.
    void* (*get)();
};
// The lambda captures nothing, which is what lets it convert to the plain function pointer in
// service_ptr. The cast to void* gives services of unrelated types one return type; the result is
// good for a null check only.
#define KVL_SERVICE(m)                                                                                       \
    {                                                                                                        \
#m, [] { return static_cast<void*>(kvl_widget::m); }                                                 \
    }
// The order here is the order in which set_services reports, so the expected lists in the tests
// must follow it. A service left out of this table would escape the check that nothing stays set
// after a shut-down.
const service_ptr all_services[] = {
    KVL_SERVICE(hc),      KVL_SERVICE(conf),   KVL_SERVICE(tc),       KVL_SERVICE(mc),
    KVL_SERVICE(aud),     KVL_SERVICE(fx),     KVL_SERVICE(resolv),   KVL_SERVICE(osc),
    KVL_SERVICE(io_dmx),  KVL_SERVICE(io_mid), KVL_SERVICE(io_timer), KVL_SERVICE(io_key),
    KVL_SERVICE(io_tuio), KVL_SERVICE(mr),     KVL_SERVICE(tr),       KVL_SERVICE(lm),
    KVL_SERVICE(rm),      KVL_SERVICE(ed),     KVL_SERVICE(st),       KVL_SERVICE(lu),
    KVL_SERVICE(fb),      KVL_SERVICE(sk),
};
#undef KVL_SERVICE

// Gives the names of the non-null services in table order, which is not the order of creation. An
// empty result means that no pointer in the table is set.
journal set_services()
{
    journal out;
    for (const service_ptr& s : all_services)
        if (s.get())
            out.push_back(s.name);
    return out;
}

// Reads the run count from the file on disk and not from a live configuration object, so it also
// works once the engine is gone. A file that can't be loaded, a missing element and a missing or
// non-numeric attribute all give -1, which can't pass for a count that has gone up by one from
// zero or more.
int64_t saved_runcount(const std::string& file)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(file.c_str()))
        return -1;
    // TiXmlHandle passes a missing step on as null, so only the end of the chain needs a check.
    TiXmlElement* st = TiXmlHandle(&doc)
                           .FirstChild("KorvalithConfiguration20")
                           .FirstChild("Configuration0")
                           .FirstChild("stability")
                           .ToElement();
    long v = -1;
    if (!st || st->QueryValueAttribute("runcount", &v) != TIXML_SUCCESS)
        return -1;
    return v;
}

// Gives each test a shown frame with a canvas whose context can be made current, but no engine: a
// test calls InitGL itself when it needs one. The shell's hooks read and write this fixture's
// fields, which is how a test steers the canvas and counts its frames.
class MainCanvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        // The hooks capture this fixture, so TearDown has to clear the shell before the fixture is
        // destroyed. They are installed before the window opens, so that events handled while it
        // is being shown already find them.
        kvl_glcanvas_shell shell;
        // Asked by every frame that gets its time: counts the frames that start.
        shell.render_in_realtime = [this] {
            ++frame_starts;
            return true;
        };
        shell.events_pending = [this] { return events_pending; };
        shell.frame_events_recorded_only = [this] { return frame_events_only; };
        kvl_glcanvas_install_shell(std::move(shell));
        open_window();
    }

    // Runs even when SetUp gave up early, which is why close_window accepts a missing frame.
    void TearDown() override
    {
        // The tests' journal functions refer to local variables that are gone by now. The journal
        // must therefore be emptied before close_window shuts the engine down, or the shut-down
        // would call into dead variables.
        kvl_engine_services::set_journal({});
        close_window();
        kvl_glcanvas_clear_shell();
        // The lock is static and outlives the fixture. A test that stops on a fatal check while
        // holding it would otherwise block the frames of the tests after it.
        kvl_widget::runlock = 0;
    }

    // Also called from a test body to open a second window. A failed ASSERT here returns from this
    // function only; after SetUp the framework then skips the test body, but a test that calls
    // this itself carries on.
    void open_window()
    {
        // The frame is the canvas's parent and destroys it along with itself, so neither pointer
        // is ever deleted by hand.
        frame = new wxFrame(nullptr, wxID_ANY, "canvas test", wxPoint(0, 0), wxSize(640, 400));
        canvas = new kvlGLCanvas(frame, wxID_ANY, kvlGLCanvas::pixel_format());
        frame->Show();
        // Waits for at most 200 rounds of event handling. The width is static, so on a second
        // opening it may still be positive from the first, and then only the visibility check
        // makes the loop wait.
        for (int i = 0; i < 200 && !(canvas->IsShownOnScreen() && kvl_widget::breite > 0); ++i)
            kvl_test::pump_events(5ms);
        ASSERT_TRUE(canvas->go_context()) << "the canvas is realised";
    }

    // Can be called twice: the cleared frame pointer makes the second call return at once, as when
    // a test closes its window and TearDown follows.
    void close_window()
    {
        if (!frame)
            return;
        // Comes before Destroy because the shut-down needs the canvas and its GL context. A test
        // may have shut the engine down already, so this relies on a repeated ShutdownGL doing
        // nothing.
        canvas->ShutdownGL();
        frame->Destroy();
        frame = nullptr;
        canvas = nullptr;
        // wxWidgets deletes a destroyed top-level window later, from the event loop, so the loop
        // has to run once more.
        kvl_test::pump_events(10ms);
    }

    // Dispatches events until `done` holds; false when it did not within the limit.
    static bool pump_until(const std::function<bool()>& done)
    {
        // The events are pumped inside the condition because waiting alone would dispatch none,
        // and the frames waited for arrive as events.
        return kvl_test::wait_until(
            [&] {
                kvl_test::pump_events(5ms);
                return done();
            },
            std::chrono::seconds(20));
    }

    // A frame event as the tick posts it, handled right here.
    void frame_event()
    {
        // Calls the handler directly instead of queueing the event. No other event can slip in, so
        // a test can compare the frame counter exactly before and after the call.
        wxCommandEvent e(wxEVT_KVL_UPDATEFRAME, -1);
        canvas->PrePaint(e);
    }

    kvl_test::temp_home home;
    wxFrame* frame = nullptr;
    kvlGLCanvas* canvas = nullptr;
    // Goes up each time the canvas asks the render_in_realtime hook, whether or not that frame
    // ends up drawn.
    int frame_starts = 0;
    bool events_pending = false;
    bool frame_events_only = false;
};

} // namespace

// Follows one engine through InitGL, a full ShutdownGL and a repeated one, checking the journal of
// creations and removals against the service pointers, the tick thread and the saved run count at
// each stage.
TEST_F(MainCanvas, MakesTheEngineInItsOrderAndTakesItDownInTheShutdownOrder)
{
    int64_t runs_before = 0;
    std::string config_file;
    {
        // The block ends this reference before the engine starts, so the test does not itself keep
        // a configuration alive across the creation and removal that it checks.
        kvl_singleton_ref<kvl_config> conf;
        runs_before = conf->getLong("/stability/", "runcount", 0);
        config_file =
            std::string((wxFileName(kvl_config::get_current_config_path_system(), "config.xml").GetFullPath())
                            .utf8_str());
    }
    journal events;
    // Records a creation as "+hc" and a removal as "-hc", which puts both directions into one
    // ordered list.
    kvl_engine_services::set_journal(
        [&](const char* name, bool made) { events.push_back(std::string(made ? "+" : "-") + name); });

    canvas->InitGL();
    EXPECT_EQ(events,
              (journal{"+hc", "+conf", "+tc", "+mc", "+aud", "+fx", "+resolv", "+osc", "+io_dmx", "+io_mid",
                       "+io_timer", "+io_key", "+io_tuio", "+mr", "+tr", "+lm", "+rm", "+ed", "+lu", "+fb", "+sk"}));
    // Those whose subsystems are not built stay null, and nothing else is set
    // but the current set, which the editor makes.
    EXPECT_EQ(set_services(),
              (journal{"hc", "conf", "tc", "mc", "aud", "fx", "resolv", "osc", "io_dmx", "io_mid", "io_timer",
                       "io_key", "io_tuio", "mr", "tr", "lm", "rm", "ed", "st", "lu", "fb", "sk"}));
    ASSERT_NE(kvl_widget::mr, nullptr);
    std::vector<kvl_widget*> drawn;
    for (size_t i = 0; i < kvl_widget::mr->render_list.size(); ++i)
        drawn.push_back(kvl_widget::mr->render_list[i].get());
    // The list holds kvl_widget pointers, and fb is led there through its kvl_panel base. The
    // comparison is by address, so both sides must point at the same base part of the object.
    const std::vector<kvl_widget*> order = {kvl_widget::lm, kvl_widget::tr, kvl_widget::rm, kvl_widget::lu,
                                            kvl_widget::ed, static_cast<kvl_panel*>(kvl_widget::fb)};
    EXPECT_EQ(drawn, order)
        << "layer manager, track manager, output renderer, bottom-left panel, editor, media browser";
    EXPECT_TRUE(canvas->engine_up());
    EXPECT_EQ(kvl_timer::running(), canvas->frame_timer());
    EXPECT_TRUE(kvl_timer::ticking()) << "the first tick started the tick thread";
    EXPECT_FALSE(undomanager_global_store_lock_active());
    EXPECT_EQ(kvl_globalmediacache::livemedia_update_target.load(), static_cast<wxEvtHandler*>(canvas))
        << "new live-media frames run a frame on this canvas";

    // Emptied so that the next comparison sees the removals alone.
    events.clear();
    canvas->ShutdownGL();
    // The input handlers before the OSC server they may send through, the
    // resolver before the widgets, the widgets from the top of the render
    // list down before their registry, then the caches and the configuration.
    EXPECT_EQ(events,
              (journal{"-io_mid", "-io_dmx", "-io_key", "-io_tuio", "-io_timer", "-osc", "-resolv", "-fb", "-ed",
                       "-lu", "-rm", "-tr", "-lm", "-mr", "-fx", "-sk", "-mc", "-tc", "-aud", "-conf", "-hc"}));
    EXPECT_EQ(set_services(), journal{});
    EXPECT_FALSE(canvas->engine_up());
    EXPECT_EQ(kvl_timer::running(), nullptr);
    EXPECT_FALSE(kvl_timer::ticking()) << "the tick thread ends with the engine";
    EXPECT_EQ(kvl_globalmediacache::livemedia_update_target.load(), nullptr);
    EXPECT_FALSE(undomanager_global_store_lock_active());
    EXPECT_EQ(saved_runcount(config_file), runs_before + 1) << "the run is counted in the saved file";

    // A second shut-down finds nothing to do and counts no run.
    events.clear();
    canvas->ShutdownGL();
    EXPECT_EQ(events, journal{});
    EXPECT_EQ(saved_runcount(config_file), runs_before + 1);
}

// Makes a foreign context current just before the shut-down and checks, at every removal, that the
// canvas has switched back to its own.
TEST_F(MainCanvas, TheEngineGoesWithTheRenderingContextCurrent)
{
    canvas->InitGL();
    ASSERT_TRUE(canvas->go_context());
    const GLXContext rendering = glXGetCurrentContext();
    // Another context is current when the shut-down starts, as after the
    // output window or a test context drew last.
    kvl_test::gl_context other(32, 32);
    ASSERT_TRUE(other.ok());
    other.make_current();
    ASSERT_NE(glXGetCurrentContext(), rendering);
    std::vector<std::string> wrong_context;
    // Collects names instead of asserting on the spot, so a failure lists every object that was
    // removed under the wrong context.
    kvl_engine_services::set_journal([&](const char* name, bool made) {
        if (!made && glXGetCurrentContext() != rendering)
            wrong_context.push_back(name);
    });
    canvas->ShutdownGL();
    EXPECT_EQ(wrong_context, journal{}) << "the GL objects belong to the rendering context";
}

TEST_F(MainCanvas, SetsTheGlDefaultsAndNamesTheExtensionsTheDriverLacks)
{
    // The test display's driver (Mesa's llvmpipe) has all but the old
    // geometry-shader extension. The suite runs this case once more with the
    // driver told to hide one more (MESA_EXTENSION_OVERRIDE); the missing ones
    // are named in the checked order.
    wxString hidden = "GL_ARB_geometry_shader4";
    // The variable replaces the default instead of adding to it. It must therefore name every
    // extension expected to be missing, the geometry-shader one included, separated by spaces and
    // in the order they are checked.
    if (const char* more = std::getenv("KVL_TEST_HIDDEN_EXTENSIONS"))
        hidden = more;
    wxString missing;
    for (const wxString& name : wxSplit(hidden, ' '))
        missing << "Driver does not support OpenGL Extension " << name << "\n";
    // Needs a current context but no engine; open_window has already made the context current.
    EXPECT_EQ(canvas->CheckExtensions(), missing);
    canvas->InitGL();
    ASSERT_TRUE(canvas->go_context());
    struct cap {
        GLenum cap;
        const char* name;
        bool on;
    };
    const cap caps[] = {
        {GL_BLEND, "blend", true},
        {GL_DEPTH_TEST, "depth test", true},
        {GL_LIGHTING, "lighting", false},
        {GL_POLYGON_SMOOTH, "polygon smoothing", false},
        {GL_TEXTURE_2D, "2D texturing", false},
        {GL_VERTEX_ARRAY, "vertex arrays", true},
    };
    for (const cap& c : caps)
        EXPECT_EQ(glIsEnabled(c.cap) == GL_TRUE, c.on) << c.name;
    struct value {
        GLenum name;
        const char* what;
        GLint expected;
    };
    const value values[] = {
        {GL_BLEND_SRC_RGB, "blend source", GL_SRC_ALPHA},
        {GL_BLEND_DST_RGB, "blend destination", GL_ONE_MINUS_SRC_ALPHA},
        {GL_LINE_SMOOTH_HINT, "line smoothing hint", GL_NICEST},
        {GL_POLYGON_SMOOTH_HINT, "polygon smoothing hint", GL_NICEST},
    };
    for (const value& v : values) {
        // Starts at a value none of the rows expects, so a query that writes nothing fails the
        // comparison.
        GLint got = -1;
        glGetIntegerv(v.name, &got);
        EXPECT_EQ(got, v.expected) << v.what;
    }
    // Starts at ones for the same reason: the expected colour is all zeros, and an unanswered
    // query must not look like it.
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<GLfloat>(clear, clear + 4), std::vector<GLfloat>(4, 0.0f));
    // Comes last so that it also catches an error raised by the queries above, such as a name the
    // context does not know.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Checks the size arithmetic first on plain numbers, then through a real size event, and last with
// a height of zero set by hand.
TEST_F(MainCanvas, SizesInDevicePixelsAndCanvasUnits)
{
    struct row {
        float scale;
        int w, h;
        int64_t breite, hoehe;
        float height_units, strip_units;
    };
    // The canvas is 17 units wide whatever its pixel size. 1000 x 600 gives 17 * 600 / 1000 = 10.2
    // units of height, and the strip of 30 scaled pixels gives 30 * 17 / 1000 = 0.51. At scale 2
    // the strip's pixels and the width both double, so the units stay the same. At 1.5, 333
    // becomes 499.5 and is cut to 499, and the units are worked out from the cut values.
    const row rows[] = {
        {2.0f, 1000, 600, 2000, 1200, 10.2f, 0.51f},
        {1.0f, 1000, 600, 1000, 600, 10.2f, 0.51f},
        // Truncated toward zero after the scale, in single precision.
        {1.5f, 333, 201, 499, 301, 17.0f * 301 / 499, 1.5f * 30 * 17 / 499},
        {1.0f, 800, 0, 800, 0, 0.0f, 30.0f * 17 / 800},
    };
    for (const row& r : rows) {
        const kvlGLCanvas::t_layout l = kvlGLCanvas::layout_for(r.scale, r.w, r.h);
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h << " at scale " << r.scale);
        EXPECT_EQ(l.breite, r.breite);
        EXPECT_EQ(l.hoehe, r.hoehe);
        EXPECT_NEAR(l.height_units, r.height_units, 1e-4);
        EXPECT_NEAR(l.strip_units, r.strip_units, 1e-5);
    }

    // A real size event on the shown canvas with the engine up, at the
    // display's content scale (the suite runs this case at 1 and at 2).
    if (const char* scale = std::getenv("KVL_TEST_CONTENT_SCALE")) {
        EXPECT_EQ(gcs(), float(std::atof(scale)));
    }
    canvas->InitGL();
    frame->SetClientSize(500, 300);
    // The size event arrives asynchronously, so this waits for the static width to reach the new
    // value, giving up after 100 rounds; the checks below then report the mismatch.
    for (int i = 0; i < 100 && kvl_widget::breite != int64_t(500 * gcs()); ++i)
        kvl_test::pump_events(5ms);
    const kvlGLCanvas::t_layout expected = kvlGLCanvas::layout_for(gcs(), 500, 300);
    EXPECT_EQ(kvl_widget::breite, expected.breite);
    EXPECT_EQ(kvl_widget::hoehe, expected.hoehe);
    EXPECT_FALSE(kvl_widget::startingup);
    ASSERT_NE(kvl_widget::lu, nullptr);
    // 8.5 is half of the 17 units: the bottom-left panel ends at the middle and the layer manager
    // starts there. At scale 1, 500 x 300 gives a height of 10.2 units, so the layer manager's
    // upper edge is at 5.1 and the strip is 30 * 17 / 500 = 1.02 high.
    EXPECT_FLOAT_EQ(kvl_widget::lu->box.x2, 8.5f);
    EXPECT_FLOAT_EQ(kvl_widget::lu->box.y2, expected.strip_units);
    EXPECT_FLOAT_EQ(kvl_widget::lm->box.x1, 8.5f);
    EXPECT_FLOAT_EQ(kvl_widget::lm->box.x2, 17.0f);
    EXPECT_FLOAT_EQ(kvl_widget::lm->box.y2, expected.height_units / 2);
    ASSERT_TRUE(canvas->go_context());
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(std::vector<GLint>(vp, vp + 4),
              (std::vector<GLint>{0, 0, GLint(expected.breite), GLint(expected.hoehe)}));

    // A zero height becomes 1 and still gives a finite projection.
    kvl_widget::breite = 400;
    kvl_widget::hoehe = 0;
    // Works from the static sizes, not from the window, and writes the corrected height back to
    // them.
    canvas->setupViewport();
    EXPECT_EQ(kvl_widget::hoehe, 1);
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{0, 0, 400, 1}));
    GLfloat proj[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    // In an orthographic projection, elements 0 and 5 are 2 divided by the visible width and
    // height. At 400 x 1 pixels the height is 17 / 400 = 0.0425 units, so element 5 is about
    // 47.06; its size is why the tolerance is wider than for element 0.
    EXPECT_NEAR(proj[0], 2.0f / 17.0f, 1e-6);
    EXPECT_TRUE(std::isfinite(proj[5]));
    EXPECT_NEAR(proj[5], 2.0f / (17.0f / 400.0f), 1e-3);
}

// Each size event hands the editor its panel layout for the right half: the
// media browser, the output renderer, the track manager
// and the layer manager, top to bottom, over the editor's panel area.
TEST_F(MainCanvas, ASizeEventHandsTheEditorItsPanelLayout)
{
    canvas->InitGL();
    ASSERT_NE(kvl_widget::ed, nullptr);
    kvl_editor& editor = *kvl_widget::ed;
    editor.render_track_layermanager_base_init({}, nullptr);
    frame->SetClientSize(600, 400);
    // The layout only arrives with the size event, so the test waits for it. The check is fatal
    // because everything after it reads that layout.
    ASSERT_TRUE(pump_until([&] { return !editor.layout_sizer.members.empty(); }))
        << "no size event handed the editor its layout";
    EXPECT_EQ(editor.layout_sizer.members, (std::vector<t_kvl_imgui_sizer_member*>{
                                               kvl_widget::fb, kvl_widget::rm, kvl_widget::tr, kvl_widget::lm}));

    // A frame places the editor's anchor over the right half; the layout's
    // area follows it, and the managers' boxes lie in it.
    frame_event();
    // Read only after the frame above, which is what sets the anchor. At scale 1 and a width of
    // 600 the area runs from 300 + 3.75 to 600 - 3.75, that is from 303.75 to 596.25.
    const BBOX area = editor.get_render_track_layermanager_area_px();
    EXPECT_FLOAT_EQ(area.x1, float(kvl_widget::breite) / 2 + 3.75f * gcs());
    EXPECT_FLOAT_EQ(area.x2, float(kvl_widget::breite) - 3.75f * gcs());
    ASSERT_TRUE(editor.layout_sizer.area_extents);
    EXPECT_EQ(editor.layout_sizer.area_extents(kvl_wptr<kvl_widget>(kvl_widget::tr)), area);
    for (kvl_widget* w : {static_cast<kvl_widget*>(kvl_widget::rm), static_cast<kvl_widget*>(kvl_widget::tr),
                          static_cast<kvl_widget*>(kvl_widget::lm)}) {
        // Each box must span the area's full width, stay below its top edge and have a height
        // above zero, so a collapsed panel fails here.
        const BBOX box = editor.get_render_track_layermanager_sizer_h(kvl_wptr<kvl_widget>(w));
        EXPECT_EQ(box.x1, area.x1);
        EXPECT_EQ(box.x2, area.x2);
        EXPECT_LE(box.y2, area.y2);
        EXPECT_GT(box.y2, box.y1);
    }
    // The browser's box begins at the top, the renderer's below it.
    const BBOX browser =
        editor.get_render_track_layermanager_sizer_h(kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(kvl_widget::fb)));
    // y grows upwards in these boxes, so y2 is the top edge: the browser shares it with the area,
    // and the renderer's has to be lower.
    EXPECT_EQ(browser.y2, area.y2);
    EXPECT_LT(editor.get_render_track_layermanager_sizer_h(kvl_wptr<kvl_widget>(kvl_widget::rm)).y2, area.y2);
}

TEST_F(MainCanvas, FramesComeFromTheTickAloneAndNotWhileRunLocked)
{
    canvas->InitGL();
    kvl_test::pump_events(50ms);
    ASSERT_GT(kvl_widget::breite, 0);

    // Painting draws nothing.
    const int64_t before_paint = kvl_widget::framecounter;
    canvas->Refresh(false);
    // Update has the pending paint handled at once, without running the event loop. No posted
    // frame can be dispatched in between, so the counter must stay exactly the same.
    canvas->Update();
    EXPECT_EQ(kvl_widget::framecounter, before_paint);

    // No refresh, no paint: the tick posts the frames. (Their pacing is the
    // pacer's test and the benchmark's; here they only have to come.)
    const int64_t frames0 = kvl_widget::framecounter;
    const int64_t millis0 = kvl_widget::millis;
    const int starts0 = frame_starts;
    // The counts that follow are lower bounds, since one round of pumping may handle more frames
    // than the five waited for.
    ASSERT_TRUE(pump_until([&] { return kvl_widget::framecounter >= frames0 + 5; }));
    EXPECT_GT(kvl_widget::millis, millis0) << "each frame takes its scheduled time";
    EXPECT_GE(frame_starts - starts0, 5);

    // Held by a long operation: events still come, nothing is drawn, the clock stands.
    kvl_widget::runlock = 1;
    const int64_t frames1 = kvl_widget::framecounter;
    const int64_t millis1 = kvl_widget::millis;
    kvl_test::pump_events(200ms);
    EXPECT_EQ(kvl_widget::framecounter, frames1);
    EXPECT_EQ(kvl_widget::millis, millis1);
    kvl_widget::runlock = 0;
    EXPECT_TRUE(pump_until([&] { return kvl_widget::framecounter > frames1; }));
}

TEST_F(MainCanvas, AFrameEventQueuedBehindAnotherDrawsNothingWhileOtherEventsWait)
{
    canvas->InitGL();
    kvl_test::pump_events(20ms);
    ASSERT_GT(kvl_widget::breite, 0);
    struct row {
        bool pending, frames_only, draws;
    };
    // Only the first row drops the frame: other events must be waiting and the recorded ones must
    // be frame events alone. Either condition by itself still draws, so a lone flag can't starve
    // the display.
    const row rows[] = {
        {true, true, false},
        {true, false, true},
        {false, true, true},
        {false, false, true},
    };
    for (const row& r : rows) {
        events_pending = r.pending;
        frame_events_only = r.frames_only;
        const int64_t before = kvl_widget::framecounter;
        frame_event();
        EXPECT_EQ(kvl_widget::framecounter - before, r.draws ? 1 : 0)
            << "pending " << r.pending << ", frame events only " << r.frames_only;
    }
}

// Uses fixed times instead of the running clock, so that the distance between the live frame and
// the timer frames is exact.
TEST_F(MainCanvas, ALiveFrameHoldsTheNextTimerFrameOffForOnePeriod)
{
    canvas->InitGL();
    kvl_test::pump_events(20ms);
    ASSERT_GT(kvl_widget::breite, 0);
    const int64_t pending = kvl_timer::pacer().pending_frame_events();

    // Suggested before the event is handled, because the frame takes its time from here; millis
    // must then read exactly 5000.
    canvas->suggest_time_override(5000);
    wxCommandEvent live(kvl_wxevent_mediaupdate, -1);
    const int64_t before = kvl_widget::framecounter;
    canvas->TriggerPrePaintEventByLiveMedia(live);
    EXPECT_EQ(kvl_widget::framecounter, before + 1);
    EXPECT_EQ(kvl_widget::millis, 5000);
    EXPECT_LE(kvl_timer::pacer().pending_frame_events(), pending) << "a live frame was never posted";
    EXPECT_GE(kvl_timer::pacer().pending_frame_events(), 0);

    // A timer frame within the same period is dropped; one after it runs.
    canvas->suggest_time_override(5020);
    frame_event();
    EXPECT_EQ(kvl_widget::framecounter, before + 1);
    canvas->suggest_time_override(5034);
    frame_event();
    EXPECT_EQ(kvl_widget::framecounter, before + 2);
    EXPECT_EQ(kvl_widget::millis, 5034);
}

// Calls the time selection directly and needs no engine, so each call stands for one frame and the
// count is exact.
TEST_F(MainCanvas, AnExternalTimeHoldsFor250FramesThenTheScheduleReturns)
{
    canvas->suggest_time_override(1000);
    for (int i = 1; i <= 250; ++i) {
        const bool still = canvas->choose_runtime_or_remotesynced_time();
        // The result tells whether the external time still holds for the next frame. The 250th
        // call therefore returns false although it still uses 1000; the schedule takes over with
        // the call after it.
        ASSERT_EQ(still, i < 250) << "frame " << i;
        ASSERT_EQ(canvas->chosen_frame_time(), 1000.0) << "frame " << i;
    }
    canvas->choose_runtime_or_remotesynced_time();
    EXPECT_EQ(canvas->chosen_frame_time(), kvl_timer::pacer().scheduled_frame_time()) << "frame 251";

    // Quarter frames step the suggested time and put it in force again.
    canvas->suggest_time_override(1000);
    // Uses up 100 frames of the hold, so the check below can tell a count set back to full from
    // one merely left alone. The step itself gives 1000 + 40 = 1040.
    for (int i = 0; i < 100; ++i)
        canvas->choose_runtime_or_remotesynced_time();
    canvas->suggest_time_increase(40);
    EXPECT_EQ(canvas->chosen_frame_time(), 1040.0);
    EXPECT_EQ(canvas->time_override_frames(), kvlGLCanvas::external_time_frames);
}

TEST_F(MainCanvas, StartsAndStopsAgainAndAgainWithTheTickRunning)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // The first round uses the window from SetUp; the later ones need a new one because
        // close_window cleared the pointer.
        if (!canvas)
            open_window();
        // The counter is static and carries on over restarts, so each round measures from its own
        // starting value.
        const int64_t frames0 = kvl_widget::framecounter;
        canvas->InitGL();
        EXPECT_TRUE(pump_until([&] { return kvl_widget::framecounter > frames0 + 2; })) << "frames ran";
        close_window();
        EXPECT_FALSE(kvl_timer::ticking());
        EXPECT_EQ(set_services(), journal{});
    }
}

// Makes the creation fail halfway by throwing from the journal, then checks that what was already
// made is removed and that no frame or tick thread remains.
TEST_F(MainCanvas, AnObjectThatFailsToStartLeavesNothingBehindAndNoFrames)
{
    journal events;
    kvl_engine_services::set_journal([&](const char* name, bool made) {
        events.push_back(std::string(made ? "+" : "-") + name);
        // The event is recorded before the throw, so "+rm" is in the list. By then the object
        // exists, which is why a "-rm" has to follow.
        if (made && std::string(name) == "rm")
            throw std::runtime_error("renderer fails");
    });
    EXPECT_THROW(canvas->InitGL(), std::runtime_error);
    // The failing object goes first, then the others in the usual shut-down order. ed, lu, fb and
    // sk appear with neither sign because they were never reached.
    EXPECT_EQ(
        events,
        (journal{"+hc",     "+conf",     "+tc",     "+mc",      "+aud",     "+fx",       "+resolv", "+osc",
                 "+io_dmx", "+io_mid",   "+io_timer", "+io_key", "+io_tuio", "+mr",      "+tr",     "+lm",
                 "+rm",     "-rm",       "-io_mid", "-io_dmx",  "-io_key",  "-io_tuio", "-io_timer", "-osc",
                 "-resolv", "-tr",       "-lm",     "-mr",      "-fx",      "-mc",      "-tc",     "-aud",
                 "-conf",   "-hc"}));
    EXPECT_EQ(set_services(), journal{});
    EXPECT_FALSE(canvas->engine_up());
    EXPECT_EQ(canvas->frame_timer(), nullptr);
    EXPECT_FALSE(kvl_timer::ticking()) << "no tick thread for a half-built engine";
    EXPECT_FALSE(undomanager_global_store_lock_active()) << "the undo lock is lowered on the way out";

    const int64_t before = kvl_widget::framecounter;
    // Tries both ways a frame could come: an event handled directly, and 100 ms of pumping for one
    // posted by a leftover tick.
    frame_event();
    kvl_test::pump_events(100ms);
    EXPECT_EQ(kvl_widget::framecounter, before) << "no frame runs";
}
