// The DMX grabber: its fixture driven from the grabbed pixels, the fixture
// dialog as the grabber runs it (OK, Cancel, "Save Fixture" then Cancel),
// its keystone node and ranges, and the grabber panel's two buttons.
#include <gtest/gtest.h>

#include <tinyxml.h>
#include <wx/filedlg.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "io/kvl_dialogdmxgrabber.h"
#include "mapping/grabber_fixture.h"
#include "mapping/kvl_keystone2grabbercontrol_dmx.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_filesaveable.h"

namespace {

using kvl_keystone_test::grabber_fixture;

// Runs the fixture dialog without a user: a function installed by answer_dialog takes the place of
// the modal run, sets the controls and returns the button's id. As in the Art-Net tests, g stays
// null without gl, so tests check gl first.
class DmxGrabber : public grabber_fixture {
protected:
    void SetUp() override
    {
        grabber_fixture::SetUp();
        if (!gl)
            return;
        g = add_grabber<kvl_keystone2grabber_dmx>();
    }
    // Both runners are static, so they would outlive the test that set them. The dialog runner
    // holds this, which is gone once the test ends. TearDown also runs after a failed ASSERT, so
    // the reset does not depend on how the test went.
    void TearDown() override
    {
        kvl_dialogdmxgrabber::set_modal_runner({});
        kvl_filesaveable::set_filedialog_runner({});
        grabber_fixture::TearDown();
    }
    // The dialog run answers after `fill` set its controls.
    void answer_dialog(std::function<int(kvl_dialogdmxgrabber&)> fill)
    {
        // fill is captured by value because the runner is called after answer_dialog has returned.
        kvl_dialogdmxgrabber::set_modal_runner([this, fill](kvl_dialogdmxgrabber& d) {
            // Lets a test prove that the dialog ran, or that it did not.
            ++runs;
            return fill(d);
        });
    }
    static void set(kvl_dialogdmxgrabber& d, int x, int y, int start, int pre, int type, int post)
    {
        d.spin_size_x->SetValue(x);
        d.spin_size_y->SetValue(y);
        d.spin_start->SetValue(start);
        d.spin_pre->SetValue(pre);
        d.choice_type->SetSelection(type);
        d.spin_post->SetValue(post);
        // Setting wx controls from code sends no change events, so the preview has to be brought
        // up to date by hand.
        d.calc_preview();
    }
    static bool has_text(const std::vector<wxString>& lines, const char* text)
    {
        for (const wxString& l : lines)
            if (l.Contains(text))
                return true;
        return false;
    }

    kvl_keystone2grabber_dmx* g = nullptr;
    int runs = 0;
};

TEST_F(DmxGrabber, ANewGrabberGrabsOnePixelAndDrivesNothing)
{
    if (!gl)
        return;
    EXPECT_EQ(g->get_grabsize(), wxSize(1, 1));
    // The matrix is one by one, yet there is no sub-fixture to go with it. That is why the frames
    // below light no channel.
    EXPECT_EQ(g->fixture.matrix_x, 1);
    EXPECT_TRUE(g->fixture.sub_fixtures.empty());
    EXPECT_EQ(g->getElementTypeString(), "Grabber DMX");
    place(*g, 0, 0, 0.5, 0.5);
    frame();
    frame();
    EXPECT_TRUE(out->lit_channels().empty());
    // A DMX grabber drives channels directly and puts nothing in the Art-Net queue.
    EXPECT_TRUE(out->dmx->artnet_queue_copy().empty());
}

TEST_F(DmxGrabber, OkDefinesTheFixtureThatTheGrabbedPixelsDrive)
{
    if (!gl)
        return;
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    // Set to 20 so that the dialog can be seen to show the grabber's value; OK then replaces it
    // with 10.
    g->start_channel = 20;
    answer_dialog([](kvl_dialogdmxgrabber& d) {
        // The grabber's start is shown; its one-by-one matrix too.
        EXPECT_EQ(d.spin_start->GetValue(), 20);
        EXPECT_EQ(d.spin_size_x->GetValue(), 1);
        set(d, 2, 2, 10, 1, kvl_dialogdmxgrabber::grab_rgb, 0);
        return int(wxID_OK);
    });
    g->show_fixture_dialog();
    // The checks inside the runner count for nothing if it never ran, so the number of runs is
    // checked as well.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(g->start_channel, 10);
    EXPECT_EQ(g->get_grabsize(), wxSize(2, 2));
    // One sub-fixture per pixel, 2 x 2 = 4. Each takes 1 fixed channel, 3 colours and no channel
    // after them, which gives the step of 4 below.
    ASSERT_EQ(g->fixture.sub_fixtures.size(), 4u);

    place(*g, 0, 0, 1, 1);
    frame();
    frame();
    // Pixel k on channels 10 + 4k + 1 .. + 3; the fixed channel stays dark.
    EXPECT_EQ(out->lit_channels(), (std::vector<int>{11, 12, 13, 15, 16, 17, 19, 20, 21, 23, 24, 25}));
    // The four levels take a different pixel each: 11 is the first colour channel of pixel 0, 16
    // the second of pixel 1, 21 the third of pixel 2 and 23 the first of pixel 3. Swapped colours
    // or pixels would therefore show.
    EXPECT_EQ(out->level(11), 200);
    EXPECT_EQ(out->level(16), 200);
    EXPECT_EQ(out->level(21), 200);
    EXPECT_EQ(out->level(23), 220);
}

TEST_F(DmxGrabber, CancelChangesNothingButASavedFixtureStays)
{
    if (!gl)
        return;
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    answer_dialog([](kvl_dialogdmxgrabber& d) {
        set(d, 4, 2, 30, 0, kvl_dialogdmxgrabber::grab_rgbw, 0);
        return int(wxID_CANCEL);
    });
    // The controls were changed before the Cancel, so the values checked next prove that nothing
    // was copied from them.
    g->show_fixture_dialog();
    EXPECT_EQ(g->start_channel, 0);
    EXPECT_EQ(g->get_grabsize(), wxSize(1, 1));
    EXPECT_TRUE(g->fixture.sub_fixtures.empty());

    // "Save Fixture" takes the controls into the fixture at once; a Cancel
    // afterwards keeps the grabber's start and size.
    kvl_test::temp_dir dir;
    const std::filesystem::path file = dir.path() / "bar.kvl_dmx_fixture";
    // Stands in for the file dialog and answers with the path above. The reference to file holds
    // because the dialog runs while this test body is still active.
    kvl_filesaveable::set_filedialog_runner([&](wxFileDialog&) {
        t_filedialog_result r;
        r.ok = true;
        r.paths.Add(wxString::FromUTF8(file.string()));
        return r;
    });
    // Replaces the first runner; the same values are entered, but now they are saved before the
    // Cancel.
    answer_dialog([](kvl_dialogdmxgrabber& d) {
        set(d, 4, 2, 30, 0, kvl_dialogdmxgrabber::grab_rgbw, 0);
        wxCommandEvent click;
        d.OnSaveFixture(click);
        return int(wxID_CANCEL);
    });
    g->show_fixture_dialog();
    // 4 x 2 = 8 sub-fixtures, taken over by the save. Start and grab size are copied on OK alone,
    // so they stay at 0 and 1 x 1 beside a fixture that is 4 wide.
    EXPECT_EQ(g->fixture.sub_fixtures.size(), 8u);
    EXPECT_EQ(g->fixture.matrix_x, 4);
    EXPECT_EQ(g->start_channel, 0);
    EXPECT_EQ(g->get_grabsize(), wxSize(1, 1));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(DmxGrabber, NodeRoundTripAndWhatAReaderRefuses)
{
    if (!gl)
        return;
    kvl_subfixture s;
    kvl_fixturechannel c;
    c.name = "rgb_sum";
    c.value_type = fixture_value_grey;
    s.channels.push_back(c);
    g->fixture.matrix_x = 10;
    g->fixture.matrix_y = 5;
    // One sub-fixture per matrix cell, 10 x 5 = 50. The grab size itself is not set here; the
    // loaded grabber gets its 10 x 5 from the matrix.
    g->fixture.sub_fixtures.assign(50, s);
    g->start_channel = 99;
    TiXmlElement root("root");
    g->save(root);
    const TiXmlElement* node = root.FirstChildElement("Keystone2Grabber_DMX");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("dmx_start_value"), "99");
    ASSERT_NE(node->FirstChildElement("KVL_DMX_Fixture"), nullptr);
    ASSERT_NE(node->FirstChildElement("ColorMatrixControl"), nullptr);
    ASSERT_NE(node->FirstChildElement("Keystone2Element"), nullptr);

    // Loads a copy of the node into a new grabber and replaces lines with what this load logged,
    // so messages of an earlier load are not carried over. The copy is needed because load_node
    // takes a node it may change.
    const auto load = [](const TiXmlElement& n, std::vector<wxString>& lines) {
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        auto* back = kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>();
        TiXmlElement copy(n);
        back->load_node(copy, 0);
        lines = log.take_texts();
        return back;
    };
    std::vector<wxString> lines;
    kvl_keystone2grabber_dmx* back = load(*node, lines);
    EXPECT_EQ(back->get_grabsize(), wxSize(10, 5));
    EXPECT_EQ(back->start_channel, 99);
    EXPECT_EQ(back->fixture.sub_fixtures, g->fixture.sub_fixtures);
    EXPECT_TRUE(lines.empty());

    // Without a fixture: one pixel, no sub-fixture.
    TiXmlElement bare(*node);
    // The child is removed from the copy alone, so node still has its fixture for the cases that
    // follow.
    bare.RemoveChild(bare.FirstChildElement("KVL_DMX_Fixture"));
    back = load(bare, lines);
    EXPECT_EQ(back->get_grabsize(), wxSize(1, 1));
    EXPECT_TRUE(back->fixture.sub_fixtures.empty());

    // Out of range: reported and not taken.
    TiXmlElement far_start(*node);
    // 512 is refused here, while the Art-Net grabber accepts 512 for its dmx_offset. The refusal
    // concerns this value alone: the start stays at 0, but the fixture and its 10 x 5 are still
    // loaded.
    far_start.SetAttribute("dmx_start_value", 512);
    back = load(far_start, lines);
    EXPECT_TRUE(has_text(lines, kvl_keystone2grabber_dmx::load_fault));
    EXPECT_EQ(back->start_channel, 0);
    EXPECT_EQ(back->get_grabsize(), wxSize(10, 5));
    TiXmlElement big(*node);
    // The name must be spelled exactly as the reader looks for it. SetAttribute adds an attribute
    // it does not find, so another spelling would leave the 10 in force and the test would fail. A
    // matrix out of range costs the whole fixture, hence 1 x 1 and no sub-fixture.
    big.FirstChildElement("KVL_DMX_Fixture")->SetAttribute("Matrix_XSiyze", 101);
    back = load(big, lines);
    EXPECT_TRUE(has_text(lines, kvl_keystone2grabber_dmx::load_fault));
    EXPECT_EQ(back->get_grabsize(), wxSize(1, 1));
    EXPECT_TRUE(back->fixture.sub_fixtures.empty());

    // An old flat node.
    TiXmlElement flat(*node->FirstChildElement("Keystone2Element"));
    // With the grabber's name on it, the base node passes for a flat grabber node.
    flat.SetValue("Keystone2Grabber_DMX");
    flat.SetAttribute("dmx_start_value", 3);
    back = load(flat, lines);
    EXPECT_TRUE(has_text(lines, kvl_keystone2grabber_dmx::old_file_notice));
    EXPECT_EQ(back->start_channel, 3);
}

TEST_F(DmxGrabber, ThePanelOpensTheDialogOfOneDmxGrabberAndPatchesOneArtnetGrabber)
{
    if (!gl)
        return;
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_keystone2grabbercontrol_dmx& panel = ks->grabber_control;
    // Cancel is enough, since this test asks whether the dialog opens and not what it changes.
    answer_dialog([](kvl_dialogdmxgrabber&) { return int(wxID_CANCEL); });
    KVL_CALLBACK press;
    // Events carry their id and kind as floats, hence the casts.
    press.id = float(kvl_keystone2grabbercontrol_dmx::define_fixture_id);
    press.kind = float(kvl_cb::chosen);
    panel.panel_elements.clear();
    panel.panel_elements.push_back(kvl_wptr<kvl_keystone2element>(g));
    panel.callback(press);
    EXPECT_EQ(runs, 1);
    auto* net = add_grabber<kvl_keystone2grabber_artnet>();
    panel.panel_elements.push_back(kvl_wptr<kvl_keystone2element>(net));
    panel.callback(press);
    // With two elements in the panel the button does nothing, so the count is still the 1 from
    // before.
    EXPECT_EQ(runs, 1);

    // The patch button with one Art-Net grabber.
    net->init_with_size(wxSize(2, 1));
    kvl_test::temp_dir dir;
    const std::filesystem::path patch = dir.path() / "one.kvlartnetpatch";
    std::ofstream(patch) << "<Korvalith_ARTNETPatch><Section SizeX=\"2\" SizeY=\"1\" InFormat=\"RGBA\" "
                            "OutFormat=\"RGB\"><Pixel x=\"1\" y=\"0\" InputOffset=\"4\" OutputOffset=\"0\"/>"
                            "</Section></Korvalith_ARTNETPatch>";
    // The path is put on the button first, as the event built below sets no more than an id and a
    // kind.
    panel.patch_file_button.setText(wxString::FromUTF8(patch.string()));
    KVL_CALLBACK replaced;
    replaced.id = float(kvl_keystone2grabbercontrol_dmx::patch_file_id);
    replaced.kind = float(kvl_cb::text_replaced);
    panel.callback(replaced);
    // Two elements are in the list at this point, so the path is not read, just as the dialog was
    // not opened.
    EXPECT_FALSE(net->has_patch());
    panel.panel_elements.clear();
    panel.panel_elements.push_back(kvl_wptr<kvl_keystone2element>(net));
    panel.callback(replaced);
    EXPECT_TRUE(net->has_patch());
    // Empties the list so that the panel holds no grabber of this test when the fixture is torn
    // down.
    panel.panel_elements.clear();
}

} // namespace
