// Mapping files with the blending kinds in the running program: a painted
// mask, a soft edge and a black level opened from the Keystone menu show on
// the output window as they should, and saved and reopened they draw the
// same picture.
#include "program/program_mapping_fixture.h"

#include <X11/keysym.h>

#include <tinyxml.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "utils/kvl_xml.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The upper right corner: a move shows in the soft edge's half.
constexpr const char* corner_x = "/kvl/keystone/element/1/pivot/col/2/row/2/xposition";

// A base element node: a box of half size (hx, hy) at (cx, cy) with the
// texture box (u0, v0)-(u, v).
std::string base_node(int type, const char* name, double cx, double cy, double hx, double hy, double u,
                      double v, double u0 = 0, double v0 = 0)
{
    std::ostringstream s;
    s << "<Keystone2Element frotation=\"0\" fopacity=\"1\" iprecision=\"2\" inumpivots=\"2\" iscale=\"100\" "
         "video_track_number=\"0\" video_layer_number=\"0\" keystone_element_name=\""
      << name
      << "\" helper_texture=\"Video\" helper_texture_size=\"\" bshow_in_uv=\"0\" construction_mode=\"0\" "
         "type=\""
      << type << "\"><Pivot scale=\"1\" transX=\"" << cx << "\" transY=\"" << cy << "\" transZ=\"0\" />";
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r)
            s << "<Keystone2Pivot u_coord=\"" << (c ? u : u0) << "\" v_coord=\"" << (r ? v : v0)
              << "\"><Pivot transX=\"" << (c ? hx : -hx) << "\" transY=\"" << (r ? hy : -hy)
              << "\" /></Keystone2Pivot>";
    s << "<BasePivotUV><Pivot scale=\"1\" transX=\"0\" transY=\"0\" transZ=\"0\" /></BasePivotUV>"
         "<BasePivotName><Pivot scale=\"1\" transX=\"0.5\" transY=\"0.6\" transZ=\"0\" /></BasePivotName>"
         "</Keystone2Element>";
    return s.str();
}

// The picture (which the output shows in its middle fifth) over the whole
// output as a standard element; a soft edge over the right half
// fading in from its left; the left quarter hidden by the mask and raised by
// a black level.
std::string mapping_text()
{
    constexpr int mw = 8, mh = 4;
    std::vector<uint8_t> mask(size_t(mw) * mh * 4, 255);
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw / 4; ++x)
            for (int c = 0; c < 3; ++c)
                mask[(size_t(y) * mw + size_t(x)) * 4 + size_t(c)] = 0;
    TiXmlElement bitmask("Bitmask");
    bitmask.SetAttribute("width", mw);
    bitmask.SetAttribute("height", mh);
    tixml_store_blob((unsigned long)mask.size(), mask.data(), "data", bitmask);
    TiXmlPrinter p;
    p.SetStreamPrinting();
    bitmask.Accept(&p);
    // The node has no children yet: printed closed, opened here for the host.
    std::string mask_node = p.Str();
    mask_node = mask_node.substr(0, mask_node.rfind("/>")) + ">" +
                base_node(1, "Bitmask", 0.5, 0.5, 0.5, 0.5, mw, mh) + "</Bitmask>";
    return "<?xml version=\"1.0\" ?><KorvalithKeystone2File Version=\"4010\">" +
           base_node(0, "Element 1", 0.5, 0.5, 0.5, 0.5, 0.58, 0.58, 0.42, 0.42) +
           "<Keystone2ElementSoftedge soft_gamma_bw=\"1\" soft_intensity_noise=\"0\" red_shift=\"0\" "
           "green_shift=\"0\" blue_shift=\"0\" softedge_vertical=\"0\">" +
           base_node(2, "Softedge", 0.75, 0.5, 0.25, 0.5, 1, 1) +
           "</Keystone2ElementSoftedge>"
           "<Keystone2ElementBlacklevel edge_smooth=\"0\" opacity=\"0.3\" power=\"1.5\" saturation=\"0.2\">" +
           base_node(3, "Black Level", 0.125, 0.5, 0.125, 0.5, 1, 1) + "</Keystone2ElementBlacklevel>" +
           mask_node + "<AnimationController /></KorvalithKeystone2File>";
}

class ProgramKeystoneKinds : public ProgramMappingFile {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        prepare_mapping("kinds.kvlkeystone2", mapping_text());
    }

    // Whether the output shows the kinds: the left quarter the raised black,
    // the second quarter the picture, the right half fading in.
    bool shows_kinds(const kvl_test::screen_picture& s) const
    {
        if (s.w != out_w || s.h != out_h)
            return false;
        auto near = [](kvl_test::rgba a, int r, int g, int b, int tolerance) {
            return std::abs(a.r - r) <= tolerance && std::abs(a.g - g) <= tolerance &&
                   std::abs(a.b - b) <= tolerance;
        };
        const int y = out_h / 2;
        const int raised = int(0.3 * 255);
        auto faded = [&](int x, int c) { return int(c * ((x + 0.5) / out_w - 0.5) / 0.5); };
        return near(s.at(out_w / 8, y), raised, raised, raised, 8) &&
               near(s.at(out_w * 3 / 8, y), colour.r, colour.g, colour.b, 8) &&
               near(s.at(out_w * 5 / 8, y), faded(out_w * 5 / 8, colour.r), faded(out_w * 5 / 8, colour.g),
                    faded(out_w * 5 / 8, colour.b), 10) &&
               near(s.at(out_w - 4, y), faded(out_w - 4, colour.r), faded(out_w - 4, colour.g),
                    faded(out_w - 4, colour.b), 10);
    }
};

} // namespace

TEST_F(ProgramKeystoneKinds, MaskSoftEdgeAndBlackLevelShowAndComeBackTheSameAfterASave)
{
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(open_mapping(p, run)) << "Load Keystone asked for no file";
    std::optional<kvl_test::screen_picture> shown = output_showing(
        p, [&](const auto& s) { return shows_kinds(s); }, 30s);
    if (!shown) {
        const kvl_test::screen_picture s = settled_output(p);
        std::ostringstream seen;
        for (int x : {out_w / 8, out_w * 3 / 8, out_w * 5 / 8, out_w - 4})
            if (s.w == out_w)
                seen << " x " << x << ": " << int(s.at(x, out_h / 2).r) << "," << int(s.at(x, out_h / 2).g)
                     << "," << int(s.at(x, out_h / 2).b);
        FAIL() << "the output does not show the mask, the soft edge and the black level:" << seen.str();
    }
    const kvl_test::screen_picture first = settled_output(p);

    // Saved over the file, changed, opened again: the same picture.
    std::filesystem::remove(mapping);
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::save,
                                      keystone_file_menu::dialog_title));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_s));
    ASSERT_TRUE(kvl_test::wait_until([&] { return std::filesystem::exists(mapping); }, 20s));
    osc.send_float(corner_x, 0.1f);
    ASSERT_TRUE(output_showing(
        p, [&](const auto& s) { return pixels_differing(first, s) > 0; }, 30s));
    ASSERT_TRUE(open_mapping(p, run));
    EXPECT_TRUE(output_showing(
        p, [&](const auto& s) { return pixels_differing(first, s) == 0; }, 30s))
        << "the reopened mapping draws another output";
    EXPECT_EQ(run.terminate(), 0);
}
