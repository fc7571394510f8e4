// The 3D projection element's model: slot defaults, the placement of a new
// element, its node in keystone files (stable, and safe against hostile facet
// data), its refusal to be duplicated, and its removal.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "keystone3D_fixture.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "utils/kvl_xml.h"

namespace {

using kvl_keystone3D_test::element_3D_fixture;
using content_map = std::map<unsigned, t_facetcontent>;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class Element3D : public element_3D_fixture {};

// Looks for a part of a line, so a message is still found when the log adds text around it.
bool any_contains(const std::vector<wxString>& lines, const wxString& part)
{
    for (const wxString& l : lines)
        if (l.Contains(part))
            return true;
    return false;
}

TEST_F(Element3D, SlotDefaultsFollowTheConfiguredCount)
{
    const t_facetcontent track1{1, 0, 0}, track2{1, 1, 1};
    content_map eight{{1, track1}, {2, track2}};
    // The third number is one less than the slot: slot 3 gets {2, 0, 2} and slot 7 gets {2, 0, 6}.
    // Slot 0 has no default entry.
    for (unsigned k = 3; k < 8; ++k)
        eight[k] = t_facetcontent{2, 0, int(k) - 1};
    const struct {
        int64_t configured;
        unsigned count;
        content_map content;
    } rows[] = {
        {8, 8, eight},
        // Fewer than three slots: slots 1 and 2 still show the two tracks.
        {0, 0, {{1, track1}, {2, t_facetcontent{1, 1, 0}}}},
        {1, 1, {{1, track1}, {2, t_facetcontent{1, 1, 0}}}},
        {20, 8, eight},
        {-1, 8, eight},
    };
    // 8 is the upper limit: 20 is cut to it, and -1 also gives 8 instead of turning into a huge
    // unsigned count. With 0 or 1 slots the map still has entries 1 and 2, but the third number of
    // entry 2 is 0 rather than 1.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.configured);
        // Has to be set before the element is made, because the constructor reads it.
        cfg->setLong("/keystone/", "facet_assignment_slot_count", r.configured);
        auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
        EXPECT_EQ(e->facet_assignment_slot_count, r.count);
        EXPECT_EQ(e->facet_content, r.content);
        EXPECT_EQ(e->current_mode, kvl_keystone2element_3D::mode_3D_setup);
        EXPECT_EQ(e->active_slot, 1);
        EXPECT_EQ(e->active_vertex_id, -33);
        kvl_keystone2element::discard(e);
    }
    // Puts the count back to 8, so that the last row's -1 does not stay in the configuration.
    cfg->setLong("/keystone/", "facet_assignment_slot_count", 8);
}

TEST_F(Element3D, InitPlacesTheBoxOnTheRenderImage)
{
    // The render image is w x h (64 x 48).
    static int window_x = 0;
    const struct {
        const char* what;
        wxRect monitor;
        int window; // output window x; -1: no output window
        BBOX box;
        bool fault;
    } rows[] = {
        {"the whole image", wxRect(0, 0, 64, 48), -1, BBOX(0, 0, 1, 1), false},
        {"the right half, upper quarter", wxRect(32, 0, 32, 12), -1, BBOX(0.5f, 0.75f, 1, 1), false},
        {"past the right edge", wxRect(40, 0, 64, 48), -1, BBOX(0, 0, 1, 1), true},
        {"past the top edge", wxRect(0, -10, 64, 48), -1, BBOX(0, 0, 1, 1), true},
        {"zero width", wxRect(0, 0, 0, 48), -1, BBOX(0, 0, 1, 1), true},
        {"zero height", wxRect(0, 0, 64, 0), -1, BBOX(0, 0, 1, 1), true},
        {"a monitor at the output window's x", wxRect(1920, 0, 64, 48), 1920, BBOX(0, 0, 1, 1), false},
        {"a monitor left of the output window", wxRect(0, 0, 32, 48), 1920, BBOX(0, 0, 0.5f, 1), false},
    };
    // The box is in fractions of the image with y counted from the bottom, while monitor
    // rectangles count from the top. In the second row x runs from 32 / 64 = 0.5 to 1; the rows 0
    // to 12 of 48 become 1 - 12 / 48 = 0.75 up to 1. A rectangle that does not fit, such as 40 +
    // 64 = 104 on a width of 64, is reported and the box covers the whole image.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        window_x = r.window;
        // The hook is a plain function pointer. The plus sign turns the lambda into one, which
        // works for a lambda without captures; that is why the window's x travels through a static
        // variable. The monitor at 1920 is counted from the window's x and lands at 0, whereas the
        // monitor left of the window keeps its own x and raises no message.
        kvl_output_window_position_hook = r.window < 0 ? nullptr : +[](int* x, int* y) {
            *x = window_x;
            *y = 0;
            return true;
        };
        auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        // The log capture has to be active before this call, since init is what reports a bad
        // size.
        e->init(r.monitor, wxRect(0, 0, 16, 12), "");
        const std::vector<wxString> lines = log.take_texts();
        EXPECT_EQ(any_contains(lines, "M004: 3D keystone element error: size either null or too large"),
                  r.fault);
        EXPECT_NEAR(e->box.x1, r.box.x1, 1e-6);
        EXPECT_NEAR(e->box.y1, r.box.y1, 1e-6);
        EXPECT_NEAR(e->box.x2, r.box.x2, 1e-6);
        EXPECT_NEAR(e->box.y2, r.box.y2, 1e-6);
        // The translation is the centre of the box: for the second row (0.5 + 1) / 2 = 0.75 and
        // (0.75 + 1) / 2 = 0.875.
        EXPECT_NEAR(e->translation_x, (r.box.x1 + r.box.x2) / 2, 1e-6);
        EXPECT_NEAR(e->translation_y, (r.box.y1 + r.box.y2) / 2, 1e-6);
        // The render rectangle is the second argument as given; neither the monitor nor the output
        // window affects it.
        EXPECT_EQ(e->render_rect, wxRect(0, 0, 16, 12));
        EXPECT_NE(e->output_texture, 0u);
        EXPECT_EQ(e->eye, glm::vec3(10, 10, 10));
        EXPECT_EQ(e->keystone_element_name, "3D Element") << "no object file, no file name";
        kvl_keystone2element::discard(e);
    }
    // The hook is global and would otherwise go on answering after this test.
    kvl_output_window_position_hook = nullptr;
}

TEST_F(Element3D, SaveLoadSaveIsByteStableAndStartsInSetupWithSlotOne)
{
    kvl_keystone2element_3D* e = plane_element(3);
    EXPECT_EQ(e->keystone_element_name, "3D Element plane3.obj");
    e->facet_assignments = {{2, {3, 4}}, {5, {0}}};
    e->facet_content[4] = t_facetcontent{2, 1, 9};
    // Mode and active slot are moved away from their starting values on purpose. The reloaded
    // element has others, yet its file must be byte for byte the same, so neither of the two may
    // be written to the file.
    e->current_mode = kvl_keystone2element_3D::mode_3D_facets;
    e->active_slot = 5;
    e->current_projector_mode = kvl_keystone2element_3D::projector_uv_from_texture_object;
    e->keystone3D_element_preview_texture = kvl_keystone2element_3D::preview_black_raster;
    e->show_projector_with_target = false;
    // These three numbers are exact in binary floating point, so writing them as text loses
    // nothing.
    e->eye = glm::vec3(1.5f, 2.25f, -3);
    // A frame first: the output creates the entries of the slots it binds.
    e->before_draw_and_render();
    const std::string first = xml_of(*e);
    // Checks that all eight slots, 0 included, have an entry once a frame has been prepared.
    for (int s = 0; s < 8; ++s)
        EXPECT_NE(first.find("slot_index=\"" + std::to_string(s) + "\" slot_render"), std::string::npos) << s;

    kvl_keystone2element_3D* back = loaded(first);
    const std::string second = xml_of(*back);
    // The first line that differs, rather than two whole files.
    EXPECT_TRUE(second == first);
    // This part just explains a failure that the check above has already recorded. Reading stops
    // at the end of the shorter text, so if one is merely longer than the other, no line is
    // printed.
    if (second != first) {
        std::istringstream a(first), b(second);
        std::string la, lb;
        for (int line = 1; std::getline(a, la) && std::getline(b, lb); ++line)
            if (la != lb) {
                ADD_FAILURE() << "line " << line << ":\n" << la << "\n" << lb;
                break;
            }
    }
    EXPECT_EQ(back->current_mode, kvl_keystone2element_3D::mode_3D_setup);
    EXPECT_EQ(back->active_slot, 1);
    EXPECT_EQ(back->facet_assignments, e->facet_assignments);
    EXPECT_EQ(back->facet_content, e->facet_content);
    EXPECT_EQ(back->render_rect, e->render_rect);
    EXPECT_EQ(back->object.get_member()->filename, e->object.get_member()->filename);

    // A set emptied by painting its facets elsewhere is stored with count 0
    // and gone once loaded.
    e->facet_assignments[7] = {};
    const std::string emptied = xml_of(*e);
    EXPECT_NE(emptied.find("slot_index=\"7\" facet_count=\"0\""), std::string::npos);
    EXPECT_EQ(loaded(emptied)->facet_assignments.count(7), 0u);
}

TEST_F(Element3D, LoadingWithoutTheOptionalPartsKeepsTheConstructionValues)
{
    // Both numbers name no known mode, so the element must keep the values it was constructed
    // with. inumpivots='2' goes with four pivots, a 2 by 2 grid, which makes the base node valid.
    auto* e =
        loaded("<r><Keystone2Element3D current_projector_mode='7' keystone3D_element_preview_texture='6030'>"
               "<Keystone2Element inumpivots='2'><Keystone2Pivot/><Keystone2Pivot/><Keystone2Pivot/>"
               "<Keystone2Pivot/></Keystone2Element></Keystone2Element3D></r>");
    // The expected contents come from a second new element, so this test needs no copy of the
    // default table.
    const auto* fresh = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
    EXPECT_EQ(e->facet_content, fresh->facet_content);
    EXPECT_TRUE(e->facet_assignments.empty());
    EXPECT_EQ(e->current_projector_mode, kvl_keystone2element_3D::projector_uv_from_obj);
    EXPECT_EQ(e->keystone3D_element_preview_texture, kvl_keystone2element_3D::preview_white_raster);
    EXPECT_TRUE(e->show_projector_with_target);
    EXPECT_TRUE(e->show_texture_projection_shape);
    EXPECT_EQ(e->render_rect, wxRect());
    EXPECT_EQ(e->output_texture, 0u) << "a render size of 0 makes no textures";
}

TEST_F(Element3D, HostileFacetDataIsBoundedAndReported)
{
    // Facets 1 and 2 as the writer stores them.
    TiXmlElement holder("h");
    const uint32_t facets[2] = {1, 2};
    // The data is encoded by the writer's own function, so the test keeps to the stored format.
    // Two ids of 4 bytes each make a blob of 8 bytes.
    tixml_store_blob(sizeof facets, facets, "data", holder);
    // Copied into a string of its own because the returned pointer belongs to the attribute of
    // holder.
    const std::string good = holder.Attribute("data");
    const auto slot = [](const std::string& index, const std::string& count, const std::string& data) {
        return "<facet_assignment_slot slot_index='" + index + "' facet_count='" + count + "' data='" + data +
               "'/>";
    };
    using sets = std::map<unsigned, std::set<unsigned>>;
    const struct {
        const char* what;
        std::string slots;
        sets expected;
        bool reported;
    } rows[] = {
        {"a good slot", slot("3", "2", good), {{3, {1, 2}}}, false},
        {"a huge count", slot("3", "2000000000", good), {{3, {1, 2}}}, true},
        {"slot 300", slot("300", "2", good) + slot("1", "2", good), {{1, {1, 2}}}, true},
        {"a negative slot", slot("-1", "2", good), {}, true},
        {"bad Base64", slot("3", "2", "%%%not base64%%%") + slot("4", "2", good), {{4, {1, 2}}}, true},
        {"repeated slots merge",
         slot("3", "1", good.substr(0, 0)) + slot("3", "2", good) + slot("3", "2", good),
         {{3, {1, 2}}},
         true},
        {"a later slot takes the facet",
         slot("2", "2", good) + slot("6", "2", good),
         {{2, {}}, {6, {1, 2}}},
         false},
        {"a count of 0 is skipped", slot("3", "0", good), {}, false},
    };
    // A bad slot is dropped alone: the good one after slot 300 or after the bad Base64 is still
    // read. A huge count yields no more than the two ids that the data holds. A facet belongs to
    // one slot, so slot 6 takes 1 and 2 away from slot 2, whose set stays in the map but empty. A
    // count of 0 makes no entry at all.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        auto* e = loaded(
            "<r><Keystone2Element3D><Keystone2Element inumpivots='2'><Keystone2Pivot/><Keystone2Pivot/>"
            "<Keystone2Pivot/><Keystone2Pivot/></Keystone2Element><facet_assignments>" +
            r.slots + "</facet_assignments></Keystone2Element3D></r>");
        // Compares the whole map, so an extra slot is noticed as well as a missing one.
        EXPECT_EQ(e->facet_assignments, r.expected);
        EXPECT_EQ(any_contains(log.take_texts(), "LS002"), r.reported);
        kvl_keystone2element::discard(e);
    }
}

TEST_F(Element3D, ABrokenBaseNodeRefusesTheElement)
{
    TiXmlDocument doc;
    // Two pivots per side need four in all, and there is one.
    doc.Parse("<Keystone2Element3D><Keystone2Element inumpivots='2'><Keystone2Pivot/></Keystone2Element>"
              "</Keystone2Element3D>");
    auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
    // The exception leaves e to the caller, which is why it is discarded afterwards as usual.
    EXPECT_THROW(e->load_node(*doc.RootElement(), 0), std::runtime_error);
    kvl_keystone2element::discard(e);
}

TEST_F(Element3D, TheManagersDuplicateCommandAddsNoCopy)
{
    kvl_keystone2element_3D* e = plane_element();
    // Taken before the attempt, to show that a refused copy leaves no half-made element in the
    // list.
    const size_t listed = ks->elements.size();
    EXPECT_FALSE(e->can_duplicate());
    EXPECT_FALSE(e->can_display_helper_textures());
    // Written as try and catch because the text of the message is checked too. If duplicate()
    // returned normally, ADD_FAILURE would record it; an exception of another type is not caught
    // here and fails the test.
    try {
        e->duplicate();
        ADD_FAILURE() << "copied";
    } catch (const std::runtime_error& refusal) {
        EXPECT_STREQ(refusal.what(), "M011: Cannot duplicate this type of keystone2 element");
    }
    EXPECT_EQ(ks->elements.size(), listed);
}

TEST_F(Element3D, ALoadedElementIsReadyInSetupWithSlotOne)
{
    // From a keystone file, as the manager opens it: slot 1 active, 3D Setup.
    kvl_keystone2element_3D* e = plane_element();
    // Slot and mode are set to other values first, so finding slot 1 and 3D Setup later means the
    // load set them.
    e->active_slot = 6;
    e->current_mode = kvl_keystone2element_3D::mode_2D_warp;
    const wxString file = wxString::FromUTF8((dir.path() / "one.kvlkeystone2").string());
    ASSERT_TRUE(ks->save_to_filename(file));
    // Opening the file replaces the manager's elements. From here on e is compared as an address
    // and no longer read.
    ASSERT_TRUE(ks->open_from_filename(file));
    kvl_keystone2element_3D* back = nullptr;
    // Inside this loop h is the list's handle and hides the image height of the same name, which
    // the last check uses. If there were several 3D elements, the last one would be kept.
    for (const auto& h : ks->elements)
        if (auto* d = dynamic_cast<kvl_keystone2element_3D*>(h.get()))
            back = d;
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, e);
    EXPECT_EQ(back->current_mode, kvl_keystone2element_3D::mode_3D_setup);
    EXPECT_EQ(back->active_slot, 1);
    // The render rectangle covers the full image again, from the origin to w by h.
    EXPECT_EQ(back->render_rect, wxRect(0, 0, w, h));
}

} // namespace
