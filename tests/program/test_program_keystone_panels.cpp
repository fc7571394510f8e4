// The keystone side panels in the running program, as the operator uses
// them: a corner pivot picked in Pivot Mode and given a pixel position in the
// pivot panel's Pos fields (typed into each field's number dialog) lands on
// that pixel of the output window, and each typed number is one undo step;
// the Output box of the element's kind in the Mapping View's Elements
// section takes the element out of the output, and ticked again puts it back.
#include "program/program_fixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
using kvl_test::rgba;
using kvl_test::screen_picture;

// The editor's tab the remote selects by index.
constexpr float keystone_tab = 3;
// The mapping works on a render size four times the output window's, so
// pixel positions are scaled on their way out.
constexpr int render_w = 1280, render_h = 720;
constexpr int out_w = 320, out_h = 180;
// How far the picture's corner may lie from the pixel, in output pixels:
// each of the edges meeting there is found to within a pixel.
constexpr double corner_tolerance = 1.5;
// The number fields' dialog.
constexpr const char* number_dialog = "Integer Settings";
// The Mapping View's menu column opens with its sections' headers one under
// another: Navigation, Create, Pivot Animation, Bitmap, then Elements.
constexpr int elements_header = 4;

// The picture on the output.
constexpr rgba stage{230, 120, 20, 255};
bool stage_colour(const rgba& c)
{
    return near(c, stage, 8);
}
// Anything drawn on the dark canvas.
bool lit(const rgba& c)
{
    return std::max({c.r, c.g, c.b}) >= 40;
}
// The mix shows through the element as a tint: the canvas around is grey or dark.
bool tinted(const rgba& c)
{
    return int(c.r) > int(c.b) + 25;
}
// The grey of the side panels' number fields and choices.
bool field_grey(const rgba& c)
{
    return near(c, {115, 115, 115, 255}, 3);
}
// The fill of a section header in the menu column.
bool header_fill(const rgba& c)
{
    return near(c, {20, 46, 77, 255}, 3);
}
// The tick of a ticked box in the menu column.
bool tick_mark(const rgba& c)
{
    return near(c, {66, 150, 250, 255}, 12);
}
// A pivot's handle, light grey, and yellow once it is selected.
bool handle_grey(const rgba& c)
{
    return c.r > 150 && std::abs(int(c.r) - int(c.g)) < 6 && std::abs(int(c.r) - int(c.b)) < 6;
}
bool handle_selected(const rgba& c)
{
    return c.r > 200 && c.g > 200 && c.b < 80;
}

// Pixels within `r` of the point that `in` takes.
int count_near(const screen_picture& s, int cx, int cy, int r, bool (*in)(const rgba&))
{
    int n = 0;
    for (int y = std::max(cy - r, 0); y <= std::min(cy + r, s.h - 1); ++y)
        for (int x = std::max(cx - r, 0); x <= std::min(cx + r, s.w - 1); ++x)
            n += in(s.at(x, y)) ? 1 : 0;
    return n;
}

// A pivot's handle (a square of seven pixels) at the point.
bool handle_at(const screen_picture& s, int x, int y, bool (*colour)(const rgba&))
{
    return count_near(s, x, y, 5, colour) >= 30;
}

// The pivot panel's Pos fields, Pixel X over Pixel Y: the one column of
// exactly two grey fields, one under the other, whose upper one stands level
// with the mode choice to its left (the element panel stacks three there).
struct pos_fields {
    pixel_box x, y;
};
std::optional<pos_fields> pos_fields_on(const screen_picture& canvas)
{
    std::vector<pixel_box> bars;
    for (const pixel_box& b : patches(canvas, field_grey))
        if (b.x2 - b.x1 >= 80 && b.y2 - b.y1 >= 8 && b.y2 - b.y1 <= 20)
            bars.push_back(b);
    std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) { return a.y1 < b.y1; });
    for (const pixel_box& top : bars) {
        std::vector<pixel_box> column;
        for (const pixel_box& b : bars)
            if (std::abs(b.x1 - top.x1) <= 1 && b.y1 >= top.y1)
                column.push_back(b);
        const bool stacked =
            column.size() == 2 && column[1].y1 > column[0].y2 && column[1].y1 <= column[0].y2 + 4;
        const bool beside_choice = std::any_of(bars.begin(), bars.end(), [&](const pixel_box& c) {
            return std::abs(c.y1 - top.y1) <= 1 && c.x2 < top.x1 && top.x1 - c.x2 < 30;
        });
        const bool topmost = std::none_of(bars.begin(), bars.end(), [&](const pixel_box& b) {
            return std::abs(b.x1 - top.x1) <= 1 && b.y1 < top.y1 && b.y2 >= top.y1 - 4;
        });
        if (stacked && beside_choice && topmost)
            return pos_fields{column[0], column[1]};
    }
    return std::nullopt;
}

struct point {
    double x = 0, y = 0;
};
point operator+(point a, point b)
{
    return {a.x + b.x, a.y + b.y};
}
point operator-(point a, point b)
{
    return {a.x - b.x, a.y - b.y};
}
point operator*(point a, double k)
{
    return {a.x * k, a.y * k};
}
double cross(point a, point b)
{
    return a.x * b.y - a.y * b.x;
}

// A render pixel (y counted upwards, as the panel counts) on the output
// window (y counted from the top, as the picture is stored).
point on_output(int render_x, int render_y)
{
    return {double(render_x) * out_w / render_w, out_h - double(render_y) * out_h / render_h};
}

// The picture's edge that should run from a to b: the colour's boundary
// found across the line at every pixel of its middle, fitted as a line (a
// point and a direction). Nothing when the boundary is not near the line.
std::optional<std::pair<point, point>> fitted_edge(const screen_picture& s, point a, point b,
                                                   bool (*shows)(const rgba&))
{
    constexpr double reach = 12; // pixels either side of the line
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const point along = (b - a) * (1 / length);
    const point across{-along.y, along.x};
    const auto inside = [&](point q) -> std::optional<bool> {
        const int x = int(std::floor(q.x)), y = int(std::floor(q.y));
        if (x < 0 || y < 0 || x >= s.w || y >= s.h)
            return std::nullopt;
        return shows(s.at(x, y));
    };
    // Offsets across the line as a function of the distance along it.
    double su = 0, sv = 0, suu = 0, suv = 0;
    int n = 0;
    for (double u = 0.15 * length; u <= 0.85 * length; u += 1) {
        const point c = a + along * u;
        const auto first = inside(c - across * reach), last = inside(c + across * reach);
        if (!first || !last || *first == *last)
            continue;
        for (double v = -reach; v <= reach; v += 0.25)
            if (inside(c + across * v) != first) {
                su += u, sv += v - 0.125, suu += u * u, suv += u * (v - 0.125);
                ++n;
                break;
            }
    }
    if (n < length / 4)
        return std::nullopt;
    const double slope = (n * suv - su * sv) / (n * suu - su * su);
    const double offset = (sv - slope * su) / n;
    return std::pair{a + across * offset, along + across * slope};
}

// Where the picture's edges from the corner's two neighbours meet, once
// they were found near the lines to where the corner should be.
std::optional<point> measured_corner(const screen_picture& s, point expected, point from, point to)
{
    const auto e1 = fitted_edge(s, from, expected, stage_colour);
    const auto e2 = fitted_edge(s, expected, to, stage_colour);
    if (!e1 || !e2)
        return std::nullopt;
    const auto& [p1, d1] = *e1;
    const auto& [p2, d2] = *e2;
    const double k = cross(p2 - p1, d2) / cross(d1, d2);
    return p1 + d1 * k;
}

// A corner of a box, left or right and top or bottom as the screen shows it.
struct box_corner {
    bool right, bottom;
    int x(const pixel_box& b) const { return right ? b.x2 : b.x1; }
    int y(const pixel_box& b) const { return bottom ? b.y2 : b.y1; }
};

class ProgramKeystonePanels : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        // The picture fills the mix, so its corners are the element's.
        picture = media_picture("stage.png", stage, render_w, render_h);
        ASSERT_FALSE(picture.empty()) << "the picture could not be written";
        // The Mapping View's menu column open, as the operator leaves it.
        write_configuration(
            home.path(),
            "<windows><misc><editor last_active_tab=\"0\"/><draggeablearea_navigatable>"
            "<mapping_view hide_dialog=\"0\"/></draggeablearea_navigatable></misc>"
            "<out sizeX=\"" +
                std::to_string(out_w) + "\" sizeY=\"" + std::to_string(out_h) +
                "\" posX=\"1240\" posY=\"560\" use_different_rendersize=\"1\" rendersizeX=\"" +
                std::to_string(render_w) + "\" rendersizeY=\"" + std::to_string(render_h) + "\"/></windows>",
            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // The program started with the picture on the output and the Keystone
    // tab up; the output as it then stands.
    screen_picture start(program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        if (HasFatalFailure())
            return {};
        EXPECT_TRUE(show_on_output(p, picture, stage)) << "the picture did not reach the output";
        const screen_picture plain = settled_output(p);
        EXPECT_EQ(plain.w, out_w);
        EXPECT_EQ(plain.h, out_h);
        osc.send_float("/kvl/editor", keystone_tab);
        return plain;
    }

    screen_picture canvas_now(started_program& p)
    {
        kvl_test::display_lock exclusive;
        return grab_canvas(p);
    }

    // The canvas once `shows` holds for it, looked at a few times (another
    // program's window may stand over it for a moment); else the last look.
    screen_picture canvas_where(started_program& p, const std::function<bool(const screen_picture&)>& shows)
    {
        screen_picture canvas;
        for (int attempt = 0; attempt < 60; ++attempt) {
            canvas = canvas_now(p);
            if (canvas.w > 0 && shows(canvas))
                break;
            std::this_thread::sleep_for(50ms);
        }
        return canvas;
    }

    // The element as the Mapping View draws it, once it shows the mix: the
    // tinted pixels of the largest patch of lit ones (the canvas around is
    // dark; the element's name button may join the patch, the view's
    // preview of the mix stands apart).
    pixel_box element_on_canvas(started_program& p)
    {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            const screen_picture canvas = canvas_now(p);
            pixel_box best;
            for (const pixel_box& b : patches(canvas, lit))
                // The editor's half: the right one holds the renderer's preview of the mix.
                if (b.x2 < canvas.w / 2 && b.n > best.n)
                    best = b;
            pixel_box tint{best.x2, best.y2, best.x1, best.y1, 0};
            for (int y = best.y1; y <= best.y2; ++y)
                for (int x = best.x1; x <= best.x2; ++x)
                    if (tinted(canvas.at(x, y))) {
                        tint.x1 = std::min(tint.x1, x), tint.x2 = std::max(tint.x2, x);
                        tint.y1 = std::min(tint.y1, y), tint.y2 = std::max(tint.y2, y);
                        ++tint.n;
                    }
            if (tint.n * 2 > best.n)
                return tint;
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    // A left click at a point of the canvas, again while another window
    // stands over it.
    bool click(started_program& p, int x, int y)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            kvl_test::display_lock exclusive;
            if (click_canvas(p, x, y))
                return true;
        }
        return false;
    }

    // A Pos field's dialog, opened by a double-click on the field's label and
    // ready for typing; 0 when it never came. A try that brought no dialog
    // finds the field on the canvas again; `dialog_tries` says what each try
    // met, for the failure message.
    Window open_number_dialog(started_program& p, pid_t pid, pixel_box pos_fields::*which, pixel_box field)
    {
        dialog_tries.clear();
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int x = field.x1 + 12, y = field.cy();
            {
                kvl_test::display_lock exclusive;
                if (!double_click_canvas(p, x, y)) {
                    dialog_tries += " the pointer did not reach the main window;";
                    continue;
                }
            }
            if (const Window dialog = wait_for_window(disp.d, pid, number_dialog, 10s)) {
                // The dialog puts its focus on the number, all of it selected,
                // as it comes up: it is ready once it stops drawing.
                damage_counter drawn(disp.d, dialog);
                drawn.quiet_for(200ms, 10s);
                return dialog;
            }
            dialog_tries +=
                " no dialog after a double-click at " + std::to_string(x) + ", " + std::to_string(y);
            if (const std::optional<pos_fields> now = pos_fields_on(canvas_now(p))) {
                field = (*now).*which;
                dialog_tries +=
                    ", the field now at " + std::to_string(field.x1) + ", " + std::to_string(field.y1) + ";";
            } else {
                dialog_tries += ", the canvas shows no Pos fields;";
            }
            dialog_tries += " its windows:" + window_names(pid) + ";";
        }
        return 0;
    }

    // The names of the program's windows on the screen, for the failure message.
    std::string window_names(pid_t pid)
    {
        std::string names;
        Window root = DefaultRootWindow(disp.d), parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(disp.d, root, &root, &parent, &children, &n))
            return names;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(disp.d, children[i], &a) && a.map_state == IsViewable &&
                window_pid(disp.d, children[i]) == static_cast<unsigned long>(pid))
                names += " \"" + window_name(disp.d, children[i]) + "\"";
        }
        if (children)
            XFree(children);
        return names;
    }

    // The number typed into a Pos field through its dialog, which Return
    // confirms.
    bool type_into_field(started_program& p, pid_t pid, pixel_box pos_fields::*which, const pixel_box& field,
                         int value)
    {
        const Window dialog = open_number_dialog(p, pid, which, field);
        if (!dialog)
            return false;
        {
            kvl_test::display_lock exclusive;
            type_text(disp.d, dialog, std::to_string(value));
            press_keys(disp.d, dialog, {XK_Return});
        }
        if (kvl_test::wait_until([&] { return find_window(disp.d, pid, number_dialog) == 0; }, 10s))
            return true;
        dialog_tries += " Return did not end the dialog;";
        return false;
    }

    std::string dialog_tries;
    std::filesystem::path picture;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

TEST_F(ProgramKeystonePanels, APivotGivenAPixelPositionInThePivotPanelLandsOnThatOutputPixel)
{
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFailure());
    const pixel_box element = element_on_canvas(p);
    ASSERT_GT(element.n, 0) << "the Keystone tab shows no element over the mix";
    // A fresh element is in Element Mode: its double-click steps on to Pivot
    // Mode, where the pivots show.
    ASSERT_TRUE(double_click_to_pivot_mode(p, element, [&](const screen_picture& s) {
        return handle_at(s, element.x1, element.y2, handle_grey);
    })) << "double-clicks on the element never showed its pivots";

    // The output window's corners; a moved corner's edges run to the two
    // beside it, which stay.
    const point upper_left{0, 0}, lower_right{double(out_w), double(out_h)};
    struct row {
        const char* what;
        box_corner corner;
        int x, y; // render pixels, y upwards
    };
    const row rows[] = {
        {"lower left to 400, 300", {false, true}, 400, 300},
        {"upper right to 1000, 600", {true, false}, 1000, 600},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const screen_picture before = settled_output(p);
        ASSERT_EQ(before.w, out_w);
        ASSERT_TRUE(click(p, r.corner.x(element), r.corner.y(element)))
            << "the pointer never reached the pivot";
        const auto selected = [&](const screen_picture& s) {
            return handle_at(s, r.corner.x(element), r.corner.y(element), handle_selected);
        };
        const screen_picture canvas =
            canvas_where(p, [&](const screen_picture& s) { return selected(s) && pos_fields_on(s); });
        ASSERT_TRUE(selected(canvas)) << "the click did not select the pivot";
        const std::optional<pos_fields> fields = pos_fields_on(canvas);
        ASSERT_TRUE(fields) << "the side panel shows no Pos fields";
        ASSERT_TRUE(type_into_field(p, run.pid(), &pos_fields::x, fields->x, r.x))
            << "Pixel X took no number:" << dialog_tries;
        ASSERT_TRUE(type_into_field(p, run.pid(), &pos_fields::y, fields->y, r.y))
            << "Pixel Y took no number:" << dialog_tries;

        // The corner shows at the output point (within a pixel or two), as
        // the picture's edges from the two corners beside it meet.
        std::optional<point> corner;
        const auto corner_at = [&](point at) {
            return output_showing(
                p,
                [&](const screen_picture& s) {
                    corner = measured_corner(s, at, upper_left, lower_right);
                    return corner && std::abs(corner->x - at.x) <= corner_tolerance &&
                           std::abs(corner->y - at.y) <= corner_tolerance;
                },
                20s);
        };
        const point want = on_output(r.x, r.y);
        EXPECT_TRUE(corner_at(want)) << "the picture's corner is at "
                                     << (corner ? std::to_string(corner->x) + ", " + std::to_string(corner->y)
                                                : std::string("no corner"))
                                     << ", not at " << want.x << ", " << want.y;

        // Each typed number is one undo step: a third one, then the first
        // undo takes back that one alone, two more the other two.
        const auto undo = [&] {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_z});
        };
        ASSERT_TRUE(type_into_field(p, run.pid(), &pos_fields::x, fields->x, r.x + 80))
            << "Pixel X took no second number:" << dialog_tries;
        EXPECT_TRUE(corner_at(on_output(r.x + 80, r.y))) << "the second Pixel X did not move the corner";
        undo();
        EXPECT_TRUE(corner_at(want)) << "the first undo did not take back the last number alone";
        undo();
        undo();
        EXPECT_TRUE(output_showing(
            p, [&](const screen_picture& s) { return pixels_differing(before, s) == 0; }, 20s))
            << "three undos did not put the output back";
    }

    EXPECT_EQ(run.terminate(), 0);
}

// The number dialog has no Cancel button: its close box must end it without
// taking what was typed, while Return takes it.
TEST_F(ProgramKeystonePanels, TheNumberDialogsCloseBoxLeavesTheFieldAndReturnTakesTheTypedNumber)
{
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFailure());
    const pixel_box element = element_on_canvas(p);
    ASSERT_GT(element.n, 0) << "the Keystone tab shows no element over the mix";
    ASSERT_TRUE(double_click_to_pivot_mode(p, element, [&](const screen_picture& s) {
        return handle_at(s, element.x1, element.y2, handle_grey);
    })) << "double-clicks on the element never showed its pivots";
    const box_corner lower_left{false, true};
    ASSERT_TRUE(click(p, lower_left.x(element), lower_left.y(element)))
        << "the pointer never reached the pivot";
    const screen_picture canvas = canvas_where(p, [&](const screen_picture& s) {
        return handle_at(s, lower_left.x(element), lower_left.y(element), handle_selected) &&
               pos_fields_on(s);
    });
    const std::optional<pos_fields> fields = pos_fields_on(canvas);
    ASSERT_TRUE(fields) << "the side panel shows no Pos fields";
    const screen_picture before = settled_output(p);

    // Typed, then closed by its close box: the corner stays where it was.
    const Window dialog = open_number_dialog(p, run.pid(), &pos_fields::x, fields->x);
    ASSERT_NE(dialog, Window(0)) << "a double-click on Pixel X opened no \"" << number_dialog
                                 << "\":" << dialog_tries;
    {
        kvl_test::display_lock exclusive;
        type_text(disp.d, dialog, "400");
        close_window(disp.d, dialog);
    }
    ASSERT_TRUE(kvl_test::wait_until([&] { return find_window(disp.d, run.pid(), number_dialog) == 0; }, 10s))
        << "the close box did not end the dialog";
    const screen_picture after_close = settled_output(p);
    EXPECT_EQ(pixels_differing(before, after_close), 0) << "closing the dialog set the typed number";

    // The same number taken with Return moves the corner.
    ASSERT_TRUE(type_into_field(p, run.pid(), &pos_fields::x, fields->x, 400))
        << "Pixel X took no number:" << dialog_tries;
    EXPECT_TRUE(output_showing(
        p, [&](const screen_picture& s) { return pixels_differing(before, s) > 0; }, 20s))
        << "Return did not take the typed number";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramKeystonePanels, TheOutputBoxOfTheElementsKindTakesItOutOfTheOutputAndBack)
{
    program_run run(home);
    started_program p;
    const screen_picture plain = start(run, p);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(element_on_canvas(p).n, 0) << "the Keystone tab shows no element over the mix";

    // The Elements section opened, then its Editor Settings, a row below.
    const auto headers_on = [](const screen_picture& s) {
        std::vector<pixel_box> headers;
        for (const pixel_box& b : patches(s, header_fill))
            if (b.x2 - b.x1 >= 100)
                headers.push_back(b);
        std::sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.y1 < b.y1; });
        return headers;
    };
    const std::vector<pixel_box> headers = headers_on(canvas_where(
        p, [&](const screen_picture& s) { return headers_on(s).size() > size_t(elements_header); }));
    ASSERT_GT(headers.size(), size_t(elements_header)) << "the Mapping View's menu column shows its headers";
    const pixel_box elements = headers[size_t(elements_header)];
    const int row_pitch = elements.y1 - headers[size_t(elements_header) - 1].y1;
    ASSERT_TRUE(click(p, elements.cx(), elements.cy()));
    ASSERT_TRUE(click(p, elements.x1 + 40, elements.cy() + row_pitch));

    // The kind table: a tick in the Editor and the Output column of every
    // kind, the element's kind first.
    const auto ticks_on = [&](const screen_picture& s) {
        std::vector<pixel_box> ticks;
        for (const pixel_box& b : patches(s, tick_mark))
            if (b.n >= 4 && b.x1 >= elements.x1 && b.x2 <= elements.x2 && b.y1 > elements.y2)
                ticks.push_back(b);
        return ticks;
    };
    const std::vector<pixel_box> ticks =
        ticks_on(canvas_where(p, [&](const screen_picture& s) { return ticks_on(s).size() >= 10; }));
    ASSERT_GE(ticks.size(), 10u) << "the Elements section shows no kind table";
    const int first_row = std::min_element(ticks.begin(), ticks.end(), [](const auto& a, const auto& b) {
                              return a.cy() < b.cy();
                          })->cy();
    pixel_box output_box;
    for (const pixel_box& b : ticks)
        if (std::abs(b.cy() - first_row) <= 3 && b.cx() > output_box.cx())
            output_box = b;

    const auto ticked = [&](const screen_picture& s) {
        return count_near(s, output_box.cx(), output_box.cy(), 6, tick_mark) > 0;
    };
    ASSERT_TRUE(click(p, output_box.cx(), output_box.cy()));
    EXPECT_FALSE(ticked(canvas_where(p, [&](const screen_picture& s) { return !ticked(s); })))
        << "the Output box stayed ticked";
    EXPECT_TRUE(output_showing(
        p, [&](const screen_picture& s) { return std::none_of(s.px.begin(), s.px.end(), stage_colour); },
        20s))
        << "the element stayed in the output";

    ASSERT_TRUE(click(p, output_box.cx(), output_box.cy()));
    EXPECT_TRUE(ticked(canvas_where(p, ticked))) << "the Output box was not ticked again";
    EXPECT_TRUE(output_showing(
        p, [&](const screen_picture& s) { return pixels_differing(plain, s) == 0; }, 20s))
        << "the element did not come back to the output";

    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
