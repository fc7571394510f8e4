// The shape the cell kinds share, as one table over the clip trigger, the clip
// stop and a probe kind of this test: the element and its attribute order,
// the round trip, missing and unreadable attributes, a reader that throws,
// the colour key, and the undo history of a shaped kind.
#include "playlistitem_fixture.h"

#include <imgui.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistitem_clear.h"
#include "playlist/kvl_playlistitem_shaped.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_log.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

// The starting values also serve as the mark of an untouched cell: `has_defaults` in the table
// below looks for exactly 5 and "w".
struct t_probe_data {
    int64_t Amount = 5;
    wxString Word = "w";
};

// A shaped kind on the IO command's row, with a reader that can be made to throw.
class probe_cell : public kvl_playlistitem_shaped<t_probe_data> {
public:
    // Logged when the reader throws something that is not a std::exception and so has no text of
    // its own.
    static constexpr const char* load_error_text = "LS002: Cannot load probe element. Possibly corrupted file.";
    static inline const kvl_playlistitem_shape shape_row{
        kvl_plitem_io, "IO Command", "This Item will Issue an IO Command", true, load_error_text, true, true};
    enum throw_kind { none, non_std, std_error };
    // Static, because the cells are created by the kind's factory and a test has no other way to
    // hand them a setting. It acts on every probe cell, so it is set just before a load and
    // cleared right after.
    static inline throw_kind throws = none;

    probe_cell(kvl_playlistcontainer* c, wxPoint p) : kvl_playlistitem_shaped(c, p, shape_row) {}

protected:
    // The order of writing is part of what is tested: the table lists "Amount" before "Word", and
    // the saved element has to match.
    void write_attributes(TiXmlElement& e) override
    {
        txml(e) << tf("Amount", Amount);
        write_text_attribute(e, "Word", Word);
    }
    // The throw sits between the two reads on purpose, so a test can tell what was read before the
    // failure from what was never reached.
    void read_attributes(const TiXmlElement& e) override
    {
        kvl_playlistitem_shape_read(e, "Amount", Amount);
        if (throws == non_std)
            throw 42;
        if (throws == std_error)
            throw std::runtime_error("probe reader broke");
        read_text_attribute(e, "Word", Word);
    }
    // One field: Amount, dragged.
    void render_fields(imgui_panel_scope& scope) override
    {
        // ImGui's field works on an int while the data is 64 bits wide, hence the two casts.
        int v = int(Amount);
        // Hands over a pointer to the member and not just the new value, so that the scope can set
        // the same field in the other selected cells of this kind.
        if (ImGui::DragInt("Amount##probe", &v, 1.0f))
            scope.update_values(&t_probe_data::Amount, int64_t(v));
        // Has to follow the field directly, as GetItemRect refers to the item drawn last. It is
        // renewed in each frame and tells the scripted pointer where to press.
        field_centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                              (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    }

public:
    // Shared by all probe cells, so it holds the place of the field drawn most recently.
    static inline ImVec2 field_centre{0, 0};
};

using plcell_test::attribute_names;
using plcell_test::printed_without_place;

// Replaces the IO command's kind by the probe for the length of one test, so the table can treat
// it like the real kinds.
class Shape : public plcell_test::cells {
protected:
    void SetUp() override
    {
        plcell_test::cells::SetUp();
        // The flag is static and would otherwise carry over from a test that stopped early.
        probe_cell::throws = probe_cell::none;
        // After the system's rows: the probe takes the IO command's number.
        probe_kind.emplace(kvl_plitem_io,
                           [](kvl_playlistcontainer* c, wxPoint p) { return std::make_shared<probe_cell>(c, p); });
    }
    void TearDown() override
    {
        // Ends the replacement before the base is taken down, the reverse of the order in SetUp.
        probe_kind.reset();
        plcell_test::cells::TearDown();
    }
    // Without a place the cell goes to column 0, cue 1. Making a second one there replaces the
    // first on the grid.
    kvl_playlistitem& make(int type, wxPoint p = {0, 1}) { return *list->grid_create_item_at(p, t_playlist_item_type(type)); }
    // The cell's element as saved.
    TiXmlElement saved(kvl_playlistitem& cell)
    {
        TiXmlElement parent("list");
        cell.save(parent);
        // Returns a copy, because the child belongs to `parent`, which is destroyed at the end of
        // this function.
        return *parent.FirstChildElement();
    }
    // Optional, so that the replacement starts and ends inside SetUp and TearDown and not with the
    // fixture object itself.
    std::optional<kvl_playlistitem_kind_scope> probe_kind;
};

// The attributes written for every kind after its own ones, in this order.
const std::vector<std::string> common = {"PreviousPosCol", "PreviousPosCue", "Type", "Comment", "CellText"};

// One row for each kind. The tests know the cells only through their base class, so whatever needs
// the concrete type is passed in as a function that casts.
struct shape_case {
    int type;
    const char* element;
    std::vector<std::string> own; // the kind's attributes, in order
    // An attribute that reads back a changed value, and one set to a text the
    // reader cannot take (nullptr: the kind has none).
    std::function<void(kvl_playlistitem&)> change;
    const char* unreadable;
    std::function<bool(kvl_playlistitem&)> has_defaults;
};

const std::vector<shape_case>& cases()
{
    // Built at the first call and shared from then on. The order of the rows counts: the undo test
    // takes the trigger at index 0 and the probe at index 2.
    static const std::vector<shape_case> rows = {
        {kvl_plitem_trigger, "PlaylistItemTrigger",
         {"PreloadTriggerTextOrMedia", "PreloadIndex", "PreloadIndexString", "PreloadTitleTextString", "ClipPlayMode",
          "ClipTriggerMode", "RepeatPlayback", "ClearOnEnd", "StartDelay", "FadeInTime", "FadeOutTime",
          "RehearsalInTime", "RehearsalOutTime"},
         [](kvl_playlistitem& c) {
             // The values differ from the defaults, so an attribute lost on the way shows up. The
             // title has a line break, an ampersand and angle brackets, which XML must escape for
             // them to come back unchanged.
             auto& t = dynamic_cast<kvl_playlistitem_trigger&>(c);
             t.FadeInTime = 250;
             t.ClipTriggerMode = "auto";
             t.PreloadTitleTextString = "two\nlines & <tags>";
             t.ClearOnEnd = 0;
             t.RehearsalOutTime = 4000;
         },
         "FadeInTime",
         [](kvl_playlistitem& c) {
             auto& t = dynamic_cast<kvl_playlistitem_trigger&>(c);
             // The preload index has no fixed default but follows the cell's cue: a cell at cue 1
             // starts with 2, one at cue 2 with 3.
             return t.FadeInTime == 1000 && t.ClipTriggerMode == "manual" && t.ClearOnEnd == 1 &&
                    t.PreloadIndex == t.pos.y + 1 && t.RehearsalInTime == -33;
         }},
        {kvl_plitem_clear, "PlaylistItemClear", {}, [](kvl_playlistitem&) {}, nullptr,
         [](kvl_playlistitem&) { return true; }},
        {kvl_plitem_io, "PlaylistItemIo", {"Amount", "Word"},
         [](kvl_playlistitem& c) {
             auto& p = dynamic_cast<probe_cell&>(c);
             p.Amount = -7;
             p.Word = "tab\there";
         },
         "Amount",
         [](kvl_playlistitem& c) {
             auto& p = dynamic_cast<probe_cell&>(c);
             return p.Amount == 5 && p.Word == "w";
         }},
    };
    return rows;
}

TEST_F(Shape, EachKindsElementRoundTripsAndKeepsWhatItCannotRead)
{
    for (const shape_case& row : cases()) {
        SCOPED_TRACE(row.element);
        kvl_playlistitem& a = make(row.type);
        a.cell_text = "label";
        row.change(a);
        const TiXmlElement e = saved(a);
        EXPECT_EQ(std::string(e.Value()), row.element);
        // The expected order is put together from the row's own names followed by the common ones;
        // the clip stop has none of its own and shows just the common part.
        std::vector<std::string> order = row.own;
        order.insert(order.end(), common.begin(), common.end());
        EXPECT_EQ(attribute_names(e), order) << "the kind's attributes, then the common ones";
        ASSERT_NE(e.FirstChildElement("CellColor"), nullptr);

        // Into a fresh cell of the kind and out again: the same element.
        kvl_playlistitem& b = make(row.type, {1, 1});
        // Loading takes an element that is not const, so it gets a copy and `e` stays as it was
        // for the comparison.
        TiXmlElement in = e;
        b.load(in, 0);
        EXPECT_EQ(b.cell_text, "label");
        // The two cells stand in different columns, so the attributes for their place are left
        // out; everything else has to be identical.
        EXPECT_EQ(printed_without_place(saved(b)), printed_without_place(e));

        // An element of only common attributes: the kind's defaults stay.
        kvl_playlistitem& c = make(row.type, {2, 1});
        // An element with one common attribute and none of the kind's own, as if those had never
        // been written.
        TiXmlElement bare(row.element);
        bare.SetAttribute("CellText", "bare");
        c.load(bare, 0);
        EXPECT_TRUE(row.has_defaults(c));
        EXPECT_EQ(c.cell_text, "bare");

        if (row.unreadable) {
            // A text counts only if the whole of it is a plain number in range. "12x" must not
            // become 12, nor "1e3" 1. "99999999999" is refused even for the probe's `Amount`,
            // whose 64 bits could hold it. The OSC value string is more lenient, reading "12abc"
            // as 12 and clamping large numbers.
            for (const char* text : {"12x", "", "1e3", "99999999999", "0x10"}) {
                SCOPED_TRACE(text);
                kvl_playlistitem& d = make(row.type, {2, 2});
                TiXmlElement odd(row.element);
                odd.SetAttribute(row.unreadable, text);
                d.load(odd, 0);
                EXPECT_TRUE(row.has_defaults(d));
            }
        }
    }
}

TEST_F(Shape, AThrowingReaderIsReportedAndTheCellKeepsWhatItRead)
{
    struct failure {
        probe_cell::throw_kind kind;
        const char* message;
    };
    // Two ways to fail: an int is thrown, which carries no text, so the kind's own message is
    // logged; or a std::runtime_error, whose `what()` is logged instead.
    for (const failure& f : {failure{probe_cell::non_std, probe_cell::load_error_text},
                             failure{probe_cell::std_error, "probe reader broke"}}) {
        SCOPED_TRACE(f.message);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        auto& p = dynamic_cast<probe_cell&>(make(kvl_plitem_io));
        TiXmlElement e("PlaylistItemIo");
        e.SetAttribute("Amount", "9");
        e.SetAttribute("Word", "never");
        e.SetAttribute("CellText", "never");
        // Set only around the load, so neither creating the cell nor a later load is affected.
        probe_cell::throws = f.kind;
        p.load(e, 0);
        probe_cell::throws = probe_cell::none;
        // There is no rollback: `Amount` was read before the throw and keeps 9. `Word` comes after
        // it, and the common attributes such as the cell text were not reached either, so those
        // two stay as they were.
        EXPECT_EQ(p.Amount, 9) << "read before the failure";
        EXPECT_EQ(p.Word, "w");
        EXPECT_EQ(p.cell_text, "");
        const std::vector<wxString> errors = log.errors();
        // An ASSERT, because the next line reads the first entry and must not do so on an empty
        // list.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], f.message);
    }
    // The real kinds are not made to throw here, so their texts are checked as constants.
    EXPECT_STREQ(kvl_playlistitem_trigger::load_error_text,
                 "LS002: Cannot load kvl_playlistitem_trigger element. Possibly corrupted file.");
    EXPECT_STREQ(kvl_playlistitem_clear::load_error_text,
                 "LS002: Cannot load kvl_playlistitem_clear element. Possibly corrupted file.");
}

TEST_F(Shape, TheColourKeyIsWrittenOnceAndReadByLaterCellsOnly)
{
    for (const shape_case& row : cases()) {
        SCOPED_TRACE(row.element);
        const kvl_playlistitem_kind_info& info = *kvl_playlistitem_kind(row.type);
        kvl_playlistitem& first = make(row.type);
        // "missing" would come back if the key had not been written, so this tells a stored
        // default from an absent one.
        EXPECT_EQ((*conf)->getString(kvl_plitem_color_section, info.colour_key, "missing"),
                  info.default_colour.to_string())
            << "the default written with the first cell";
        (*conf)->setString(kvl_plitem_color_section, info.colour_key, "1 0 0 1");
        // Created after the key was changed, so it starts out red, while `first` took its colour
        // before that.
        kvl_playlistitem& later = make(row.type, {1, 2});
        EXPECT_FLOAT_EQ(later.cell_color.r, 1);
        EXPECT_FLOAT_EQ(later.cell_color.g, 0);
        EXPECT_NEAR(first.cell_color.r, info.default_colour.r, 1e-5) << "an existing cell keeps its colour";
        // The label while the cell text is empty, the text once there is one.
        later.set_playlist_item_text();
        EXPECT_EQ(later.getText(), wxString(info.label));
        later.cell_text = "own";
        later.set_playlist_item_text();
        EXPECT_EQ(later.getText(), "own");
    }
}

TEST_F(Shape, UndoGoesBackToTheDefaultsWithTextAndColourAndSelectsTheCell)
{
    // The clip stop is left out, since its `change` does nothing; text and colour are covered by
    // the other two.
    for (int type : {int(kvl_plitem_trigger), int(kvl_plitem_io)}) {
        SCOPED_TRACE(type);
        kvl_playlistitem& cell = make(type, {1, 3});
        // Creating a cell records its starting state. If that were part of a pending group,
        // undoing the group would touch this cell too. The cast gives both pointers the same type
        // for the comparison.
        for (const auto& [id, w] : kvl_undo_state::pending_group)
            EXPECT_NE(w.get(), static_cast<kvl_widget*>(&cell)) << "the first checkpoint joins no group";
        cell.set_playlist_item_text();
        const std::string before = printed_without_place(saved(cell));
        // Picks the matching row of the table: 0 for the trigger, 2 for the probe.
        cases()[type == kvl_plitem_trigger ? 0 : 2].change(cell);
        cell.cell_text = "edited";
        cell.cell_color = glcolor(0, 0, 1, 1);
        // The fields were written directly, past the panel, so the checkpoint has to be recorded
        // by hand. The history is now the starting state followed by the edited one.
        cell.post_edit_base_item();
        // Makes another place active first; otherwise the check below would pass even if undo
        // selected nothing.
        list->set_active_item_at(wxPoint(0, 0));
        cell.widget_undo();
        EXPECT_EQ(printed_without_place(saved(cell)), before);
        EXPECT_EQ(list->active_item.get(), &cell) << "the undone cell is selected";
        cell.widget_redo();
        EXPECT_EQ(cell.cell_text, "edited");
        EXPECT_FLOAT_EQ(cell.cell_color.b, 1);
        // A new edit after an undo drops what redo would have brought back.
        cell.widget_undo();
        cell.cell_text = "again";
        // After the undo the cell is back at its starting state, and this checkpoint takes the
        // place of the "edited" one. The redo that follows finds nothing further on and leaves
        // "again" standing.
        cell.post_edit_base_item();
        cell.widget_redo();
        EXPECT_EQ(cell.cell_text, "again");
    }
}

// The shaped panel in real ImGui frames, the pointer scripted.
class ShapePanel : public Shape {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        Shape::SetUp();
        ASSERT_TRUE(imgui.start_without_gl());
        // Static like the flag on the next line, so it outlives this fixture.
        kvl_widget::hoehe = 600;
        // Shared by all panels; it is cleared here and again in TearDown, so an edit cut short in
        // one test cannot run on into the next.
        imgui_panel_scope::some_edit_flag = false;
        // The areas are set by hand: the panel covers 600 by 300, and the slider takes a strip of
        // 17 starting where the panel ends.
        playlist->bottom_area.extents = BBOX(0, 0, 600, 300);
        playlist->zoom_slider.extents = BBOX(0, 300, 600, 300 + 17);
    }
    void TearDown() override
    {
        // The ImGui context is stopped first, while the cells that were drawn in it still exist.
        imgui.stop();
        imgui_panel_scope::some_edit_flag = false;
        Shape::TearDown();
    }
    // Draws one cell in one complete frame. The pointer is fed in before NewFrame, because that is
    // where ImGui takes up its input; a change to `mouse` or `left` is therefore seen at the next
    // call.
    void frame(kvl_playlistitem& cell)
    {
        kvl_test::feed_pointer(mouse, left);
        ImGui::NewFrame();
        ImGui::PushFont(kvl_imgui_impl_detail::ui_font());
        cell.render_in_panel();
        ImGui::PopFont();
        ImGui::Render();
    }
    // The probe's field pressed, moved right over several frames and let go,
    // then a few frames more.
    void drag_field(kvl_playlistitem& cell, float by)
    {
        // This frame makes the field record its centre, the next lets the pointer hover over it,
        // and only the third presses the button. Skipping one would press at an old place or on a
        // field not yet hovered.
        frame(cell);
        mouse = probe_cell::field_centre;
        frame(cell);
        left = true;
        frame(cell);
        // The way is split into six frames: a drag of 60 moves by 10 in each, so the value can
        // change several times during one press.
        for (int i = 1; i <= 6; ++i) {
            mouse.x += by / 6;
            frame(cell);
        }
        left = false;
        // Some frames after letting go are needed for the release to be noticed and the edit to be
        // closed.
        for (int i = 0; i < 3; ++i)
            frame(cell);
    }

    kvl_test::imgui_scope imgui;
    ImVec2 mouse{0, 0};
    bool left = false;
};

TEST_F(ShapePanel, EachFinishedDragIsOneCheckpoint)
{
    auto& p = dynamic_cast<probe_cell&>(make(kvl_plitem_io, {0, 0}));
    select({wxPoint(0, 0)});
    // Creating the cell has already recorded its starting state, so one finished drag makes two
    // entries.
    ASSERT_EQ(p.history.size(), 1u);
    drag_field(p, 60);
    const int64_t after_first = p.Amount;
    // Only the direction is checked, as the exact amount depends on how ImGui turns pixels into
    // steps.
    EXPECT_GT(after_first, 5) << "the drag moved the value";
    EXPECT_EQ(p.history.size(), 2u) << "many frames of one drag: one checkpoint";
    drag_field(p, 60);
    EXPECT_GT(p.Amount, after_first);
    EXPECT_EQ(p.history.size(), 3u);
    // Frames without an edit add nothing.
    for (int i = 0; i < 5; ++i)
        frame(p);
    EXPECT_EQ(p.history.size(), 3u);
    // With three entries, the first undo goes back to the value after the first drag and the
    // second to the 5 the cell started with.
    p.widget_undo();
    EXPECT_EQ(p.Amount, after_first);
    p.widget_undo();
    EXPECT_EQ(p.Amount, 5);
}

TEST_F(ShapePanel, ADragOverAMixedSelectionWithADeletedCellIsOneStepOfTheLivingCells)
{
    auto& p = dynamic_cast<probe_cell&>(make(kvl_plitem_io, {0, 0}));
    auto& q = dynamic_cast<probe_cell&>(make(kvl_plitem_io, {1, 0}));
    auto& t = dynamic_cast<kvl_playlistitem_trigger&>(make(kvl_plitem_trigger, {2, 0}));
    make(kvl_plitem_clear, {0, 1});
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0), wxPoint(0, 1)});
    // The clip stop is replaced through the menu and goes; its handle stays selected.
    kvl_playlistitem* old = list->get_item_at(0, 1).get();
    // The old cell is held in more than one place: this takes it off the grid, and the next line
    // drops the handle in the container. From then on `old` may only be compared, never followed.
    list->grid_create_item_at(wxPoint(0, 1), kvl_plitem_none);
    std::erase_if(kvl_playlistcontainer::created_playlistitems, [old](const auto& c) { return c.get() == old; });
    // The selection still counts four, so the drag below really runs over an entry whose cell is
    // gone.
    ASSERT_EQ(list->selected_items.size(), 4u);
    // The trigger's settings; its comment is refreshed with every edit of the selection.
    const auto settings_of = [&] {
        TiXmlElement e = saved(t);
        e.RemoveAttribute("Comment");
        return printed_without_place(e);
    };
    // Taken after the deletion and before the drag, to be compared once after the edit and once
    // after the undo.
    const std::string trigger_before = settings_of();

    drag_field(p, 60);
    EXPECT_GT(p.Amount, 5);
    EXPECT_EQ(q.Amount, p.Amount) << "the other cell of the kind takes the edit";
    EXPECT_EQ(settings_of(), trigger_before) << "a cell of another kind keeps its settings";
    // Each living probe cell records one checkpoint of its own in the drag, on top of its starting
    // state.
    EXPECT_EQ(p.history.size(), 2u);
    EXPECT_EQ(q.history.size(), 2u);

    // Closes the group that collected both cells' checkpoints, so that the one global undo that
    // follows takes them back together.
    undomanager_close_undo_group();
    undomanager_global_undo();
    EXPECT_EQ(p.Amount, 5) << "one step for the selection";
    EXPECT_EQ(q.Amount, 5);
    EXPECT_EQ(settings_of(), trigger_before);
}

} // namespace
