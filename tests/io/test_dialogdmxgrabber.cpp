// The DMX grabber's fixture dialog, filled and read back without a modal
// run: the preview cells the controls describe (wrapping at the universe's
// end, the "Grabber exceeded" warning), the fixture built from the controls
// and the controls filled from a fixture, and fixture files through the
// dialog's buttons and kvl_fixturesaver.
#include <gtest/gtest.h>

#include <wx/filedlg.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/kvl_dialogdmxgrabber.h"
#include "io/kvl_dmxfixture.h"
#include "io/kvl_fixturesaver.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_question.h"

namespace {

// One recorded message box. The hook fills it by position as {m, c}, and both fields are wxString,
// so swapping them here would still compile but mix up message and caption.
struct shown_box {
    wxString message, caption;
};

class DmxGrabberDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // The hook is shared by the whole program, so the old one is kept here and put back in
        // TearDown.
        previous_box = kvl_messagebox_hook;
        // The lambda answers wxID_OK at once, so a warning is recorded in `boxes` instead of
        // waiting for a user.
        kvl_messagebox_hook = [this](const wxString& m, const wxString& c, long) {
            boxes.push_back({m, c});
            return int(wxID_OK);
        };
        // Takes the place of the file dialog: an empty `answer` acts as Cancel, any other path as
        // the file chosen. Tests set `answer` before they call a button handler.
        kvl_filesaveable::set_filedialog_runner([this](wxFileDialog&) {
            t_filedialog_result r;
            r.ok = !answer.empty();
            if (r.ok)
                r.paths.Add(wxString::FromUTF8(answer.string()));
            return r;
        });
        dialog = new kvl_dialogdmxgrabber(nullptr, wxID_ANY, "DMX Grabber");
        // The dialog works on the test's own object through this pointer. A later `fixture =
        // kvl_dmxfixture()` changes the contents but not the address, so the dialog sees it.
        dialog->fixture = &fixture;
    }
    void TearDown() override
    {
        // Still null when SetUp ended before it made the dialog. Top-level wxWidgets windows are
        // closed with Destroy, not delete.
        if (dialog)
            dialog->Destroy();
        // The lambda captured this test object, so it has to be gone before the object is.
        kvl_filesaveable::set_filedialog_runner({});
        kvl_messagebox_hook = previous_box;
    }
    // Puts a whole layout into the controls. `type` is a list position, so the grab_* values must
    // keep the order of the choice's entries. The setters send no change event, which is why
    // calc_preview is called by hand.
    void set(int x, int y, int start, int pre, int type, int post)
    {
        dialog->spin_size_x->SetValue(x);
        dialog->spin_size_y->SetValue(y);
        dialog->spin_start->SetValue(start);
        dialog->spin_pre->SetValue(pre);
        dialog->choice_type->SetSelection(type);
        dialog->spin_post->SetValue(post);
        dialog->calc_preview();
    }
    // The text of the cell with this one-based number.
    wxString cell(int number) const
    {
        // getRowCol takes a zero-based index and returns the row in x and the column in y, the
        // reverse of the usual reading of a point.
        const wxPoint rc = kvl_dialogdmxgrabber::getRowCol(number - 1);
        return dialog->grid_preview->GetCellValue(rc.x, rc.y);
    }
    // A cell counts as coloured when its background differs at all from the plain 250/250/250. If
    // the dialog's plain colour changes, this constant has to follow, or all cells count as
    // coloured.
    bool coloured(int number) const
    {
        const wxPoint rc = kvl_dialogdmxgrabber::getRowCol(number - 1);
        return dialog->grid_preview->GetCellBackgroundColour(rc.x, rc.y) != wxColour(250, 250, 250);
    }
    // Scans upwards from cell 1, so the result is sorted and can be compared directly with
    // range().
    std::vector<int> coloured_cells() const
    {
        std::vector<int> out;
        for (int n = 1; n <= kvl_dialogdmxgrabber::cell_count; ++n)
            if (coloured(n))
                out.push_back(n);
        return out;
    }
    // Both ends are included: range(6, 8) gives 6, 7, 8.
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> out;
        for (int n = from; n <= to; ++n)
            out.push_back(n);
        return out;
    }
    // Each channel as "name:value type", such as "rgb:1" for red. at() throws when the sub-fixture
    // does not exist, so tests check the count first.
    std::vector<std::string> channel_names(size_t sub) const
    {
        std::vector<std::string> out;
        for (const kvl_fixturechannel& c : fixture.sub_fixtures.at(sub).channels)
            out.push_back(c.name.utf8_string() + ":" + std::to_string(int(c.value_type)));
        return out;
    }

    kvl_dmxfixture fixture;
    kvl_dialogdmxgrabber* dialog = nullptr;
    std::vector<shown_box> boxes;
    kvl_question_provider previous_box;
    std::filesystem::path answer;
    kvl_test::temp_dir dir;
};

TEST_F(DmxGrabberDialog, ControlsAndGridAsBuilt)
{
    EXPECT_EQ(dialog->GetTitle(), "DMX Grabber");
    EXPECT_EQ(dialog->grid_preview->GetNumberRows(), 16);
    EXPECT_EQ(dialog->grid_preview->GetNumberCols(), 32);
    EXPECT_FALSE(dialog->grid_preview->IsEditable());
    EXPECT_EQ(dialog->spin_size_x->GetMax(), 100);
    EXPECT_EQ(dialog->spin_start->GetMax(), 511);
    EXPECT_EQ(dialog->choice_type->GetSelection(), kvl_dialogdmxgrabber::grab_rgb);
    EXPECT_EQ(dialog->button_ok->GetId(), wxID_OK);
    EXPECT_EQ(dialog->button_cancel->GetId(), wxID_CANCEL);
    // A cell outside the layout shows its own one-based number.
    EXPECT_EQ(cell(1), "1");
    EXPECT_EQ(cell(512), "512");
    EXPECT_TRUE(coloured_cells().empty());
}

TEST_F(DmxGrabberDialog, ANewGrabbersFixtureShowsItsOneByOneMatrixAndOkKeepsIt)
{
    fixture.matrix_x = 1;
    fixture.matrix_y = 1;
    // Set by hand before filling, to show that a fixture without sub-fixtures leaves the start
    // control alone.
    dialog->spin_start->SetValue(5);
    dialog->fixture2dialog();
    EXPECT_EQ(dialog->spin_size_x->GetValue(), 1);
    EXPECT_EQ(dialog->spin_size_y->GetValue(), 1);
    EXPECT_EQ(dialog->spin_start->GetValue(), 5);
    EXPECT_EQ(dialog->spin_pre->GetValue(), 0);
    EXPECT_EQ(dialog->spin_post->GetValue(), 0);
    // The start is zero-based and cells are one-based: start 5 with three colour channels covers
    // cells 6 to 8.
    EXPECT_EQ(coloured_cells(), range(6, 8));
    dialog->dialog2fixture();
    EXPECT_EQ(fixture.matrix_x, 1);
    EXPECT_EQ(fixture.matrix_y, 1);
    ASSERT_EQ(fixture.sub_fixtures.size(), 1u);
    EXPECT_EQ(channel_names(0), (std::vector<std::string>{"rgb:1", "rgb:2", "rgb:3"}));
}

TEST_F(DmxGrabberDialog, FourByTwoRgbwWithChannelsBeforeAndAfter)
{
    set(4, 2, 0, 1, kvl_dialogdmxgrabber::grab_rgbw, 1);
    // Each pixel takes 1 + 4 + 1 = 6 channels, and 4 x 2 pixels make 48.
    EXPECT_EQ(coloured_cells(), range(1, 48));
    // "<" marks a channel before the colours and ">" one after them. The seventh entry is already
    // the leading channel of the second pixel.
    const char* first_pixel[] = {"<", "r", "g", "b", "w", ">", "<"};
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(cell(n), first_pixel[n - 1]) << n;
    EXPECT_EQ(cell(49), "49");
    EXPECT_TRUE(boxes.empty());

    // No control holds the name, so building the fixture from the controls must leave it as it
    // was.
    fixture.name = "kept";
    dialog->dialog2fixture();
    EXPECT_EQ(fixture.name, "kept");
    ASSERT_EQ(fixture.sub_fixtures.size(), 8u);
    // The last of the eight sub-fixtures. Fixed channels carry value type 0.
    EXPECT_EQ(channel_names(7),
              (std::vector<std::string>{"pre:0", "rgbw:1", "rgbw:2", "rgbw:3", "rgbw:4", "post:0"}));
    EXPECT_EQ(fixture.matrix_x, 4);
    EXPECT_EQ(fixture.matrix_y, 2);

    // Filled back from that fixture the controls describe the same layout.
    set(0, 0, 300, 0, kvl_dialogdmxgrabber::grab_rgb, 0);
    // The controls were just set to other values, so a control that is not refilled shows up in
    // the checks below.
    dialog->fixture2dialog();
    EXPECT_EQ(dialog->spin_size_x->GetValue(), 4);
    EXPECT_EQ(dialog->spin_start->GetValue(), 0);
    EXPECT_EQ(dialog->spin_pre->GetValue(), 1);
    EXPECT_EQ(dialog->spin_post->GetValue(), 1);
    EXPECT_EQ(dialog->choice_type->GetSelection(), kvl_dialogdmxgrabber::grab_rgbw);
}

TEST_F(DmxGrabberDialog, ThePreviewWrapsAtTheEndOfTheUniverse)
{
    set(1, 1, 510, 0, kvl_dialogdmxgrabber::grab_rgb, 0);
    // Start 510 is cell 511. The three channels take 511 and 512 and then go on at cell 1.
    EXPECT_EQ(cell(511), "r");
    EXPECT_EQ(cell(512), "g");
    EXPECT_EQ(cell(1), "b");
    EXPECT_EQ(coloured_cells(), (std::vector<int>{1, 511, 512}));
    set(1, 1, 0, 0, kvl_dialogdmxgrabber::grab_rgb_sum, 0);
    EXPECT_EQ(cell(1), "s");
    // A sum pixel needs one channel. Cells 511 and 512 from the layout before must have lost their
    // colour.
    EXPECT_EQ(coloured_cells(), (std::vector<int>{1}));
}

TEST_F(DmxGrabberDialog, MoreThanOneUniverseWarnsAndColoursNothing)
{
    set(10, 10, 0, 0, kvl_dialogdmxgrabber::grab_rgbw, 0);
    EXPECT_TRUE(boxes.empty());
    // 10 x 10 pixels of 4 channels are 400, which fits into 512.
    EXPECT_EQ(coloured_cells().size(), 400u);
    set(10, 13, 0, 0, kvl_dialogdmxgrabber::grab_rgbw, 0);
    // 10 x 13 x 4 is 520, 8 more than a universe holds.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Grabber exceeded");
    EXPECT_EQ(boxes[0].message, "Warning: sum greater than one Universe");
    EXPECT_TRUE(coloured_cells().empty());
    // Unattended (loglevel 0, no message box installed) the warning answers
    // itself and the dialog goes on.
    kvl_messagebox_hook = nullptr;
    set(10, 13, 0, 0, kvl_dialogdmxgrabber::grab_rgbw, 0);
    EXPECT_TRUE(coloured_cells().empty());
    dialog->dialog2fixture();
    // The limit applies to the preview: the fixture is still built with all 10 x 13 sub-fixtures.
    EXPECT_EQ(fixture.sub_fixtures.size(), 130u);
}

TEST_F(DmxGrabberDialog, FillingCountsFixedChannelsBeforeAndAfterTheFirstColour)
{
    // Each row lists the channels of one sub-fixture and the control values they must lead to.
    // They are built by hand because the dialog itself cannot produce a fixed channel between two
    // colours.
    const struct {
        std::vector<std::pair<const char*, t_fixture_value_type>> channels;
        int pre, post, type;
    } cases[] = {
        {{{"pre", fixture_value_none}, {"pre", fixture_value_none}, {"rgb", fixture_value_red},
          {"rgb", fixture_value_green}, {"rgb", fixture_value_blue}},
         2, 0, kvl_dialogdmxgrabber::grab_rgb},
        // A fixed channel between colour channels counts as after.
        {{{"rgbw", fixture_value_red}, {"post", fixture_value_none}, {"rgbw", fixture_value_white}},
         0, 1, kvl_dialogdmxgrabber::grab_rgbw},
        {{{"pre", fixture_value_none}, {"rgb_sum", fixture_value_grey}, {"post", fixture_value_none}},
         1, 1, kvl_dialogdmxgrabber::grab_rgb_sum},
    };
    for (const auto& c : cases) {
        kvl_subfixture s;
        for (const auto& [name, type] : c.channels) {
            kvl_fixturechannel ch;
            ch.name = name;
            ch.value_type = type;
            s.channels.push_back(ch);
        }
        // Six equal sub-fixtures match the 3 x 2 matrix set below.
        fixture.sub_fixtures.assign(6, s);
        fixture.matrix_x = 3;
        fixture.matrix_y = 2;
        fixture.matrix_dmx_start = 40;
        dialog->fixture2dialog();
        EXPECT_EQ(dialog->spin_pre->GetValue(), c.pre);
        EXPECT_EQ(dialog->spin_post->GetValue(), c.post);
        EXPECT_EQ(dialog->choice_type->GetSelection(), c.type);
        EXPECT_EQ(dialog->spin_start->GetValue(), 40);
        EXPECT_EQ(dialog->spin_size_y->GetValue(), 2);
    }
}

TEST_F(DmxGrabberDialog, FixtureFilesThroughTheSaverAndTheButtons)
{
    // By path: saving writes the fixture, opening refills the dialog.
    set(2, 3, 12, 2, kvl_dialogdmxgrabber::grab_rgb, 0);
    // The saver writes the fixture and not the controls, so they have to be taken over first.
    dialog->dialog2fixture();
    const std::filesystem::path file = dir.path() / "wall.kvl_dmx_fixture";
    {
        kvl_fixturesaver saver(&fixture, dialog);
        EXPECT_EQ(saver.default_extension(), ".kvl_dmx_fixture");
        ASSERT_TRUE(saver.saveToFile(wxFileName(wxString::FromUTF8(file.string()))));
    }
    set(0, 0, 0, 0, kvl_dialogdmxgrabber::grab_rgbw, 0);
    // Emptied, and the controls set to something else, so that what is checked below can come only
    // from the file.
    fixture = kvl_dmxfixture();
    {
        kvl_fixturesaver saver(&fixture, dialog);
        ASSERT_TRUE(saver.openFromFile(wxFileName(wxString::FromUTF8(file.string()))));
    }
    EXPECT_EQ(fixture.sub_fixtures.size(), 6u);
    EXPECT_EQ(dialog->spin_size_y->GetValue(), 3);
    EXPECT_EQ(dialog->spin_start->GetValue(), 12);
    EXPECT_EQ(dialog->spin_pre->GetValue(), 2);
    EXPECT_EQ(dialog->choice_type->GetSelection(), kvl_dialogdmxgrabber::grab_rgb);

    // "Save Fixture" takes the controls into the fixture first.
    set(1, 1, 0, 0, kvl_dialogdmxgrabber::grab_rgb_sum, 0);
    answer = dir.path() / "sum.kvl_dmx_fixture";
    // The handlers are called directly with an empty event, so no event loop has to run.
    wxCommandEvent click;
    dialog->OnSaveFixture(click);
    ASSERT_EQ(fixture.sub_fixtures.size(), 1u);
    // Read back into a separate fixture, so the comparison tests the file and not the memory it
    // was written from.
    kvl_dmxfixture saved;
    ASSERT_TRUE(saved.load(wxString::FromUTF8(answer.string())));
    EXPECT_EQ(saved.sub_fixtures, fixture.sub_fixtures);
    EXPECT_TRUE(boxes.empty());

    // A file that does not load: a message, the fixture as it was, the
    // controls reset to it.
    answer = dir.path() / "broken.kvl_dmx_fixture";
    // An unfinished tag. The temporary stream closes at the end of this statement, so the file is
    // complete on disk before it is loaded.
    std::ofstream(answer) << "<KVL_DMX_Fixture";
    set(7, 7, 0, 0, kvl_dialogdmxgrabber::grab_rgbw, 0);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    dialog->OnLoadFixture(click);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].message.StartsWith("IO081: Cannot load fixture file ")) << boxes[0].message;
    EXPECT_EQ(fixture.sub_fixtures, saved.sub_fixtures);
    // The controls stood at 7 x 7. The failed load puts them back to the 1 x 1 fixture.
    EXPECT_EQ(dialog->spin_size_x->GetValue(), 1);
    EXPECT_EQ(dialog->choice_type->GetSelection(), kvl_dialogdmxgrabber::grab_rgb_sum);

    // A save that fails says so.
    answer = dir.path() / "no" / "folder.kvl_dmx_fixture";
    dialog->OnSaveFixture(click);
    // `boxes` is not cleared between steps, so this is the box of the failed load plus the new
    // one.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].message.StartsWith("IO082: Cannot save fixture file ")) << boxes[1].message;
    // A cancelled file dialog does nothing more.
    answer.clear();
    dialog->OnLoadFixture(click);
    dialog->OnSaveFixture(click);
    EXPECT_EQ(boxes.size(), 2u);
}

} // namespace
