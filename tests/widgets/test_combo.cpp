// Combos on a real canvas: opening from the arrow cell, choosing rows with the
// pointer, scrolling with the wheel, keys and type-ahead search, remote
// selection from loopback OSC packets and the "info" reply, and "Choice2" files.
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_event.h"
#include "widgets/osc_wire.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

using kvl_oscwire::osc_wire;
using kvl_scenetest::key;
using kvl_scenetest::wheel;

// Sends one character event through the key receivers' static dispatcher, so it reaches whichever
// receiver currently holds the keys. No canvas or pointer is needed, just a combo that is
// unfolded.
void type(int code)
{
    key_receiver::forward_event(key(code));
}

// Texts are read as UTF-8, so items outside ASCII, such as "Größe" in the info test, arrive
// intact. Combos are given the address of such a list and read it again later, so tests declare
// the list before the combo to let it outlive the combo.
wxArrayString list_of(std::initializer_list<const char*> texts)
{
    wxArrayString a;
    for (const char* t : texts)
        a.Add(wxString::FromUTF8(t));
    return a;
}

// Makes "item0" to "item(n-1)", so the number in a row's text is also its index in the list. A
// scroll position can then be checked by reading the text of the first row.
wxArrayString numbered(int n)
{
    wxArrayString a;
    for (int i = 0; i < n; ++i)
        a.Add(wxString::Format("item%d", i));
    return a;
}

// The combo's owner: places it at (X0, Y0) canvas pixels with one of its units
// S pixels, as owners translate before drawing it, and records what the combo
// tells it.
class combo_host : public probe {
public:
    // Combo point (x, y) lands on canvas pixel (40 + 20x, 200 + 20y). The pixel constants after
    // this class rest on the same three numbers.
    static constexpr float X0 = 40, Y0 = 200, S = 20;

    // The host's own box is empty, so it covers no canvas itself. It registers as the combo's
    // callback with id 9, which tests look for in the recorded calls.
    explicit combo_host(kvl_combo& c) : probe(kvl_wt::panel, BBOX(0, 0, 0, 0)), combo(c)
    {
        combo.set_callback(kvl_wptr<kvl_widget>(this), 9);
    }
    void render() override
    {
        // Order matters: the first scale turns interface units into pixels, so the translation
        // after it can be given in pixels, and the last scale makes one combo unit S pixels. Push
        // and pop keep this placement from leaking into whatever is drawn next.
        kvl_glPushMatrix();
        // Back to pixels from the interface's units (17 across the canvas).
        const float unit_per_px = 17.0f / float(kvl_widget::breite);
        kvl_glScaled(unit_per_px, unit_per_px, 1);
        kvl_glTranslated(X0, Y0, 0);
        kvl_glScaled(S, S, 1);
        combo.render();
        kvl_glPopMatrix();
    }
    // Choices (kind 1) among the records.
    int choices() const
    {
        // Counts just the chosen records. Presses and other button states land in the same list,
        // so its plain size would be too large after pointer input.
        int n = 0;
        for (const auto& c : calls)
            n += int(c.kind) == kvl_cb::chosen;
        return n;
    }

    // A reference, so the combo must outlive its host. Tests declare the combo first, which
    // destroys the host before it.
    kvl_combo& combo;
};

// Canvas pixels of the combo's parts with the host's placement.
constexpr int arrow_x = int(combo_host::X0 + 7.5f * combo_host::S);
constexpr int text_x = int(combo_host::X0 + 3 * combo_host::S);
// Canvas y grows upwards, so later rows have smaller values: row 1 is at 200 + 10 = 210, row 2 at
// 190 and row 3 at 170, each the middle of a 20 pixel row.
constexpr int row_y(int row) // row 1 lies over the combo itself
{
    return int(combo_host::Y0 + 0.5f * combo_host::S - float(row - 1) * combo_host::S);
}

// Fixture for all combo tests. List and key tests drive the combo directly, while pointer and
// pixel tests first call show() with a combo_host, because hit areas and colours exist only once a
// frame has been drawn.
class Combo : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        // The interface's own units: 17 across the canvas, as pixel sizes
        // (the scrollbar's thickness) are worked out in them.
        interface_projection();
        // Both are static and shared by all combos, so typed text or a keyboard mark left by one
        // test would change the search or the highlighting in the next.
        kvl_combo::search_string.clear();
        kvl_combo::current_master = 0;
    }

    void show(combo_host& host)
    {
        // Queues the host to be drawn last and then draws a frame, so an open list lies over the
        // widgets drawn earlier.
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&host));
        frame();
    }

    void click(int x, int y)
    {
        // The pointer is moved first so that the widget under it is known before the press. The
        // frame afterwards draws the result, giving a following click the new layout, for example
        // rows that have just appeared.
        hover(x, y);
        scene::click(x, y);
        frame();
    }

    // Reads the row buttons, not the item list, so it shows what the combo has put in its rows.
    // Rows past the end of the list give empty texts.
    static std::vector<wxString> row_texts(const kvl_combo& c)
    {
        std::vector<wxString> t;
        for (const auto& e : c.entries)
            t.push_back(e->getText());
        return t;
    }

    // Holds the shared configuration for the whole test. The wheel test switches the reversed
    // wheel through it.
    kvl_singleton_ref<kvl_config> conf;
};

} // namespace

// ------------------------------------------------------------- list model

TEST_F(Combo, ListLargerThanRowsScrollsWithItsShareAndRowsFollowTheSelection)
{
    // Four rows for ten items give a share of 4 / 10 = 0.4. The scrollbar's value runs from 1 at
    // the top downwards, so selecting item 8 gives a combo value of 8 / 10 = 0.8 and a scrollbar
    // value of 1 - 0.8 = 0.2.
    const wxArrayString items = numbered(10);
    kvl_combo c;
    c.setItemArray(&items);
    c.setPositions(4);
    EXPECT_EQ(c.needs_scrollbar, 1);
    EXPECT_FLOAT_EQ(c.scrollbar.visible_share, 0.4f);
    EXPECT_EQ(c.getSelectionInt(), 0);
    EXPECT_EQ(c.getStringSelection(), wxString("item0"));
    EXPECT_EQ(row_texts(c), (std::vector<wxString>{"item0", "item1", "item2", "item3"}));
    EXPECT_FLOAT_EQ(c.scrollbar.getValue(), 1.0f);

    c.setSelection(8);
    EXPECT_EQ(c.getStringSelection(), wxString("item8"));
    EXPECT_FLOAT_EQ(c.getValue(), 0.8f);
    // A selection made while folded puts the item in the first row even near the end, so two rows
    // stay empty here. An open list stops earlier, at 10 - 4 = 6.
    EXPECT_EQ(row_texts(c), (std::vector<wxString>{"item8", "item9", "", ""}));
    EXPECT_FLOAT_EQ(c.scrollbar.getValue(), 0.2f);

    c.setSelection(wxString("item3"));
    EXPECT_EQ(c.getSelectionInt(), 3);
    EXPECT_EQ(c.getStringSelection(), wxString("item3"));
}

TEST_F(Combo, InvalidSelectionsChangeNothingAndNoSelectionCallsTheOwner)
{
    const wxArrayString items = list_of({"a", "b", "c"});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(3);
    c.setSelection(1);
    // With three items, 3 is the first index past the end. The extreme integers check that the
    // range test itself does not overflow.
    for (int bad : {-1, 3, 1000, INT32_MIN, INT32_MAX}) {
        c.setSelection(bad);
        EXPECT_EQ(c.getSelectionInt(), 1) << bad;
    }
    c.setSelection(wxString("B")); // exact case only
    c.setSelection(wxString("zzz"));
    EXPECT_EQ(c.getSelectionInt(), 1);
    EXPECT_EQ(c.getStringSelection(), wxString("b"));
    EXPECT_TRUE(host.calls.empty());
}

// An empty list offers nothing to select, so index and text stay as they were, while the rows are
// cleared. The value is 0 here, as there is no item count to divide the index by.
TEST_F(Combo, EmptyListKeepsSelectionAndTextAndEmptiesRows)
{
    const wxArrayString items = list_of({"a", "b", "c"});
    const wxArrayString none;
    kvl_combo c;
    c.setItemArray(&items);
    c.setPositions(3);
    c.setSelection(2);
    c.setItemArray(&none);
    EXPECT_EQ(c.getSelectionInt(), 2);
    EXPECT_EQ(c.getStringSelection(), wxString("c"));
    EXPECT_EQ(row_texts(c), (std::vector<wxString>{"", "", ""}));
    EXPECT_FLOAT_EQ(c.getValue(), 0.0f);
}

// Changing the number of rows replaces the row buttons, including the ones that would still fit.
// Old buttons are only marked, so a weak pointer to one stays valid until the registry clears its
// marked widgets.
TEST_F(Combo, DroppedRowsGoToTheRegistryForDeletion)
{
    const wxArrayString items = numbered(5);
    kvl_combo c;
    c.setItemArray(&items);
    c.setPositions(3);
    const kvl_wptr<kvl_textbutton> old_row = c.entries[0];
    c.setPositions(2);
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_TRUE(old_row) << "deleted only at the next render pass";
    kvl_widget::mr->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(old_row);
    EXPECT_TRUE(c.entries[0]);

    // The text button and the rows end one unit before the combo's right edge, leaving that unit
    // to the arrow cell: 12 - 1 = 11.
    c.set_w(12);
    EXPECT_FLOAT_EQ(c.box.x2, 12.0f);
    EXPECT_FLOAT_EQ(c.selection_button.box.x2, 11.0f);
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_FLOAT_EQ(c.entries[1]->box.x2, 11.0f);
}

// The combo keeps the list's address, so a change made in place shows in the rows once they are
// refilled. updateChoices is static and does that for each living combo, whatever its number of
// rows.
TEST_F(Combo, ListsChangedInPlaceShowAfterUpdateChoicesInEveryLiveCombo)
{
    wxArrayString items = list_of({"a", "b"});
    kvl_combo first;
    first.setItemArray(&items);
    first.setPositions(2);
    {
        kvl_combo gone;
        gone.setItemArray(&items);
        gone.setPositions(2);
    } // a combo that went away is no longer refreshed
    kvl_combo second;
    second.setItemArray(&items);
    second.setPositions(3);

    items[1] = "renamed";
    items.Add("new");
    kvl_combo::updateChoices();
    EXPECT_EQ(row_texts(first), (std::vector<wxString>{"a", "renamed"}));
    EXPECT_EQ(row_texts(second), (std::vector<wxString>{"a", "renamed", "new"}));
}

// The raw value is cut towards zero before the range check: 2.9 becomes 2 and -0.5 becomes 0,
// while -1 and 3 lie outside the three items. NaN, infinities and 3e38 have no int value and must
// be turned away before any conversion.
TEST_F(Combo, InputEventTakesTheRawValueAsIndexAndRefusesWhatIsNoIndex)
{
    const wxArrayString items = list_of({"a", "b", "c"});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float raw;
        int selected; // start at 1
    } rows[] = {{2, 2}, {2.9f, 2}, {0, 0},   {-0.5f, 0}, {-1, 1},
                {3, 1}, {nan, 1},  {inf, 1}, {-inf, 1},  {3e38f, 1}};
    for (const auto& r : rows) {
        // Starting at 1 makes a refused value visible, as the selection then stays 1. The calls
        // are cleared so that each row of the table sees just its own.
        c.setSelection(1);
        host.calls.clear();
        t_event e;
        // The scaled value differs from raw on purpose. If it were used as a fraction of three
        // items, each row would end at 1, and the rows expecting 2 or 0 would fail.
        e.value = 0.5f;
        e.raw = r.raw;
        e.kind = t_event::kind_set;
        c.setValue(e);
        EXPECT_EQ(c.getSelectionInt(), r.selected) << r.raw;
        // The owner hears of every input event, as the mappings expect.
        ASSERT_EQ(host.kinds(), (std::vector<int>{kvl_cb::chosen})) << r.raw;
        EXPECT_EQ(host.calls[0].id, 9.0f);
    }
}

// -------------------------------------------------------------- pointer

TEST_F(Combo, ArrowCellOpensAndARowClickChoosesFoldsAndTellsTheOwner)
{
    const wxArrayString items = list_of({"alpha", "beta", "gamma", "delta"});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(4);
    show(host);

    click(arrow_x, row_y(1));
    ASSERT_TRUE(c.is_unfolded());
    // Opening takes both the pointer and the keys, and folding must give them back. Otherwise a
    // shut combo would go on swallowing input meant for others.
    EXPECT_TRUE(static_cast<mouse_receiver&>(c).mutual_receiver_is_receiving());
    EXPECT_TRUE(static_cast<key_receiver&>(c).mutual_receiver_is_receiving());
    EXPECT_EQ(host.choices(), 0) << "opening is no choice";

    // Row 3 stands for first visible item + 2. The list opened at item 0, so this chooses index 2.
    click(text_x, row_y(3));
    EXPECT_FALSE(c.is_unfolded());
    EXPECT_FALSE(static_cast<mouse_receiver&>(c).mutual_receiver_is_receiving());
    EXPECT_EQ(c.getSelectionInt(), 2);
    EXPECT_EQ(c.getStringSelection(), wxString("gamma"));
    EXPECT_EQ(host.choices(), 1);
    ASSERT_FALSE(host.calls.empty());
    // The choice comes last, after the button states of the same click, so an owner acting on it
    // finds the new selection in place.
    EXPECT_EQ(int(host.calls.back().kind), kvl_cb::chosen);
    EXPECT_EQ(host.calls.back().id, 9.0f);
    EXPECT_EQ(host.calls.back().value, 0.0f);
    // The row's other states reach the owner with their own codes.
    const std::vector<int> k = host.kinds();
    EXPECT_NE(std::find(k.begin(), k.end(), kvl_zs::press), k.end()) << "the press";

    // The list is folded: the same spot now is the selection text, which
    // re-chooses the item of the first row without opening.
    host.calls.clear();
    // Choosing "gamma" moved it to the first row, so row 1 now stands for index 2. The click on
    // the text therefore reports a choice again although the selection does not change.
    click(text_x, row_y(1));
    EXPECT_FALSE(c.is_unfolded());
    EXPECT_EQ(c.getSelectionInt(), 2);
    EXPECT_EQ(host.choices(), 1);
}

TEST_F(Combo, FewerItemsThanRowsShowTheChosenItemFirstAndNothingBelowTheList)
{
    const wxArrayString items = list_of({"a", "b", "c"});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(5);
    EXPECT_EQ(c.needs_scrollbar, 0);
    // The background gives a press beside the list a widget to land on. It is drawn before the
    // host, so the combo stays on top of it.
    add(kvl_wt::panel, BBOX(0, 0, 17, 17)); // the canvas background
    draw_all();
    show(host);

    click(arrow_x, row_y(1));
    click(text_x, row_y(3));
    ASSERT_EQ(c.getSelectionInt(), 2);
    click(arrow_x, row_y(1));
    ASSERT_TRUE(c.is_unfolded());
    // The chosen item is put in the first row even though all three items would fit, so those
    // before it have no row and those after it do not exist.
    EXPECT_EQ(row_texts(c), (std::vector<wxString>{"c", "", "", "", ""}));

    // Empty rows take no place: a click below the one shown row is outside.
    host.calls.clear();
    click(text_x, row_y(2));
    EXPECT_EQ(host.choices(), 0);
    EXPECT_FALSE(c.is_unfolded()) << "a press outside the list folds it";
    EXPECT_EQ(c.getSelectionInt(), 2);

    // The others are reached with the wheel: up selects the previous item.
    click(arrow_x, row_y(1));
    // The wheel counts only while the pointer is over the combo or its shown rows. As this list
    // has no scrollbar, each turn moves the selection instead of the view: two turns up go from 2
    // to 0.
    hover(text_x, row_y(1));
    mouse_receiver::forward_event(wheel(120));
    mouse_receiver::forward_event(wheel(120));
    EXPECT_EQ(c.getSelectionInt(), 0);
    mouse_receiver::forward_event(wheel(120));
    EXPECT_EQ(c.getSelectionInt(), 0) << "no wrap-around";
    mouse_receiver::forward_event(wheel(-120));
    EXPECT_EQ(c.getSelectionInt(), 1);
    EXPECT_EQ(host.choices(), 0) << "the wheel chooses nothing";
}

// The first visible item can be at most 20 - 4 = 16, so selecting 19 opens with item16 on top.
// Positions pass through fractions of the list length, and one coming back slightly below 14 and
// then cut would show item13 instead.
TEST_F(Combo, AnOpenListKeepsASelectedItemInItsFirstRow)
{
    // Whole positions that do not survive a float round trip exactly (14 / 20).
    const wxArrayString items = numbered(20);
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(4);
    show(host);
    for (int i : {14, 7, 3, 16, 19}) {
        c.setSelection(i);
        c.go_unfolded(1);
        frame();
        EXPECT_FLOAT_EQ(c.first_visible, float(std::min(i, 16))) << i;
        EXPECT_EQ(row_texts(c)[0], wxString::Format("item%d", std::min(i, 16))) << i;
        c.go_unfolded(0);
    }
    // Stepping with the keys keeps the list where the selection is.
    c.setSelection(0);
    c.go_unfolded(1);
    for (int i = 0; i < 14; ++i)
        type(WXK_DOWN);
    frame();
    EXPECT_EQ(c.getSelectionInt(), 14);
    EXPECT_EQ(row_texts(c)[0], wxString("item14"));
}

TEST_F(Combo, WheelScrollsALongListWithinItsEndAndArrowCellRestoresTheScroll)
{
    const wxArrayString items = numbered(10);
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(4);
    show(host);
    click(arrow_x, row_y(1));
    ASSERT_TRUE(c.is_unfolded());

    // One turn scrolls by one item, and the last first row is 10 - 4 = 6. Twenty turns are far
    // more than needed, so the position has to be held at 6 and not just happen to stop there.
    hover(text_x, row_y(2));
    for (int i = 0; i < 20; ++i) {
        mouse_receiver::forward_event(wheel(-120));
        frame();
        EXPECT_LE(c.first_visible, 6.0f);
    }
    EXPECT_FLOAT_EQ(c.first_visible, 6.0f);
    EXPECT_EQ(row_texts(c), (std::vector<wxString>{"item6", "item7", "item8", "item9"}));
    EXPECT_EQ(c.getSelectionInt(), 0) << "scrolling selects nothing";

    // Reversed wheel: the same turn now scrolls towards the top.
    conf->setBool("/windows/misc/", "reverse_mousewheel", true);
    mouse_receiver::forward_event(wheel(-120));
    frame();
    // Switched back before the check, since the configuration is shared and a failing check must
    // not leave the wheel reversed for later tests.
    conf->setBool("/windows/misc/", "reverse_mousewheel", false);
    EXPECT_NEAR(c.first_visible, 5.0f, 1e-4f);

    // A turn with the pointer away from the combo and its rows does nothing.
    hover(350, 50);
    mouse_receiver::forward_event(wheel(120));
    frame();
    EXPECT_NEAR(c.first_visible, 5.0f, 1e-4f);

    // Closing from the arrow cell without a choice returns to where it opened.
    click(arrow_x, row_y(1));
    EXPECT_FALSE(c.is_unfolded());
    EXPECT_FLOAT_EQ(c.first_visible, 0.0f);
    EXPECT_EQ(row_texts(c)[0], wxString("item0"));
    EXPECT_EQ(host.choices(), 0);
}

TEST_F(Combo, DraggingTheScrollbarScrollsTheOpenListAndRowsChooseFromThere)
{
    const wxArrayString items = numbered(10);
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(4);
    show(host);
    click(arrow_x, row_y(1));
    ASSERT_TRUE(c.is_unfolded());

    // The bar lies at the combo's right edge beside rows 2 to 4 (60 pixels,
    // no caps); with a share of 0.4 the thumb travels 36 pixels.
    const int bar_x = int(combo_host::X0 + 8 * combo_host::S) - 8;
    // The extents are in canvas pixels, like the pointer. This check makes a wrong placement show
    // up here and not as an unexplained scroll position later.
    const BBOX bar = c.scrollbar.getExtents();
    ASSERT_TRUE(bar.has_inside(float(bar_x), float(row_y(2)))) << bar.x1 << " " << bar.y1 << " " << bar.x2;
    hover(bar_x, row_y(2));
    press(bar_x, row_y(2));
    EXPECT_TRUE(c.is_unfolded()) << "a press on the list's scrollbar keeps it open";
    // Half of the 36 pixels of travel takes the scrollbar from 1 to 0.5, and (1 - 0.5) x 10 gives
    // item 5. The value is a fraction of the whole list, not of the six steps it can scroll.
    drag(bar_x, row_y(2) - 18);
    release();
    frame();
    EXPECT_TRUE(c.is_unfolded());
    EXPECT_NEAR(c.first_visible, 5.0f, 1e-3f);
    EXPECT_EQ(row_texts(c)[0], wxString("item5"));

    // Row 2 of a list starting at item 5 is item 6. Rows are counted from the scrolled position,
    // not from the selection, which is still 0.
    click(text_x, row_y(2));
    EXPECT_FALSE(c.is_unfolded());
    EXPECT_EQ(c.getStringSelection(), wxString("item6"));
    EXPECT_EQ(host.choices(), 1);
}

TEST_F(Combo, PressOutsideFoldsKeepingTheScrollAndTextClickTakesTheFirstRow)
{
    const wxArrayString items = numbered(10);
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(4);
    show(host);
    click(arrow_x, row_y(1));
    hover(text_x, row_y(1));
    for (int i = 0; i < 3; ++i) {
        mouse_receiver::forward_event(wheel(-120));
        frame();
    }
    // The text is remembered instead of a fixed item, so the later checks hold for whatever
    // position the wheel turns reach.
    const wxString first_row = row_texts(c)[0];
    ASSERT_NE(first_row, wxString("item0"));

    // A press on the scrollbar belongs to the list.
    click(combo_host::X0 + 8 * combo_host::S - 5, row_y(3));
    EXPECT_TRUE(c.is_unfolded());

    // Converts pixels to interface units, so the panel covers pixels 300 to 380 by 20 to 60 and
    // the click at (340, 40) lands in its middle.
    const float u = 17.0f / W;                       // the test's own widgets are placed in interface units
    add(kvl_wt::panel, BBOX(300 * u, 20 * u, 380 * u, 60 * u)); // something else to press on
    draw_all();
    frame();
    click(340, 40);
    EXPECT_FALSE(c.is_unfolded());
    EXPECT_EQ(row_texts(c)[0], first_row) << "no restore after a press outside";

    // The fold kept the scroll but chose nothing, so the shown text and the selection differ until
    // now. Clicking the text takes the item shown there.
    click(text_x, row_y(1));
    EXPECT_EQ(c.getStringSelection(), first_row);
    EXPECT_EQ(host.choices(), 1);
}

TEST_F(Combo, UpwardListLiesAboveTheCombo)
{
    const wxArrayString items = list_of({"a", "b", "c"});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(3);
    c.opens_upwards = 1;
    show(host);
    click(arrow_x, row_y(1));
    ASSERT_TRUE(c.is_unfolded());
    // First row at the top: (3 + 0.1) units up, then one unit per row down.
    const int above = int(combo_host::Y0 + 3.1f * combo_host::S + 0.5f * combo_host::S);
    EXPECT_GT(c.list_extents.y2, combo_host::Y0 + 3 * combo_host::S);
    click(text_x, above);
    EXPECT_EQ(c.getSelectionInt(), 0);
    EXPECT_EQ(host.choices(), 1);
    click(arrow_x, row_y(1));
    click(text_x, above - int(combo_host::S));
    EXPECT_EQ(c.getStringSelection(), wxString("b"));
}

TEST_F(Combo, RowsAlternateShadesAndTheSelectedRowIsBrightened)
{
    // Odd rows 0.45 x 0.7, even rows 0.45 x 0.65, the selected one 0.2 brighter.
    constexpr int odd = 80, even = 75, odd_lit = 131, even_lit = 126;
    const wxArrayString few = list_of({"a", "b", "c"});
    const wxArrayString many = numbered(10);
    kvl_combo c;
    combo_host host(c);
    show(host);
    // Draws a fresh frame and returns the red value at the middle of each row, from the top down.
    // Pixels hold the last drawn state, so reading without a frame would miss a key press just
    // sent.
    auto shades = [&]() {
        hover(350, 50); // away from the rows: no hover brightening
        frame();
        std::vector<int> r;
        for (int row = 1; row <= int(c.getPositions()); ++row)
            r.push_back(kvl_test::read_pixel(text_x, row_y(row)).r);
        return r;
    };

    // A list that does not scroll always shows where the selection is.
    c.setItemArray(&few);
    c.setPositions(3);
    c.setSelection(0);
    c.go_unfolded(1);
    // Reset after opening, so the combo counts as not yet used from the keyboard. The next part
    // shows the difference: a scrolling list has no bright row until a key is pressed.
    kvl_combo::current_master = 0;
    EXPECT_EQ(shades(), (std::vector<int>{odd_lit, even, odd}));

    // A scrolling one only after the keyboard was used.
    c.go_unfolded(0);
    c.setItemArray(&many);
    c.setPositions(4);
    c.setSelection(2);
    c.go_unfolded(1);
    kvl_combo::current_master = 0;
    EXPECT_EQ(shades(), (std::vector<int>{odd, even, odd, even}));
    // Steps from 2 to 3, and the list follows, so the selected item stays in row 1. At item 8 the
    // view is held at 6, which puts the selection in row 8 - 6 + 1 = 3.
    type(WXK_DOWN); // item 3, still in the first row
    EXPECT_EQ(shades(), (std::vector<int>{odd_lit, even, odd, even}));
    for (int i = 0; i < 5; ++i)
        type(WXK_DOWN); // item 8: the list stops at 6, so the third row
    EXPECT_EQ(shades(), (std::vector<int>{odd, even, odd_lit, even}));
    type(WXK_DOWN);
    EXPECT_EQ(shades(), (std::vector<int>{odd, even, odd, even_lit}));
    EXPECT_FLOAT_EQ(c.first_visible, 6.0f);
}

TEST_F(Combo, DisabledComboStaysShutAndGreysItsArrow)
{
    const wxArrayString items = list_of({"a", "b", "c"});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(3);
    show(host);
    // The arrow's middle, left of the cell's centre (it points left).
    const int ax = int(combo_host::X0 + 7.6f * combo_host::S), ay = row_y(1);
    EXPECT_EQ(kvl_test::read_pixel(ax, ay).r, 13) << "0.05 of full";

    c.set_enabled(0);
    frame();
    EXPECT_EQ(kvl_test::read_pixel(ax, ay).r, 89) << "0.35 of full";
    click(arrow_x, row_y(1));
    EXPECT_FALSE(c.is_unfolded());
}

TEST_F(Combo, SingleRowOpensForWheelAndKeysButDrawsNoList)
{
    const wxArrayString items = list_of({"a", "b", "c"});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(1);
    show(host);
    // With one row no arrow is drawn, so the pixel shows the base grey, 0.45 x 255 = 114.75,
    // rounded to 115. The cell still opens the combo, which then takes wheel and keys without
    // drawing rows.
    const auto arrow_px = kvl_test::read_pixel(int(combo_host::X0 + 7.6f * combo_host::S), row_y(1));
    EXPECT_EQ(arrow_px.r, 115) << "no arrow: the base grey shows";
    click(arrow_x, row_y(1));
    ASSERT_TRUE(c.is_unfolded());
    EXPECT_FALSE(c.list_extents.x2 > 0) << "nothing was drawn as a list";
    type(WXK_DOWN);
    EXPECT_EQ(c.getSelectionInt(), 1);
    type(WXK_RETURN);
    EXPECT_FALSE(c.is_unfolded());
    EXPECT_EQ(host.choices(), 1);
}

// ----------------------------------------------------------------- keys

TEST_F(Combo, ArrowKeysStepWithoutWrapAndReturnChoosesAndFolds)
{
    const wxArrayString items = list_of({"a", "b", "c"});
    kvl_combo c;
    combo_host host(c);
    // Counts the keys that no earlier receiver consumed. It stays at 0 while the combo is open and
    // rises with the first key after folding.
    kvl_scenetest::leftover_input rest;
    c.setItemArray(&items);
    c.setPositions(3);
    // Opening through the method needs no drawn frame, so this test runs without show(). That also
    // keeps button states out of the recorded calls.
    c.go_unfolded(1);
    const struct {
        int code;
        int selected;
    } rows[] = {{WXK_LEFT, 1}, {WXK_DOWN, 2}, {WXK_DOWN, 2}, {WXK_UP, 1}, {WXK_RIGHT, 0}, {WXK_RIGHT, 0}};
    for (const auto& r : rows) {
        type(r.code);
        EXPECT_EQ(c.getSelectionInt(), r.selected) << r.code;
    }
    key_receiver::forward_event(key(WXK_DOWN, kvl_wxkeyevent::key_down));
    EXPECT_EQ(c.getSelectionInt(), 0) << "only character events act";
    EXPECT_EQ(rest.keys.seen, 0) << "an open combo consumes every key";
    // Stepping changes the selection silently. The owner hears of it once, when Return confirms
    // the choice.
    EXPECT_TRUE(host.calls.empty());

    type(WXK_RETURN);
    EXPECT_EQ(host.kinds(), (std::vector<int>{kvl_cb::chosen}));
    EXPECT_FALSE(c.is_unfolded());
    type(WXK_DOWN);
    EXPECT_EQ(c.getSelectionInt(), 0);
    EXPECT_EQ(rest.keys.seen, 1) << "a folded combo takes no keys";
}

TEST_F(Combo, TypeAheadFindsSubstringsCyclesWithTabAndFoldingForgetsTheText)
{
    // Items are compared in lower case but the typed text is not, so "ab" is found in both "Cab"
    // and "Abc", while any capital in the text rules out every match.
    const wxArrayString items = list_of({"Cab", "Abc", "xyz"});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(3);
    c.setSelection(2);
    c.go_unfolded(1);

    const struct {
        int code;
        const char* selected;
    } rows[] = {
        {'a', "Cab"},      {'b', "Cab"},        {WXK_TAB, "Abc"},
        {WXK_TAB, "Cab"},  {'A', "Cab"}, // capitals match nothing: the selection stays
        {WXK_BACK, "Cab"}, {'y', "Cab"}, // "aby" matches nothing
        {WXK_BACK, "Cab"}, {WXK_DELETE, "Cab"}, {WXK_DELETE, "Cab"}, // down to "": reselects
        {'z', "xyz"},      {WXK_ESCAPE, "xyz"}, {WXK_HOME, "xyz"},   // appended, match nothing
    };
    for (const auto& r : rows) {
        type(r.code);
        EXPECT_EQ(c.getStringSelection(), wxString(r.selected)) << r.code << " after " << c.search_string;
    }
    EXPECT_TRUE(c.is_unfolded()) << "Escape and Home do not fold";
    EXPECT_FALSE(c.search_string.empty());
    EXPECT_TRUE(host.calls.empty());

    c.go_unfolded(0);
    EXPECT_TRUE(kvl_combo::search_string.empty());
    // Had the old text survived the fold, "b" would be appended to it, nothing would match and
    // "xyz" would stay selected.
    c.go_unfolded(1);
    type('b');
    EXPECT_EQ(c.getStringSelection(), wxString("Cab")) << "a fresh search";
}

// ------------------------------------------------------- remote control

TEST_F(Combo, RemoteSelectAndNumbersChooseOnlyWhatExists)
{
    // Remote numbers count from 1 and are cut to whole ones: 2.9 becomes 2 and selects index 1.
    // With four items, 0 and 5 are outside. Text must match exactly, while the command word may be
    // in any case.
    const wxArrayString items = list_of({"one", "two", "three", ""});
    kvl_combo c;
    combo_host host(c);
    c.setItemArray(&items);
    c.setPositions(3);
    osc_wire wire("/kvl/test/combo");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using args = std::function<void(osc::OutboundPacketStream&)>;
    const struct {
        const char* what;
        args build;
        const char* idstring;
        int selected; // start at 0
        int choices;
    } rows[] = {
        {"select text",
         [](auto& p) {
             p << "select"
               << "three";
         },
         "", 2, 1},
        {"command case",
         [](auto& p) {
             p << "SeLeCt"
               << "two";
         },
         "", 1, 1},
        {"text case",
         [](auto& p) {
             p << "select"
               << "Two";
         },
         "", 0, 0},
        {"unknown text",
         [](auto& p) {
             p << "select"
               << "four";
         },
         "", 0, 0},
        {"no UTF-8",
         [](auto& p) {
             p << "select"
               << "\xff\xfe";
         },
         "", 0, 0},
        {"with id",
         [](auto& p) {
             p << "id7"
               << "select"
               << "two";
         },
         "id7", 1, 1},
        {"int from 1", [](auto& p) { p << osc::int32(3); }, "", 2, 1},
        {"float cut", [](auto& p) { p << 2.9f; }, "", 1, 1},
        {"number after select", [](auto& p) { p << "select" << osc::int32(2); }, "", 1, 1},
        {"int64", [](auto& p) { p << osc::int64(1); }, "", 0, 1},
        {"zero", [](auto& p) { p << osc::int32(0); }, "", 0, 0},
        {"past the end", [](auto& p) { p << osc::int32(5); }, "", 0, 0},
        {"negative", [](auto& p) { p << osc::int32(-2); }, "", 0, 0},
        {"nan", [nan](auto& p) { p << nan; }, "", 0, 0},
        {"inf", [inf](auto& p) { p << inf; }, "", 0, 0},
        {"huge", [](auto& p) { p << 1e300; }, "", 0, 0},
        {"int max", [](auto& p) { p << osc::int32(INT32_MAX); }, "", 0, 0},
    };
    for (const auto& r : rows) {
        // Each row starts from index 0 with no calls recorded. The int64 row depends on this: it
        // chooses the item already selected, and the owner is still told once.
        c.setSelection(0);
        host.calls.clear();
        const osc::ReceivedMessage& m = wire.send(r.build);
        // A message of the right form counts as handled even if its value is refused, so the
        // return value says nothing about whether a choice was made. The owner's calls do.
        EXPECT_TRUE(c.osc_handler(m, wxString(r.idstring))) << r.what;
        EXPECT_EQ(c.getSelectionInt(), r.selected) << r.what;
        EXPECT_EQ(host.choices(), r.choices) << r.what;
        EXPECT_EQ(int(host.calls.size()), r.choices) << r.what;
    }

    // Neither "select" nor a number: not the combo's.
    EXPECT_FALSE(c.osc_handler(wire.send([](auto& p) { p << "other"; }), wxString()));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Combo, InfoRepliesSelectionTextCountAndTheJoinedItems)
{
    kvl_oscwire::reply_channel replies;
    kvl_test::udp_peer& peer = replies.peer;

    const wxArrayString items = list_of({"Größe", "b", "c"});
    const wxArrayString none;
    kvl_combo c;
    osc_wire wire("/kvl/test/combo");
    struct reply {
        std::string types;
        std::vector<osc::int32> ints;
        std::vector<std::string> strings;
    };
    // Sends "info", waits for the reply and sorts its arguments by type. Without a reply it
    // records a failure and returns an empty result, which the size checks in the test then catch
    // before anything is indexed.
    auto ask = [&]() {
        reply r;
        EXPECT_TRUE(c.osc_handler(wire.send_values("info"), wxString()));
        kvl_oscwire::osc_reply got;
        if (!got.receive(peer)) {
            ADD_FAILURE() << "no reply";
            return r;
        }
        const osc::ReceivedMessage& m = got.message();
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
            r.types += it->TypeTag();
            if (it->IsInt32())
                r.ints.push_back(it->AsInt32());
            if (it->IsString())
                r.strings.push_back(it->AsString());
        }
        return r;
    };

    c.setItemArray(&items);
    c.setPositions(3);
    c.setSelection(1);
    reply r = ask();
    ASSERT_GE(r.types.size(), 4u);
    // The reply is checked from its end: index, text, item count, joined items. What comes before
    // these four is left open.
    EXPECT_EQ(r.types.substr(r.types.size() - 4), "isis");
    ASSERT_GE(r.ints.size(), 2u);
    // The index is reported counting from 0, unlike the numbers accepted for remote selection: "b"
    // is 1 here but would be selected remotely with 2.
    EXPECT_EQ(r.ints[r.ints.size() - 2], 1);
    EXPECT_EQ(r.ints.back(), 3);
    ASSERT_GE(r.strings.size(), 2u);
    EXPECT_EQ(r.strings[r.strings.size() - 2], "b");
    // Each item is followed by a comma, the last one too, so three items give three commas.
    EXPECT_EQ(r.strings.back(), "Größe,b,c,");

    // Without items: count 0, no item text; the shown text stays.
    c.setItemArray(&none);
    r = ask();
    ASSERT_GE(r.ints.size(), 1u);
    EXPECT_EQ(r.ints.back(), 0);
    ASSERT_GE(r.strings.size(), 2u);
    EXPECT_EQ(r.strings[r.strings.size() - 2], "b");
    EXPECT_EQ(r.strings.back(), "");
}

// ------------------------------------------------------------------ XML

TEST_F(Combo, SavedAsChoice2AndLoadedBackByIndex)
{
    // The block ends the first combo before loading starts, so what the second one gets can come
    // only from the element.
    const wxArrayString items = numbered(5);
    TiXmlElement parent("parent");
    {
        kvl_combo c;
        c.setItemArray(&items);
        c.setPositions(3);
        c.setSelection(3);
        c.set_w(10);
        c.save(parent);
    }
    TiXmlElement* e = parent.FirstChildElement("Choice2");
    ASSERT_NE(e, nullptr);
    // -1 is no index a combo could save, so a value that was not read cannot pass for a saved one.
    int v = -1;
    ASSERT_EQ(e->QueryIntAttribute("value", &v), TIXML_SUCCESS);
    EXPECT_EQ(v, 3);
    ASSERT_NE(e->FirstChildElement("InnerWidget"), nullptr);

    // Loaded against another list: the same position, whatever stands there.
    const wxArrayString other = list_of({"p", "q", "r", "s"});
    kvl_combo d;
    combo_host host(d);
    d.setItemArray(&other);
    d.setPositions(3);
    // Index 3 is within this four-item list and selects "s", although "item3" was saved. The width
    // is restored as well, and the owner hears nothing.
    d.load(*e, 0);
    EXPECT_EQ(d.getSelectionInt(), 3);
    EXPECT_EQ(d.getStringSelection(), wxString("s"));
    EXPECT_FLOAT_EQ(d.box.x2, 10.0f);
    EXPECT_TRUE(host.calls.empty()) << "loading chooses nothing";
}

TEST_F(Combo, LoadReadsTheOlderFractionFormAndKeepsTheSelectionForNoIndex)
{
    const wxArrayString items = numbered(5);
    kvl_combo c;
    c.setItemArray(&items);
    c.setPositions(3);
    const struct {
        const char* value;    // null: missing
        const char* elements; // null: missing
        int selected;         // start at 1
    } rows[] = {
        {"3", nullptr, 3},           {"4", "0", 4},       {"0.35", "10", 3},    {"0.5", "4", 2},
        {"5", nullptr, 1},           {"-1", nullptr, 1},  {"0.9", "10", 1},     {nullptr, "10", 1},
        {nullptr, nullptr, 1},       {"nan", nullptr, 1}, {"1e99", nullptr, 1}, {"0.5", "1e300", 1},
        {"99999999999", nullptr, 1},
    };
    for (const auto& r : rows) {
        // Starts at 1 so that a refused element shows as an unchanged selection. Attributes are
        // then set only where the table has them, which tests a missing one apart from an unusable
        // one.
        c.setSelection(1);
        TiXmlElement e("Choice2");
        if (r.value)
            e.SetAttribute("value", r.value);
        if (r.elements)
            e.SetAttribute("elements", r.elements);
        c.load(e, 0);
        EXPECT_EQ(c.getSelectionInt(), r.selected)
            << (r.value ? r.value : "-") << " / " << (r.elements ? r.elements : "-");
    }
}
