// End to end in the test process: the real main frame with its canvas and
// engine, and the output window with a context sharing the main one's objects.
// A picture on the first track's first layer goes through the renderer's frame
// and the output window shows it stretched over its whole client area, as the
// X server holds it; its draws leave the main canvas its own buffers; a final
// effect from a test pack changes it as the pack's formula says; a PNG
// screenshot armed for the next frame holds the window's pixels; the main
// window's screenshot command asks for its folder once per run; keys pressed
// on the output window reach the main canvas.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glx.h>

#include <X11/Xlib.h>

#include <wx/filename.h>
#include <wx/frame.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kvl_address_roots.h"
#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "app/kvl_render_hooks.h"
#include "canvas/kvl_glcanvas.h"
#include "documents/kvl_editor.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_screen_pixels.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frame_events.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

using namespace std::chrono_literals;
using kvl_test::rgba;
using kvl_test::screen_picture;

// The render size; the output window is of another shape.
constexpr int render_w = 160, render_h = 90;
constexpr int window_w = 320, window_h = 240;

// A picture that shows any flip, turn or crop: the left third and the bottom
// quarter split it into four colours (v counts from the picture's bottom).
rgba pattern(double u, double v)
{
    const bool left = u < 1.0 / 3.0, bottom = v < 0.25;
    if (bottom)
        return left ? rgba{255, 0, 0, 255} : rgba{0, 255, 0, 255};
    return left ? rgba{0, 0, 255, 255} : rgba{255, 255, 0, 255};
}

// Whether (u, v) lies at least `margin` (picture units) away from the
// pattern's edges, where filtering mixes colours.
bool clear_of_edges(double u, double v, double mu, double mv)
{
    return std::abs(u - 1.0 / 3.0) > mu && std::abs(v - 0.25) > mv;
}

// One frame of the pattern at the render size.
class pattern_media : public kvl_cached_media {
public:
    mediatype getType() override { return mediatype_ffmpeg; }
    bool openVerifyInit(void*) override
    {
        setFileName(wxFileName("pattern"));
        return setDimensions(render_w, render_h, 1, 40.0f, 0);
    }
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long) override
    {
        const GLuint t = kvl_texturepool::give(width, height, kvl_texturepool::texlifetime_frame,
                                               kvl_texturepool::compression_raw, GL_RGBA8);
        std::vector<uint8_t> px;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const rgba c = pattern((x + 0.5) / width, (y + 0.5) / height);
                px.insert(px.end(), {c.r, c.g, c.b, c.a});
            }
        kvl_test::upload_rgba(t, int(width), int(height), px);
        if (io)
            *io = int(t);
    }
};

// The picture each window pixel should show when the result is stretched
// over the window; `look` maps the pattern's colour (the final effect).
void expect_stretched(const screen_picture& shown, const std::function<rgba(rgba)>& look)
{
    ASSERT_EQ(shown.px.size(), size_t(window_w) * window_h) << "the window could be read";
    int checked = 0, wrong = 0;
    for (int y = 2; y < window_h; y += 7)
        for (int x = 2; x < window_w; x += 7) {
            const double u = (x + 0.5) / window_w, v = 1.0 - (y + 0.5) / window_h;
            if (!clear_of_edges(u, v, 3.0 / window_w, 3.0 / window_h))
                continue;
            ++checked;
            const rgba want = look(pattern(u, v));
            const rgba got = shown.at(x, y);
            if (!(got == want) && ++wrong <= 5)
                ADD_FAILURE() << "window pixel " << x << "," << y << ": " << int(got.r) << " " << int(got.g)
                              << " " << int(got.b) << ", expected " << int(want.r) << " " << int(want.g)
                              << " " << int(want.b);
        }
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(wrong, 0);
    // The corners: the viewport is the whole client area, nothing letterboxed.
    EXPECT_EQ(shown.at(0, window_h - 1), look(pattern(0, 0)));
    EXPECT_EQ(shown.at(window_w - 1, window_h - 1), look(pattern(1, 0)));
    EXPECT_EQ(shown.at(0, 0), look(pattern(0, 1)));
    EXPECT_EQ(shown.at(window_w - 1, 0), look(pattern(1, 1)));
}

class OutputEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        // The windows are read back from the screen: nothing of another test may cover them.
        exclusive.emplace();
        // Programs and GL state shadows of an earlier test's context are not this one's.
        kvl_glslproxy::shadercache.clear();
        kvl_glstate_forget_all();
        conf.emplace();
        (*conf)->setLong("/windows/out/", "use_different_rendersize", 1);
        (*conf)->setLong("/windows/out/", "rendersizeX", render_w);
        (*conf)->setLong("/windows/out/", "rendersizeY", render_h);
        (*conf)->setBool("/windows/misc/", "crossfadeonstart", false);

        kvl_glcanvas_shell shell;
        shell.out_frame = [this] { return out; };
        kvl_glcanvas_install_shell(shell);

        main = new kvlFrame(nullptr, "Korvalith", wxPoint(0, 0), wxSize(640, 400));
        main->m_canvas = new kvlGLCanvas(main, wxID_ANY, kvlGLCanvas::pixel_format());
        out = new kvlSlaveframe(nullptr, wxID_ANY, "Korvalith Output Window", wxPoint(700, 0),
                                wxSize(window_w, window_h), wxBORDER_NONE);
        out->m_canvas =
            new kvlGLSlaveCanvas(out, wxID_ANY, wxPoint(0, 0), wxSize(window_w, window_h), "slaveCanvas");
        out->m_canvas->share_context(main->m_canvas->rendering_context(), main->m_canvas);
        main->Show();
        for (int i = 0; i < 200 && !(main->m_canvas->IsShownOnScreen() && kvl_widget::breite > 0); ++i)
            kvl_test::pump_events(5ms);
        ASSERT_TRUE(main->m_canvas->go_context()) << "the main canvas is realised";
        main->m_canvas->InitGL();
        ASSERT_TRUE(main->m_canvas->engine_up());
        // Sized once it is up, as the application does: the canvas's first
        // allocation on showing is 1 x 1 and takes the frame down to 2 x 2.
        out->Show();
        for (int i = 0; i < 200 && !out->m_canvas->IsShownOnScreen(); ++i)
            kvl_test::pump_events(5ms);
        kvl_test::pump_events(50ms);
        size_output(wxSize(window_w, window_h));
        kvl_test::pump_events(50ms);
        ASSERT_EQ(out->m_canvas->GetClientSize(), wxSize(window_w, window_h));

        // The X windows the context draws into.
        ASSERT_TRUE(main->m_canvas->go_context());
        display = glXGetCurrentDisplay();
        main_drawable = glXGetCurrentDrawable();
        out->m_canvas->go_context(true);
        out_drawable = glXGetCurrentDrawable();
        out->m_canvas->go_context(false);
        ASSERT_NE(display, nullptr);
        ASSERT_NE(out_drawable, main_drawable);

        ASSERT_TRUE(media.openVerifyInit(nullptr));
        clip.emplace();
        clip->setMedia(&media, 1);
        clip->setSpeed(0);
        clip->set_position(0);
        clip->on_set_position();
        track = kvl_widget::tr->getTrack(0).get();
        ASSERT_TRUE(track->addLayer(kvl_wptr<kvl_clip>(&*clip), 0));
    }

    void TearDown() override
    {
        // The clip goes before the engine that holds its layer.
        if (track)
            track->removeLayer(0);
        clip.reset();
        if (main) {
            out->m_canvas->share_context(nullptr, nullptr);
            out->Destroy();
            out = nullptr;
            main->m_canvas->ShutdownGL();
            main->Destroy();
            kvl_test::pump_events(10ms);
            // The programs and GL state shadows went with that context; the next
            // test's engine makes its own.
            kvl_glslproxy::shadercache.clear();
            kvl_glstate_forget_all();
        }
        kvl_render::correction_draw_hook = nullptr;
        kvl_glcanvas_clear_shell();
        if (conf) {
            (*conf)->setLong("/windows/out/", "use_different_rendersize", 0);
            (*conf)->setBool("/windows/misc/", "crossfadeonstart", true);
        }
        conf.reset();
        exclusive.reset();
    }

    void size_output(const wxSize& wanted)
    {
        for (int i = 0; i < 100 && out->m_canvas->GetClientSize() != wanted; ++i) {
            out->SetClientSize(wanted);
            kvl_test::pump_events(20ms);
        }
    }

    // One frame through the canvas's frame loop: the scene with the renderer,
    // the swap, then the output window's draw.
    void frame()
    {
        wxCommandEvent tick(wxEVT_KVL_UPDATEFRAME);
        main->m_canvas->PrePaint(tick);
        glFinish();
    }

    // The output window after a few frames (the first ones may still be
    // queued on the server).
    screen_picture shown_after_frames()
    {
        // Tests of other programs share the display: keep the window out of the
        // corner where theirs open and above them, so X holds its own pixels.
        if (out->GetPosition() != wxPoint(1560, 500))
            out->Move(1560, 500);
        out->Raise();
        for (int i = 0; i < 3; ++i) {
            frame();
            kvl_test::pump_events(20ms);
        }
        const wxSize sz = out->m_canvas->GetClientSize();
        return kvl_test::grab_window(display, Window(out_drawable), sz.x, sz.y);
    }

    kvl_test::temp_home home;
    std::optional<kvl_test::display_lock> exclusive;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    kvlFrame* main = nullptr;
    kvlSlaveframe* out = nullptr;
    Display* display = nullptr;
    GLXDrawable main_drawable = 0, out_drawable = 0;
    pattern_media media;
    std::optional<kvl_clip> clip; // made with the engine's registry
    kvl_track* track = nullptr;
};

} // namespace

// The program defines this with its application; here the test main's plain
// application stands in, which the main frame never takes for ours (it asks
// with a checked cast), and nothing here calls what needs the real one.
kvlApp& wxGetApp()
{
    return *static_cast<kvlApp*>(wxApp::GetInstance());
}

TEST_F(OutputEndToEnd, TheOutputWindowShowsTheResultStretchedAndGivesTheContextBack)
{
    const screen_picture shown = shown_after_frames();
    expect_stretched(shown, [](rgba c) { return c; });

    // The draw hands the main context back to the main canvas.
    ASSERT_TRUE(main->m_canvas->go_context());
    out->m_canvas->DrawAndFlip();
    EXPECT_EQ(glXGetCurrentDrawable(), main_drawable);
    // So does a size change (before the first frame it also clears the window).
    wxSizeEvent size(wxSize(window_w, window_h));
    out->m_canvas->OnSize(size);
    EXPECT_EQ(glXGetCurrentDrawable(), main_drawable);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(OutputEndToEnd, TheOutputWindowsDrawsLeaveTheMainCanvasItsBuffers)
{
    // A colour and a depth in the main canvas's back and depth buffers.
    ASSERT_TRUE(main->m_canvas->go_context());
    {
        glscissorrestorer scissor;
        disable_scissor();
        glDepthMask(GL_TRUE);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClearDepth(0.25);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
    }
    struct held {
        uint8_t c[4] = {};
        float depth = 0;
    };
    const auto read_back = [] {
        glreadbufferrestorer read(GL_BACK);
        held h;
        glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, h.c);
        glReadPixels(4, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &h.depth);
        return h;
    };
    const held before = read_back();
    ASSERT_NEAR(before.c[2], 153, 1);
    ASSERT_NEAR(before.depth, 0.25f, 0.001f);

    // The output's draws do not take them: a context moved between the two
    // windows has the driver make both windows' buffers anew at every move,
    // megabytes a frame.
    for (int i = 0; i < 3; ++i)
        out->m_canvas->DrawAndFlip();
    const held after = read_back();
    EXPECT_EQ(glXGetCurrentDrawable(), main_drawable);
    EXPECT_EQ((std::vector<int>{after.c[0], after.c[1], after.c[2]}),
              (std::vector<int>{before.c[0], before.c[1], before.c[2]}));
    EXPECT_FLOAT_EQ(after.depth, before.depth);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(OutputEndToEnd, AFinalEffectFromAPackChangesTheWindowAsItsFormulaSays)
{
    // The effect folder: the internal packs and one that swaps red and blue and drops green.
    kvl_test::temp_dir packs;
    ASSERT_TRUE(kvl_test::write_simple_fxpack(
        (packs.path() / "swap.fxpack").string(),
        kvl_test::fragment_stage("uniform sampler2D kvl_tex_plus_0_kvl;",
                                 "vec4 c = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st);\n"
                                 "gl_FragColor = vec4(c.b, 0.0, c.r, 1.0);")));
    const std::filesystem::path internal(std::string(getResourceFilePath("effects/").utf8_str()));
    for (const auto& e : std::filesystem::directory_iterator(internal))
        std::filesystem::copy_file(e.path(), packs.path() / e.path().filename());
    kvl_widget::fx->folder = wxString::FromUTF8(packs.path().string() + "/");
    wxCommandEvent reload;
    main->m_canvas->ReloadFx(reload);
    ASSERT_TRUE(kvl_widget::fx->checkeffect("swap"));

    expect_stretched(shown_after_frames(), [](rgba c) { return c; });
    kvl_widget::rm->final_effect_name = "swap";
    expect_stretched(shown_after_frames(), [](rgba c) { return rgba{c.b, 0, c.r, 255}; });

    // Back to no final effect: the plain picture again.
    kvl_widget::rm->final_effect_name = kvl_render::no_effect;
    expect_stretched(shown_after_frames(), [](rgba c) { return c; });
}

TEST_F(OutputEndToEnd, AnArmedScreenshotHoldsTheWindowsPixels)
{
    // The window at the render size: one window pixel per result pixel.
    size_output(wxSize(render_w, render_h));
    ASSERT_EQ(out->m_canvas->GetClientSize(), wxSize(render_w, render_h));
    const screen_picture shown = shown_after_frames();
    ASSERT_EQ(shown.px.size(), size_t(render_w) * render_h);

    kvl_test::temp_dir dir;
    const std::string path = (dir.path() / "whole.png").string();
    kvl_widget::rm->make_screenshot_pngfile_set_flags(wxString::FromUTF8(path), wxRect(0, 0, 0, 0));
    frame();
    EXPECT_FALSE(kvl_widget::rm->screenshot_armed) << "one frame writes it and disarms";
    const screen_picture png = kvl_test::load_png(path);
    ASSERT_EQ(png.w, render_w);
    ASSERT_EQ(png.h, render_h);
    int wrong = 0;
    for (int y = 0; y < render_h; ++y)
        for (int x = 0; x < render_w; ++x)
            if (!(png.at(x, y) == shown.at(x, y)) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(wrong, 0);
    // And the picture is the right way up: the pattern's blue is top left.
    EXPECT_EQ(png.at(2, 2), pattern(0, 1));
    EXPECT_EQ(png.at(2, render_h - 3), pattern(0, 0));
}

TEST_F(OutputEndToEnd, TheScreenshotCommandAsksForItsFolderOnceAndWritesTheNextFrame)
{
    kvl_test::temp_dir dir;
    const wxString folder = wxString::FromUTF8(dir.path().string());
    (*conf)->setString("/render/", "screenshot_directory", "/srv/shots/");
    std::vector<wxString> asked; // the starting folders the command offered
    wxString answer;             // empty: cancelled
    kvlFrame::choose_screenshot_folder = [&](wxWindow* parent, const wxString& start) {
        EXPECT_EQ(parent, main);
        asked.push_back(start);
        return answer;
    };
    kvl_render& r = *kvl_widget::rm;
    wxCommandEvent command;

    // Cancelled: nothing armed, nothing stored.
    main->OnMakeScreenShot(command);
    EXPECT_EQ(asked, (std::vector<wxString>{"/srv/shots/"}));
    EXPECT_FALSE(r.screenshot_armed);
    EXPECT_TRUE(r.screenshot_dir.empty());

    // Chosen: the folder with a separator, stored, and the whole output armed.
    answer = folder;
    main->OnMakeScreenShot(command);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(r.screenshot_dir, folder + "/");
    EXPECT_EQ((*conf)->getString("/render/", "screenshot_directory", ""), folder + "/");
    EXPECT_TRUE(r.screenshot_armed);
    EXPECT_EQ(r.screenshot_crop, wxRect(0, 0, 0, 0));
    frame();
    const wxString written =
        wxString::Format("%s/Korvalith_Frame_%ld.png", folder, long(kvl_frameclock::framecounter));
    EXPECT_TRUE(wxFileName::FileExists(written)) << written;
    EXPECT_EQ(kvl_test::load_png(std::string(written.utf8_str())).w, render_w);

    // Later in the run: no question. With the virtual output off: C002 and nothing armed.
    (*conf)->setBool("/media/virtual/", "open", false);
    kvl_test::log_capture log;
    {
        kvl_test::log_capture::scope capture(log);
        main->OnMakeScreenShot(command);
    }
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(r.screenshot_armed);
    bool c002 = false;
    for (const wxString& t : log.take_texts())
        c002 = c002 ||
               t.StartsWith(
                   "C002: Virtual camera disabled (Settings->Media->Virtual), cannot create screenshots.");
    EXPECT_TRUE(c002);
    (*conf)->setBool("/media/virtual/", "open", true);
    kvlFrame::choose_screenshot_folder = nullptr;
}

namespace {

// Takes every key event the main canvas hands out, first in line.
class key_journal : public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    key_journal() { mutual_receiver_register_for_receiving(); }
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent e) override
    {
        seen.push_back(std::to_string(e.kind) + ":" + char(e.GetKeyCode()));
        return consumed;
    }
    std::vector<std::string> seen;
};

} // namespace

TEST_F(OutputEndToEnd, KeysOnTheOutputWindowReachTheMainCanvas)
{
    key_journal keys;
    const struct {
        wxEventType type;
        bool to_frame;
        int key;
        const char* seen; // empty: nothing reaches the main canvas
    } rows[] = {
        // The main canvas hands letters to its receivers in lower case.
        {wxEVT_KEY_DOWN, false, 'C', "0:c"}, {wxEVT_KEY_UP, false, 'C', "1:c"},
        {wxEVT_KEY_DOWN, true, 'X', "0:x"},  {wxEVT_KEY_UP, true, 'X', "1:x"},
        {wxEVT_CHAR, false, 'V', ""}, // characters typed there go nowhere
    };
    for (const auto& r : rows) {
        keys.seen.clear();
        wxWindow* target = r.to_frame ? static_cast<wxWindow*>(out) : out->m_canvas;
        wxKeyEvent key(r.type);
        key.m_keyCode = r.key;
        key.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(key);
        EXPECT_EQ(keys.seen,
                  std::string(r.seen).empty() ? std::vector<std::string>{} : std::vector<std::string>{r.seen})
            << "key " << char(r.key) << (r.to_frame ? " on the frame" : " on the canvas");
    }
}

// The engine makes the editor, and the renderer corrects through it: the
// default keystone element shows the mix unchanged; its upper right pivot,
// moved to the element's centre by remote control, leaves the upper right of
// the output black while the lower left corner stays where it was.
TEST_F(OutputEndToEnd, TheKeystoneElementShowsTheMixAndARemotelyMovedPivotWarpsIt)
{
    ASSERT_NE(kvl_widget::ed, nullptr) << "the engine made the editor";
    kvl_render::correction_draw_hook = &kvl_correction_draw_through_editor;
    expect_stretched(shown_after_frames(), [](rgba c) { return c; });

    // The application registers the addresses at start-up; here the test does.
    kvl_register_address_roots(*kvl_widget::resolv);
    const wxString pivot = "/kvl/keystone/element/1/pivot/col/2/row/2";
    kvl_wptr<kvl_widget> x = kvl_widget::resolv->lookup(pivot + "/xposition");
    kvl_wptr<kvl_widget> y = kvl_widget::resolv->lookup(pivot + "/yposition");
    ASSERT_TRUE(x && y);
    x->setValue(0.0f);
    y->setValue(0.0f);
    kvl_keystone2pivot& moved = *kvl_widget::ed->keystone.elements.at(0)->pivots.at(3);
    for (int i = 0; i < 100 && !(moved.translation_x == 0 && moved.translation_y == 0); ++i) {
        frame();
        kvl_test::pump_events(5ms);
    }
    ASSERT_EQ(moved.translation_x, 0.0f);
    ASSERT_EQ(moved.translation_y, 0.0f);

    const screen_picture shown = shown_after_frames();
    ASSERT_EQ(shown.px.size(), size_t(window_w) * window_h);
    const rgba black{0, 0, 0, 255};
    for (const auto& [px, py] : {std::pair{window_w - 3, 2}, std::pair{window_w * 3 / 4, window_h / 5}})
        EXPECT_EQ(shown.at(px, py), black) << px << "," << py;
    EXPECT_EQ(shown.at(2, window_h - 3), pattern(0, 0));
    // Along the unmoved bottom edge the picture stays where it was.
    EXPECT_EQ(shown.at(window_w * 3 / 5, window_h - 6), pattern(0.6, 0)) << "the bottom edge stays";
}
