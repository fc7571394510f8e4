// A mapping file with a 3D projection element in the running program: opened
// from the Keystone menu, the output window shows the object's facets with
// the contents of their slots (one facet the main result, the other a slot
// that shows black), saved and reopened it draws the same picture, and in
// the Keystone tab a drag over the element turns its 3D view.
#include "program/program_mapping_fixture.h"

#include "support/kvl_test_displaylock.h"

#include <X11/keysym.h>

#include <fstream>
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
// plane; facet 1 in slot 1 (the main result), facet 0 in slot 0 (black).
std::string mapping_text(const std::string& obj)
{
    std::ostringstream s;
    s << "<?xml version=\"1.0\" ?><KorvalithKeystone2File Version=\"4010\">"
         "<Keystone2Element3D render_res_x=\"160\" render_res_y=\"90\" eye.x=\"10\" eye.y=\"10\" "
         "eye.z=\"10\" "
         "look.x=\"0\" look.y=\"1\" look.z=\"0\" up.x=\"0\" up.y=\"1\" up.z=\"0\" "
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

    // Near the middle (where the picture is), the upper-right facet shows the
    // picture and the lower-left one black.
    bool shows_facets(const kvl_test::screen_picture& s) const
    {
        if (s.w != out_w || s.h != out_h)
            return false;
        const auto near = [](kvl_test::rgba a, int r, int g, int b) {
            return std::abs(a.r - r) <= 10 && std::abs(a.g - g) <= 10 && std::abs(a.b - b) <= 10;
        };
        const kvl_test::rgba upper_right = s.at(out_w / 2 + 20, out_h / 2 - 12);
        const kvl_test::rgba lower_left = s.at(out_w / 2 - 20, out_h / 2 + 12);
        return near(upper_right, colour.r, colour.g, colour.b) && near(lower_left, 0, 0, 0);
    }
};

} // namespace

TEST_F(ProgramKeystone3D, TheFacetsShowTheirSlotsAndComeBackTheSameAfterASave)
{
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(open_mapping(p, run)) << "Load Keystone asked for no file";
    if (!output_showing(
            p, [&](const auto& s) { return shows_facets(s); }, 30s)) {
        const kvl_test::screen_picture s = settled_output(p);
        std::ostringstream seen;
        if (s.w == out_w)
            for (auto [x, y] :
                 {std::pair{out_w / 2 + 20, out_h / 2 - 12}, std::pair{out_w / 2 - 20, out_h / 2 + 12}})
                seen << " (" << x << ", " << y << "): " << int(s.at(x, y).r) << "," << int(s.at(x, y).g)
                     << "," << int(s.at(x, y).b);
        FAIL() << "the output does not show the facets in their slots:" << seen.str();
    }
    const kvl_test::screen_picture first = settled_output(p);

    std::filesystem::remove(mapping);
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::save,
                                      keystone_file_menu::dialog_title));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_s));
    ASSERT_TRUE(kvl_test::wait_until([&] { return std::filesystem::exists(mapping); }, 20s));
    ASSERT_TRUE(open_mapping(p, run));
    EXPECT_TRUE(output_showing(
        p, [&](const auto& s) { return pixels_differing(first, s) == 0; }, 30s))
        << "the reopened mapping draws another output";

    // In the Keystone tab the element shows its 3D view; a drag over its
    // background (clear of the object, whose handle takes its own drags)
    // turns the orbit camera, and the view follows.
    osc.send_float("/kvl/editor", keystone_tab);
    const auto grey = [](const kvl_test::rgba& c) {
        return std::abs(c.r - 51) <= 3 && std::abs(c.g - 51) <= 3 && std::abs(c.b - 51) <= 3;
    };
    pixel_box view;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end && view.n < 2000;) {
        kvl_test::screen_picture canvas;
        {
            kvl_test::display_lock exclusive;
            canvas = grab_canvas(p);
        }
        for (const pixel_box& b : patches(canvas, grey))
            if (b.x2 < canvas.w / 2 && b.n > view.n)
                view = b;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GE(view.n, 2000) << "the Keystone tab shows no 3D view";
    const auto in_view_differing = [&](const kvl_test::screen_picture& a, const kvl_test::screen_picture& b) {
        int n = 0;
        for (int y = view.y1; y <= view.y2; ++y)
            for (int x = view.x1; x <= view.x2; ++x)
                n += !near(a.at(x, y), b.at(x, y), 6);
        return n;
    };
    kvl_test::screen_picture before;
    {
        kvl_test::display_lock exclusive;
        before = grab_canvas(p);
    }
    // A drag that starts before the element has taken the pointer (its
    // hover comes with a frame) is tried again.
    bool turned = false;
    for (int attempt = 0; attempt < 5 && !turned; ++attempt) {
        bool dragged = false;
        {
            kvl_test::display_lock exclusive;
            dragged = drag_canvas(p, view.x1 + 15, view.y1 + 15, view.x1 + 135, view.y1 + 35);
        }
        if (!dragged)
            continue;
        turned = kvl_test::wait_until(
            [&] {
                kvl_test::display_lock exclusive;
                return in_view_differing(before, grab_canvas(p)) > view.n / 20;
            },
            5s);
    }
    EXPECT_TRUE(turned) << "the drag did not turn the 3D view";
    EXPECT_EQ(run.terminate(), 0);
}
