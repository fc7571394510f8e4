// The information line along the bottom of the main window's left half, as
// the operator reads it: a mapping line's script prints its status line
// there, a clip's mode change names the new mode there, and with the pointer
// in the canvas's bottom-left corner the frame rate shows there. Each text is
// found by the pixels of the text colour in the strip: the same text draws
// the same pixels, another text others, and the text lies whole inside the
// strip, not cut at any of its edges.
#include "program/program_fixture.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kvl_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The bottom-left panel's strip: 30 pixels high at the interface's scale 1,
// the left half of the canvas wide.
constexpr int strip_h = 30;
// Text is drawn white; its smoothed edges are greyer.
constexpr int text_level = 200;
// Characters are a few pixels wide each in the interface's font.
constexpr int least_px_per_char = 4;

// Status lines a script prints, each with the key that prints it: two long
// ones that differ only in their last character (so that a line cut short
// draws both alike) and a short one.
struct status_row {
    char key;
    const char* text;
};
constexpr status_row status_rows[] = {
    {'a', "STATUS LINE FROM SCRIPT 0123456789 0123456789"},
    {'b', "STATUS LINE FROM SCRIPT 0123456789 0123456780"},
    {'c', "S"},
};
// Mode values that name two different play modes.
constexpr float first_mode = 0.05f, other_mode = 0.55f;
constexpr const char* mode_address = "/kvl/preload/1/Mode";

// The strip's pixels, rows from the top.
kvl_test::screen_picture strip_of(const kvl_test::screen_picture& canvas)
{
    kvl_test::screen_picture s;
    if (canvas.w <= 0 || canvas.h < strip_h)
        return s;
    s.w = canvas.w / 2;
    s.h = strip_h;
    for (int y = canvas.h - strip_h; y < canvas.h; ++y)
        for (int x = 0; x < s.w; ++x)
            s.px.push_back(canvas.at(x, y));
    return s;
}

bool is_text(const kvl_test::rgba& c)
{
    return c.r >= text_level && c.g >= text_level && c.b >= text_level;
}

// The box of the strip's text pixels (n 0: none).
pixel_box text_box(const kvl_test::screen_picture& s)
{
    pixel_box b{s.w, s.h, -1, -1, 0};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (is_text(s.at(x, y))) {
                b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x), b.y2 = std::max(b.y2, y);
                ++b.n;
            }
    return b;
}

std::string describe(const pixel_box& b)
{
    std::ostringstream o;
    o << b.n << " text pixels in (" << b.x1 << ", " << b.y1 << ")-(" << b.x2 << ", " << b.y2 << ")";
    return o.str();
}

// Why the strip does not show a readable text of about `chars` characters;
// empty when it does: text, as wide as such a text, its glyphs whole (clear of
// every edge of the strip) and at least as tall as small letters are.
std::string unreadable(const kvl_test::screen_picture& s, size_t chars)
{
    const pixel_box b = text_box(s);
    if (b.n == 0)
        return "no text in the information line";
    const int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1;
    if (w < int(chars) * least_px_per_char)
        return "text too narrow for " + std::to_string(chars) + " characters: " + describe(b);
    if (b.y1 == 0 || b.y2 == s.h - 1 || b.x1 == 0 || b.x2 >= s.w - 2)
        return "text cut at an edge of the strip: " + describe(b);
    if (h < 8)
        return "text too low to read: " + describe(b);
    return "";
}

class ProgramInfoLine : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        std::vector<io_line> lines;
        for (const status_row& r : status_rows) {
            io_line l{0, r.key, "[no receiver]"};
            l.script = std::string("function on_trigger(v) { print_statusline('") + r.text + "'); }";
            lines.push_back(l);
        }
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "</windows>" +
                                io_table("keyboard", lines),
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // The program's first frame, then the pointer off the main window, so
    // that no hover help writes the line.
    void start_with_pointer_away(const program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        if (HasFatalFailure())
            return;
        kvl_test::display_lock exclusive;
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(disp.d, p.windows.main, &a));
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(disp.d, p.windows.main, DefaultRootWindow(disp.d), a.width, a.height, &rx, &ry,
                              &child);
        const Screen* screen = DefaultScreenOfDisplay(disp.d);
        ASSERT_LT(rx + 10, WidthOfScreen(screen));
        XTestFakeMotionEvent(disp.d, -1, rx + 10, std::min(ry + 10, HeightOfScreen(screen) - 1), CurrentTime);
        XSync(disp.d, False);
    }

    // The strip as the canvas shows it after frames drawn from now; empty
    // when it cannot be read.
    kvl_test::screen_picture strip_now(started_program& p)
    {
        kvl_test::display_lock exclusive;
        frames_after_input(p);
        XWindowAttributes a;
        if (!XGetWindowAttributes(disp.d, p.canvas, &a))
            return {};
        return strip_of(kvl_test::grab_window(disp.d, p.canvas, a.width, a.height));
    }
    // The strip once `holds` is true of it, in two looks in a row that agree
    // (a frame may be half drawn) unless `settled` is off (a text that changes
    // every frame); nothing when it never was within the time.
    std::optional<kvl_test::screen_picture>
    strip_when(started_program& p, const std::function<bool(const kvl_test::screen_picture&)>& holds,
               bool settled = true)
    {
        std::optional<kvl_test::screen_picture> last;
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            const kvl_test::screen_picture s = strip_now(p);
            const bool ok = s.w > 0 && holds(s);
            if (ok && (!settled || (last && pixels_differing(*last, s) == 0)))
                return s;
            last = ok ? std::optional<kvl_test::screen_picture>(s) : std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    std::optional<kvl_test::screen_picture> strip_unlike(started_program& p,
                                                         const kvl_test::screen_picture& old)
    {
        return strip_when(p, [&](const auto& s) { return pixels_differing(s, old) > 0; });
    }
    std::optional<kvl_test::screen_picture> strip_like(started_program& p,
                                                       const kvl_test::screen_picture& old)
    {
        return strip_when(p, [&](const auto& s) { return pixels_differing(s, old) == 0; });
    }

    const uint16_t receive_port = free_udp_port();
    kvl_test::udp_peer reply_peer;
    osc_sender osc{receive_port};
};

TEST_F(ProgramInfoLine, AScriptsStatusLineAndAClipsModeAreShownWhole)
{
    program_run run(home);
    started_program p;
    start_with_pointer_away(run, p);
    ASSERT_FALSE(HasFatalFailure());
    // Each status line, in the brackets it is printed with, unlike the one
    // before it.
    std::vector<kvl_test::screen_picture> shown;
    for (const status_row& r : status_rows) {
        SCOPED_TRACE(r.text);
        const size_t chars = std::string(r.text).size() + 4;
        osc.send_string("/kvl/io/simulate", std::string("keyboard ") + r.key + " 1");
        const auto s = strip_when(p, [&](const auto& s) {
            return unreadable(s, chars).empty() && (shown.empty() || pixels_differing(s, shown.back()) > 0);
        });
        ASSERT_TRUE(s) << unreadable(strip_now(p), chars);
        shown.push_back(*s);
    }
    const pixel_box long_text = text_box(shown[0]), short_text = text_box(shown[2]);
    EXPECT_LT((short_text.x2 - short_text.x1) * 4, long_text.x2 - long_text.x1)
        << "\"[ S ]\" is not much shorter than the long line: " << describe(short_text) << " against "
        << describe(long_text);
    osc.send_string("/kvl/io/simulate", "keyboard a 1");
    EXPECT_TRUE(strip_like(p, shown[0])) << "the first status line again drew other pixels";
    const kvl_test::screen_picture& status = shown[0];

    // A clip's mode, named as "[ Mode:<mode> ]".
    osc.send_float(mode_address, first_mode);
    const auto mode = strip_unlike(p, status);
    ASSERT_TRUE(mode) << "the mode change changed nothing in the information line";
    EXPECT_EQ(unreadable(*mode, 10), "");
    osc.send_float(mode_address, other_mode);
    const auto mode2 = strip_unlike(p, *mode);
    ASSERT_TRUE(mode2) << "the second mode changed nothing";
    EXPECT_EQ(unreadable(*mode2, 10), "");
    osc.send_float(mode_address, first_mode);
    EXPECT_TRUE(strip_like(p, *mode)) << "the first mode again drew other pixels";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramInfoLine, TheFrameRateShowsWhileThePointerIsInTheCorner)
{
    program_run run(home);
    started_program p;
    start_with_pointer_away(run, p);
    ASSERT_FALSE(HasFatalFailure());
    const kvl_test::screen_picture before = strip_now(p);
    ASSERT_GT(before.w, 0) << "the main window's strip could not be read";

    // ".kvl 12.34fps", thirteen characters; its figure may change from one
    // frame to the next.
    {
        kvl_test::display_lock exclusive;
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(disp.d, p.canvas, &a));
        int rx = 0, ry = 0;
        ASSERT_TRUE(rest_on_canvas(p, 10, a.height - 10, rx, ry)) << "the pointer did not reach the corner";
    }
    const auto rate = strip_when(
        p, [&](const auto& s) { return pixels_differing(s, before) > 0 && unreadable(s, 13).empty(); },
        false);
    EXPECT_TRUE(rate) << "no frame rate in the corner: " << unreadable(strip_now(p), 13);
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
