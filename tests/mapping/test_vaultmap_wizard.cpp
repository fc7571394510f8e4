// The dome correction import wizard driven page by page: the folder page's
// count and its refusals, the remembered folder, the layout grid's clicks
// through its event table, the layout check, and Finish joining the maps
// into the vaultmapping folder.
#include <filesystem>

#include <wx/grid.h>
#include <wx/wizard.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_vaultmap_folderpage.h"
#include "mapping/kvl_vaultmap_layoutpage.h"
#include "mapping/kvl_vaultmap_wizard.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "vaultmap_fixture.h"

using namespace kvl_vaultmap_test;
namespace fs = std::filesystem;

namespace {

wxString wx(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

// TearDown runs even when SetUp skips for want of a display, so the three window pointers start as
// null and the wizard is tested before it is destroyed. The journal is a member, so its message
// box hook is in place before SetUp and outlives TearDown.
class VaultmapWizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        wizard = new wxWizard(nullptr, wxID_ANY, "test");
        // Both pages are created under the wizard and are never deleted here: destroying the
        // wizard takes its child windows with it. The layout page also gets the folder page, whose
        // projector count its grid follows.
        folder = new kvl_keystone2VaultmapFolderPage(wizard, "Select a folder for vaultmapping files\n");
        layout = new kvl_keystone2VaultmapProjectorlayoutWizardPage(wizard, folder);
        wxWizardPageSimple::Chain(folder, layout);
        // Redirects the import's output into a temporary folder. The setting is global to the
        // process, so TearDown has to put it back for the tests that follow.
        kvl_vaultmap::set_folder(wx(out.path() / "vaultmapping"));
    }
    void TearDown() override
    {
        if (wizard)
            wizard->Destroy();
        kvl_vaultmap::set_folder(wxString());
        kvl_vaultmap::run_wizard = nullptr;
    }

    // A click on a grid cell as the grid reports it: to the page's event table.
    static void click(kvl_keystone2VaultmapProjectorlayoutWizardPage& page, int row, int col,
                      wxEventType type = wxEVT_GRID_CELL_LEFT_CLICK)
    {
        // ProcessEvent runs the handlers before it returns, so a test can read the cells and the
        // selection right after the call.
        wxGridEvent e(page.grid->GetId(), type, page.grid, row, col);
        page.grid->GetEventHandler()->ProcessEvent(e);
    }
    static void show(kvl_keystone2VaultmapProjectorlayoutWizardPage& page)
    {
        // Unlike the grid's command events, a show event does not travel up to parent windows, so
        // it goes straight to the page's own handler.
        wxShowEvent e(page.GetId(), true);
        e.SetEventObject(&page);
        page.GetEventHandler()->ProcessEvent(e);
    }
    static std::vector<wxString> first_row(const wxGrid& g)
    {
        std::vector<wxString> r;
        for (int c = 0; c < g.GetNumberCols(); ++c)
            r.push_back(g.GetCellValue(0, c));
        return r;
    }

    // Held for the test, as the engine holds it for the run: the store keeps
    // what was set between uses.
    kvl_singleton_ref<kvl_config> config;
    kvl_test::temp_dir tool, out;
    wxWizard* wizard = nullptr;
    kvl_keystone2VaultmapFolderPage* folder = nullptr;
    kvl_keystone2VaultmapProjectorlayoutWizardPage* layout = nullptr;
    question_journal questions;
};

} // namespace

TEST_F(VaultmapWizard, TheFolderPageRefusesFoldersWithoutAUsableFirstWarpTile)
{
    struct row {
        const char* name;
        std::function<void(const fs::path&)> fill;
        const char* message;
    };
    // Files other than warp tiles do not count as projectors, hence the same message for the empty
    // folder and the blend tiles. The huge tile has a well-formed header with correct checksums,
    // so it is the claimed 99999 x 99999 pixels, not garbage bytes, that this row puts to the
    // page.
    const row rows[] = {
        {"empty folder", [](const fs::path&) {}, "No warpmaps found"},
        {"only blend tiles",
         [](const fs::path& d) { write_tile(d / "blending_0.png", 4, 4, tile_colour(0)); },
         "No warpmaps found"},
        {"broken first tile", [](const fs::path& d) { write_bytes(d / "warpmap_0.png", "not a picture"); },
         "Cannot open warpmap"},
        {"huge first tile",
         [](const fs::path& d) { write_bytes(d / "warpmap_0.png", png_header_only(99999, 99999)); },
         "Cannot open warpmap"},
        {"too many",
         [](const fs::path& d) {
             // The bound is inclusive: indices 0 to max_projectors make one tile more than the
             // limit, the smallest count that must be refused.
             for (int i = 0; i <= kvl_vaultmap::max_projectors; ++i)
                 write_tile(d / ("warpmap_" + std::to_string(i) + ".png"), 1, 1, tile_colour(0));
         },
         "More than 64 warpmaps found"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh folder per row, so tiles written for one case cannot count in the next.
        kvl_test::temp_dir d;
        r.fill(d.path());
        folder->set_folder(wx(d.path()));
        // The journal keeps adding up over the fixture's life; clearing it lets the size check
        // below prove that this row asked exactly one question.
        questions.asked.clear();
        EXPECT_FALSE(folder->TransferDataFromWindow());
        ASSERT_EQ(questions.asked.size(), 1u);
        EXPECT_EQ(questions.asked[0].message, wxString(r.message));
        EXPECT_EQ(questions.asked[0].caption, "Export erroneous");
        // A refusal leaves the count at 0 even where tiles were found, as in the row with too
        // many.
        EXPECT_EQ(folder->projector_count, 0);
    }
}

TEST_F(VaultmapWizard, TheFolderPageCountsTakesTheTileSizeAndRemembersTheFolder)
{
    // Width and height differ so that a swapped tile size would show.
    write_tool_folder(tool.path(), 3, 10, 6);
    folder->set_folder(wx(tool.path()));
    ASSERT_TRUE(folder->TransferDataFromWindow());
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_EQ(folder->projector_count, 3);
    EXPECT_EQ(folder->tile_size(), wxPoint(10, 6));
    {
        // A second reference to the same store the fixture holds, so it sees what the page has
        // just written.
        kvl_singleton_ref<kvl_config> conf;
        EXPECT_EQ(conf->getString("/filesaving/lastfile/wxfolderwizard", "lastdirname", ""), wx(tool.path()));
    }
    // The next folder page starts there.
    auto* again = new wxFolderPage(wizard, "again");
    EXPECT_EQ(again->get_folder(), wx(tool.path()));
    EXPECT_EQ(again->prompt_text->GetLabel(), "again");
}

TEST_F(VaultmapWizard, AFolderTypedIntoTheFieldIsTheOneTheCheckReads)
{
    write_tool_folder(tool.path(), 2, 4, 4);
    kvl_test::temp_dir empty;
    struct row {
        const char* name;
        wxString typed;
        bool leaves;
        int projectors;
    };
    // The order matters: the accepted folder comes last, and the check after the loop expects that
    // one to be remembered.
    const row rows[] = {
        {"a folder without maps", wx(empty.path()), false, 0},
        {"the tool's folder", wx(tool.path()), true, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        questions.asked.clear();
        // SetValue sends a text event as typing does; ChangeValue would not, and the page would
        // not hear of the new folder.
        folder->m_dirtext->SetValue(r.typed); // typed: the field's text events
        EXPECT_EQ(folder->get_folder(), r.typed);
        EXPECT_EQ(folder->TransferDataFromWindow(), r.leaves);
        EXPECT_EQ(questions.asked.size(), r.leaves ? 0u : 1u);
        EXPECT_EQ(folder->projector_count, r.projectors);
    }
    kvl_singleton_ref<kvl_config> conf;
    EXPECT_EQ(conf->getString(wxFolderPage::config_section, wxFolderPage::config_key, ""), wx(tool.path()))
        << "the folder the page is left with is remembered";
}

TEST_F(VaultmapWizard, TheLayoutPageShowsOneRowThenNumbersClicksAndStartsOverOnDoubleClick)
{
    write_tool_folder(tool.path(), 4, 2, 2);
    folder->set_folder(wx(tool.path()));
    ASSERT_TRUE(folder->TransferDataFromWindow());
    show(*layout);
    const wxGrid& g = *layout->grid;
    ASSERT_EQ(g.GetNumberRows(), 4);
    ASSERT_EQ(g.GetNumberCols(), 4);
    EXPECT_EQ(first_row(g), (std::vector<wxString>{"01", "02", "03", "04"}));
    EXPECT_TRUE(g.IsInSelection(0, 3));
    EXPECT_FALSE(g.IsInSelection(1, 0));
    EXPECT_FALSE(g.IsEditable());

    // The first click drops the proposed row and starts numbering at the clicked cell, so (1, 1)
    // becomes 01 and the old 01 at (0, 0) goes blank.
    click(*layout, 1, 1);
    EXPECT_EQ(g.GetCellValue(1, 1), "01");
    EXPECT_EQ(g.GetCellValue(0, 0), "");
    EXPECT_FALSE(g.IsSelection());
    click(*layout, 0, 0, wxEVT_GRID_CELL_LEFT_DCLICK);
    EXPECT_EQ(g.GetCellValue(1, 1), "");
    // The double click only clears: the cell it hits gets no number, so the next single click is
    // 01 again.
    EXPECT_EQ(layout->layout.numbered(), 0);

    // Not all numbered: stays with its message.
    click(*layout, 0, 0);
    EXPECT_FALSE(layout->TransferDataFromWindow());
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0].message, "Projector count must be: 4");
    // These continue from the one cell already numbered: 1 + 3 = 4 matches the projector count,
    // and the cells fill a 2 x 2 block, so the page lets go.
    for (auto [r, c] : {std::pair{0, 1}, {1, 0}, {1, 1}})
        click(*layout, r, c);
    EXPECT_TRUE(g.IsInSelection(1, 1));
    ASSERT_TRUE(layout->TransferDataFromWindow());
    EXPECT_EQ(layout->layout_columns, 2);
    EXPECT_EQ(layout->layout_rows, 2);

    // Back with fewer projectors: the grid follows the new count.
    fs::remove(tool.path() / "warpmap_3.png");
    ASSERT_TRUE(folder->TransferDataFromWindow());
    show(*layout);
    EXPECT_EQ(g.GetNumberRows(), 3);
    EXPECT_EQ(first_row(g), (std::vector<wxString>{"01", "02", "03"}));
}

TEST_F(VaultmapWizard, ALayoutWithGapsKeepsThePage)
{
    write_tool_folder(tool.path(), 3, 2, 2);
    folder->set_folder(wx(tool.path()));
    ASSERT_TRUE(folder->TransferDataFromWindow());
    show(*layout);
    // Three clicks for three projectors, so the count is right; what refuses the layout is the
    // blank cell (1, 1) inside the 2 x 2 block they span.
    for (auto [r, c] : {std::pair{0, 0}, {0, 1}, {1, 0}})
        click(*layout, r, c);
    EXPECT_FALSE(layout->TransferDataFromWindow());
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0].message, "Projector layout has gaps");
    EXPECT_EQ(questions.asked[0].caption, "Projector layout gaps");
}

// The whole import: four projectors numbered two by two; projector 3 ends up
// at the lower left of every map.
TEST_F(VaultmapWizard, FinishWritesTheThreeJoinedMaps)
{
    constexpr int tw = 5, th = 3;
    write_tool_folder(tool.path(), 4, tw, th);
    // Stands in for the user at the wizard. The import builds its own wizard and pages and hands
    // them over here, so the lambda must drive f and l, not the fixture's pages. Returning false
    // counts as a cancel.
    kvl_vaultmap::run_wizard = [&](wxWizard& w, kvl_keystone2VaultmapFolderPage& f,
                                   kvl_keystone2VaultmapProjectorlayoutWizardPage& l) {
        EXPECT_EQ(w.GetTitle(), "Vaultmap Auto Projection Correction Wizard");
        EXPECT_EQ(f.prompt_text->GetLabel(), "Select a folder for vaultmapping files\n");
        EXPECT_EQ(f.GetNext(), &l);
        EXPECT_EQ(l.GetPrev(), &f);
        f.set_folder(wx(tool.path()));
        if (!f.TransferDataFromWindow())
            return false;
        show(l);
        // Clicking row by row gives tile index 2 the number 03 at row 1, column 0.
        for (auto [r, c] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}})
            click(l, r, c);
        return l.TransferDataFromWindow();
    };
    EXPECT_TRUE(kvl_keystone2::VaultmapFXPackCreatorWizard());
    EXPECT_TRUE(questions.asked.empty());
    // Counts along with the kinds and picks the colour, so the kinds must come in the order
    // write_tool_folder writes them: warp, blend, black level. For k = 1 the green value is 10 +
    // 60 = 70.
    int k = 0;
    for (const kvl_vaultmap::t_mapkind& kind : kvl_vaultmap::kinds) {
        wxString why;
        kvl_fibitmap m = kvl_vaultmap::read_image_file(kvl_vaultmap::folder() + "/" + kind.output, why);
        ASSERT_TRUE(m) << kind.output << ": " << why;
        EXPECT_EQ(m.width(), 2 * tw);
        EXPECT_EQ(m.height(), 2 * th);
        // Rows count from the top, so (0, 5) in the 10 x 6 map is the lower left corner and (9, 0)
        // the upper right, held by tile indices 2 and 1.
        EXPECT_EQ(pixel_at(m, 0, 2 * th - 1), tile_colour(2, k)) << kind.output;
        EXPECT_EQ(pixel_at(m, 2 * tw - 1, 0), tile_colour(1, k)) << kind.output;
        ++k;
    }
}

TEST_F(VaultmapWizard, CancelWritesNothingAndAFailedMapIsReported)
{
    write_tool_folder(tool.path(), 2, 3, 3);
    kvl_vaultmap::run_wizard = [](wxWizard&, kvl_keystone2VaultmapFolderPage&,
                                  kvl_keystone2VaultmapProjectorlayoutWizardPage&) { return false; };
    EXPECT_FALSE(kvl_keystone2::VaultmapFXPackCreatorWizard()) << "a cancelled wizard made nothing";
    EXPECT_FALSE(fs::exists(out.path() / "vaultmapping" / "warpmap.png"));
    EXPECT_TRUE(questions.asked.empty());

    // Spoils one tile of one kind after the cancelled run. The folder page still accepts the
    // folder, so the damage only comes out when the maps are joined.
    write_bytes(tool.path() / "blackLevelAdjust_1.png", "broken");
    kvl_vaultmap::run_wizard = [&](wxWizard&, kvl_keystone2VaultmapFolderPage& f,
                                   kvl_keystone2VaultmapProjectorlayoutWizardPage& l) {
        f.set_folder(wx(tool.path()));
        EXPECT_TRUE(f.TransferDataFromWindow());
        show(l);
        // No clicks are made: the row proposed on show, 01 and 02, is itself a complete layout.
        return l.TransferDataFromWindow();
    };
    // Finishing returns true even when a map could not be made; the failure is told by the message
    // box, and the warp map is written all the same.
    EXPECT_TRUE(kvl_keystone2::VaultmapFXPackCreatorWizard());
    EXPECT_TRUE(fs::exists(out.path() / "vaultmapping" / "warpmap.png"));
    EXPECT_FALSE(fs::exists(out.path() / "vaultmapping" / "blackadjustmap.png"));
    // The cancelled run asked nothing, so this single message belongs to the spoiled black-level
    // map. It names the output file first, then the tile and the reason.
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_TRUE(
        questions.asked[0].message.Contains("blackadjustmap.png: blackLevelAdjust_1.png: not a PNG file"))
        << questions.asked[0].message;
    EXPECT_EQ(questions.asked[0].caption, "Export erroneous");
}
