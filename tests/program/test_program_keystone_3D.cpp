// A mapping file with a 3D projection element in the running program: opened
// from the Keystone menu, the output window shows the object's facets with
// the contents of their slots (one facet the main result, the other a slot
// that shows black). In the Keystone tab the element's 3D view takes the
// pointer: its menu turns to the facet view, a click paints the black facet
// into the active slot and the output shows the picture there too; a drag
// turns the view; saved and reopened, the output is drawn the same.
#include "program/program_mapping_fixture.h"

#include "support/kvl_test_displaylock.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The editor's tab the remote selects by index.
constexpr float keystone_tab = 3;

// A plane of two triangles facing the projector: the lower-left half, then
// the upper-right half.
constexpr const char* plane_obj = "v -4 -4 0\nv 4 -4 0\nv 4 4 0\nv -4 4 0\n"
                                  "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                  "f 1/1 2/2 4/4\nf 2/2 3/3 4/4\n";

std::string identity_rotation()
{
    std::ostringstream s;
    for (int c = 1; c <= 4; ++c)
        for (int r = 0; r < 4; ++r)
            s << " rotation_v" << c << "."
              << "xyzw"[r] << "=\"" << (c - 1 == r ? 1 : 0) << "\"";
    return s.str();
}

std::string handle(double x, double y, double z)
{
    std::ostringstream s;
    s << "<ObjectHandle3D transform.x=\"" << x << "\" transform.y=\"" << y << "\" transform.z=\"" << z
      << "\" transform.w=\"0\"" << identity_rotation()
      << " scale.x=\"1\" scale.y=\"1\" scale.z=\"1\" scale.w=\"0\" />";
    return s.str();
}

// The element over the whole output, the projector 3 units in front of the
// plane; facet 1 in slot 1 (the main result), facet 0 in slot 0 (black). The
// 3D view looks at the plane head-on from 20 units (no ground below an eye
// at height 0), so the plane fills the middle of the view.
std::string mapping_text(const std::string& obj)
{
    std::ostringstream s;
    s << "<?xml version=\"1.0\" ?><KorvalithKeystone2File Version=\"4010\">"
         "<Keystone2Element3D render_res_x=\"160\" render_res_y=\"90\" eye.x=\"0\" eye.y=\"0\" "
         "eye.z=\"20\" "
         "look.x=\"0\" look.y=\"0\" look.z=\"0\" up.x=\"0\" up.y=\"1\" up.z=\"0\" "
         "current_projector_mode=\"6009\" "
         "keystone3D_element_preview_texture=\"6019\" show_texture_projection_shape=\"1\" "
         "show_projector_with_target=\"1\">"
         "<Keystone2Element frotation=\"0\" fopacity=\"1\" iprecision=\"2\" inumpivots=\"2\" iscale=\"100\" "
         "video_track_number=\"0\" video_layer_number=\"0\" keystone_element_name=\"3D Element\" "
         "helper_texture=\"Video\" helper_texture_size=\"\" bshow_in_uv=\"0\" construction_mode=\"0\" "
         "type=\"0\">"
         "<Pivot scale=\"1\" transX=\"0.5\" transY=\"0.5\" transZ=\"0\" />";
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r)
            s << "<Keystone2Pivot u_coord=\"" << c << "\" v_coord=\"" << r << "\"><Pivot transX=\""
              << (c ? 0.5 : -0.5) << "\" transY=\"" << (r ? 0.5 : -0.5) << "\" /></Keystone2Pivot>";
    s << "<BasePivotUV><Pivot transX=\"0\" transY=\"0\" /></BasePivotUV>"
         "<BasePivotName><Pivot transX=\"0.5\" transY=\"0.6\" /></BasePivotName></Keystone2Element>"
         "<FilebasedObjectWithHandle3D><SelectableGroupMemberOBJObject3D><SelectableObject3D />"
         "<OBJObject3D filename=\""
      << obj << "\" /></SelectableGroupMemberOBJObject3D><SelectableObject3D />" << handle(0, 0, 0)
      << "</FilebasedObjectWithHandle3D>"
         "<Filebased3DCamera FOV=\"60\"><SelectableObject3D />"
      << handle(0, 0, 3) << "<SelectableObject3D />" << handle(0, 0, 0)
      << "</Filebased3DCamera>"
         "<facet_assignments><facet_assignment_slot slot_index=\"0\" facet_count=\"1\" data=\"AwAAAAA=\" />"
         "<facet_assignment_slot slot_index=\"1\" facet_count=\"1\" data=\"AwEAAAA=\" /></facet_assignments>"
         "<facet_content><facet_content_slot slot_index=\"0\" slot_render_track_layer=\"9\" "
         "slot_track_index=\"0\" "
         "slot_layer_index=\"0\" /><facet_content_slot slot_index=\"1\" slot_render_track_layer=\"0\" "
         "slot_track_index=\"0\" slot_layer_index=\"0\" /></facet_content>"
         "</Keystone2Element3D><AnimationController /></KorvalithKeystone2File>";
    return s.str();
}

// Where a point of the plane (x, y) lies in the element's 3D view on the
// canvas, looked at head-on as the file sets it: the view's height of 50
// degrees spans 2 * 20 * tan(25 degrees) = 18.65 units at the plane.
constexpr double view_height_per_unit = 1 / 18.65;

struct view_point {
    int x = 0, y = 0;
};

view_point on_plane(const pixel_box& view, double x, double y)
{
    const double h = view.y2 - view.y1 + 1;
    return {int(std::lround(view.cx() + x * view_height_per_unit * h)),
            int(std::lround(view.cy() - y * view_height_per_unit * h))};
}

class ProgramKeystone3D : public ProgramMappingFile {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        // The object beside the mapping file that names it.
        const std::filesystem::path obj = home.path() / "shows" / "plane.obj";
        std::filesystem::create_directories(obj.parent_path());
        std::ofstream(obj) << plane_obj;
        prepare_mapping("solid.kvlkeystone2", mapping_text(obj.string()));
    }

    // Near the middle of the output (where the picture is), the upper-right
    // facet and the lower-left one.
    static kvl_test::rgba upper_right(const kvl_test::screen_picture& s)
    {
        return s.at(out_w / 2 + 20, out_h / 2 - 12);
    }
    static kvl_test::rgba lower_left(const kvl_test::screen_picture& s)
    {
        return s.at(out_w / 2 - 20, out_h / 2 + 12);
    }

    bool shows(const kvl_test::screen_picture& s, const kvl_test::rgba& upper,
               const kvl_test::rgba& lower) const
    {
        return s.w == out_w && s.h == out_h && near(upper_right(s), upper, 10) &&
               near(lower_left(s), lower, 10);
    }

    static std::string seen(const kvl_test::screen_picture& s)
    {
        if (s.w != out_w)
            return " no output";
        std::ostringstream o;
        for (const kvl_test::rgba c : {upper_right(s), lower_left(s)})
            o << " (" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
        return o.str();
    }

    kvl_test::screen_picture canvas(started_program& p)
    {
        kvl_test::display_lock exclusive;
        return grab_canvas(p);
    }

    // The element's 3D view in the Keystone tab: the patch of its grey
    // background in the canvas's left half.
    pixel_box find_view(started_program& p)
    {
        const auto grey = [](const kvl_test::rgba& c) {
            return std::abs(c.r - 51) <= 3 && std::abs(c.g - 51) <= 3 && std::abs(c.b - 51) <= 3;
        };
        pixel_box view;
        for (auto end = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < end && view.n < 2000;) {
            const kvl_test::screen_picture c = canvas(p);
            for (const pixel_box& b : patches(c, grey))
                if (b.x2 < c.w / 2 && b.n > view.n)
                    view = b;
            std::this_thread::sleep_for(50ms);
        }
        return view;
    }

    // The view's menu opened over its background (clear of the object, whose
    // handle has its own menu) and the mode at `entry` picked, until `in_mode`
    // sees the view in it (five tries).
    bool to_view_mode(started_program& p, const pixel_box& view, int entry,
                      const std::function<bool(const kvl_test::screen_picture&)>& in_mode)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                if (!pick_canvas_menu_item(p, view.x1 + 15, view.y1 + 15, entry))
                    continue;
            }
            if (kvl_test::wait_until([&] { return in_mode(canvas(p)); }, 5s))
                return true;
        }
        return false;
    }

    const kvl_test::rgba black{0, 0, 0, 255};
};

// The view's menu starts with its four modes.
constexpr int menu_3D_setup = 2, menu_3D_facets = 3;

} // namespace

TEST_F(ProgramKeystone3D, AFacetPaintedInTheViewChangesTheOutputAndComesBackAfterASave)
{
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(open_mapping(p, run)) << "Load Keystone asked for no file";
    ASSERT_TRUE(output_showing(
        p, [&](const auto& s) { return shows(s, colour, black); }, 30s))
        << "the output does not show the facets in their slots:" << seen(settled_output(p));

    osc.send_float("/kvl/editor", keystone_tab);
    const pixel_box view = find_view(p);
    ASSERT_GE(view.n, 2000) << "the Keystone tab shows no 3D view";
    const view_point black_facet = on_plane(view, -2, -2), picture_facet = on_plane(view, 2, 2);

    // The facet view tints the facets of slot 1 blue; the setup view lights
    // the object without a tint.
    const auto blue = [](const kvl_test::rgba& c) { return c.b > c.r + 60; };
    ASSERT_TRUE(to_view_mode(p, view, menu_3D_facets, [&](const kvl_test::screen_picture& c) {
        return c.w > 0 && blue(c.at(picture_facet.x, picture_facet.y)) &&
               !blue(c.at(black_facet.x, black_facet.y));
    })) << "the view's menu did not turn it to the facet view";

    // A click on the black facet puts it into the active slot, the first,
    // which shows the picture (tinted while the facet view is up).
    bool painted = false;
    for (int attempt = 0; attempt < 5 && !painted; ++attempt) {
        {
            kvl_test::display_lock exclusive;
            if (!click_canvas(p, black_facet.x, black_facet.y))
                continue;
        }
        painted = output_showing(
                      p, [&](const auto& s) { return s.w == out_w && !near(lower_left(s), black, 40); }, 5s)
                      .has_value();
    }
    ASSERT_TRUE(painted) << "the click did not paint the facet:" << seen(settled_output(p));
    ASSERT_TRUE(to_view_mode(p, view, menu_3D_setup, [&](const kvl_test::screen_picture& c) {
        return c.w > 0 && !blue(c.at(picture_facet.x, picture_facet.y));
    })) << "the view's menu did not turn it back to the setup view";
    ASSERT_TRUE(output_showing(
        p, [&](const auto& s) { return shows(s, colour, colour); }, 10s))
        << "the painted facet does not show the picture:" << seen(settled_output(p));
    const kvl_test::screen_picture after_painting = settled_output(p);

    // A drag over the view's background turns the orbit camera, and the
    // plane's outline and light follow. Each motion event turns the view by
    // its distance from the press, so the turn is the sum over the drag's
    // steps: every step reaches the element (drag_canvas waits for the
    // program to take each), so the turn is the same in every run.
    const auto in_view_differing = [&](const kvl_test::screen_picture& a, const kvl_test::screen_picture& b) {
        int n = 0;
        for (int y = view.y1; y <= view.y2; ++y)
            for (int x = view.x1; x <= view.x2; ++x)
                n += !near(a.at(x, y), b.at(x, y), 6);
        return n;
    };
    const kvl_test::screen_picture before = canvas(p);
    // The plane's pixels: the view's box less its background.
    const int object_pixels = (view.x2 - view.x1 + 1) * (view.y2 - view.y1 + 1) - view.n;
    // A drag that starts before the element has taken the pointer (its
    // hover comes with a frame) is tried again.
    bool turned = false;
    int drags = 0, most_differing = 0;
    for (int attempt = 0; attempt < 5 && !turned; ++attempt) {
        bool dragged = false;
        {
            kvl_test::display_lock exclusive;
            dragged = drag_canvas(p, view.x1 + 15, view.y1 + 15, view.x1 + 15 + (view.x2 - view.x1) * 2 / 3,
                                  view.y1 + 35);
        }
        if (!dragged)
            continue;
        ++drags;
        turned = kvl_test::wait_until(
            [&] {
                const kvl_test::screen_picture c = canvas(p);
                if (c.w == 0)
                    return false;
                most_differing = std::max(most_differing, in_view_differing(before, c));
                return most_differing > object_pixels / 5;
            },
            5s);
    }
    EXPECT_TRUE(turned) << "the drag did not turn the 3D view: " << drags << " drags, at most "
                        << most_differing << " pixels changed, the plane has " << object_pixels;

    // The painted facet is saved with the file: reopened, the output is the same.
    std::filesystem::remove(mapping);
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::save,
                                      keystone_file_menu::dialog_title));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_s));
    ASSERT_TRUE(kvl_test::wait_until([&] { return std::filesystem::exists(mapping); }, 20s));
    ASSERT_TRUE(open_mapping(p, run));
    EXPECT_TRUE(output_showing(
        p, [&](const auto& s) { return pixels_differing(after_painting, s) == 0; }, 30s))
        << "the reopened mapping draws another output:" << seen(settled_output(p));
    EXPECT_EQ(run.terminate(), 0);
}
