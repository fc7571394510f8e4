// The ImGui back-end on a real canvas (colours read back, GL content of
// callbacks, window proxies, settings file, per-frame input, keeping the GL
// shadows right), and the ImGui controls, window members and drag payloads,
// driven frame by frame with a scripted pointer.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/gl_target.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_imgui_window.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// The smallest widget that can be created: getType is all it adds.
class plain_widget : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, which then fails
// the caller's search for its text.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns a colour part into its 8-bit value, rounded to the nearest: 0.390625 gives 99.6 and so
// 100, 0.3125 gives 79.7 and so 80.
int grey(float v)
{
    return int(v * 255.0f + 0.5f);
}

::testing::AssertionResult near_rgb(const kvl_test::rgba& got, int r, int g, int b, int tol = 2)
{
    // Each channel may be off by tol on its own, which leaves room for rounding in the blending
    // and the read-back.
    if (std::abs(got.r - r) <= tol && std::abs(got.g - g) <= tol && std::abs(got.b - b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(got.r) << ", " << int(got.g) << ", "
                                         << int(got.b) << "), wanted (" << r << ", " << g << ", " << b << ")";
}

// ---------------------------------------------------------------- back-end

class ImGuiBackend : public ::testing::Test {
protected:
    // The size of the canvas and of the read-back target. Expected positions are worked out from
    // H, because GL counts y from the bottom and ImGui from the top.
    static constexpr int W = 400;
    static constexpr int H = 300;

    void SetUp() override
    {
        // A skip here leaves the context and the registry unset, so TearDown tests both before it
        // uses them.
        KVL_GL_CONTEXT_OR_SKIP(ctx, W, H);
        kvl_desktop_set_main_window(wxDynamicCast(ctx->canvas()->GetParent(), wxFrame), ctx->canvas());
        registry = std::make_unique<kvl_widgetregistry>();
        // Widgets reach the registry through this global pointer. TearDown puts the earlier value
        // back with services.restore().
        services.set(kvl_widget::mr, registry.get());
        kvl_widget::breite = W;
        kvl_widget::hoehe = H;
        kvl_widget::millis = 10000;
        kvl_widget::millis_double = 10000;
        kvl_widget::invalidate_widget_glu_pickList();

        // The cached GL state may come from another context. Without this a state change could be
        // left out because the cache claims it is already made.
        kvl_glstate_forget_all();
        target = std::make_unique<kvl_gltest::colour_target>(W, H);
        target->fbo.Bind();
        kvl_glViewport(0, 0, W, H);
        set_projection_matrix();
        kvl_glLoadIdentity();
        // One unit is one pixel with y upwards, as the canvas has it. A later test checks that the
        // draw pass puts this projection back.
        kvl_glOrtho(0, W, 0, H, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        disable_scissor();
        disable_state(GL_DEPTH_TEST);
        disable_state(GL_BLEND);
        glEnableClientState(GL_VERTEX_ARRAY);
        // This colour is what the tests expect to find wherever nothing was drawn.
        kvl_gltest::clear_to(30, 60, 90);

        // A fatal failure in SetUp keeps the test body from running, so no test works without a
        // started ImGui.
        ASSERT_TRUE(imgui.start());
    }

    void TearDown() override
    {
        // ImGui goes first, while the context, the registry and the temporary home still exist:
        // stopping it also writes the settings file.
        imgui.stop();
        target.reset();
        if (ctx)
            FramebufferObject::Disable();
        // glGetError gives one pending error per call, so it is asked until none is left. Without
        // a context it must not be called.
        while (ctx && glGetError() != GL_NO_ERROR) {
        }
        // The registry lets go of the active widget before the widgets are destroyed, and it
        // outlives them because it is reset after the clear.
        if (registry)
            registry->active_widget.release();
        widgets.clear();
        registry.reset();
        services.restore();
        kvl_widget::invalidate_widget_glu_pickList();
        kvl_desktop_set_main_window(nullptr, nullptr);
        // The context goes last, after the objects whose clean-up makes GL calls.
        ctx.reset();
    }

    // One frame as the canvas drives it.
    void frame(const std::function<void()>& body, unsigned char give_mouse = 0, int64_t ms = 33)
    {
        // The clock moves before NewFrame, which works out ImGui's frame time from it. An ms of 0
        // gives a standing clock.
        kvl_widget::millis = kvl_widget::millis + ms;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
        // The pointer position is remembered per frame number, so a new number makes this frame
        // read it again.
        ++kvl_widget::framecounter;
        kvl_widget::invalidate_widget_glu_pickList();
        ImGui_ImplKVL_NewFrame(give_mouse);
        body();
        ImGui_ImplKVL_Render();
    }

    // Canvas pixel (x, y from the top, as ImGui counts) of the read-back target.
    kvl_test::rgba at(float x, float y) const { return kvl_test::read_pixel(int(x), H - 1 - int(y)); }

    // Moves the real pointer to canvas pixel (x, y from the top) and keeps the
    // per-frame pointer memory at it (other programs may move it meanwhile).
    bool point(int x, int y)
    {
        // Takes the display lock only for the move. A test that must keep the pointer in place
        // over several frames takes the lock itself and calls point_held.
        kvl_test::display_lock exclusive; // not while a test holds the display
        return point_held(x, y);
    }
    // The same, for a caller that holds the display lock.
    bool point_held(int x, int y)
    {
        const wxPoint want(x, y);
        // A move may arrive late or be overridden, so it is repeated up to 200 times. Each try
        // uses a new frame number, without which the remembered position would be compared again.
        // Callers assert the result, since their coordinates mean nothing when this returns false.
        for (int attempt = 0; attempt < 200; ++attempt) {
            ctx->canvas()->WarpPointer(x, y);
            ++kvl_widget::framecounter;
            if (getMousePositionInWindowsPixels() == want)
                return true;
        }
        return false;
    }

    // Declared first and so destroyed last: the members after it may still use files in the
    // temporary home.
    kvl_test::temp_home home;
    std::unique_ptr<kvl_test::gl_context> ctx;
    std::unique_ptr<kvl_gltest::colour_target> target;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::vector<std::unique_ptr<kvl_widget>> widgets;
    kvl_test::imgui_scope imgui;
};

// A panel of known place and size.
void panel(const char* name, ImVec2 pos, ImVec2 size, ImGuiWindowFlags flags = 0)
{
    // The conditions are Always, so place and size hold in each frame whatever ImGui remembers.
    // Begin is left open here, and the caller has to close it with ImGui::End().
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGui::Begin(name, nullptr, flags);
}

TEST_F(ImGuiBackend, WindowDrawsInTheSystemColours)
{
    ImVec2 button_min, button_max;
    float title_h = 0;
    for (int n = 0; n < 2; ++n) {
        frame([&] {
            panel("Colours", ImVec2(40, 30), ImVec2(220, 160));
            title_h = ImGui::GetFrameHeight();
            // The ## keeps the label from being shown, so the middle of the button has its plain
            // colour and no letter.
            ImGui::Button("##plain", ImVec2(80, 30));
            button_min = ImGui::GetItemRectMin();
            button_max = ImGui::GetItemRectMax();
            ImGui::End();
        });
    }
    // Title bar of the focused window, body, a button, and the canvas around.
    EXPECT_TRUE(near_rgb(at(200, 30 + title_h / 2), grey(0.390625f), grey(0.390625f), grey(0.390625f)));
    // The window covers 40 to 260 across and 30 to 190 down. This point is in its body, clear of
    // the button; (300, 100) and (20, 20) below are outside it.
    EXPECT_TRUE(near_rgb(at(200, 150), 0, 0, 0));
    EXPECT_TRUE(near_rgb(at((button_min.x + button_max.x) / 2, (button_min.y + button_max.y) / 2),
                         grey(0.390625f), grey(0.390625f), grey(0.390625f)));
    EXPECT_TRUE(near_rgb(at(300, 100), 30, 60, 90));
    EXPECT_TRUE(near_rgb(at(20, 20), 30, 60, 90));

    // A second window takes the focus: the first one's title turns TitleBg.
    for (int n = 0; n < 2; ++n) {
        frame([&] {
            panel("Colours", ImVec2(40, 30), ImVec2(220, 160));
            ImGui::End();
            if (n == 0)
                ImGui::SetNextWindowFocus();
            // "Colours" is begun before "Other" takes the focus, so its title is drawn in the
            // unfocused colour only from the second frame on.
            panel("Other", ImVec2(280, 200), ImVec2(100, 80));
            ImGui::End();
        });
    }
    EXPECT_TRUE(near_rgb(at(200, 30 + title_h / 2), grey(0.3125f), grey(0.3125f), grey(0.3125f)));
}

TEST_F(ImGuiBackend, InitSetsStyleKeyMapAndFonts)
{
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& st = ImGui::GetStyle();
    // Lengths in the style are expected in multiples of this scale, so the test holds for other
    // interface sizes too.
    const float s = gcs();
    EXPECT_FLOAT_EQ(st.WindowRounding, 4 * s);
    EXPECT_FLOAT_EQ(st.WindowBorderSize, s);
    EXPECT_FLOAT_EQ(st.FramePadding.y, 0);
    EXPECT_FLOAT_EQ(st.FrameBorderSize, s);
    EXPECT_FLOAT_EQ(st.ItemInnerSpacing.y, 4 * s);
    EXPECT_FLOAT_EQ(st.ScrollbarSize, 16 * s);
    EXPECT_FLOAT_EQ(st.ScrollbarRounding, 0);
    EXPECT_FLOAT_EQ(io.MouseDragThreshold, 3.0f);
    // The alpha is 255 and not 1. ImGui limits a colour part to full when it packs the colour, so
    // the window body is opaque.
    EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_WindowBg].w, 255.0f);

    // The canvas fills KeysDown by wx key code: ImGui must look there.
    const std::pair<ImGuiKey, int> keys[] = {
        {ImGuiKey_Tab, 9},          {ImGuiKey_LeftArrow, 314}, {ImGuiKey_RightArrow, 316},
        {ImGuiKey_UpArrow, 315},    {ImGuiKey_DownArrow, 317}, {ImGuiKey_PageUp, 366},
        {ImGuiKey_PageDown, 367},   {ImGuiKey_Home, 313},      {ImGuiKey_End, 312},
        {ImGuiKey_Delete, 127},     {ImGuiKey_Backspace, 8},   {ImGuiKey_Enter, 13},
        {ImGuiKey_Escape, 27},      {ImGuiKey_A, 65},          {ImGuiKey_C, 67},
        {ImGuiKey_V, 86},           {ImGuiKey_X, 88},          {ImGuiKey_Y, 89},
        {ImGuiKey_Z, 90},           {ImGuiKey_Insert, -1},     {ImGuiKey_Space, -1},
        {ImGuiKey_KeyPadEnter, -1},
    };
    // A code of -1 means that no key is mapped, so ImGui finds no key for Insert, Space and the
    // keypad's Enter.
    for (const auto& [key, code] : keys)
        EXPECT_EQ(io.KeyMap[key], code) << "ImGui key " << key;

    // ImGui's default font first, then the interface font, which is pushed
    // every frame.
    ASSERT_EQ(io.Fonts->Fonts.Size, 2);
    ImFont* ui = kvl_imgui_impl_detail::ui_font();
    EXPECT_EQ(ui, io.Fonts->Fonts[1]);
    // Asked inside the frame, because the font is pushed for the time of a frame only.
    frame([&] { EXPECT_EQ(ImGui::GetFont(), ui); });
    EXPECT_FLOAT_EQ(ui->FontSize, float(unsigned(kvl_textcache::get_ui_normal_font_size())));
}

TEST_F(ImGuiBackend, SettingsFileIsWrittenAtShutDownPrivatelyAndReadAgain)
{
    const std::string path = kvl_imgui_impl_detail::settings_path();
    EXPECT_EQ(path, std::string((kvl_config::get_current_config_path_system() + "imgui.ini").utf8_str()));
    // The file must lie under the temporary home; otherwise the test would overwrite the settings
    // of the user who runs it.
    EXPECT_EQ(path.rfind(home.path().string(), 0), 0u) << path;
    frame([&] {
        // FirstUseEver gives way to a stored place. This place is used because the new home has no
        // settings file yet.
        ImGui::SetNextWindowPos(ImVec2(123, 77), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(150, 90), ImGuiCond_FirstUseEver);
        ImGui::Begin("Remembered");
        ImGui::End();
    });
    // Shutting down is what writes the file, so it is read only after this.
    imgui.stop();

    const std::string text = read_file(path);
    EXPECT_NE(text.find("[Window][Remembered]"), std::string::npos) << text;
    EXPECT_NE(text.find("Pos=123,77"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read and write it. The mask drops the file type bits that st_mode also
    // holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next run places the window from the file.
    ASSERT_TRUE(imgui.start());
    ImVec2 pos;
    // No place is given this time, so 123 and 77 can come only from the file.
    frame([&] {
        ImGui::Begin("Remembered");
        pos = ImGui::GetWindowPos();
        ImGui::End();
    });
    EXPECT_FLOAT_EQ(pos.x, 123);
    EXPECT_FLOAT_EQ(pos.y, 77);
}

// A settings file of no use (emptied, cut short, not ImGui's) leaves the
// windows at their defaults; nothing is read past its end.
TEST_F(ImGuiBackend, AnEmptyOrDamagedSettingsFileGivesTheDefaultPlaces)
{
    const std::string path = kvl_imgui_impl_detail::settings_path();
    const std::pair<const char*, std::string> rows[] = {
        {"empty", ""},
        {"cut short", "[Window][Remem"},
        {"not settings", std::string("\x01\xff\x00[", 4)},
    };
    // The last text has a zero byte inside, which is why it is built with its length of 4: from a
    // plain literal the string would end before that byte.
    for (const auto& [what, text] : rows) {
        SCOPED_TRACE(what);
        // Stopping writes the settings file, so it has to come before the damaged text is put
        // there, or the text would be overwritten.
        imgui.stop();
        {
            // The block closes the stream, so the whole text is on disk before ImGui starts and
            // reads it.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        ASSERT_TRUE(imgui.start());
        ImVec2 pos;
        frame([&] {
            // Applies only when no usable entry for this window was read, so finding 40 and 30
            // below shows that the damaged text gave none.
            ImGui::SetNextWindowPos(ImVec2(40, 30), ImGuiCond_FirstUseEver);
            ImGui::Begin("Remembered");
            pos = ImGui::GetWindowPos();
            ImGui::End();
        });
        EXPECT_FLOAT_EQ(pos.x, 40);
        EXPECT_FLOAT_EQ(pos.y, 30);
    }
}

// ---- GL content through callbacks ----

struct fill_request {
    // The order for one draw callback and its report. The test sets colour and throw_after_scope;
    // the callback fills in runs, box and z.
    fill_request() = default;
    explicit fill_request(const glcolor& c) : colour(c) {}
    glcolor colour;
    int runs = 0;
    BBOX box;
    float z = 0;
    bool throw_after_scope = false;
};

void fill_callback(const ImDrawList*, const ImDrawCmd* cmd)
{
    auto* r = static_cast<fill_request*>(cmd->UserCallbackData);
    // Made before the box and depth are read, since it provides both. As a local object it is also
    // cleaned up when the throw below leaves the function.
    t_kvl_imgui_callback_rendering_scope scope(cmd);
    ++r->runs;
    r->box = scope.box;
    r->z = current_z;
    // Thrown after the run was counted, so a test can tell a callback that failed from one that
    // was never called.
    if (r->throw_after_scope)
        throw std::runtime_error("callback failed");
    r->colour.set_color();
    // The whole 17-unit area: the scope's scissor cuts it to the clip rectangle.
    BBOX(0, 0, 17, 17).do_gl_rect();
}

TEST_F(ImGuiBackend, CallbackDrawsGlContentInsideItsClipRectangle)
{
    fill_request red(glcolor(1, 0, 0, 1));
    frame([&] {
        panel("Content", ImVec2(40, 30), ImVec2(220, 160));
        ImGui::PushClipRect(ImVec2(100, 80), ImVec2(180, 140), true);
        // ImGui keeps only the pointer and calls back during Render, so the request has to live
        // until frame() returns.
        ImGui::GetWindowDrawList()->AddCallback(fill_callback, &red);
        ImGui::PopClipRect();
        ImGui::End();
    });
    ASSERT_EQ(red.runs, 1);
    EXPECT_FLOAT_EQ(red.box.x1, 100);
    EXPECT_FLOAT_EQ(red.box.x2, 180);
    // ImGui's y counts from the top and the box's from the bottom: 80 to 140 down becomes 300 -
    // 140 = 160 up to 300 - 80 = 220.
    EXPECT_FLOAT_EQ(red.box.y1, float(H - 140));
    EXPECT_FLOAT_EQ(red.box.y2, float(H - 80));
    EXPECT_GT(red.z, 0.51f);

    // Red exactly inside the clip rectangle, the window's black around it.
    EXPECT_TRUE(near_rgb(at(101, 81), 255, 0, 0));
    // The four edges are probed one or two pixels inside and two outside, so a rectangle that is
    // shifted or flipped would fail.
    EXPECT_TRUE(near_rgb(at(178, 138), 255, 0, 0));
    EXPECT_TRUE(near_rgb(at(98, 110), 0, 0, 0));
    EXPECT_TRUE(near_rgb(at(182, 110), 0, 0, 0));
    EXPECT_TRUE(near_rgb(at(140, 78), 0, 0, 0));
    EXPECT_TRUE(near_rgb(at(140, 142), 0, 0, 0));
}

TEST_F(ImGuiBackend, ManyCallbacksInOneFrameAllStayInsideTheDepthRange)
{
    // Every callback paints over the same rectangle: the last colour shows
    // only when no callback fell behind the far plane.
    std::vector<fill_request> fills(120);
    // A red part of i/255 reads back as i, so the pixel tells which callback painted last: number
    // 119 for 120 callbacks.
    for (size_t i = 0; i < fills.size(); ++i)
        fills[i].colour = glcolor(float(i) / 255.0f, 0.5f, 0, 1);
    frame([&] {
        panel("Deep", ImVec2(40, 30), ImVec2(220, 160));
        ImGui::PushClipRect(ImVec2(100, 80), ImVec2(180, 140), true);
        for (auto& f : fills)
            ImGui::GetWindowDrawList()->AddCallback(fill_callback, &f);
        ImGui::PopClipRect();
        ImGui::End();
    });
    // The depth has to rise with each callback yet stay below 1. With a fixed step of 0.01, 120
    // callbacks from about 0.51 would end near 1.7, so the steps must get smaller when there are
    // many.
    for (size_t i = 1; i < fills.size(); ++i) {
        EXPECT_GT(fills[i].z, fills[i - 1].z) << i;
        EXPECT_LT(fills[i].z, 1.0f) << i;
    }
    EXPECT_LT(current_z, 1.0f);
    EXPECT_TRUE(near_rgb(at(140, 110), int(fills.size()) - 1, 128, 0));
}

TEST_F(ImGuiBackend, FewCallbacksStepOneHundredthDeeperEach)
{
    fill_request a(glcolor(1, 0, 0, 1)), b(glcolor(0, 1, 0, 1));
    frame([&] {
        panel("Two", ImVec2(40, 30), ImVec2(220, 160));
        ImGui::GetWindowDrawList()->AddCallback(fill_callback, &a);
        ImGui::GetWindowDrawList()->AddCallback(fill_callback, &b);
        ImGui::End();
    });
    // With only two callbacks there is room enough, so the full step of 0.01 is used.
    EXPECT_NEAR(b.z - a.z, 0.01f, 1e-6);
}

TEST_F(ImGuiBackend, ZeroClipRectangleAndThrowingCallbacksDoNotStopTheFrame)
{
    fill_request zero(glcolor(1, 0, 0, 1)), failing(glcolor(1, 0, 1, 1)), green(glcolor(0, 1, 0, 1));
    failing.throw_after_scope = true;
    frame([&] {
        panel("Faults", ImVec2(40, 30), ImVec2(220, 160));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // From 80 to 80 is a height of zero, and the false keeps this rectangle from being cut
        // with the window's own. Its callback must be left out: runs stays 0.
        ImGui::PushClipRect(ImVec2(100, 80), ImVec2(180, 80), false);
        dl->AddCallback(fill_callback, &zero);
        ImGui::PopClipRect();
        ImGui::PushClipRect(ImVec2(100, 80), ImVec2(180, 140), true);
        dl->AddCallback(fill_callback, &failing);
        // Paints the rectangle of the callback that throws. Green there shows that the pass went
        // on after the exception and drew the next command.
        dl->AddCallback(fill_callback, &green);
        ImGui::PopClipRect();
        ImGui::End();
    });
    EXPECT_EQ(zero.runs, 0);
    EXPECT_EQ(failing.runs, 1);
    EXPECT_EQ(green.runs, 1);
    EXPECT_TRUE(near_rgb(at(140, 110), 0, 255, 0));
}

TEST_F(ImGuiBackend, GlShadowsAgreeWithGlAfterTheDrawPass)
{
    // A callback that leaves depth testing on: the pass puts it back, and the
    // caches say what GL has.
    struct leaver {
        // A static function, since ImGui takes a plain function pointer. It leaves both the depth
        // test and the matrix mode changed.
        static void cb(const ImDrawList*, const ImDrawCmd* cmd)
        {
            t_kvl_imgui_callback_rendering_scope scope(cmd);
            enable_state(GL_DEPTH_TEST);
            set_projection_matrix();
        }
    };
    frame([&] {
        panel("Shadows", ImVec2(40, 30), ImVec2(220, 160));
        ImGui::GetWindowDrawList()->AddCallback(leaver::cb, nullptr);
        // Text after the callback makes the pass draw ImGui's own geometry with the state the
        // callback left.
        ImGui::Text("some text");
        ImGui::End();
    });
    // Compares the cached value with GL's own. If they differed, a later enable or disable could
    // be left out by mistake.
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST})
        EXPECT_EQ(get_gl_state_cached(cap), get_gl_state_direct(cap)) << cap;
    EXPECT_FALSE(is_scissor_enabled());
    EXPECT_FALSE(get_gl_state_direct(GL_BLEND));
    EXPECT_FALSE(get_gl_state_direct(GL_DEPTH_TEST));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(kvl_lastmatrixmode, GLenum(GL_MODELVIEW));
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], W);
    EXPECT_EQ(vp[3], H);
    // SetUp switched on only the vertex array. The draw pass needs colours and texture coordinates
    // too, and has to switch those two off again.
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    // The projection the canvas had is back (pixel ortho, y up).
    float p[16];
    kvl_glGetFloatv(GL_PROJECTION_MATRIX, p);
    // For a pixel projection these are 2/400 = 0.005 and 2/300. The positive sign of the second
    // one means y still points up.
    EXPECT_NEAR(p[0], 2.0f / W, 1e-6);
    EXPECT_NEAR(p[5], 2.0f / H, 1e-6);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- window proxies ----

TEST_F(ImGuiBackend, EveryShownWindowGetsAProxyOverItsRectangle)
{
    plain_widget* keep = nullptr;
    widgets.push_back(std::make_unique<plain_widget>());
    keep = static_cast<plain_widget*>(widgets.back().get());
    // A known active widget, so a change made while the proxies are created would be noticed.
    kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(keep);

    float title = 0;
    frame([&] {
        title = ImGui::GetFrameHeight();
        panel("Open", ImVec2(40, 30), ImVec2(200, 150));
        ImGui::End();
        // Applies to the next window begun, so it has to stand right before the panel it is meant
        // to fold.
        ImGui::SetNextWindowCollapsed(true, ImGuiCond_Always);
        panel("Folded", ImVec2(250, 180), ImVec2(120, 100));
        ImGui::End();
    });
    // Making proxies leaves the registry's active widget as it was.
    EXPECT_EQ(kvl_widget::mr->active_widget.get(), keep);

    kvl_widget_imgui_dummy* open = kvl_imgui_impl_detail::proxy_of("Open");
    kvl_widget_imgui_dummy* folded = kvl_imgui_impl_detail::proxy_of("Folded");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(open->getType(), kvl_wt::imgui_dummy);
    EXPECT_FLOAT_EQ(open->extents.x1, 40);
    EXPECT_FLOAT_EQ(open->extents.x2, 240);
    // 30 to 180 from the top is 120 to 270 from the bottom. The smaller and larger value are
    // compared, so the order of y1 and y2 does not matter.
    EXPECT_FLOAT_EQ(std::min(open->extents.y1, open->extents.y2), float(H - 180));
    EXPECT_FLOAT_EQ(std::max(open->extents.y1, open->extents.y2), float(H - 30));
    // A collapsed window: its title bar only.
    EXPECT_NEAR(std::fabs(folded->extents.y2 - folded->extents.y1), title, 1.0f);

    // Picking finds the proxy under the pointer, the later window nearer.
    const auto under = kvl_widget::get_widgetptrs_under_cursor(ZEIGERSTATUS{100, H - 100, kvl_zs::press, 0});
    ASSERT_FALSE(under.empty());
    EXPECT_EQ(under.front().get(), open);
    // Nothing was drawn for the proxies: the canvas colour is untouched
    // outside the windows, and they do not add up with frames.
    const size_t proxies = kvl_imgui_impl_detail::proxy_count();
    // Only "Open" is shown in this frame. The count must stay the same: no second proxy for it,
    // and none removed for "Folded".
    frame([&] {
        panel("Open", ImVec2(40, 30), ImVec2(200, 150));
        ImGui::End();
    });
    EXPECT_EQ(kvl_imgui_impl_detail::proxy_count(), proxies);
    // A window that went away keeps its proxy, but is not picked any more.
    EXPECT_EQ(kvl_imgui_impl_detail::proxy_of("Folded"), folded);
    // Ten pixels below the upper edge "Folded" had. Its proxy still exists, so an empty result
    // shows that picking leaves it out.
    EXPECT_TRUE(
        kvl_widget::get_widgetptrs_under_cursor(ZEIGERSTATUS{300, H - 190, kvl_zs::press, 0}).empty());
}

TEST_F(ImGuiBackend, HiddenWindowGetsNoProxyThatFrame)
{
    // An auto-sized window is hidden in its first frame, while it measures.
    const auto auto_sized = [] {
        ImGui::SetNextWindowPos(ImVec2(50, 50));
        ImGui::Begin("Measured", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::Text("content");
        ImGui::End();
    };
    frame(auto_sized);
    EXPECT_EQ(kvl_imgui_impl_detail::proxy_of("Measured"), nullptr);
    // The same window again, now measured and visible, so this time it gets its proxy.
    frame(auto_sized);
    EXPECT_NE(kvl_imgui_impl_detail::proxy_of("Measured"), nullptr);
}

// ---- per-frame input ----

TEST_F(ImGuiBackend, FrameTimeFirstFrameAndStandingClock)
{
    const ImGuiIO& io = ImGui::GetIO();
    frame([] {}, 0, 40);
    // The first frame has no earlier time to measure from, so a sixtieth of a second is assumed
    // whatever the clock did.
    EXPECT_FLOAT_EQ(io.DeltaTime, 1.0f / 60.0f);
    frame([] {}, 0, 40);
    EXPECT_NEAR(io.DeltaTime, 0.040f, 1e-6);
    frame([] {}, 0, 0);
    // No time has passed, and the step is still one millisecond and not zero.
    EXPECT_FLOAT_EQ(io.DeltaTime, 0.001f);
}

TEST_F(ImGuiBackend, PointerReachesImGuiOnlyWhenGivenOrWhileAPressItWasGivenIsHeld)
{
    const ImGuiIO& io = ImGui::GetIO();
    ASSERT_TRUE(point(100, 80));
    // Called directly, because frame() would raise the frame number and read the pointer again,
    // which another program may have moved since point().
    ImGui_ImplKVL_NewFrame(0);
    // -FLT_MAX is ImGui's own sign for "no mouse", so no window counts as hovered.
    EXPECT_EQ(io.MousePos.x, -FLT_MAX);
    EXPECT_EQ(io.MousePos.y, -FLT_MAX);
    ImGui_ImplKVL_Render();

    ASSERT_TRUE(point(100, 80));
    ImGui_ImplKVL_NewFrame(1);
    EXPECT_FLOAT_EQ(io.MousePos.x, 100);
    EXPECT_FLOAT_EQ(io.MousePos.y, 80);
    ImGui_ImplKVL_Render();

    // The lower bound of the clamp is +10.
    ASSERT_TRUE(point(0, 0));
    ImGui_ImplKVL_NewFrame(1);
    EXPECT_FLOAT_EQ(io.MousePos.x, 10);
    EXPECT_FLOAT_EQ(io.MousePos.y, 10);
    ImGui_ImplKVL_Render();
}

// A press held over a frame and let go, with an ImGui window under the
// pointer: a button the frame does not read stands for it. The pointer comes
// without the flag while it is held and on its release only when the press
// began with the pointer given; a press the widget tree took leaves ImGui
// wanting nothing after its release, so the widget's next click stays its own.
TEST_F(ImGuiBackend, OnlyAPressThatBeganWithThePointerGivenFollowsItToTheRelease)
{
    // given_at_press is the flag of the frame in which the button goes down, and followed is
    // whether ImGui gets the pointer from then until the release.
    struct row {
        unsigned char given_at_press;
        bool followed;
    };
    const row rows[] = {{1, true}, {0, false}};
    ImGuiIO& io = ImGui::GetIO();
    const auto window = [] {
        ImGui::SetNextWindowPos(ImVec2(200, 100), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Always);
        ImGui::Begin("Under the pointer");
        ImGui::End();
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.given_at_press));
        // Every frame reads the real pointer: no other test moves it meanwhile.
        kvl_test::display_lock exclusive;
        ASSERT_TRUE(point_held(250, 150));
        // A frame with the window and without a button, so the window exists before the press
        // begins.
        frame(window);
        io.MouseDown[3] = true;
        // The only frame that may carry the flag. The ones after it are called without it, so a
        // pointer seen there comes from the press being followed.
        frame(window, r.given_at_press);
        frame(window);
        EXPECT_EQ(io.MousePos.x != -FLT_MAX, r.followed) << "held";
        io.MouseDown[3] = false;
        // The release frame still belongs to the press: ImGui needs the position to know where the
        // button was let go.
        frame(window);
        EXPECT_EQ(io.MousePos.x != -FLT_MAX, r.followed) << "released";
        EXPECT_EQ(ImGui_ImplKVL_TakesPointerEvent(false, wxPoint(250, 150)), r.followed) << "after the release";
        // One frame later the press is over, so the pointer is withheld again in both rows.
        frame(window);
        EXPECT_EQ(io.MousePos.x, -FLT_MAX);
        EXPECT_FALSE(ImGui_ImplKVL_TakesPointerEvent(false, wxPoint(250, 150)));
    }
}

TEST_F(ImGuiBackend, WheelStepsAddUpPerFrameAndFollowTheReversedSetting)
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplKVL_ScrollCallback(nullptr, 0, 1);
    // The 5 is the sideways part and adds nothing to MouseWheel: the steps 1 and 1 make 2.
    ImGui_ImplKVL_ScrollCallback(nullptr, 5, 1);
    // Read inside the frame, because the steps are used up with it; the frame after it sees 0.
    frame([&] { EXPECT_FLOAT_EQ(io.MouseWheel, 2); });
    frame([&] { EXPECT_FLOAT_EQ(io.MouseWheel, 0); });
    ImGui_ImplKVL_ScrollCallback(nullptr, 0, -1);
    ImGui_ImplKVL_ScrollCallback(nullptr, 0, -1);
    frame([&] { EXPECT_FLOAT_EQ(io.MouseWheel, -2); });
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setBool("/windows/misc/", "reverse_mousewheel", true);
        ImGui_ImplKVL_ScrollCallback(nullptr, 0, 1);
        // With the setting on, the same step of 1 arrives as -1.
        frame([&] { EXPECT_FLOAT_EQ(io.MouseWheel, -1); });
        conf->setBool("/windows/misc/", "reverse_mousewheel", false);
    }
}

TEST_F(ImGuiBackend, CharacterCodesThatReachImGui)
{
    const std::pair<unsigned, bool> cases[] = {
        {8, false}, {9, false},  {13, false}, {27, false},  {127, false},    {0, false},
        {65, true}, {233, true}, {300, true}, {301, false}, {0x20AC, false},
    };
    ImGuiIO& io = ImGui::GetIO();
    for (const auto& [code, added] : cases) {
        // No frame runs in this test to use up the queue, so it is emptied by hand before each
        // code. The table marks the upper edge: 300 is passed on, 301 is not.
        io.InputQueueCharacters.resize(0);
        ImGui_ImplKVL_CharCallback(nullptr, code);
        if (added) {
            ASSERT_EQ(io.InputQueueCharacters.Size, 1) << code;
            EXPECT_EQ(unsigned(io.InputQueueCharacters[0]), code);
        } else {
            EXPECT_EQ(io.InputQueueCharacters.Size, 0) << code;
        }
    }
}

TEST_F(ImGuiBackend, ClipboardCarriesUtf8BothWays)
{
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9Fe"
    // would be read as one number. The text has characters of one, two and three bytes.
    const char* text = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC 1";
    ImGui_ImplKVL_SetClipboardText(nullptr, text);
    EXPECT_STREQ(ImGui_ImplKVL_GetClipboardText(nullptr), text);
    // What ImGui's own copy and paste calls reach.
    EXPECT_EQ(ImGui::GetIO().GetClipboardTextFn, &ImGui_ImplKVL_GetClipboardText);
    EXPECT_EQ(ImGui::GetIO().SetClipboardTextFn, &ImGui_ImplKVL_SetClipboardText);
}

TEST_F(ImGuiBackend, WidgetThatThrowsInsideItsWindowDoesNotEndTheProcess)
{
    // The widget's Begin and its pushes are never closed, as when it throws.
    frame([] {
        panel("Broken", ImVec2(40, 30), ImVec2(200, 150));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
        ImGui::BeginGroup();
        ImGui::Begin("Nested");
    });
    // A frame that never got to Render (the canvas's guard caught something).
    ImGui_ImplKVL_NewFrame(0);
    ImGui::Begin("Half");
    frame([] {
        panel("Fine", ImVec2(40, 30), ImVec2(200, 150));
        ImGui::End();
    });
    // Each window left open was closed again; otherwise the next frame's windows would be nested
    // in it.
    EXPECT_EQ(ImGui::GetCurrentContext()->CurrentWindowStack.Size, 0);
    EXPECT_NE(kvl_imgui_impl_detail::proxy_of("Fine"), nullptr);
}

TEST_F(ImGuiBackend, KeyboardWantedOnlyWhileATextFieldIsActive)
{
    char buf[32] = "abc";
    EXPECT_FALSE(ImGui_ImplKVL_WantsKeyboardInput());
    // The focus asked for in the first frame reaches the field in a later one, so several frames
    // run before the check.
    for (int n = 0; n < 3; ++n) {
        frame([&] {
            panel("Keys", ImVec2(40, 30), ImVec2(200, 150));
            if (n == 0)
                ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##field", buf, sizeof buf);
            ImGui::End();
        });
    }
    EXPECT_TRUE(ImGui_ImplKVL_WantsKeyboardInput());
    imgui.stop();
    // The field was active until the stop. Without a running ImGui the answer has to be no, or the
    // keys would go nowhere.
    EXPECT_FALSE(ImGui_ImplKVL_WantsKeyboardInput());
}

// ------------------------------------------------ controls, members, payloads

// ImGui frames with the system's context and a scripted pointer and keys:
// nothing here needs GL, ImGui only builds its draw lists.
class ImGuiScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        // Held through a pointer, so that TearDown can let go of the configuration at a chosen
        // point, after ImGui and the widgets.
        conf = std::make_unique<kvl_singleton_ref<kvl_config>>();
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        ASSERT_TRUE(imgui.start_without_gl());
    }

    void TearDown() override
    {
        imgui.stop();
        if (registry)
            registry->active_widget.release();
        widgets.clear();
        registry.reset();
        services.restore();
        conf.reset();
    }

    // One frame with the pointer at `mouse` and the left button as `down`.
    void frame(const std::function<void()>& body)
    {
        // ImGui takes over pointer and button in NewFrame, so they are set before it. A test
        // changes mouse and down and then calls frame().
        kvl_test::feed_pointer(mouse, down);
        ImGui::NewFrame();
        // The GL back-end's own frame start is not used here, so the interface font is pushed by
        // hand and popped again before Render.
        ImGui::PushFont(kvl_imgui_impl_detail::ui_font());
        body();
        ImGui::PopFont();
        ImGui::Render();
        // Typed characters count for one frame only. Left in the queue, they would be typed a
        // second time.
        ImGui::GetIO().InputQueueCharacters.resize(0);
    }

    // A click (press and release without moving) at p, each in a frame of its own.
    void click(ImVec2 p, const std::function<void()>& body)
    {
        kvl_test::click_in_frames(p, mouse, down, [&] { frame(body); });
    }

    // The widgets are held by pointer, so a reference returned here stays valid when more are
    // added. It ends when widgets is cleared.
    plain_widget& add_widget()
    {
        widgets.push_back(std::make_unique<plain_widget>());
        return *static_cast<plain_widget*>(widgets.back().get());
    }

    kvl_test::temp_home home;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> conf;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::vector<std::unique_ptr<kvl_widget>> widgets;
    // Starts as "no mouse", so nothing is hovered until a test places the pointer.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool down = false;
    kvl_test::imgui_scope imgui;
};

ImVec2 centre(ImVec2 a, ImVec2 b)
{
    return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
}

// ---- text buffer and combo adapters ----

bool valid_utf8(const char* s)
{
    // wxString::FromUTF8 gives an empty string for invalid bytes. An empty input would look the
    // same, so it is let through first.
    return strlen(s) == 0 || !wxString::FromUTF8(s).empty();
}

TEST(ImGuiTextBuffer, TextsOfAnyLengthFitCutAtACharacterBoundary)
{
    const wxString cases[] = {
        wxString("short"),
        wxString('a', 3000),
        wxString(wxUniChar(0xE9), 2048),                      // 2 bytes each
        wxString('a', 2046) + wxString(wxUniChar(0x20AC), 3), // a 3-byte character across the end
        wxString('a', 2045) + wxString::FromUTF8("\xF0\x9F\x8E\xAC") + "z",
        wxString(),
    };
    for (const wxString& text : cases) {
        ImGui::InputTextHelper h(text);
        // strnlen gives the full buffer size when there is no closing zero, which the next line
        // catches without reading past the end.
        const size_t n = strnlen(h.buf, sizeof h.buf);
        ASSERT_LT(n, sizeof h.buf) << "not terminated";
        EXPECT_TRUE(valid_utf8(h.buf)) << "cut inside a character at " << n;
        const std::string full(text.utf8_str());
        EXPECT_EQ(full.compare(0, n, h.buf, n), 0) << "not a prefix";
        // With 2048 bytes there is room for 2047 and the zero. A character has at most 4 bytes, so
        // a cut at a boundary loses at most 3 of them: at least 2044 remain, more than 2048 - 5.
        // For 2046 letters and a 3-byte character the cut falls at 2046.
        if (full.size() < sizeof h.buf)
            EXPECT_EQ(n, full.size());
        else
            EXPECT_GT(n, sizeof h.buf - 5);
    }
}

TEST(ImGuiComboAdapters, LongItemsComeWholeAndStayValid)
{
    wxArrayString a;
    a.Add(wxString::FromUTF8("M\xC3\xBC") + wxString('x', 400)); // longer than any fixed slot
    a.Add("b");
    const char* first = nullptr;
    ASSERT_TRUE(ImGui_ImplKVL_wxArrayComboTranslator(&a, 0, &first));
    EXPECT_EQ(std::string(first), std::string(a[0].utf8_str()));
    wxString plain[2] = {a[0], "c"};
    const char* again = nullptr;
    ASSERT_TRUE(ImGui_ImplKVL_wxStringArrayComboTranslator(plain, 0, &again));
    // The pointers are compared, not the texts: the same text from another list has to give the
    // same stored string.
    EXPECT_EQ(again, first) << "one cache entry per text";
    const char* c = nullptr;
    ImGui_ImplKVL_wxStringArrayComboTranslator(plain, 1, &c);
    EXPECT_STREQ(c, "c");
    // ImGui may still hold the first pointer while more items are fetched, so adding "c" must not
    // have moved or freed that text.
    EXPECT_STREQ(first, std::string(a[0].utf8_str()).c_str()) << "earlier pointers stay valid";
    // Without a place for the text the call still answers that the item exists.
    EXPECT_TRUE(ImGui_ImplKVL_wxArrayComboTranslator(&a, 1, nullptr));

    ImGui_ImplKVL_wxArrayComboTranslator2 list(a);
    // The items stand one after another, each closed by a zero byte, with more zeros at the end:
    // ImGui stops at the first empty item. The length 5 is given because the literal has zeros
    // inside.
    const std::string want = std::string(a[0].utf8_str()) + std::string("\0b\0\0\0", 5);
    EXPECT_EQ(list.items, want);
    EXPECT_EQ(static_cast<const char*>(list), list.items.c_str());
}

// ---- typed overloads ----

TEST_F(ImGuiScripted, CheckboxTakesAnyNonZeroAsSetAndWritesZeroOrOne)
{
    // Neither 0 nor 1, so the test can see both that drawing leaves the value alone and that a
    // click writes a plain 0 or 1.
    unsigned char flag = 7;
    ImVec2 a, b;
    const auto body = [&] {
        panel("Typed", ImVec2(20, 20), ImVec2(300, 200));
        ImGui::Checkbox("flag", &flag);
        a = ImGui::GetItemRectMin();
        b = ImGui::GetItemRectMax();
        ImGui::End();
    };
    frame(body);
    EXPECT_EQ(flag, 7) << "untouched until changed";
    // Five pixels from the left edge is on the box itself. The first click clears the set flag,
    // the second sets it to 1 and does not bring back the 7.
    click(ImVec2(a.x + 5, (a.y + b.y) / 2), body);
    EXPECT_EQ(flag, 0);
    click(ImVec2(a.x + 5, (a.y + b.y) / 2), body);
    EXPECT_EQ(flag, 1);
}

TEST_F(ImGuiScripted, WideValuesAreShownLimitedAndKeptUntilEdited)
{
    // Too large for a 32-bit int, which is what ImGui's integer fields work on. Writing the shown
    // number back without an edit would destroy the value.
    long big = 5000000000L;
    double d = 0.25;
    frame([&] {
        panel("Typed", ImVec2(20, 20), ImVec2(300, 200));
        EXPECT_FALSE(ImGui::DragInt("big", &big));
        EXPECT_FALSE(ImGui::InputInt("in", &big));
        // An old power curve must not trip ImGui.
        EXPECT_FALSE(ImGui::SliderFloat("s", &d, 0.0f, 1.0f, "%.3f", 2.0f));
        EXPECT_FALSE(ImGui::DragFloat("f", &d, 0.1f, 0.0f, 1.0f, "%.3f", 2.0f));
        ImGui::End();
    });
    EXPECT_EQ(big, 5000000000L);
    EXPECT_EQ(d, 0.25);
}

// ---- time field ----

TEST(ImGuiTimeField, FieldsOfAMillisecondValue)
{
    using namespace kvl_imgui_helpers_detail;
    struct c {
        long ms;
        float fps;
        int h, m, s, f;
    } cases[] = {
        {1500, 30, 0, 0, 1, 15},
        {3723400, 25, 1, 2, 3, 10},
        {0, 30, 0, 0, 0, 0},
        {86399999, 25, 23, 59, 59, 25},
    };
    for (const auto& t : cases) {
        // A frame lasts 1000 / fps ms. 3723400 at 25 fps is 1 h, 2 min, 3 s and 400 ms, and 400 /
        // 40 is frame 10. The rest is rounded, not cut: 999 / 40 is 24.975 and gives 25, so the
        // frame field can reach the frame rate itself.
        const t_time_fields f = split_time(t.ms, 1000.0f / t.fps);
        EXPECT_EQ(f.hours, t.h) << t.ms;
        EXPECT_EQ(f.minutes, t.m) << t.ms;
        EXPECT_EQ(f.seconds, t.s) << t.ms;
        EXPECT_EQ(f.frames, t.f) << t.ms;
    }
}

TEST(ImGuiTimeField, ValueOfEditedFields)
{
    using namespace kvl_imgui_helpers_detail;
    struct c {
        t_time_fields f;
        float frame_ms;
        int max;
        long want;
    } cases[] = {
        {{1, 2, 4, 10}, 40, 0, 3724400}, // seconds 03 -> 04 at 25 fps
        {{0, 0, 0, 1}, 1, 0, 0},         // 1 ms stores 0
        {{0, 0, 0, 0}, 40, 0, 0},
        {{2, 0, 0, 0}, 40, 3600000, 3600000},                              // limited to max
        {{0, 0, -5, 0}, 40, 0, 0},                                         // below zero
        {{1441, 0, 0, 0}, 40, 0, long(4971598848.0f + 59.0f * 40 + 1.0f)}, // above 60 days
    };
    // The first row adds up as 3600000 + 120000 + 4000 + 10 * 40 = 3724400. A max of 0 sets no
    // limit, as that row shows, while 2 hours with a max of 3600000 come back as 1 hour.
    for (const auto& t : cases)
        EXPECT_EQ(join_time(t.f, t.frame_ms, t.max), t.want) << t.f.hours << ":" << t.f.seconds;
}

TEST_F(ImGuiScripted, TimeFieldUnitChoiceChangesOnlyTheDisplay)
{
    (*conf)->setLong("/performance/", "framerate", 25);
    t_time_units units = kvl_time_units_ms;
    long value = 3723400;
    ImVec2 start, button_a, button_b;
    bool changed = false;
    const auto body = [&] {
        panel("Time", ImVec2(20, 20), ImVec2(400, 300));
        ImGui::PushItemWidth(260);
        start = ImGui::GetCursorScreenPos();
        // DragTime stands left of the ||, so it is called in every frame, and a change reported
        // once stays noted until the end.
        changed = ImGui::DragTime(units, "t", &value, 1.0f, 0, 0, "%d") || changed;
        // The last item DragTime draws is the button for the unit, so this is the place to click.
        button_a = ImGui::GetItemRectMin();
        button_b = ImGui::GetItemRectMax();
        ImGui::PopItemWidth();
        ImGui::End();
    };
    frame(body);
    click(centre(button_a, button_b), body); // opens the unit popup
    // A popup that opens takes the focus, so the focused window should be the popup; its flag is
    // checked before its position is used.
    ImGuiWindow* popup = ImGui::GetCurrentContext()->NavWindow;
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Flags & ImGuiWindowFlags_Popup);
    // The second entry of the popup is hh:mm:ss:ff.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 second(popup->Pos.x + popup->WindowPadding.x + 5,
                        popup->Pos.y + popup->WindowPadding.y + line + line / 2);
    click(second, body);
    EXPECT_EQ(units, kvl_time_units_hhmmssff);
    // Only the way of showing it has changed: the value is the same to the millisecond, and no
    // change was reported.
    EXPECT_EQ(value, 3723400);
    EXPECT_FALSE(changed);
}

TEST_F(ImGuiScripted, TimeFieldDraggedWritesEveryFrameWhileHeld)
{
    (*conf)->setLong("/performance/", "framerate", 25);
    t_time_units units = kvl_time_units_hhmmssff;
    long value = 3723400; // 01:02:03:10
    ImVec2 start;
    bool changed = false;
    const auto body = [&] {
        panel("Time", ImVec2(20, 20), ImVec2(400, 300));
        ImGui::PushItemWidth(260);
        start = ImGui::GetCursorScreenPos();
        // The result is not added up here, since each frame is judged on its own: true while
        // dragging, false after the release.
        changed = ImGui::DragTime(units, "t", &value, 1.0f, 0, 0, "%d");
        ImGui::PopItemWidth();
        ImGui::End();
    };
    frame(body);
    // Item width 260: rest 114, o 19, fields 41 wide side by side from the start.
    const ImVec2 seconds(start.x + 2 * 41 + 20, start.y + ImGui::GetFontSize() / 2);
    // The pointer rests on the field for one frame before the press, so the field is already
    // hovered when the button goes down. At 2 * 41 + 20 pixels it is in the middle of the third
    // field, the seconds.
    mouse = seconds;
    frame(body);
    down = true;
    frame(body);
    // Pressing without moving must not write anything.
    EXPECT_EQ(value, 3723400);
    std::vector<long> seen;
    for (int step = 1; step <= 3; ++step) {
        // Four pixels further in each frame, so there is something new to write every time.
        mouse = ImVec2(seconds.x + 4.0f * float(step), seconds.y);
        frame(body);
        seen.push_back(value);
        EXPECT_TRUE(changed) << step;
    }
    down = false;
    frame(body);
    EXPECT_FALSE(changed);
    // Only the seconds moved, frame by frame, and what was written stays.
    EXPECT_GT(seen[0], 3723400);
    EXPECT_GT(seen[2], seen[0]);
    for (long v : seen)
        EXPECT_EQ((v - 3723400) % 1000, 0) << v;
    // Letting go keeps the last value that was written and does not go back to the start.
    EXPECT_EQ(value, seen[2]);
}

// ---- resizable text fields ----

TEST_F(ImGuiScripted, ResizableTextFieldsTakeTextsPastTheFixedBufferWhole)
{
    // 1500 two-byte characters: beyond what the fixed buffer of 2048 bytes holds.
    wxString loaded;
    for (int i = 0; i < 1500; ++i)
        loaded += wxString::FromUTF8("\xc3\xa4");
    loaded += "end";
    // Makes sure the text tests what it should: 1500 * 2 + 3 = 3003 bytes, more than the fixed
    // buffer has.
    ASSERT_GT(loaded.utf8_str().length(), ImGui::InputTextHelper::size);
    wxString single = loaded, multi = loaded;
    bool committed = false, multi_changed = false;
    ImVec2 single_a, single_b, multi_a, multi_b;
    const auto body = [&] {
        panel("Texts", ImVec2(20, 20), ImVec2(500, 400));
        ImGui::PushItemWidth(400);
        // The call is on the left of the ||, so the field is drawn in each frame also after the
        // first commit.
        committed = ImGui::InputTextResizable("##single", single, ImGuiInputTextFlags_EnterReturnsTrue) || committed;
        single_a = ImGui::GetItemRectMin();
        single_b = ImGui::GetItemRectMax();
        multi_changed = ImGui::InputTextMultilineResizable("##multi", multi, ImVec2(400, 200)) || multi_changed;
        multi_a = ImGui::GetItemRectMin();
        multi_b = ImGui::GetItemRectMax();
        ImGui::PopItemWidth();
        ImGui::End();
    };
    frame(body);
    EXPECT_FALSE(committed);
    EXPECT_FALSE(multi_changed);
    EXPECT_EQ(single, loaded) << "shown, not written";

    const std::string typed(600, 'x');
    ImGuiIO& io = ImGui::GetIO();
    const int end_key = io.KeyMap[ImGuiKey_End];
    const int enter_key = io.KeyMap[ImGuiKey_Enter];
    // One frame with the key down and one with it up, so that a later press of the same key counts
    // as a new one.
    const auto press = [&](int key) {
        io.KeysDown[key] = true;
        frame(body);
        io.KeysDown[key] = false;
        frame(body);
    };

    // The one-line field: typed at its end, written only on Enter, whole.
    click(centre(single_a, single_b), body);
    // The click put the text cursor somewhere in the middle. End moves it behind the last
    // character, where the expected result has the typed text.
    press(end_key);
    io.AddInputCharactersUTF8(typed.c_str());
    frame(body);
    EXPECT_FALSE(committed);
    // Typed but not confirmed: the field edits its own copy, and the string still has the loaded
    // text.
    EXPECT_EQ(single, loaded);
    press(enter_key);
    EXPECT_TRUE(committed);
    EXPECT_EQ(single, loaded + wxString(typed));

    // The field of several lines writes every change, nothing cut either.
    click(centre(multi_a, multi_b), body);
    // In a field of several lines End alone goes to the end of the line. With Ctrl it goes to the
    // end of the text, and Ctrl must stay down during the key's frames.
    io.KeyCtrl = true;
    press(end_key);
    io.KeyCtrl = false;
    io.AddInputCharactersUTF8(typed.c_str());
    frame(body);
    EXPECT_TRUE(multi_changed);
    EXPECT_EQ(multi, loaded + wxString(typed));
}

// ---- label and colour menu ----

TEST_F(ImGuiScripted, LabelChangesOnEnterOnlyAndSwatchesPickOrTakeColours)
{
    wxString label = "Cue";
    glcolor colour(0.2f, 0.2f, 0.2f, 1);
    std::vector<glcolor> palette = {glcolor(1, 0, 0, 1), glcolor(0, 1, 0, 1)};
    bool changed = false;
    ImVec2 swatch_a, swatch_b, source_a, source_b;
    const ImVec4 dragged_colour(0, 0, 1, 1);
    bool open = true;
    bool popup_open = false;
    const auto body = [&] {
        panel("Menu", ImVec2(20, 20), ImVec2(500, 400));
        if (open)
            ImGui::OpenPopup("lc");
        // Asked before the popup is drawn, so a close in one frame is seen only in the next.
        popup_open = ImGui::IsPopupOpen("lc");
        ImGui::SetNextWindowPos(ImVec2(60, 60));
        if (ImGui::BeginPopup("lc")) {
            // The constructor draws the whole menu and writes straight into label, colour and
            // palette; the object afterwards only tells whether something changed.
            ImGui::LabelColorMenu m(label, colour, palette);
            changed = m.changed;
            swatch_a = ImGui::GetItemRectMin(); // the last swatch
            swatch_b = ImGui::GetItemRectMax();
            // The colour to drag is drawn inside the popup, because a press outside of it would
            // close the popup.
            ImGui::SetCursorScreenPos(ImVec2(70, 320));
            ImGui::ColorButton("##source", dragged_colour);
            source_a = ImGui::GetItemRectMin();
            source_b = ImGui::GetItemRectMax();
            ImGui::EndPopup();
        }
        // Opened for one frame only. Asking again in each frame would bring the popup back right
        // after it closed.
        open = false;
        ImGui::End();
    };
    frame(body);

    // Typing into the focused label field alone changes nothing.
    ImGuiWindow* popup = ImGui::GetCurrentContext()->NavWindow;
    ASSERT_NE(popup, nullptr);
    // Just inside the first item of the popup, the label field, half a line below its upper edge.
    const ImVec2 field(popup->DC.CursorStartPos.x + 20,
                       popup->DC.CursorStartPos.y + ImGui::GetFontSize() / 2);
    click(field, body);
    ImGui::GetIO().AddInputCharactersUTF8("Intro");
    frame(body);
    EXPECT_FALSE(changed);
    EXPECT_EQ(label, "Cue");
    // 13 is the code that ImGui's Enter is mapped to.
    ImGui::GetIO().KeysDown[13] = true;
    frame(body);
    ImGui::GetIO().KeysDown[13] = false;
    EXPECT_TRUE(changed);
    EXPECT_EQ(label, "Intro");
    frame(body);
    EXPECT_FALSE(popup_open) << "Enter closes the popup";

    // A colour dragged onto a swatch changes the palette, not the colour.
    open = true;
    frame(body);
    // A second frame after opening, since an auto-sized popup only measures itself in its first
    // one and the recorded places must be those it keeps.
    frame(body);
    mouse = centre(source_a, source_b);
    frame(body);
    down = true;
    frame(body);
    // The pointer moves in six steps and not in one jump, so that ImGui sees a drag begin at the
    // source. The last step, 6/6, ends on the middle of the swatch.
    for (int i = 1; i <= 6; ++i) {
        const ImVec2 to = centre(swatch_a, swatch_b);
        mouse = ImVec2(source_a.x + (to.x - source_a.x) * float(i) / 6,
                       source_a.y + (to.y - source_a.y) * float(i) / 6);
        frame(body);
    }
    down = false;
    frame(body);
    // The green entry has become the dragged blue, while the colour being edited keeps its 0.2.
    EXPECT_FLOAT_EQ(palette[1].b, 1);
    EXPECT_FLOAT_EQ(palette[1].g, 0);
    EXPECT_FLOAT_EQ(colour.r, 0.2f);

    // A swatch clicked sets the colour and closes the popup.
    frame(body);
    click(centre(swatch_a, swatch_b), body);
    // The clicked swatch is the one that was just changed, so the colour turns blue.
    EXPECT_FLOAT_EQ(colour.b, 1);
    EXPECT_FLOAT_EQ(colour.r, 0);
    frame(body);
    EXPECT_FALSE(popup_open);
}

// ---- dynamic list ----

class DynamicListDrag : public ImGuiScripted {
protected:
    // Runs the list; entry positions are recorded where they are drawn in the
    // window (not in the drag tooltip).
    void draw(wxArrayString& entries, int flags)
    {
        frame([&] {
            panel("List", ImVec2(20, 20), ImVec2(300, 400));
            ImGui::DynamicList list(
                entries,
                [&](wxString& e) {
                    ImGui::TextUnformatted(e.utf8_str());
                    if (!(ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Tooltip))
                        where[e] = ImGui::GetItemRectMin();
                    // The entry was drawn but not edited, so any change the list reports comes
                    // from moving.
                    return false;
                },
                flags);
            // Added up over the frames, since the list reports a move in a single frame. The
            // caller resets it.
            changed = list.changed || changed;
            ImGui::End();
        });
    }

    // Drags entry `from` and lets it go over the place of entry `over`.
    void drag(wxArrayString& entries, const wxString& from, const wxString& over, int flags)
    {
        changed = false;
        // This first frame only finds out where the entries are; the start point below is taken
        // from it.
        draw(entries, flags);
        const ImVec2 start(where[from].x + 10, where[from].y + 4);
        mouse = start;
        draw(entries, flags);
        down = true;
        draw(entries, flags);
        for (int i = 1; i <= 3; ++i) {
            // Moves 3, 6 and then 9 pixels, enough for ImGui to treat the held button as a drag.
            mouse = ImVec2(start.x, start.y + 3.0f * float(i));
            draw(entries, flags);
        }
        // Drop zones that appear during the drag can shift the entries, so the pointer is aimed
        // again in each frame at the place recorded last.
        for (int i = 0; i < 20; ++i) {
            mouse = ImVec2(where[over].x + 10, where[over].y + 4);
            draw(entries, flags);
        }
        down = false;
        // The first frame sees the button let go. A second one gives the list time to carry out
        // the move.
        draw(entries, flags);
        draw(entries, flags);
    }

    std::map<wxString, ImVec2> where;
    bool changed = false;
};

wxArrayString abcd()
{
    wxArrayString a;
    for (const char* s : {"a", "b", "c", "d"})
        a.Add(s);
    return a;
}

std::string joined(const wxArrayString& a)
{
    std::string s;
    for (const wxString& e : a)
        s += std::string(e.utf8_str());
    return s;
}

TEST_F(DynamicListDrag, EntriesMoveToTheZoneTheyAreDroppedOn)
{
    const struct {
        const char* from;
        const char* over;
        int flags;
        const char* want;
    } cases[] = {
        {"a", "c", 0, "bcad"}, {"d", "b", 0, "adbc"}, {"b", "b", 0, "abcd"},
        {"a", "c", 2, "bcad"}, {"a", "c", 1, "bcad"},
    };
    for (const auto& c : cases) {
        wxArrayString entries = abcd();
        // Where an entry lands depends on its direction: "a" moved down over "c" comes after it
        // and gives "bcad", "d" moved up over "b" comes before it and gives "adbc". Dropped on
        // itself, an entry stays, and the list still reports a change.
        drag(entries, c.from, c.over, c.flags);
        EXPECT_EQ(joined(entries), c.want) << c.from << " over " << c.over << " flags " << c.flags;
        EXPECT_TRUE(changed) << c.from << " over " << c.over;
        // The drag is over: a plain frame changes nothing.
        changed = false;
        draw(entries, c.flags);
        EXPECT_FALSE(changed);
    }
}

TEST_F(DynamicListDrag, EntryOfALongerListDroppedOnAShorterOneIsIgnored)
{
    // The drag state is shared by every list: a short list shows its drop
    // zones while an entry of another list is dragged.
    wxArrayString longer, shorter;
    for (const char* e : {"l0", "l1", "l2", "l3", "l4", "l5"})
        longer.Add(e);
    for (const char* e : {"s0", "s1"})
        shorter.Add(e);
    const auto list = [&](wxArrayString& entries) {
        ImGui::DynamicList l(entries, [&](wxString& e) {
            ImGui::TextUnformatted(e.utf8_str());
            if (!(ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Tooltip))
                where[e] = ImGui::GetItemRectMin();
            return false;
        });
        changed = l.changed || changed;
    };
    const auto body = [&] {
        panel("Long", ImVec2(20, 20), ImVec2(200, 400));
        list(longer);
        ImGui::End();
        panel("Short", ImVec2(300, 20), ImVec2(200, 400));
        list(shorter);
        ImGui::End();
    };
    frame(body);
    // "l5" is at place 5, and the short list has only the places 0 and 1. Used there as an index,
    // it would be out of range.
    const ImVec2 start(where["l5"].x + 10, where["l5"].y + 4);
    mouse = start;
    frame(body);
    down = true;
    frame(body);
    for (int i = 1; i <= 3; ++i) {
        mouse = ImVec2(start.x, start.y + 3.0f * float(i));
        frame(body);
    }
    for (int i = 0; i < 20; ++i) {
        mouse = ImVec2(where["s1"].x + 10, where["s1"].y + 4);
        frame(body);
    }
    down = false;
    frame(body);
    frame(body);
    // Neither list may change: the short one takes nothing in and the long one loses nothing.
    EXPECT_EQ(joined(shorter), "s0s1");
    EXPECT_EQ(joined(longer), "l0l1l2l3l4l5");
}

// ---- help marker ----

TEST_F(ImGuiScripted, HelpMarkerTooltipUsesTheConfiguredWidth)
{
    ImVec2 a, b;
    const std::string text(600, 'w');
    std::string words;
    // 400 characters with spaces, far more than fits in one line, so the tooltip has to wrap at
    // its configured width.
    for (int i = 0; i < 80; ++i)
        words += "word ";
    const auto body = [&] {
        panel("Help", ImVec2(20, 20), ImVec2(300, 200));
        ImGui_ImplKVL_ShowHelpMarker(words.c_str());
        a = ImGui::GetItemRectMin();
        b = ImGui::GetItemRectMax();
        ImGui::End();
    };
    frame(body);
    mouse = centre(a, b);
    frame(body);
    // One more frame, so that the tooltip window has been measured and its size is the final one.
    frame(body);
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);
    // The text may be 300 wide, with the padding of both sides added and one pixel for rounding.
    // The lower bound of 200 shows that the width is really used.
    EXPECT_LE(tip->Size.x, 300 + 2 * ImGui::GetStyle().WindowPadding.x + 1);
    EXPECT_GT(tip->Size.x, 200);
    TiXmlElement e = (*conf)->getXMLElement("/windows/imgui/");
    EXPECT_NE(e.Attribute("tooltip_width_px"), nullptr) << "the default is written back";
}

// ---- window members ----

TEST_F(ImGuiScripted, SizerMemberKeepsItsFloatingStateInTheConfiguration)
{
    plain_widget& w = add_widget();
    {
        // The braces matter: the state is read when the member is made and written when it is
        // destroyed at the end of the block.
        t_kvl_imgui_sizer_member m(kvl_wptr<kvl_widget>(&w), "kvl_render");
        EXPECT_FALSE(m.floating);
        EXPECT_FALSE(m.window_open);
        EXPECT_EQ(m.sizer_member_get_imgui_standard_window_flags(), 8194);
        m.floating = true;
        EXPECT_EQ(m.sizer_member_get_imgui_standard_window_flags(), 0);
    }
    // The default given is the opposite of the expected value, so a missing entry cannot pass. The
    // second check below turns both around.
    EXPECT_TRUE((*conf)->getBool("/windows/misc/kvl_render", "sizer_member_imguiwindow_is_floating", false));
    {
        t_kvl_imgui_sizer_member m(kvl_wptr<kvl_widget>(&w), "kvl_render");
        EXPECT_TRUE(m.floating);
        m.floating = false;
    }
    EXPECT_FALSE((*conf)->getBool("/windows/misc/kvl_render", "sizer_member_imguiwindow_is_floating", true));

    // No name: nothing read, nothing written.
    (*conf)->setBool("/windows/misc/", "sizer_member_imguiwindow_is_floating", true);
    {
        // An empty name would lead to the common path itself, where a true was just stored. The
        // member must neither pick it up nor overwrite it with its own false.
        t_kvl_imgui_sizer_member m(kvl_wptr<kvl_widget>(&w), "");
        EXPECT_FALSE(m.floating);
        m.floating = false;
    }
    EXPECT_TRUE((*conf)->getBool("/windows/misc/", "sizer_member_imguiwindow_is_floating", false));
}

TEST_F(ImGuiScripted, FloatingWindowKeepsItsLowestIndentFreeOfGlContent)
{
    plain_widget& w = add_widget();
    t_kvl_imgui_sizer_member m(kvl_wptr<kvl_widget>(&w), "");
    const float c = ImGui::GetStyle().IndentSpacing;
    // The expected numbers below are worked out with an indent of 21, so a different style stops
    // the test here.
    ASSERT_FLOAT_EQ(c, 21);
    BBOX docked(0, 100, 50, 400);
    m.sizer_member_adapt_windowsize_to_floating_state(docked);
    EXPECT_EQ(docked, BBOX(0, 100, 50, 400));
    m.floating = true;
    // The first box is 300 high and its lower edge goes up by 21, from 100 to 121. The second is
    // just 21 high; nothing would be left of it, so it stays as it is.
    BBOX tall(0, 100, 50, 400), low(0, 100, 50, 121);
    m.sizer_member_adapt_windowsize_to_floating_state(tall);
    m.sizer_member_adapt_windowsize_to_floating_state(low);
    EXPECT_EQ(tall, BBOX(0, 121, 50, 400));
    EXPECT_EQ(low, BBOX(0, 100, 50, 121));
}

TEST_F(ImGuiScripted, DraggingTheTitleBarBeyondThreePixelsMakesTheWindowFloat)
{
    plain_widget& w = add_widget();
    t_kvl_imgui_sizer_member m(kvl_wptr<kvl_widget>(&w), "");
    const auto body = [&] {
        // While docked, the window is put in its place in each frame. Once it floats this has to
        // stop, or it could not follow the pointer.
        if (!m.floating) {
            ImGui::SetNextWindowPos(ImVec2(50, 50));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
        }
        m.window_open = ImGui::Begin("Owner", nullptr, m.sizer_member_get_imgui_standard_window_flags());
        // Works on the window that is open at the moment, so it has to stand between Begin and
        // End.
        m.sizer_member_check_floating_status();
        ImGui::End();
    };
    frame(body);
    const ImVec2 title(150, 50 + ImGui::GetFrameHeight() / 2);
    // A click on the title bar only.
    click(title, body);
    EXPECT_FALSE(m.floating);
    // A drag of 2 pixels, then of 6.
    mouse = title;
    down = true;
    frame(body);
    frame(body);
    // Two pixels stay below the limit of three, so a shaky click does not tear the window loose.
    // Six pixels are over it.
    mouse = ImVec2(title.x + 2, title.y);
    frame(body);
    EXPECT_FALSE(m.floating);
    mouse = ImVec2(title.x + 6, title.y);
    frame(body);
    EXPECT_TRUE(m.floating);
    down = false;
    frame(body);
    EXPECT_TRUE(m.floating) << "stays floating";
}

TEST_F(ImGuiScripted, DockedWindowsStackBelowTitleBarsAndOpenContent)
{
    plain_widget &a = add_widget(), &b = add_widget(), &c = add_widget(), &other = add_widget();
    t_kvl_imgui_sizer_member ma(kvl_wptr<kvl_widget>(&a), ""), mb(kvl_wptr<kvl_widget>(&b), ""),
        mc(kvl_wptr<kvl_widget>(&c), "");
    a.extents = BBOX(0, 500, 300, 700); // content 200 high
    b.extents = BBOX(0, 0, 300, 50);
    c.extents = BBOX(0, 0, 300, 100);
    ma.window_open = true;
    // Closed, so only its title bar takes room and the 50 of its extents must not count.
    mb.window_open = false;
    mc.window_open = true;

    t_kvl_imgui_sizer_vertical v;
    v.members = {&ma, &mb, &mc};
    EXPECT_EQ(v.get_my_extents(kvl_wptr<kvl_widget>(&c)), BBOX()) << "no area callable";
    v.area_extents = [](kvl_wptr<kvl_widget>) { return BBOX(0, 0, 300, 1000); };

    float th = 0;
    // The height depends on the current font, so it is asked inside a frame.
    frame([&] { th = t_kvl_imgui_sizer_vertical::title_height(); });
    EXPECT_FLOAT_EQ(th, 2 * ImGui::GetStyle().FramePadding.y +
                            float(unsigned(kvl_textcache::get_ui_normal_font_size())) + 2);

    EXPECT_EQ(v.get_my_extents(kvl_wptr<kvl_widget>(&a)), BBOX(0, 0, 300, 1000));
    EXPECT_EQ(v.get_my_extents(kvl_wptr<kvl_widget>(&b)), BBOX(0, 0, 300, 1000 - 200 - th));
    // Above "c" lie the title bar and the content of "a", th + 200, and the title bar of "b". Each
    // member gets what the ones before it leave over, and its own height is not taken off.
    EXPECT_EQ(v.get_my_extents(kvl_wptr<kvl_widget>(&c)), BBOX(0, 0, 300, 1000 - 200 - th - th));
    EXPECT_EQ(v.get_my_extents(kvl_wptr<kvl_widget>(&other)), BBOX(0, 0, 300, 1000 - 200 - 3 * th - 100))
        << "not a member: the box after the whole walk";
    mb.floating = true;
    // A floating window takes no room among the docked ones, so "c" moves up by the title bar of
    // "b".
    EXPECT_EQ(v.get_my_extents(kvl_wptr<kvl_widget>(&c)), BBOX(0, 0, 300, 1000 - 200 - th));

    // No room left: the zero box.
    v.area_extents = [](kvl_wptr<kvl_widget>) { return BBOX(0, 0, 300, 150); };
    // "a" alone needs 200 and a title bar, more than the 150 there are. The answer is an empty box
    // and not one with a negative height.
    EXPECT_EQ(v.get_my_extents(kvl_wptr<kvl_widget>(&c)), BBOX());
    // An area without size comes back as it is.
    v.area_extents = [](kvl_wptr<kvl_widget>) { return BBOX(5, 5, 5, 5); };
    EXPECT_EQ(v.get_my_extents(kvl_wptr<kvl_widget>(&c)), BBOX(5, 5, 5, 5));
}

TEST_F(ImGuiScripted, OpenDockedMemberWhoseOwnerIsGoneThrows)
{
    plain_widget& c = add_widget();
    t_kvl_imgui_sizer_member gone(kvl_wptr<kvl_widget>(), ""), mc(kvl_wptr<kvl_widget>(&c), "");
    // An open docked member takes the height of its owner's extents. Without an owner that height
    // is unknown, so the layout throws and does not guess.
    gone.window_open = true;
    t_kvl_imgui_sizer_vertical v;
    v.members = {&gone, &mc};
    v.area_extents = [](kvl_wptr<kvl_widget>) { return BBOX(0, 0, 300, 1000); };
    EXPECT_THROW(v.get_my_extents(kvl_wptr<kvl_widget>(&c)), std::runtime_error);
}

// ---- drag payloads ----

class WidgetPayload : public ImGuiScripted {
protected:
    // A widget far from any pointer position, with a remote-control address.
    plain_widget& addressed()
    {
        plain_widget& w = add_widget();
        // Far outside the canvas, so the widget is not found under the pointer and can arrive only
        // through the payload.
        w.extents = BBOX(-100000, -100000, -99990, -99990);
        w.static_name = "/kvl/payloadtest";
        return w;
    }

    // Drags the active widget's payload from outside ImGui onto a drop target
    // and returns what the target resolved on delivery.
    kvl_wptr<kvl_widget> drop(const std::function<void()>& before_release = {})
    {
        // The payload picks up the active widget when it is made, so the caller has to set that
        // one before calling drop().
        t_kvl_2_imgui_payload payload;
        kvl_wptr<kvl_widget> got;
        bool delivered = false;
        ImVec2 ta, tb;
        const auto body = [&] {
            if (payload.show_tooltip())
                payload.publish("dragged");
            panel("Receiver", ImVec2(20, 20), ImVec2(300, 200));
            ImGui::Button("##target", ImVec2(100, 40));
            ta = ImGui::GetItemRectMin();
            tb = ImGui::GetItemRectMax();
            if (ImGui::BeginDragDropTarget()) {
                if (const ImGuiPayload* p =
                        ImGui::AcceptDragDropPayload(t_kvl_2_imgui_payload::payload_type)) {
                    // ImGui hands the payload over only in the frame in which the button is let
                    // go, so this runs on delivery and not while hovering.
                    delivered = true;
                    got = t_kvl_2_imgui_payload::resolve(p);
                }
                ImGui::EndDragDropTarget();
            }
            ImGui::End();
        };
        frame(body);
        mouse = centre(ta, tb);
        down = true;
        // Several frames with the button held over the target, so the payload is published and the
        // target known before the release.
        for (int i = 0; i < 3; ++i)
            frame(body);
        // Runs in the middle of the drag, when the payload is published but not yet delivered.
        if (before_release)
            before_release();
        down = false;
        payload.widget.release(); // the panel's payload goes when the drag ends
        frame(body);
        // Checked here because an empty result would otherwise look the same as a drop that never
        // took place.
        EXPECT_TRUE(delivered);
        return got;
    }
};

TEST_F(WidgetPayload, NoActiveWidgetOrNoAddressPublishesNothing)
{
    t_kvl_2_imgui_payload none;
    EXPECT_FALSE(none.widget);
    EXPECT_FALSE(none.show_tooltip());

    plain_widget& w = add_widget();
    w.extents = BBOX(-100000, -100000, -99990, -99990);
    kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(&w);
    t_kvl_2_imgui_payload unnamed;
    EXPECT_EQ(unnamed.widget.get(), &w);
    EXPECT_FALSE(unnamed.show_tooltip());

    w.static_name = "/kvl/payloadtest";
    // The same payload object gives another answer once the widget has an address, so the address
    // is looked up at each call and not when the payload is made.
    EXPECT_TRUE(unnamed.show_tooltip());
}

TEST_F(WidgetPayload, DropDeliversTheDraggedWidget)
{
    plain_widget& w = addressed();
    kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(&w);
    EXPECT_EQ(drop().get(), &w);
}

TEST_F(WidgetPayload, WidgetDeletedDuringTheDragIsIgnored)
{
    plain_widget& w = addressed();
    kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(&w);
    const uint32_t id = w.runtime_id;
    kvl_wptr<kvl_widget> got = drop([&] {
        // Destroys the widget being dragged, so what ImGui still carries refers to something that
        // no longer exists.
        widgets.clear(); // undo, OSC or a playlist edit deletes it
        // A newcomer takes the freed runtime id.
        plain_widget& n = add_widget();
        // The case is only tested if the id really is used again. Looked up by id alone, the drop
        // would then deliver the new widget instead of nothing.
        EXPECT_EQ(n.runtime_id, id);
    });
    EXPECT_FALSE(got);
}

TEST_F(WidgetPayload, PayloadOfAnotherKindOrSizeIsNotAWidget)
{
    ImGuiPayload p;
    p.Clear();
    EXPECT_FALSE(t_kvl_2_imgui_payload::resolve(nullptr));
    // A cleared payload has no type and carries no data.
    EXPECT_FALSE(t_kvl_2_imgui_payload::resolve(&p));
    uint64_t data = 0;
    // After Clear this is -1, which means no data. With a frame count and the right type name,
    // only the size of 4 is left as a reason to refuse the payload.
    p.DataFrameCount = 1;
    p.Data = &data;
    p.DataSize = 4;
    std::strcpy(p.DataType, "kvl_widget");
    EXPECT_FALSE(t_kvl_2_imgui_payload::resolve(&p));
}

} // namespace
