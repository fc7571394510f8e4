// The dome correction maps: counting the calibration tool's tiles, reading
// them under checks, joining them as the layout says, writing the joined maps
// whole into a folder of ours, and the projector numbering with its check.
#include <sys/stat.h>

#include <filesystem>

#include <wx/filename.h>

#include "mapping/kvl_vaultmap_layout.h"
#include "support/kvl_test_support.h"
#include "vaultmap_fixture.h"

using namespace kvl_vaultmap_test;
namespace fs = std::filesystem;

namespace {

// Paths are handed over as UTF-8, whatever the locale of the test run.
wxString wx(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

// A layout of C x R cells from rows of texts.
kvl_vaultmap::t_layout table(std::vector<std::vector<const char*>> rows, int projectors)
{
    // `rows` must hold at least one row, and the first row sets the column count for all.
    // `projectors` is passed separately so that a cell can hold a number beyond the count.
    kvl_vaultmap::t_layout l;
    l.rows = int(rows.size());
    l.columns = int(rows[0].size());
    l.projectors = projectors;
    // The rows are captured by value because the layout outlives this call. The callback takes the
    // row first and does no range check, so it must be asked only for cells inside the table.
    l.cell = [rows](int r, int c) { return wxString(rows[size_t(r)][size_t(c)]); };
    return l;
}

// Tile width and height differ, so a mix-up of the two axes shows up in sizes and positions.
constexpr int tw = 6, th = 4;

} // namespace

TEST(VaultmapTiles, CountingStopsAtTheFirstMissingWarpTile)
{
    kvl_test::temp_dir dir;
    // An empty folder is a plain count of 0, not an error.
    EXPECT_EQ(kvl_vaultmap::count_projectors(wx(dir.path())), 0);
    // Tile 4 is left out and tile 5 is there, so a count of the files would give 5 while the count
    // up to the gap gives 4.
    for (int i : {0, 1, 2, 3, 5})
        write_tile(dir.path() / ("warpmap_" + std::to_string(i) + ".png"), 2, 2, tile_colour(i));
    // A bmp warp tile does not count, nor do other kinds.
    write_tile(dir.path() / "warpmap_4.bmp", 2, 2, tile_colour(4), FIF_BMP);
    write_tile(dir.path() / "blending_4.png", 2, 2, tile_colour(4));
    EXPECT_EQ(kvl_vaultmap::count_projectors(wx(dir.path())), 4);
}

TEST(VaultmapTiles, TooManyTilesAreCountedOnePastTheLimit)
{
    kvl_test::temp_dir dir;
    // The files hold a single letter and still count: counting goes by name and does not read the
    // pictures.
    for (int i = 0; i < kvl_vaultmap::max_projectors + 5; ++i)
        write_bytes(dir.path() / ("warpmap_" + std::to_string(i) + ".png"), "x");
    // Five tiles too many still give the limit plus one. That is enough for a caller to tell too
    // many from exactly the limit, and it bounds the search in a huge folder.
    EXPECT_EQ(kvl_vaultmap::count_projectors(wx(dir.path())), kvl_vaultmap::max_projectors + 1);
}

// Each layout joins the tiles so that the projector numbered in cell (row j,
// column i) lands at (i * tw, j * th) from the top left.
TEST(VaultmapJoin, TilesLandWhereTheLayoutNumbersThem)
{
    // Cell texts count projectors from 1 while the tile files count from 0, so "03" stands for the
    // tile numbered 2.
    struct row {
        const char* name;
        std::vector<std::vector<const char*>> cells;
    };
    const row rows[] = {
        {"one row of four", {{"01", "02", "03", "04"}}},
        {"two by two", {{"01", "02"}, {"03", "04"}}},
        {"one column", {{"01"}, {"02"}, {"03"}, {"04"}}},
        {"numbered backwards", {{"04", "03"}, {"02", "01"}}},
        {"one projector", {{"01"}}},
    };
    kvl_test::temp_dir dir;
    // One folder of four tiles per kind serves all the layouts; the one-projector layout simply
    // uses the first tile.
    write_tool_folder(dir.path(), 4, tw, th);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const kvl_vaultmap::t_layout l = table(r.cells, int(r.cells.size() * r.cells[0].size()));
        // Counts the map kinds in the order of kvl_vaultmap::kinds. tile_colour takes it, so a map
        // joined from the tiles of another kind is noticed.
        int k = 0;
        for (const kvl_vaultmap::t_mapkind& kind : kvl_vaultmap::kinds) {
            wxString why;
            // The name part is only the prefix, such as "warpmap_"; the number and the extension
            // are added for each tile.
            kvl_fibitmap map = kvl_vaultmap::create_large_map(wxFileName(wx(dir.path()), kind.prefix), l,
                                                              wxPoint(tw, th), why);
            ASSERT_TRUE(map) << why;
            ASSERT_EQ(map.width(), tw * l.columns);
            ASSERT_EQ(map.height(), th * l.rows);
            for (int j = 0; j < l.rows; ++j)
                for (int i = 0; i < l.columns; ++i) {
                    // The expected tile comes from the cell's text, not from its position. In the
                    // layout numbered backwards the top left cell holds "04", so pixel (0, 0) must
                    // have the colour of tile 3.
                    const int n = std::stoi(r.cells[size_t(j)][size_t(i)]);
                    // Both corners of the tile's block.
                    EXPECT_EQ(pixel_at(map, i * tw, j * th), tile_colour(n - 1, k)) << kind.prefix << i << j;
                    // The last pixel of the block: for column 1 and row 0 that is (11, 3). With
                    // the first corner it catches a tile placed one pixel off.
                    EXPECT_EQ(pixel_at(map, i * tw + tw - 1, j * th + th - 1), tile_colour(n - 1, k));
                }
            ++k;
        }
    }
}

TEST(VaultmapJoin, ABlendOrBlackTileIsReadFromItsBmpWhenThePngIsMissing)
{
    kvl_test::temp_dir dir;
    write_tool_folder(dir.path(), 3, tw, th);
    for (const char* prefix : {"blending_", "blackLevelAdjust_"}) {
        fs::remove(dir.path() / (std::string(prefix) + "2.png"));
        // The bmp has a colour of its own, so the pixel tells which file was read.
        write_tile(dir.path() / (std::string(prefix) + "2.bmp"), tw, th, bgra{1, 2, 3, 255}, FIF_BMP);
        wxString why;
        kvl_fibitmap map = kvl_vaultmap::create_large_map(
            wxFileName(wx(dir.path()), prefix), table({{"01", "02", "03"}}, 3), wxPoint(tw, th), why);
        ASSERT_TRUE(map) << why;
        // Column 2 * 6 + 1 = 13 lies in the third block, the one with the replaced tile.
        EXPECT_EQ(pixel_at(map, 2 * tw + 1, 1), (bgra{1, 2, 3, 255})) << prefix;
        // The first tile still comes from its png. 1 and 2 are the positions of the blending and
        // black level kinds in the fixture's colours.
        EXPECT_EQ(pixel_at(map, 1, 1), tile_colour(0, std::string(prefix) == "blending_" ? 1 : 2)) << prefix;
    }
}

// Damaged tool folders and layouts: no map, a reason naming what is wrong.
TEST(VaultmapJoin, BadTilesAndCellsGiveNoMapAndSayWhy)
{
    // `damage` changes a fresh, good folder before the join; a null one leaves it whole, for the
    // cases where the cell text is at fault. `reason` needs to be only a part of the message.
    struct row {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::vector<std::vector<const char*>> cells;
        const char* reason;
    };
    kvl_test::temp_dir whole;
    write_tile(whole.path() / "t.png", tw, th, tile_colour(0));
    const std::string png = read_bytes(whole.path() / "t.png");
    // The cases below cut 20 bytes off the end and split the file after byte 33, so it must be
    // longer than both.
    ASSERT_GT(png.size(), 40u);
    const row rows[] = {
        {"empty cell", nullptr, {{"01", ""}}, "holds no projector number"},
        {"text cell", nullptr, {{"01", "x2"}}, "holds no projector number"},
        {"number beyond the count", nullptr, {{"01", "03"}}, "holds no projector number"},
        {"number zero", nullptr, {{"00", "01"}}, "holds no projector number"},
        {"missing tile",
         [](const fs::path& d) { fs::remove(d / "warpmap_1.png"); },
         {{"01", "02"}},
         "warpmap_1.bmp: cannot be opened"},
        {"truncated",
         [&](const fs::path& d) { write_bytes(d / "warpmap_1.png", png.substr(0, png.size() - 20)); },
         {{"01", "02"}},
         "warpmap_1.png: a chunk runs past the end of the file"},
        {"not a picture",
         [](const fs::path& d) { write_bytes(d / "warpmap_1.png", "hello, dome"); },
         {{"01", "02"}},
         "warpmap_1.png: not a PNG file"},
        {"empty file",
         [](const fs::path& d) { write_bytes(d / "warpmap_1.png", ""); },
         {{"01", "02"}},
         "warpmap_1.png: empty file"},
        {"bmp named png",
         [](const fs::path& d) { write_tile(d / "warpmap_1.png", tw, th, tile_colour(1), FIF_BMP); },
         {{"01", "02"}},
         "warpmap_1.png: not a PNG file"},
        {"other tile size",
         [](const fs::path& d) { write_tile(d / "warpmap_1.png", tw + 1, th, tile_colour(1)); },
         {{"01", "02"}},
         "warpmap_1.png: size 7 x 4, the tiles are 6 x 4"},
        {"huge declared size",
         [](const fs::path& d) { write_bytes(d / "warpmap_1.png", png_header_only(100000, 3)); },
         {{"01", "02"}},
         "warpmap_1.png: size 100000 x 3 out of range"},
        // A chunk after the header that declares 512 MiB in a file of a few
        // hundred bytes: the PNG reader would set that much aside first.
        {"chunk past the end",
         [&](const fs::path& d) {
             // The length 8 is given because the text contains zero bytes; without it the string
             // would end at the first one.
             const std::string chunk = std::string("\x20\x00\x00\x25tEXt", 8) + "date:create";
             // A PNG starts with 8 bytes of signature and a header chunk of 25, so the cut at 33
             // puts the extra chunk right after a valid header and leaves the rest of the file as
             // it was.
             write_bytes(d / "warpmap_1.png", png.substr(0, 33) + chunk + png.substr(33));
         },
         {{"01", "02"}},
         "warpmap_1.png: a chunk runs past the end of the file"},
        {"zero declared size",
         [](const fs::path& d) { write_bytes(d / "warpmap_1.png", png_header_only(0, 0)); },
         {{"01", "02"}},
         "warpmap_1.png:"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_test::temp_dir dir;
        // Each row gets its own folder, so the damage of one case cannot reach the next.
        write_tool_folder(dir.path(), 2, tw, th);
        if (r.damage)
            r.damage(dir.path());
        wxString why;
        kvl_fibitmap map = kvl_vaultmap::create_large_map(wxFileName(wx(dir.path()), "warpmap_"),
                                                          table(r.cells, 2), wxPoint(tw, th), why);
        EXPECT_FALSE(map);
        // The missing tile is reported under its bmp name, because a png that is not there makes
        // the join turn to the bmp.
        EXPECT_TRUE(why.Contains(r.reason)) << why;
    }
}

TEST(VaultmapJoin, AMapBeyondTheLargestSideIsRefusedBeforeAnyTileIsRead)
{
    kvl_test::temp_dir dir;
    wxString why;
    // Two tiles of this width are just over the limit: for a limit of 100 the side would be 51 and
    // the map 102 wide.
    const int side = kvl_vaultmap::max_map_side / 2 + 1;
    EXPECT_FALSE(kvl_vaultmap::create_large_map(wxFileName(wx(dir.path()), "warpmap_"),
                                                table({{"01", "02"}}, 2), wxPoint(side, 4), why));
    // The folder is empty, so a join that read tiles first would complain about a file instead of
    // the map's size.
    EXPECT_TRUE(why.Contains("cannot be made")) << why;
}

// Sixteen-bit and palette tiles come out as 32 bits of the same colour;
// floating-point pictures are refused.
TEST(VaultmapTiles, TileDepthsAreTakenTo32BitsAndFloatsRefused)
{
    kvl_test::temp_dir dir;
    // The first colour component grows with x, so the pixel read later at x = 3 must hold 3 * 60 =
    // 180 there.
    kvl_fibitmap base = make_bitmap(4, 2, [](int x, int) { return bgra{uint8_t(x * 60), 90, 200, 255}; });
    struct row {
        const char* name;
        // Makes a new bitmap and leaves its argument alone, so `base` serves all the rows. The
        // result is owned by `converted` in the loop.
        std::function<FIBITMAP*(FIBITMAP*)> convert;
        bool ok;
    };
    const row rows[] = {
        {"24 bit", [](FIBITMAP* b) { return FreeImage_ConvertTo24Bits(b); }, true},
        {"rgb16", [](FIBITMAP* b) { return FreeImage_ConvertToRGB16(b); }, true},
        {"rgba16", [](FIBITMAP* b) { return FreeImage_ConvertToRGBA16(b); }, true},
        {"grey 16", [](FIBITMAP* b) { return FreeImage_ConvertToUINT16(b); }, true},
        {"rgbf", [](FIBITMAP* b) { return FreeImage_ConvertToRGBF(b); }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_fibitmap converted(r.convert(base.get()));
        ASSERT_TRUE(converted);
        // Written as TIFF, which keeps every depth; read back by its name.
        const fs::path file = dir.path() / "tile.tif";
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, converted.get(), file.c_str(), 0));
        wxString why;
        kvl_fibitmap t = kvl_vaultmap::read_image_file(wx(file), why);
        EXPECT_EQ(bool(t), r.ok) << why;
        // A refused picture leaves an empty bitmap, on which the checks below would have nothing
        // to read.
        if (!t)
            continue;
        EXPECT_EQ(FreeImage_GetBPP(t.get()), 32u);
        EXPECT_EQ(t.width(), 4);
        const bgra p = pixel_at(t, 3, 1);
        // Turning the colour to grey loses it, so only the equality of two channels is checked,
        // not a value.
        if (std::string(r.name) == "grey 16")
            EXPECT_EQ(p.r, p.b);
        else
            EXPECT_EQ(p, (bgra{180, 90, 200, 255}));
    }
}

TEST(VaultmapFolder, MapsAreWrittenWholeIntoAPrivateFolderAndFailuresKeepTheOldFile)
{
    kvl_test::temp_dir dir;
    // Neither "res" nor the folder below it exists yet, so the call has to make both levels.
    const fs::path target = dir.path() / "res" / "vaultmapping";
    kvl_fibitmap map = make_bitmap(3, 2, [](int x, int y) { return bgra{uint8_t(x), uint8_t(y), 7, 255}; });
    wxString why;
    ASSERT_TRUE(kvl_vaultmap::place_map_in_folder(wx(target), "warpmap.png", map.get(), why)) << why;
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask 077 covers every permission of group and others: a folder made by the call is open
    // to its owner alone.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    kvl_fibitmap back = kvl_vaultmap::read_image_file(wx(target / "warpmap.png"), why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(pixel_at(back, 2, 1), (bgra{2, 1, 7, 255}));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);

    // A folder left world-writable by an earlier import loses group and other write access.
    chmod(target.c_str(), 0777);
    ASSERT_TRUE(kvl_vaultmap::place_map_in_folder(wx(target), "blendmap.png", map.get(), why)) << why;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // For a folder that was already there only the two write bits are checked. A result such as
    // 0755 would pass here, though not in the check on the new folder above.
    EXPECT_EQ(st.st_mode & 022, 0u) << std::oct << st.st_mode;

    // Without a map, or into a folder that cannot be made, nothing changes.
    const std::string old = read_bytes(target / "warpmap.png");
    EXPECT_FALSE(kvl_vaultmap::place_map_in_folder(wx(target), "warpmap.png", nullptr, why));
    write_bytes(dir.path() / "plainfile", "x");
    // A plain file stands where a parent folder would be needed, so the folder cannot be made.
    EXPECT_FALSE(kvl_vaultmap::place_map_in_folder(wx(dir.path() / "plainfile" / "sub"), "warpmap.png",
                                                   map.get(), why));
    EXPECT_TRUE(why.Contains("cannot be made")) << why;
    // Compared byte for byte: neither of the two failed calls touched the earlier map.
    EXPECT_EQ(read_bytes(target / "warpmap.png"), old);
}

TEST(VaultmapFolder, EachMapIsBuiltOnItsOwnAndFailuresAreListed)
{
    kvl_test::temp_dir tool, out;
    write_tool_folder(tool.path(), 2, tw, th);
    // An earlier import's blend map stays when the new one cannot be built.
    write_bytes(out.path() / "blendmap.png", "earlier");
    // Damages one tile of one kind, so of the three maps only the blend map cannot be built.
    write_bytes(tool.path() / "blending_1.png", "broken");
    const std::vector<wxString> failures =
        kvl_vaultmap::write_maps(wx(tool.path()), table({{"01", "02"}}, 2), wxPoint(tw, th), wx(out.path()));
    ASSERT_EQ(failures.size(), 1u);
    // The text names the map first, then the tile at fault and the reason.
    EXPECT_TRUE(failures[0].StartsWith("blendmap.png: blending_1.png: not a PNG file")) << failures[0];
    // The earlier content is not even a picture; it has to survive as plain bytes.
    EXPECT_EQ(read_bytes(out.path() / "blendmap.png"), "earlier");
    for (const char* name : {"warpmap.png", "blackadjustmap.png"}) {
        wxString why;
        kvl_fibitmap m = kvl_vaultmap::read_image_file(wx(out.path() / name), why);
        ASSERT_TRUE(m) << name << why;
        EXPECT_EQ(m.width(), 2 * tw);
        // Pixel (6, 0) is the first of the second tile. The kind number is 0 for the warp map and
        // 2 for the black level map.
        EXPECT_EQ(pixel_at(m, tw, 0), tile_colour(1, name[0] == 'w' ? 0 : 2)) << name;
    }
}

// ---------------------------------------------------------------- layout

TEST(VaultmapLayout, ClicksNumberTheCellsAndTheCheckTakesOnlyAFullBlock)
{
    using cells = std::vector<std::pair<int, int>>;
    // `clicks` are pairs of row and column, made in that order on a table for `n` projectors.
    // `columns` and `rows` are the size the check reports, both 0 when it refuses the layout.
    struct row {
        const char* name;
        int n;
        cells clicks;
        bool ok;
        int columns, rows;
        const char* message;
        const char* caption;
    };
    const row rows[] = {
        {"default row", 4, {}, true, 4, 1, "", ""},
        {"two by two", 4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, true, 2, 2, "", ""},
        {"one column", 3, {{0, 0}, {1, 0}, {2, 0}}, true, 1, 3, "", ""},
        {"column by column", 6, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}, true, 3, 2, "", ""},
        {"one short",
         4,
         {{0, 0}, {0, 1}, {1, 0}},
         false,
         0,
         0,
         "Projector count must be: 4",
         "Projectors missing"},
        {"not at the top left",
         2,
         {{0, 1}, {1, 1}},
         false,
         0,
         0,
         "Projector count must start at top left field ",
         "Projectors missarangement"},
        {"diagonal", 2, {{0, 0}, {1, 1}}, false, 0, 0, "Projector layout has gaps", "Projector layout gaps"},
        // Passes every neighbour test, yet would drop a projector from the maps.
        {"L shape",
         3,
         {{0, 0}, {0, 1}, {1, 0}},
         false,
         0,
         0,
         "Projector layout has gaps",
         "Projector layout gaps"},
        {"gap in a row", 3, {{0, 0}, {0, 2}, {0, 1}}, true, 3, 1, "", ""},
        {"row with a hole",
         4,
         {{0, 0}, {0, 1}, {0, 3}, {1, 0}},
         false,
         0,
         0,
         "Projector layout has gaps",
         "Projector layout gaps"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_vaultmap_layout l;
        // reset alone numbers the default row, which is why the case without clicks passes as 4 by
        // 1. In the other cases the first click starts a new numbering.
        l.reset(r.n);
        for (auto [row_, col] : r.clicks)
            l.click(row_, col);
        // What counts is that the numbered cells fill a whole block, not the order of the clicks:
        // 0, 2, 1 in one row is accepted. The L shape spans 2 by 2 = 4 cells with 3 projectors,
        // and the row with a hole spans 4 by 2 = 8 with 4, so both are refused.
        const kvl_vaultmap_layout::t_check c = l.check();
        EXPECT_EQ(c.ok, r.ok) << c.message;
        EXPECT_EQ(c.columns, r.columns);
        EXPECT_EQ(c.rows, r.rows);
        EXPECT_EQ(c.message, wxString(r.message));
        EXPECT_EQ(c.caption, wxString(r.caption));
    }
}

TEST(VaultmapLayout, TheDefaultIsOneRowAndANumberedCellStartsOver)
{
    kvl_vaultmap_layout l;
    l.reset(3);
    EXPECT_EQ(l.cell(0, 0), "01");
    EXPECT_EQ(l.cell(0, 2), "03");
    EXPECT_EQ(l.cell(1, 0), "");
    ASSERT_TRUE(l.selection());
    // The selection is a pair of corner cells, each given as row and column; the second is the
    // last cell of the block.
    EXPECT_EQ(l.selection()->second, std::make_pair(0, 2));

    // The first click after a full numbering starts over at that cell.
    l.click(2, 1);
    EXPECT_EQ(l.numbered(), 1);
    EXPECT_EQ(l.cell(2, 1), "01");
    EXPECT_EQ(l.cell(0, 0), "");
    EXPECT_EQ(l.first(), std::make_pair(2, 1));
    // With one of three projectors numbered the numbering is unfinished, and there is no selection
    // until it is full.
    EXPECT_FALSE(l.selection());
    l.click(0, 0);
    // While numbers are left, a click on an empty cell takes the next one, wherever the cell lies.
    EXPECT_EQ(l.cell(0, 0), "02");
    // Clicking a numbered cell starts over from 1 there.
    l.click(0, 0);
    EXPECT_EQ(l.numbered(), 1);
    EXPECT_EQ(l.cell(0, 0), "01");
    EXPECT_EQ(l.cell(2, 1), "");
    l.click(0, 1);
    l.click(0, 2);
    // The third number completes the set, so the selection is back and runs from the first cell to
    // the last.
    ASSERT_TRUE(l.selection());
    EXPECT_EQ(*l.selection(), std::make_pair(std::make_pair(0, 0), std::make_pair(0, 2)));
    // Clicks outside the table change nothing; a double click clears all.
    l.click(3, 0);
    l.click(-1, 0);
    // The numbering is full at this point, so a click that was accepted would have started over
    // and left a count of 1.
    EXPECT_EQ(l.numbered(), 3);
    l.clear();
    EXPECT_EQ(l.numbered(), 0);
    EXPECT_EQ(l.cell(0, 0), "");
    // clear leaves the table empty instead of returning to the default row, and the projector
    // count of 3 is kept for the message.
    EXPECT_EQ(l.check().message, "Projector count must be: 3");
}
