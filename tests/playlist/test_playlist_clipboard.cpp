// Selecting cells, the cue list's clipboard, and what is dropped on a cell:
// another cell's selection, media files, or the selection onto the
// bottom-left panel.
#include "playlist_transfer_fixture.h"

#include "support/kvl_test_log.h"

using namespace kvl_playlist_test;

namespace {

using handle = kvl_wptr<kvl_playlistitem>;

// Gives the positions as an ordered set, so a comparison does not depend on the order of
// selected_items. A cell held twice would count once here; only the size of selected_items would
// show it.
std::set<std::pair<int, int>> places(const kvl_playlistcontainer& l)
{
    std::set<std::pair<int, int>> s;
    for (const auto& h : l.selected_items)
        s.insert({h->pos.x, h->pos.y});
    return s;
}

// A widget of the bottom-left panel's type, as a drop target.
class panel_stand_in : public kvl_widget {
public:
    // The type is all that tells this target from a plain kvl_widget; it has no behaviour of its
    // own.
    kvl_wtype getType() override { return kvl_wt::linksunten; }
};

// A kind whose element cannot be read.
class broken_cell : public kvl_playlistitem_none {
public:
    using kvl_playlistitem_none::kvl_playlistitem_none;
    // The inherited constructor still works, so the kind's factory succeeds and the failure comes
    // only when the element's content is read.
    void load(TiXmlElement&, long) override { throw std::runtime_error("unreadable"); }
};

} // namespace

// Drives cells by calling pointer_callback directly, so whatever a real pointer would supply must
// be set by hand first: the held keys through the static hooks of kvl_playlistitem, the widget
// under the pointer through registry->drop_target.
class PlaylistClipboard : public PlaylistTransfer {
protected:
    // A press (or release) of the left button on the cell, with the keys held.
    void click(kvl_playlistcontainer& l, int x, int y, bool ctrl = false, bool shift = false)
    {
        // Both hooks are set on each click, so a key held in an earlier click does not carry over.
        // The flags are captured by value because the hooks outlive this call.
        kvl_playlistitem::ctrl_held = [ctrl] { return ctrl; };
        kvl_playlistitem::shift_held = [shift] { return shift; };
        ZEIGERSTATUS zs{0, 0, kvl_zs::press, 0};
        l.get_item_at(x, y)->pointer_callback(zs);
    }
    // The pressed cell released over the target cell.
    void drop(kvl_playlistcontainer& l, wxPoint from, wxPoint to, bool shift = false)
    {
        kvl_playlistitem::shift_held = [shift] { return shift; };
        // The release goes to the pressed cell, not to the target. The target is known only
        // through drop_target, which therefore has to be set before the callback runs.
        registry->drop_target = kvl_wptr<kvl_widget>(l.get_item_at(to).get());
        ZEIGERSTATUS zs{0, 0, kvl_zs::release, 0};
        l.get_item_at(from)->pointer_callback(zs);
        // Cleared again so that a later release in the same test does not find this target.
        registry->drop_target.release();
    }
};

TEST_F(PlaylistClipboard, CtrlClickTogglesAndShiftClickSelectsTheRectangle)
{
    kvl_playlistcontainer& l = make(4, 8);
    // Takes the active cell away, so the first Ctrl-click has nothing to add to and must set the
    // active cell itself.
    l.set_active_item({});
    click(l, 2, 2, true);
    EXPECT_EQ(l.active_item.get(), l.get_item_at(2, 2).get()) << "without an active cell Ctrl-click makes it active";
    click(l, 3, 3, true);
    EXPECT_EQ(places(l), (std::set<std::pair<int, int>>{{2, 2}, {3, 3}}));
    // The same Ctrl-click again takes (3, 3) out, while (2, 2) stays active through both clicks.
    click(l, 3, 3, true);
    EXPECT_EQ(places(l), (std::set<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(l.active_item.get(), l.get_item_at(2, 2).get());

    // A plain click makes (0, 5) the anchor. The Shift-click on (2, 3) lies to its right and
    // above, so the corners have to be sorted: columns 0 to 2 and cues 3 to 5, nine cells.
    click(l, 0, 5);
    click(l, 2, 3, false, true);
    std::set<std::pair<int, int>> nine;
    for (int x = 0; x <= 2; ++x)
        for (int y = 3; y <= 5; ++y)
            nine.insert({x, y});
    EXPECT_EQ(places(l), nine);
    EXPECT_EQ(l.active_item.get(), l.get_item_at(0, 5).get());
    // (1, 4) lies inside the rectangle, so only the active cell moves and the nine selected cells
    // stay.
    click(l, 1, 4, false, true);
    EXPECT_EQ(l.active_item.get(), l.get_item_at(1, 4).get()) << "Shift on a selected cell makes it active";
    EXPECT_EQ(l.selected_items.size(), 9u);
    click(l, 3, 7);
    EXPECT_EQ(places(l), (std::set<std::pair<int, int>>{{3, 7}}));
}

TEST_F(PlaylistClipboard, BoundariesOfTheSelection)
{
    kvl_playlistcontainer& l = make(3, 5);
    l.clear_selection();
    // Without a selection the low corner lies above the high one, like the start values of a
    // min/max search. A loop from lo to hi then runs zero times.
    auto [lo, hi] = l.get_selected_boundary();
    EXPECT_EQ(lo, wxPoint(INT_MAX, INT_MAX));
    EXPECT_EQ(hi, wxPoint(INT_MIN, INT_MIN));
    l.set_active_item_at({1, 1});
    // A lone selected cell counts as no range. The high corner is inclusive, so 3 columns and 5
    // cues give (2, 4).
    std::tie(lo, hi) = l.get_selected_or_full_boundary();
    EXPECT_EQ(lo, wxPoint(0, 0));
    EXPECT_EQ(hi, wxPoint(2, 4)) << "one cell: the whole grid";
    // With a second cell the box spans both: (1, 1), selected by being made active, and (2, 3).
    l.select_item(l.get_item_at(2, 3));
    std::tie(lo, hi) = l.get_selected_or_full_boundary();
    EXPECT_EQ(lo, wxPoint(1, 1));
    EXPECT_EQ(hi, wxPoint(2, 3));
}

TEST_F(PlaylistClipboard, PasteLandsTheBlocksCornerOnTheActiveCell)
{
    kvl_playlistcontainer& l = make(4, 8);
    put(l, 1, 4, "a");
    put(l, 2, 6, "b");
    l.set_active_item_at({1, 4});
    // The block's corner is the smallest column and cue of the selection, here (1, 4). A cell
    // lands at its position minus that corner plus the active cell: "b" goes from (2, 6) to (1, 2)
    // when (0, 0) is active.
    l.select_item(l.get_item_at(2, 6));
    ASSERT_TRUE(l.copy_items());
    EXPECT_EQ(l.copy_origin, wxPoint(1, 4));
    l.set_active_item_at({0, 0});
    ASSERT_TRUE(l.paste_items());
    EXPECT_EQ(text_at(l, 0, 0), "a");
    EXPECT_EQ(text_at(l, 1, 2), "b");
    EXPECT_EQ(l.active_item.get(), l.get_item_at(1, 2).get()) << "the last placed cell is active";
    // The clipboard stays: a second paste elsewhere; what would fall off the grid is left out.
    l.set_active_item_at({3, 7});
    // "b" would land on (4, 9), outside the 4 by 8 grid. The paste still counts as done, because
    // "a" has a place.
    ASSERT_TRUE(l.paste_items());
    EXPECT_EQ(text_at(l, 3, 7), "a");
    EXPECT_TRUE(messages.empty()) << "a paste never shows the drop message";
    EXPECT_EQ(text_at(l, 1, 4), "a") << "copy leaves the source";
}

TEST_F(PlaylistClipboard, CutEmptiesTheSourceWithOneCheckpoint)
{
    kvl_playlistcontainer& l = make(3, 5);
    put(l, 0, 0, "a");
    put(l, 1, 0, "b");
    l.set_active_item_at({0, 0});
    l.select_item(l.get_item_at(1, 0));
    // Read after the cells are set up, so that only what the cut itself stores is counted.
    const size_t before = playlist->history.size();
    ASSERT_TRUE(l.cut_items());
    // A cell gives one character here and cells are parted by a space, so the first five
    // characters are the three cells of cue 0.
    EXPECT_EQ(texts(l).substr(0, 5), ". . .");
    EXPECT_EQ(playlist->history.size(), before + 1);
    // The cut block keeps its shape: its corner (0, 0) moves to (1, 3), so "b" from (1, 0) lands
    // on (2, 3).
    l.set_active_item_at({1, 3});
    l.paste_items();
    EXPECT_EQ(text_at(l, 1, 3), "a");
    EXPECT_EQ(text_at(l, 2, 3), "b");
}

TEST_F(PlaylistClipboard, NothingCopiedPastesNothing)
{
    kvl_playlistcontainer& l = make(2, 3);
    put(l, 1, 1, "x");
    l.clear_selection();
    // The active cell is released besides the selection, so that the copy has no cell to take and
    // the paste no place to go.
    l.active_item.release();
    l.copy_items();
    EXPECT_EQ(l.copy_buffer.FirstChildElement(), nullptr);
    EXPECT_FALSE(l.paste_items()) << "no active cell";
    l.set_active_item_at({0, 0});
    const std::string before = texts(l);
    // An empty clipboard is no failure once there is an active cell: the paste returns true and
    // leaves the grid alone. False is kept for the missing target.
    EXPECT_TRUE(l.paste_items());
    EXPECT_EQ(texts(l), before);
}

TEST_F(PlaylistClipboard, PasteFromTheMenuNeedsAnotherCellAsTheCopySource)
{
    kvl_playlistcontainer& l = make(2, 3);
    put(l, 0, 0, "a");
    kvl_playlistitem* source = l.get_item_at(0, 0).get();
    l.set_active_item_at({0, 0});
    ASSERT_TRUE(source->on_copy());
    // Marks the cell as the source of the copy. The clipboard is the same for both pastes below,
    // so the refusal depends on the cell that is asked.
    registry->copied_widget = kvl_wptr<kvl_widget>(source);
    EXPECT_FALSE(source->on_paste()) << "the pointer rests on the copied cell";
    kvl_playlistitem* other = l.get_item_at(1, 2).get();
    l.set_active_item_at({1, 2});
    EXPECT_TRUE(other->on_paste());
    EXPECT_EQ(text_at(l, 1, 2), "a");
}

TEST_F(PlaylistClipboard, APasteThatFailsSaysSoAndKeepsWhatWasPlaced)
{
    // While this scope lives, fade elements build a broken_cell, which gives the paste an element
    // that fails half-way.
    kvl_playlistitem_kind_scope broken{kvl_plitem_fade, [](kvl_playlistcontainer* c, wxPoint p) {
                                           return std::make_shared<broken_cell>(c, p);
                                       }};
    kvl_playlistcontainer& l = make(3, 3);
    // The clipboard is filled by hand with four elements: a good one, one without "Type", the
    // failing one and another good one. A missing PreviousPosCol counts as 0, so the first lands
    // on the active cell.
    TiXmlElement& clip = l.copy_buffer;
    clip.Clear();
    TiXmlElement first("PlaylistItemTrigger");
    first.SetAttribute("Type", kvl_plitem_trigger);
    first.SetAttribute("PreloadTitleTextString", "kept");
    clip.InsertEndChild(first);
    // Has neither type nor position. The check for "kept" on (0, 1) also shows that it does not
    // overwrite the cell placed before it.
    TiXmlElement untyped("Whatever");
    clip.InsertEndChild(untyped);
    TiXmlElement bad("PlaylistItemFade");
    bad.SetAttribute("Type", kvl_plitem_fade);
    bad.SetAttribute("PreviousPosCol", 1);
    clip.InsertEndChild(bad);
    TiXmlElement after("PlaylistItemTrigger");
    after.SetAttribute("Type", kvl_plitem_trigger);
    // Would land on (2, 1). That this cell stays empty shows that the paste stops at the failing
    // element and does not skip past it.
    after.SetAttribute("PreviousPosCol", 2);
    after.SetAttribute("PreloadTitleTextString", "never");
    clip.InsertEndChild(after);
    l.copy_origin = {0, 0};
    l.set_active_item_at({0, 1});
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    l.paste_items();
    EXPECT_EQ(text_at(l, 0, 1), "kept");
    EXPECT_EQ(text_at(l, 2, 1), ".");
    const auto errors = log.errors();
    // Looks for the message among the errors and does not compare the whole list, so further log
    // entries do no harm.
    EXPECT_NE(std::find(errors.begin(), errors.end(), wxString(kvl_playlistitem::paste_error_text)), errors.end());
}

TEST_F(PlaylistClipboard, DraggingABlockMovesOrCopiesIt)
{
    // The wanted texts read cue by cue, with " / " between cues and "." for an empty cell. In the
    // overlapping move "a" lands where "b" was, so emptying the sources after placing would wipe
    // it out. The copy leaves "a" on (1, 1) and gives "a a b".
    struct {
        const char* name;
        bool shift;
        wxPoint to;
        std::string want;
    } cases[] = {
        {"move right by one, overlapping", false, {2, 1}, ". . . . / . . a b / . . . ."},
        {"copy right by one, overlapping", true, {2, 1}, ". . . . / . a a b / . . . ."},
        {"move down and left", false, {0, 2}, ". . . . / . . . . / a b . ."},
    };
    for (const auto& c : cases) {
        kvl_playlistcontainer& l = make(4, 3);
        put(l, 1, 1, "a");
        put(l, 2, 1, "b");
        l.set_active_item_at({1, 1});
        l.select_item(l.get_item_at(2, 1));
        const size_t before = playlist->history.size();
        drop(l, {1, 1}, c.to, c.shift);
        EXPECT_EQ(texts(l), c.want) << c.name;
        // The active cell is where the pressed cell landed, not the last one placed as after a
        // paste.
        EXPECT_EQ(l.active_item.get(), l.get_item_at(c.to).get()) << c.name;
        EXPECT_EQ(playlist->history.size(), before + 1) << c.name << ": one undo step";
        // The release ends the drag, so the offset must not stay behind for the next one.
        EXPECT_EQ(l.drag_offset, wxPoint(0, 0)) << c.name;
        EXPECT_TRUE(messages.empty()) << c.name;
    }
}

TEST_F(PlaylistClipboard, ADropLeavingTheGridSaysSoAndChangesNothing)
{
    kvl_playlistcontainer& l = make(3, 3);
    put(l, 1, 1, "a");
    put(l, 2, 1, "b");
    l.set_active_item_at({1, 1});
    l.select_item(l.get_item_at(2, 1));
    const std::string before = texts(l);
    // The offset is (1, 1): "a" would fit on (2, 2), but "b" would need column 3 of a grid that
    // ends at 2. A drop is all or nothing, unlike a paste, which leaves out what does not fit.
    drop(l, {1, 1}, {2, 2});
    EXPECT_EQ(texts(l), before);
    EXPECT_EQ(messages, (std::vector<std::string>{kvl_playlistitem::outside_text}));
}

TEST_F(PlaylistClipboard, ASingleEmptyCellOrAnUnselectedCellDropsNothing)
{
    kvl_playlistcontainer& l = make(3, 3);
    put(l, 2, 2, "z");
    l.set_active_item_at({0, 0});
    const std::string before = texts(l);
    // Moving the empty cell would wipe out "z", so a lone empty cell is not dropped at all.
    drop(l, {0, 0}, {2, 2});
    EXPECT_EQ(texts(l), before) << "a single empty cell";
    put(l, 1, 0, "u");
    // The selection is still (0, 0) alone, so releasing "u" over an empty cell moves neither of
    // them.
    drop(l, {1, 0}, {1, 1});
    EXPECT_EQ(texts(l), ". u . / . . . / . . z") << "the pressed cell is not selected";
}

TEST_F(PlaylistClipboard, DroppingOnTheBottomLeftPanelClearsTheLabels)
{
    kvl_playlistcontainer& l = make(2, 2);
    put(l, 0, 0, "a");
    put(l, 1, 1, "b");
    l.set_active_item_at({0, 0});
    l.select_item(l.get_item_at(1, 1));
    // The label set here is separate from the text that text_at reads, which is why the labels can
    // go while "a" stays.
    for (const auto& h : l.selected_items)
        h->setText("label");
    panel_stand_in panel;
    registry->drop_target = kvl_wptr<kvl_widget>(&panel);
    ZEIGERSTATUS zs{0, 0, kvl_zs::release, 0};
    l.get_item_at(0, 0)->pointer_callback(zs);
    // The panel is a local object, so the registry lets go of it before it is destroyed.
    registry->drop_target.release();
    EXPECT_EQ(l.get_item_at(0, 0)->getText(), "");
    EXPECT_EQ(l.get_item_at(1, 1)->getText(), "");
    EXPECT_EQ(text_at(l, 0, 0), "a") << "the cells stay";
}

TEST_F(PlaylistClipboard, TheDragOffsetFollowsTheHoveredCellOnlyForASelectedCell)
{
    kvl_playlistcontainer& l = make(4, 4);
    l.set_active_item_at({1, 1});
    registry->drop_target = kvl_wptr<kvl_widget>(l.get_item_at(3, 2).get());
    ZEIGERSTATUS drag{0, 0, kvl_zs::drag, 0};
    playlist->set_box(BBOX(0, 0, 30, 30));
    // Inside the grid's inner box: no scrolling, the drag goes on.
    playlist->extents = BBOX(-10000, -10000, 10000, 10000);
    l.get_item_at(1, 1)->pointer_callback(drag);
    // The offset is the hovered cell minus the pressed one: (3, 2) minus (1, 1) gives (2, 1).
    EXPECT_EQ(l.drag_offset, wxPoint(2, 1));
    EXPECT_TRUE(l.get_item_at(3, 2)->outline_once);
    // With no cell under the pointer the offset falls back to zero and does not keep its last
    // value, so a stale distance is not used on release.
    registry->drop_target.release();
    l.get_item_at(1, 1)->pointer_callback(drag);
    EXPECT_EQ(l.drag_offset, wxPoint(0, 0)) << "not over another cell";
    playlist->halt_func(false);
}

// Replaces the preload loader with one that notes the path and hands out rising places, so the
// dropped paths need not exist on disk.
class PlaylistMediaDrop : public PlaylistTransfer {
protected:
    void SetUp() override
    {
        PlaylistTransfer::SetUp();
        // The services are static and shared by the tests, so the old set is kept here and put
        // back in TearDown. The new function captures this fixture and must not outlive it.
        saved = kvl_playlist::services;
        kvl_playlist::services.load_preload_at_free_index = [this](const wxString& path) -> std::optional<long> {
            loaded.push_back(path.utf8_string());
            return next_place++;
        };
    }
    void TearDown() override
    {
        kvl_playlist::services = saved;
        PlaylistTransfer::TearDown();
    }
    kvl_playlist_services saved;
    std::vector<std::string> loaded;
    long next_place = 4;
};

TEST_F(PlaylistMediaDrop, FilesFillTheColumnDownwardsAsClipTriggers)
{
    kvl_playlistcontainer& l = make(2, 5);
    kvl_playlistitem_trigger& kept = put(l, 1, 3, "kept");
    kept.FadeInTime = 777;
    const size_t before = playlist->history.size();
    // The files are given unsorted and are loaded in the order of their names. "a" gets place 4
    // and cue 2, "b" place 5 and cue 3, "c" place 6 and cue 4.
    ASSERT_TRUE(l.get_item_at(1, 2)->on_drop_files({"/m/c.mov", "/m/a.mov", "/m/b.mov"}));
    EXPECT_EQ(loaded, (std::vector<std::string>{"/m/a.mov", "/m/b.mov", "/m/c.mov"}));
    for (int cue = 2; cue <= 4; ++cue) {
        auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(1, cue).get());
        ASSERT_NE(t, nullptr) << cue;
        // The loader's places count from zero and PreloadIndex from one, so cue 2 with place 4
        // holds 5.
        EXPECT_EQ(t->PreloadIndex, 4 + (cue - 2) + 1) << cue;
    }
    // The same object at cue 3 shows that only its clip changes, so settings such as the fade time
    // survive.
    EXPECT_EQ(l.get_item_at(1, 3).get(), &kept) << "an existing trigger is kept";
    EXPECT_EQ(kept.FadeInTime, 777);
    EXPECT_EQ(playlist->history.size(), before + 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PlaylistMediaDrop, SurplusFilesAreNeitherLoadedNorPlacedAndOneMessageCountsThem)
{
    kvl_playlistcontainer& l = make(2, 5);
    const size_t before = playlist->history.size();
    // From cue 3 of 5 only cues 3 and 4 are left, so two of the five files fit and three are
    // reported. The count is made before loading, so no preload place is spent on a file without a
    // cell.
    ASSERT_TRUE(l.get_item_at(0, 3)->on_drop_files({"/m/1", "/m/2", "/m/3", "/m/4", "/m/5"}));
    EXPECT_EQ(loaded, (std::vector<std::string>{"/m/1", "/m/2"}));
    // An empty text means a trigger without a title; a cell that was still empty would read ".".
    EXPECT_EQ(text_at(l, 0, 3), "");
    EXPECT_EQ(text_at(l, 0, 4), "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("PL105: 3 dropped files"), std::string::npos) << messages[0];
    EXPECT_EQ(playlist->history.size(), before + 1);
}
