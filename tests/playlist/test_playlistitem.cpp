// Playlist cells: the common element and its reading, texts in files, the
// colour favourites, the factory's rows, kind changes and the common kind, the
// empty cell's history and its place on the before-render list, and the base
// operations the cue list and the grid rely on.
#include "playlistitem_fixture.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "playlist/kvl_playlistitem_advance.h"
#include "playlist/kvl_playlistitem_clear.h"
#include "playlist/kvl_playlistitem_cond_date.h"
#include "playlist/kvl_playlistitem_cond_time.h"
#include "playlist/kvl_playlistitem_fade.h"
#include "playlist/kvl_playlistitem_frame_step.h"
#include "playlist/kvl_playlistitem_goto_start.h"
#include "playlist/kvl_playlistitem_io.h"
#include "playlist/kvl_playlistitem_javascript.h"
#include "playlist/kvl_playlistitem_keystone.h"
#include "playlist/kvl_playlistitem_load_show.h"
#include "playlist/kvl_playlistitem_none.h"
#include "playlist/kvl_playlistitem_pjlink.h"
#include "playlist/kvl_playlistitem_reset_counter.h"
#include "playlist/kvl_playlistitem_send_dmx.h"
#include "playlist/kvl_playlistitem_send_midi.h"
#include "playlist/kvl_playlistitem_send_osc.h"
#include "playlist/kvl_playlistitem_shutdown.h"
#include "playlist/kvl_playlistitem_sys_command.h"
#include "playlist/kvl_playlistitem_timeline.h"
#include "playlist/kvl_playlistitem_timeline_stop.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "support/kvl_test_log.h"

namespace {

using plcell_test::recording_cell;

// Turns an element and its children into text, so that two elements can be compared in one step,
// with their attributes in written order.
std::string printed(const TiXmlElement& e)
{
    TiXmlPrinter p;
    e.Accept(&p);
    // Str() points into the printer's own buffer; the returned std::string copies it before p goes
    // out of scope.
    return p.Str();
}

using plcell_test::attribute_names;

// Colours pass through text and float arithmetic, so each component may differ by less than 1e-5.
// A NaN component fails the comparison, since no comparison with NaN is true.
bool same_colour(const glcolor& a, const glcolor& b)
{
    return std::fabs(a.r - b.r) < 1e-5 && std::fabs(a.g - b.g) < 1e-5 && std::fabs(a.b - b.b) < 1e-5 &&
           std::fabs(a.a - b.a) < 1e-5;
}

// Lists the kind numbers 0 to 22 without the one that stands for an empty selection. The factory
// test expects a cell for each number listed here and none for 21, so a new kind past 22 needs the
// upper bound raised.
std::vector<int> every_kind()
{
    std::vector<int> kinds;
    for (int t = 0; t <= 22; ++t)
        if (t != kvl_plitem_nothing_selected)
            kinds.push_back(t);
    return kinds;
}

// Gives the shared fixture the suite name used below. The list, playlist, configuration and
// registry that the tests use come from it.
class Cells : public plcell_test::cells {};

// ------------------------------------------------------------ the element

TEST_F(Cells, EveryKindWritesItsElementAndReadsItBackWhole)
{
    // Each turn puts a new cell of the next kind at (1,2) and a second one at (0,0), so one list
    // serves all kinds.
    for (int kind : every_kind()) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        kvl_playlistitem& cell = *list->grid_create_item_at(wxPoint(1, 2), t_playlist_item_type(kind));
        cell.cell_text = wxString::FromUTF8("Szene Ü ✓");
        // The three fractions are exact in binary, so any difference after reading comes from the
        // writing or reading, not from the choice of numbers.
        cell.cell_color = glcolor(0.25f, 0.5f, 0.75f, 1);
        cell.setText("label");
        // Only the trigger has extra fields checked here. An index of 7 and the mode "manual, end
        // clip" differ from 1 and "manual", which the last test finds in a trigger that took
        // neither from its element, so a skipped attribute would show.
        if (auto* t = dynamic_cast<kvl_playlistitem_trigger*>(&cell)) {
            t->PreloadIndex = 7;
            t->ClipTriggerMode = "manual, end clip";
            t->FadeOutTime = 1500;
            t->PreloadTriggerTextOrMedia = "text";
            t->PreloadTitleTextString = "Hello";
        }
        TiXmlElement parent("cells");
        cell.save(parent);
        const TiXmlElement* e = parent.FirstChildElement();
        // An ASSERT, because the lines below dereference e.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(parent.FirstChildElement()->NextSiblingElement(), nullptr) << "one element per cell";
        EXPECT_STREQ(e->Value(), kvl_playlistitem_kind(kind)->element);

        // The kind's own attributes first, then the common ones in their order.
        std::vector<std::string> names = attribute_names(*e);
        const std::vector<std::string> common = {"PreviousPosCol", "PreviousPosCue", "Type", "Comment", "CellText"};
        // Must stop the test on failure: names.end() - 5 is not a valid iterator when there are
        // fewer than five names.
        ASSERT_GE(names.size(), common.size());
        EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()), common);
        // save() writes the cell's present place under the "PreviousPos" names: column 1 and cue 2
        // for the cell at (1,2). load() puts the pair into previous_pos and leaves pos alone.
        EXPECT_STREQ(e->Attribute("PreviousPosCol"), "1");
        EXPECT_STREQ(e->Attribute("PreviousPosCue"), "2");
        EXPECT_EQ(std::string(e->Attribute("Type")), std::to_string(kind));
        EXPECT_STREQ(e->Attribute("Comment"), "label");
        ASSERT_NE(e->FirstChildElement("CellColor"), nullptr);
        EXPECT_STREQ(e->FirstChildElement("CellColor")->FirstChildElement()->Value(), "color");
        if (kind == kvl_plitem_none)
            EXPECT_EQ(names.size(), common.size()) << "the empty cell has nothing of its own";

        // Another cell of the kind reads it back.
        TiXmlElement copy(*e);
        // A cell built separately, so values that match afterwards were carried by the element and
        // not by a shared object.
        kvl_playlistitem& back = *list->grid_create_item_at(wxPoint(0, 0), t_playlist_item_type(kind));
        back.load(copy, 0);
        EXPECT_EQ(back.item_type, kind);
        EXPECT_EQ(back.cell_text, cell.cell_text);
        EXPECT_TRUE(same_colour(back.cell_color, cell.cell_color));
        EXPECT_EQ(back.previous_pos, wxPoint(1, 2));
        EXPECT_EQ(back.pos, wxPoint(0, 0)) << "the place is the grid's, not the file's";
        EXPECT_EQ(back.getText(), "label");
        if (auto* t = dynamic_cast<kvl_playlistitem_trigger*>(&back)) {
            EXPECT_EQ(t->PreloadIndex, 7);
            EXPECT_EQ(t->ClipTriggerMode, "manual, end clip");
            EXPECT_EQ(t->FadeOutTime, 1500);
            EXPECT_EQ(t->PreloadTitleTextString, "Hello");
            EXPECT_EQ(t->PreloadTriggerTextOrMedia, "text");
        }
        // Written again from the same place, it is the same element.
        back.pos = cell.pos;
        TiXmlElement again("cells");
        back.save(again);
        // Comparing the printed text also covers attributes and children that have no check of
        // their own above.
        EXPECT_EQ(printed(*again.FirstChildElement()), printed(*e));
    }
}

TEST_F(Cells, MissingItemsKeepWhatTheConstructorSet)
{
    (*conf)->setString(kvl_plitem_color_section, "PlaylistItemFade", "0.1 0.2 0.3 1");
    // Created after the configuration string is set, because the constructor takes the kind's
    // colour from there. The colour expected after the load is 0.1 0.2 0.3 and not the kind's
    // default.
    kvl_playlistitem& fade = *list->grid_create_item_at(wxPoint(0, 0), kvl_plitem_fade);
    TiXmlElement bare("PlaylistItemFade");
    // The only attribute in the element. Type, text, place and colour are absent, and load() must
    // leave each of them as it was.
    bare.SetAttribute("Comment", "shown");
    fade.load(bare, 0);
    EXPECT_EQ(fade.item_type, kvl_plitem_fade);
    EXPECT_TRUE(fade.cell_text.empty());
    EXPECT_TRUE(same_colour(fade.cell_color, glcolor(0.1f, 0.2f, 0.3f, 1)));
    EXPECT_EQ(fade.getText(), "shown");
    // The next drawing puts the kind's label back.
    fade.set_playlist_item_text();
    // With an empty cell_text the label falls back to the kind's own name, so a label that came
    // from "Comment" lasts only until the label is next set.
    EXPECT_EQ(fade.getText(), "Clip Fade");

    // "CellColor" holds the colour in its first child, whatever its name.
    TiXmlElement coloured("PlaylistItemFade");
    TiXmlElement holder("CellColor");
    // The odd element name is deliberate: load() takes the first child by position, so a child
    // with another name must still give the colour.
    TiXmlElement c("anything");
    c.SetAttribute("r", "1");
    c.SetAttribute("g", "0");
    c.SetAttribute("b", "0");
    c.SetAttribute("a", "1");
    holder.InsertEndChild(c);
    coloured.InsertEndChild(holder);
    // The same cell is loaded a second time, so the change from the configured colour to red can
    // only come from this element.
    fade.load(coloured, 0);
    EXPECT_TRUE(same_colour(fade.cell_color, glcolor(1, 0, 0, 1)));
}

// A cell whose label cannot be set: the first item a load reads is "Comment".
class failing_none : public kvl_playlistitem_none {
public:
    // In standard(standard) the outer name is the member and the inner one the parameter. While
    // the base constructors run, virtual calls do not reach the override below, so they cannot
    // throw from it.
    failing_none(kvl_playlistcontainer* c, wxPoint p, bool standard) : kvl_playlistitem_none(c, p), standard(standard) {}
    void setStringValue(wxString) override
    {
        // An exception with a message: load() is expected to report the what() text.
        if (standard)
            throw std::runtime_error("label refused");
        // An int does not derive from std::exception, so only a catch-all handler can stop it, and
        // there is no message to report. The kind's fixed error text is expected instead.
        throw 42;
    }
    bool standard;
};

// Runs the same element through both sorts of exception. load() must swallow each, log a general
// line and then the reason, and leave the attributes after the failing one unread.
TEST_F(Cells, AFaultWhileLoadingIsReportedAndStopsTheRestOfTheCell)
{
    struct row {
        bool standard;
        const char* report;
    };
    for (const row& r : {row{false, kvl_playlistitem_none::load_error_text}, row{true, "label refused"}}) {
        SCOPED_TRACE(r.report);
        // Swaps the maker of the empty kind for the length of this loop turn. The lambda holds r
        // by reference, which is sound because the scope object ends before r does.
        kvl_playlistitem_kind_scope kind(
            kvl_plitem_none, [&r](kvl_playlistcontainer* c, wxPoint p) { return std::make_shared<failing_none>(c, p, r.standard); });
        kvl_playlistitem& cell = *list->grid_create_item_at(wxPoint(0, 0), kvl_plitem_none);
        TiXmlElement e("PlaylistItemNone");
        e.SetAttribute("Comment", "x");
        // This text and the column below would change the cell if loading went on after the fault;
        // the checks at the end rely on both keeping their initial values.
        e.SetAttribute("CellText", "later");
        e.SetAttribute("PreviousPosCol", 2);

        // Declared outside the inner block, so the collected errors can still be read once the
        // capture has stopped.
        kvl_test::log_capture log;
        {
            kvl_test::log_capture::scope scope(log);
            EXPECT_NO_THROW(cell.load(e, 0)) << "the grid's reading goes on";
        }
        const std::vector<wxString> errors = log.errors();
        // Must stop on failure, because errors[0] and errors[1] are read next.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], kvl_playlistitem::load_error_text);
        EXPECT_EQ(errors[1], r.report);
        // "Comment" comes first: nothing after it was read.
        EXPECT_TRUE(cell.cell_text.empty());
        // Column 2 stood in the element; (0,0) shows that it was not taken.
        EXPECT_EQ(cell.previous_pos, wxPoint(0, 0));
    }
}

// ------------------------------------------------------------ texts

TEST_F(Cells, TextsCrossFilesAsUtf8WhateverTheLocale)
{
    // Copied into a std::string at once: the pointer setlocale returns may be overwritten by the
    // next call to it.
    const std::string saved_locale = std::setlocale(LC_ALL, nullptr);
    // Under "C" a conversion that depends on the locale cannot be relied on for umlauts or the
    // check mark, so the texts survive only if saving and loading name UTF-8 themselves.
    std::setlocale(LC_ALL, "C");
    kvl_playlistitem& cell = at(0, 0);
    cell.cell_text = wxString::FromUTF8("Überblick – Bühne ✓");
    cell.setText(wxString::FromUTF8("Ärger"));
    TiXmlElement parent("cells");
    cell.save(parent);
    const TiXmlElement& e = *parent.FirstChildElement();
    EXPECT_STREQ(e.Attribute("CellText"), "Überblick – Bühne ✓");
    EXPECT_STREQ(e.Attribute("Comment"), "Ärger");

    kvl_playlistitem& back = at(1, 1);
    TiXmlElement copy(e);
    back.load(copy, 0);
    EXPECT_EQ(back.cell_text, cell.cell_text);
    EXPECT_EQ(back.getText(), cell.getText());
    // The locale belongs to the whole process. The checks above are EXPECTs, which go on after a
    // failure, so a failed comparison does not skip this line.
    std::setlocale(LC_ALL, saved_locale.c_str());
}

TEST_F(Cells, TextThatIsNotUtf8IsKeptAndReported)
{
    TiXmlElement e("PlaylistItemNone");
    // In UTF-8 the byte C4 opens a two-byte sequence and needs a continuation byte from 80 to BF.
    // Here "r" (72) follows, so the text is invalid and is read byte by byte as Latin-1, where C4
    // is "Ä". The hex escape ends before "r" because that is not a hex digit.
    e.SetAttribute("CellText", "\xC4rger"); // Latin-1 of an older file
    kvl_test::log_capture log;
    {
        kvl_test::log_capture::scope scope(log);
        at(0, 0).load(e, 0);
    }
    EXPECT_EQ(at(0, 0).cell_text, wxString::FromUTF8("Ärger"));
    // Exactly one error: the text is kept, but the user is told once about the attribute.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0], kvl_playlistitem::text_not_utf8_text);
}

TEST_F(Cells, TextWithoutAUtf8FormIsWrittenWithReplacementsAndReported)
{
    wxString text = "ab";
    // D800 is half of a surrogate pair and has no UTF-8 form of its own.
    text += wxUniChar(0xD800); // a lone surrogate
    text += "c";
    at(0, 0).cell_text = text;
    TiXmlElement parent("cells");
    kvl_test::log_capture log;
    {
        kvl_test::log_capture::scope scope(log);
        at(0, 0).save(parent);
    }
    // EF BF BD is U+FFFD, the replacement character, which stands for the single bad unit while
    // "ab" and "c" stay. The literal is split because "c" is a hex digit and would otherwise be
    // taken into the \xBD escape.
    EXPECT_STREQ(parent.FirstChildElement()->Attribute("CellText"), "ab\xEF\xBF\xBD"
                                                                   "c");
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0], kvl_playlistitem::text_not_unicode_text);
}

// ------------------------------------------------------------ favourites

TEST_F(Cells, FavouritesAreReadOnceAndWrittenWhenTheLastCellGoes)
{
    // Nothing stored: twelve greys.
    ASSERT_EQ(kvl_playlistitem::plitem_color_favourites_array.size(), 12u);
    for (const glcolor& c : kvl_playlistitem::plitem_color_favourites_array)
        EXPECT_TRUE(same_colour(c, kvl_playlistitem_state::default_cell_color));
    // The array is static and shared by all cells. One changed slot tells a real write of the
    // array from a write of defaults.
    kvl_playlistitem::plitem_color_favourites_array[2] = glcolor(1, 0, 0, 1);

    // The last cell goes (the playlist's own list holds cells too).
    list.reset();
    // Both must go, because the write happens only when the count of live cells reaches zero. The
    // container goes first, as it was built on a reference to the playlist.
    playlist.reset();
    EXPECT_EQ(kvl_instancecounted<kvl_playlistitem>::instance_counter, 0);
    for (int i = 0; i < 12; ++i) {
        // The fallback "missing" separates a key that was never written from one that holds the
        // default grey.
        const wxString text = (*conf)->getString(kvl_plitem_color_section, "stored_color_" + std::to_string(i), "missing");
        EXPECT_NE(text, "missing") << i;
        glcolor c;
        c.from_string(text);
        // Slot 2 must come back red and the other eleven grey, which also shows that the slot
        // numbers are not shifted.
        EXPECT_TRUE(same_colour(c, i == 2 ? glcolor(1, 0, 0, 1) : kvl_playlistitem_state::default_cell_color)) << i;
    }

    // New cells in the same run do not read the configuration again.
    (*conf)->setString(kvl_plitem_color_section, "stored_color_2", "0 1 0 1");
    playlist = std::make_unique<kvl_playlist>();
    list = std::make_unique<kvl_playlistcontainer>(*playlist);
    // The configuration now says green for slot 2, yet the array still holds red: it was already
    // filled when the new cells were made.
    EXPECT_TRUE(same_colour(kvl_playlistitem::plitem_color_favourites_array[2], glcolor(1, 0, 0, 1)));
    EXPECT_EQ(kvl_playlistitem::plitem_color_favourites_array.size(), 12u);
}

TEST_F(Cells, TheFirstCellReadsTheStoredFavourites)
{
    // The order matters here. The last cell to go writes all twelve favourites, so the value for
    // slot 5 is stored after both resets; stored earlier, it would be overwritten.
    list.reset();
    playlist.reset();
    ASSERT_EQ(kvl_instancecounted<kvl_playlistitem>::instance_counter, 0);
    // Clearing the array is what makes the next first cell read the configuration; the test before
    // this one leaves it filled and sees no reading.
    kvl_playlistitem::plitem_color_favourites_array.clear(); // as at the start of a run
    (*conf)->setString(kvl_plitem_color_section, "stored_color_5", "0 0 1 1");
    playlist = std::make_unique<kvl_playlist>();
    list = std::make_unique<kvl_playlistcontainer>(*playlist);
    ASSERT_EQ(kvl_playlistitem::plitem_color_favourites_array.size(), 12u);
    EXPECT_TRUE(same_colour(kvl_playlistitem::plitem_color_favourites_array[5], glcolor(0, 0, 1, 1)));
    // A slot with no stored key gets the default grey, so one stored colour is enough to fill all
    // twelve.
    EXPECT_TRUE(same_colour(kvl_playlistitem::plitem_color_favourites_array[4], kvl_playlistitem_state::default_cell_color));
}

// ------------------------------------------------------------ the factory

TEST_F(Cells, TheFactoryMakesTheKindOfEachRowAndNothingForOtherNumbers)
{
    // Adds a row for the recording cell, to show that the factory follows the table and not a
    // fixed list of classes. The row lasts as long as this object.
    kvl_playlistitem_kind_scope own(recording_cell::type, [](kvl_playlistcontainer* c, wxPoint p) {
        return std::make_shared<recording_cell>(c, p);
    });
    for (int kind : every_kind()) {
        SCOPED_TRACE(kind);
        // Taken anew in each turn, because each created cell stays in the owning set and the count
        // keeps growing.
        const size_t owned = kvl_playlistcontainer::created_playlistitems.size();
        kvl_playlistitem* cell = kvl_playlistitem_factory::create(list.get(), kind, wxPoint(2, 3));
        // Stops the test on null, since the cell is dereferenced below.
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(kvl_playlistcontainer::created_playlistitems.size(), owned + 1) << "the set owns it";
        EXPECT_EQ(cell->item_type, kind);
        EXPECT_EQ(cell->pos, wxPoint(2, 3));
        EXPECT_EQ(cell->container, list.get());
        EXPECT_TRUE(same_colour(cell->cell_color, kvl_playlistitem_kind(kind)->default_colour));
        EXPECT_EQ(cell->getType(), kvl_wt::playlistitem);
        // Pairs each number with its class, so two rows swapped in the table would be caught even
        // though item_type is right. The last branch has no test of its own number and takes what
        // is left, which is 20; a new kind needs its own branch before it.
        const bool own_class = kind == 0 ? dynamic_cast<kvl_playlistitem_none*>(cell) != nullptr
                             : kind == 1 ? dynamic_cast<kvl_playlistitem_trigger*>(cell) != nullptr
                             : kind == 2 ? dynamic_cast<kvl_playlistitem_fade*>(cell) != nullptr
                             : kind == 3 ? dynamic_cast<kvl_playlistitem_advance*>(cell) != nullptr
                             : kind == 4 ? dynamic_cast<kvl_playlistitem_clear*>(cell) != nullptr
                             : kind == 6 ? dynamic_cast<kvl_playlistitem_keystone*>(cell) != nullptr
                             : kind == 7 ? dynamic_cast<kvl_playlistitem_cond_time*>(cell) != nullptr
                             : kind == 8 ? dynamic_cast<kvl_playlistitem_cond_date*>(cell) != nullptr
                             : kind == 11 ? dynamic_cast<kvl_playlistitem_timeline*>(cell) != nullptr
                             : kind == 12 ? dynamic_cast<kvl_playlistitem_timeline_stop*>(cell) != nullptr
                             : kind == 5 ? dynamic_cast<kvl_playlistitem_io*>(cell) != nullptr
                             : kind == 9 ? dynamic_cast<kvl_playlistitem_send_dmx*>(cell) != nullptr
                             : kind == 10 ? dynamic_cast<kvl_playlistitem_send_midi*>(cell) != nullptr
                             : kind == 15 ? dynamic_cast<kvl_playlistitem_send_osc*>(cell) != nullptr
                             : kind == 16 ? dynamic_cast<kvl_playlistitem_reset_counter*>(cell) != nullptr
                             : kind == 22 ? dynamic_cast<kvl_playlistitem_javascript*>(cell) != nullptr
                             : kind == 13 ? dynamic_cast<kvl_playlistitem_frame_step*>(cell) != nullptr
                             : kind == 14 ? dynamic_cast<kvl_playlistitem_sys_command*>(cell) != nullptr
                             : kind == 17 ? dynamic_cast<kvl_playlistitem_pjlink*>(cell) != nullptr
                             : kind == 18 ? dynamic_cast<kvl_playlistitem_shutdown*>(cell) != nullptr
                             : kind == 19 ? dynamic_cast<kvl_playlistitem_load_show*>(cell) != nullptr
                             : dynamic_cast<kvl_playlistitem_goto_start*>(cell) != nullptr;
        EXPECT_TRUE(own_class);
    }
    EXPECT_NE(dynamic_cast<recording_cell*>(kvl_playlistitem_factory::create(list.get(), recording_cell::type, {})),
              nullptr);
    // Counted again after the loop and the recording cell, so the checks below see only the failed
    // requests.
    const size_t owned = kvl_playlistcontainer::created_playlistitems.size();
    const int64_t live = kvl_instancecounted<kvl_playlistitem>::instance_counter;
    // 21 is a gap inside the range of kinds, 23 lies just past it, -1 below it and the others far
    // above, so both a missing row and a number outside the table must give null.
    for (int missing : {21, 23, -1, 99, 1000000})
        EXPECT_EQ(kvl_playlistitem_factory::create(list.get(), missing, {}), nullptr) << missing;
    EXPECT_EQ(kvl_playlistcontainer::created_playlistitems.size(), owned);
    // The set alone would not show a cell that was built and then dropped or leaked; the live
    // count shows the latter.
    EXPECT_EQ(kvl_instancecounted<kvl_playlistitem>::instance_counter, live);
}

TEST_F(Cells, AKindRowSetForAScopeGivesTheOldRowBack)
{
    {
        // Replaces an existing row this time, so the end of the scope has an old maker to put
        // back.
        kvl_playlistitem_kind_scope own(kvl_plitem_none, [](kvl_playlistcontainer* c, wxPoint p) {
            return std::make_shared<recording_cell>(c, p);
        });
        EXPECT_NE(dynamic_cast<recording_cell*>(kvl_playlistitem_factory::create(list.get(), 0, {})), nullptr);
    }
    EXPECT_NE(dynamic_cast<kvl_playlistitem_none*>(kvl_playlistitem_factory::create(list.get(), 0, {})), nullptr);
    {
        // An empty maker turns the kind off: the factory returns null for it instead of calling
        // it.
        kvl_playlistitem_kind_scope gone(kvl_plitem_fade, {});
        EXPECT_EQ(kvl_playlistitem_factory::create(list.get(), kvl_plitem_fade, {}), nullptr);
    }
    EXPECT_NE(kvl_playlistitem_factory::create(list.get(), kvl_plitem_fade, {}), nullptr);
}

class throwing_cell : public recording_cell {
public:
    // The throw comes after recording_cell is fully built, so its destructor and those below it
    // run. That is what must take back the live count and the registration in the widget registry.
    throwing_cell(kvl_playlistcontainer* c, wxPoint p) : recording_cell(c, p) { throw std::runtime_error("no cell"); }
};

// The factory lets the exception through to its caller, and the three counts taken first must be
// the same afterwards.
TEST_F(Cells, AKindWhoseConstructorThrowsLeavesNothingOwned)
{
    kvl_playlistitem_kind_scope own(recording_cell::type, [](kvl_playlistcontainer* c, wxPoint p) {
        return std::make_shared<throwing_cell>(c, p);
    });
    const size_t owned = kvl_playlistcontainer::created_playlistitems.size();
    const size_t widgets = registry->widget_count();
    const int64_t live = kvl_instancecounted<kvl_playlistitem>::instance_counter;
    EXPECT_THROW(kvl_playlistitem_factory::create(list.get(), recording_cell::type, {}), std::runtime_error);
    EXPECT_EQ(kvl_playlistcontainer::created_playlistitems.size(), owned);
    EXPECT_EQ(registry->widget_count(), widgets);
    EXPECT_EQ(kvl_instancecounted<kvl_playlistitem>::instance_counter, live);
    // Looks for the class itself, since an equal count alone does not say which cells the set
    // holds.
    for (const auto& cell : kvl_playlistcontainer::created_playlistitems)
        EXPECT_EQ(dynamic_cast<throwing_cell*>(cell.get()), nullptr);
}

// ------------------------------------------------------------ kind changes

TEST_F(Cells, AKindChangeOnThreeCellsMakesThreeFreshCellsAndOneCheckpoint)
{
    // A named initializer_list keeps its array alive as long as the variable, so it can be walked
    // several times and passed to select() twice.
    const std::initializer_list<wxPoint> places = {wxPoint(0, 0), wxPoint(1, 2), wxPoint(2, 3)};
    std::vector<kvl_wptr<kvl_playlistitem>> old;
    for (const wxPoint& p : places) {
        at(p.x, p.y).cell_text = "old";
        at(p.x, p.y).cell_color = glcolor(1, 1, 0, 1);
        // Handles to the cells before the change; the end of the test asks whether they still
        // point to something.
        old.push_back(list->get_item_at(p));
    }
    select(places);
    // The history may already hold states, so only the difference from this number is compared.
    const int requests = int(playlist->history.size());

    const std::set<kvl_wptr<kvl_playlistitem>> made =
        kvl_playlistitem::playlistitem_set_type_on_selected(*list, kvl_plitem_fade);

    // A set drops duplicates, so a size of 3 means three distinct cells, one for each place.
    ASSERT_EQ(made.size(), 3u);
    for (const wxPoint& p : places) {
        kvl_wptr<kvl_playlistitem> cell = list->get_item_at(p);
        EXPECT_TRUE(made.count(cell)) << p.x << "," << p.y;
        EXPECT_EQ(cell->item_type, kvl_plitem_fade);
        // The text "old" and the yellow must not carry over: the change makes new cells and does
        // not convert the existing ones.
        EXPECT_TRUE(cell->cell_text.empty());
        EXPECT_TRUE(same_colour(cell->cell_color, kvl_playlistitem_kind(kvl_plitem_fade)->default_colour));
    }
    // Three cells were selected before. Afterwards only one is, it is the active one, and it is
    // one of the new cells.
    EXPECT_EQ(list->selected_items.size(), 1u);
    ASSERT_TRUE(list->active_item);
    EXPECT_TRUE(list->selected_items.count(list->active_item));
    EXPECT_TRUE(made.count(list->active_item));
    // One checkpoint covers the whole selection, so a single undo step can take back all three
    // changes.
    EXPECT_EQ(int(playlist->history.size()), requests + 1);
    {
        // Stored only while nothing holds the store lock.
        kvl_undo_store_lock lock;
        // Selected again because the first change left just one cell selected.
        select(places);
        kvl_playlistitem::playlistitem_set_type_on_selected(*list, kvl_plitem_fade);
        EXPECT_EQ(int(playlist->history.size()), requests + 1);
    }
    // The replaced cells are still alive: an undo state may put them back.
    for (const auto& h : old)
        EXPECT_TRUE(h);
}

TEST_F(Cells, AnEmptyHandleInTheSelectionStopsTheChangeWithoutACheckpoint)
{
    select({wxPoint(0, 0), wxPoint(1, 1)});
    // Being first in the set, the empty handle is met before any real cell.
    list->selected_items.insert(kvl_wptr<kvl_playlistitem>()); // ordered first
    const int requests = int(playlist->history.size());
    // The exception must come before the checkpoint is stored, or the history would gain a state
    // for a change that did not take place.
    EXPECT_THROW(kvl_playlistitem::playlistitem_set_type_on_selected(*list, kvl_plitem_fade), std::runtime_error);
    EXPECT_EQ(int(playlist->history.size()), requests);
}

TEST_F(Cells, AKindChangeAtOnePlace)
{
    // Both refused places must leave this number unchanged, and the accepted one must raise it by
    // exactly one.
    const int requests = int(playlist->history.size());
    // A place outside the grid, by column here and by a negative cue below, gives an empty handle
    // and no exception.
    EXPECT_FALSE(kvl_playlistitem::playlistitem_set_type_on_singular(wxPoint(5, 0), *list, kvl_plitem_fade));
    EXPECT_FALSE(kvl_playlistitem::playlistitem_set_type_on_singular(wxPoint(0, -1), *list, kvl_plitem_fade));
    EXPECT_EQ(int(playlist->history.size()), requests);

    kvl_wptr<kvl_playlistitem> cell = kvl_playlistitem::playlistitem_set_type_on_singular(wxPoint(2, 1), *list, kvl_plitem_trigger);
    ASSERT_TRUE(cell);
    EXPECT_EQ(list->get_item_at(wxPoint(2, 1)), cell);
    EXPECT_EQ(cell->item_type, kvl_plitem_trigger);
    // The new cell becomes the active one, as after a change on a selection.
    EXPECT_EQ(list->active_item, cell);
    EXPECT_EQ(int(playlist->history.size()), requests + 1);
}

TEST_F(Cells, TheCommonKindOfASelection)
{
    struct row {
        std::vector<t_playlist_item_type> kinds;
        // An int, because the column holds kinds as well as the two results for an empty selection
        // and for no common kind.
        int common;
    };
    // Equal kinds normally give that kind, as with two fades or three empty cells. Keystone cells
    // and date conditions are common only when alone: one keystone gives keystone, two give no
    // common kind.
    const std::vector<row> table = {
        {{}, kvl_plitem_nothing_selected},
        {{kvl_plitem_keystone}, kvl_plitem_keystone},
        {{kvl_plitem_cond_time}, kvl_plitem_cond_time},
        {{kvl_plitem_keystone, kvl_plitem_keystone}, kvl_plitem_no_common_kind},
        {{kvl_plitem_cond_date, kvl_plitem_cond_date, kvl_plitem_cond_date}, kvl_plitem_no_common_kind},
        {{kvl_plitem_trigger, kvl_plitem_fade}, kvl_plitem_no_common_kind},
        {{kvl_plitem_fade, kvl_plitem_fade}, kvl_plitem_fade},
        {{kvl_plitem_none, kvl_plitem_none, kvl_plitem_none}, kvl_plitem_none},
    };
    for (const row& r : table) {
        list->selected_items.clear();
        int n = 0;
        for (t_playlist_item_type k : r.kinds) {
            // Fills the grid row by row: the cell with n = 2 goes to column 2 % columns and cue 2
            // / columns. Places must differ, because a second cell made at the same place would
            // take the slot of the first.
            list->selected_items.insert(list->grid_create_item_at(wxPoint(n % columns, n / columns), k));
            ++n;
        }
        EXPECT_EQ(list->get_selected_items_common_type(), r.common) << "cells " << r.kinds.size();
    }
}

TEST_F(Cells, TheBaseExplanationFollowsTheSelection)
{
    kvl_playlistitem_kind_scope own(recording_cell::type, [](kvl_playlistcontainer* c, wxPoint p) {
        return std::make_shared<recording_cell>(c, p);
    });
    kvl_playlistitem& any = at(0, 0);
    list->selected_items.clear();
    // The qualified name switches off virtual dispatch, so the base version runs and not the one
    // of the empty cell at (0,0).
    EXPECT_EQ(any.kvl_playlistitem::get_playlist_item_explain(), "Select Playlist Item");
    list->selected_items.insert(list->grid_create_item_at(wxPoint(1, 0), kvl_plitem_trigger));
    list->selected_items.insert(list->grid_create_item_at(wxPoint(1, 1), kvl_plitem_fade));
    EXPECT_EQ(any.kvl_playlistitem::get_playlist_item_explain(), "Multi-edit not possible for this selection set");
    list->selected_items.clear();
    list->selected_items.insert(list->grid_create_item_at(wxPoint(2, 0), t_playlist_item_type(recording_cell::type)));
    // With a common kind the text comes from the selected cell; the cell asked is not in the
    // selection.
    EXPECT_EQ(any.kvl_playlistitem::get_playlist_item_explain(), "recording explains");
}

// ------------------------------------------------------------ the empty cell

TEST_F(Cells, AnEmptyCellRunsNoBeforeRenderStepUntilItHasAConditionOrGenerator)
{
    kvl_playlistitem& cell = at(1, 1);
    EXPECT_EQ(registry->before_render_set.count(cell.runtime_id), 0u);
    // Other widgets may be on the list, so its entries are tested by class and not by number.
    for (const auto& [id, w] : registry->before_render_set)
        EXPECT_EQ(dynamic_cast<kvl_playlistitem*>(w.get()), nullptr) << "a list of empty cells adds nothing per frame";
    // Setting a condition is enough to put the cell on the before-render list.
    cell.set_conditional_callback("value>0.5", kvl_wptr<kvl_widget>(&at(0, 0)), 3, 1);
    EXPECT_EQ(registry->before_render_set.count(cell.runtime_id), 1u);
    // Called for its side effect: asking for the generator puts the cell on the list, and the
    // returned value is not needed.
    at(2, 2).getValueGenerator();
    EXPECT_EQ(registry->before_render_set.count(at(2, 2).runtime_id), 1u);
}

TEST_F(Cells, AnEmptyCellsHistory)
{
    (*conf)->setString(kvl_plitem_color_section, "PlaylistItemNone", "0.2 0.3 0.4 1");
    // Held by pointer so it can be released halfway through: the cell is made under the lock and
    // edited without it.
    std::unique_ptr<kvl_undo_store_lock> lock = std::make_unique<kvl_undo_store_lock>();
    // A cast to a reference throws std::bad_cast if the cell is of another class, so the test
    // cannot go on with a wrong one.
    auto& cell = dynamic_cast<kvl_playlistitem_none&>(*list->grid_create_item_at(wxPoint(0, 0), kvl_plitem_none));
    lock.reset();
    ASSERT_EQ(cell.history.size(), 1u) << "stored also under the store lock";
    EXPECT_EQ(cell.history[0], (kvl_playlistitem_state{0, glcolor(0.2f, 0.3f, 0.4f, 1), ""}));

    // One state: undo changes nothing; redo at the newest only logs.
    cell.cell_text = "edited";
    // The only state has an empty text. Undo must not fall back to it, so the edit that was not
    // stored stays.
    cell.undo();
    EXPECT_EQ(cell.cell_text, "edited");
    cell.redo();
    EXPECT_EQ(cell.cell_text, "edited");

    // Stores "edited" as the second state; "second" becomes the third. Undo then goes from the
    // third to the second and redo back to the third.
    cell.post_edit_base_item();
    cell.cell_text = "second";
    cell.post_edit_base_item();
    cell.undo();
    EXPECT_EQ(cell.cell_text, "edited");
    EXPECT_EQ(cell.getText(), "edited") << "putting a state puts the text on the button";
    cell.redo();
    EXPECT_EQ(cell.cell_text, "second");

    // At most undo_steps states, one dropped per store.
    (*conf)->setLong("/performance/", "undo_steps", 25);
    // Three states and thirty more would make 33; the limit of 25 holds the size there.
    for (int i = 0; i < 30; ++i)
        cell.post_edit_base_item();
    EXPECT_EQ(cell.history.size(), 25u);
    (*conf)->setLong("/performance/", "undo_steps", 10);
    cell.post_edit_base_item();
    // The limit is now 10, but each store drops at most one state: 25 plus one, less one, is 25.
    // Lowering the limit does not shorten the history at once.
    EXPECT_EQ(cell.history.size(), 25u);

    // While the store lock is held, an edit stores nothing.
    {
        // Differs from the first state of a cell, which is stored even under the lock.
        kvl_undo_store_lock held;
        const size_t before = cell.history.size();
        cell.post_edit_base_item();
        EXPECT_EQ(cell.history.size(), before);
    }
}

TEST_F(Cells, TheEmptyCellsColourIsReadAtEachCheck)
{
    kvl_playlistitem& cell = at(0, 0);
    EXPECT_TRUE(same_colour(cell.cell_color, kvl_playlistitem_state::default_cell_color));
    (*conf)->setString(kvl_plitem_color_section, "PlaylistItemNone", "0.9 0.1 0.1 1");
    EXPECT_TRUE(same_colour(cell.cell_color, kvl_playlistitem_state::default_cell_color));
    // The configured colour reaches an existing cell only through this call; the check just above
    // still sees the old one.
    EXPECT_EQ(cell.check_item_color(), 0);
    EXPECT_TRUE(same_colour(cell.cell_color, glcolor(0.9f, 0.1f, 0.1f, 1)));
    EXPECT_EQ(cell.get_playlist_item_explain(), "Select Playlist Item Action with Context Menu");
    EXPECT_TRUE(cell.get_playlist_item_tooltip().empty());
}

// ------------------------------------------------------------ base operations

TEST_F(Cells, ResizingSetsTheColumnWidthOfAtLeastOne)
{
    struct row {
        BBOX box;
        double width;
    };
    // Any comparison with NaN is false, so whether a lower bound of 1 holds for it depends on how
    // the comparison is written.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The width is x2 - x1, at least 1: 5.5 - 0 stays 5.5, 2.5 - 2 = 0.5 becomes 1, 1 - 4 = -3
    // becomes 1, NaN becomes 1, and exactly 1 stays.
    for (const row& r : {row{BBOX(0, 0, 5.5f, 1), 5.5}, row{BBOX(2, 0, 2.5f, 1), 1}, row{BBOX(4, 0, 1, 1), 1},
                         row{BBOX(0, 0, nan, 1), 1}, row{BBOX(0, 0, 1, 1), 1}}) {
        // A copy to hand over, since r is const.
        BBOX b = r.box;
        at(1, 2).resize_update_bbox(b);
        EXPECT_DOUBLE_EQ(list->get_column_width(1), r.width) << r.box.x1 << ".." << r.box.x2;
    }
}

TEST_F(Cells, PlacesInTheListAndTheRunningState)
{
    list->set_column_width(0, 3);
    list->set_column_width(1, 4);
    kvl_playlistitem& cell = at(2, 3);
    cell.box = BBOX(0.5f, 3, 2.5f, 4);
    const BBOX b = cell.get_absolute_bbox_in_container();
    // The widths of the columns to the left are added: 3 + 4 = 7, so 0.5 becomes 7.5 and 2.5
    // becomes 9.5. Vertically, 3 to 4 comes out as 0 to 1.
    EXPECT_FLOAT_EQ(b.x1, 7.5f);
    EXPECT_FLOAT_EQ(b.x2, 9.5f);
    EXPECT_FLOAT_EQ(b.y1, 0);
    EXPECT_FLOAT_EQ(b.y2, 1);

    // Five pixels in box units: a box 2 units high drawn 40 pixels high.
    EXPECT_DOUBLE_EQ(cell.get_marker_width(), 0) << "not drawn yet";
    cell.box = BBOX(0, 0, 1, 2);
    cell.extents = BBOX(0, 100, 50, 140);
    // The box is 2 units high and the extents 140 - 100 = 40 pixels, so five pixels are 5 * 2 / 40
    // = 0.25. Before a drawing there is no pixel height to divide by, and the result is 0.
    EXPECT_DOUBLE_EQ(cell.get_marker_width(), 0.25);
    cell.box = BBOX(0.5f, 3, 2.5f, 4);

    // Popup names differ for every place.
    list->grid_create_item_at(wxPoint(1, 3), kvl_plitem_none)->pos = wxPoint(1, 23);
    // Only the field changes, so at(2, 3) still finds the cell by its slot; pos is put back after
    // the names are checked.
    at(2, 3).pos = wxPoint(12, 3);
    // The separator keeps places apart: without it, (1,23) and (12,3) would both give "123".
    EXPECT_EQ(list->get_item_at(wxPoint(1, 3))->get_context_popup_name(), "p1_23");
    EXPECT_EQ(at(2, 3).get_context_popup_name(), "p12_3");
    at(2, 3).pos = wxPoint(2, 3);

    // The active row is one less than active_cue: with 4, the cell in row 3 is on the active cue
    // and the one in row 2 is not.
    list->active_cue = 4;
    EXPECT_TRUE(at(0, 3).is_on_active_cue());
    EXPECT_FALSE(at(0, 2).is_on_active_cue());

    // The clock is a static value set by hand, which makes the times exact: 5000 - 0 = 5000 here
    // and, after an action issued at 4000, 5000 - 4000 = 1000.
    kvl_widget::millis = 5000;
    EXPECT_DOUBLE_EQ(cell.time_passed_since_action_issued_millis(), 5000);
    cell.time_action_issued = 4000;
    cell.paused_during_action = true;
    cell.set_conditional_callback("value>2", kvl_wptr<kvl_widget>(&cell), 1, 1);
    EXPECT_TRUE(cell.shall_render_in_grid_blinking());
    EXPECT_DOUBLE_EQ(cell.time_passed_since_action_issued_millis(), 1000);
    std::set<wxString> shared;
    // Navigating ends the running state: blinking stops, and the issue time and the pause flag are
    // reset.
    cell.on_navigate(0, shared);
    EXPECT_FALSE(cell.shall_render_in_grid_blinking());
    EXPECT_EQ(cell.time_action_issued, 0);
    EXPECT_FALSE(cell.paused_during_action);

    cell.time_action_issued = 10;
    cell.set_conditional_callback("value>2", kvl_wptr<kvl_widget>(&cell), 1, 1);
    // Starts from a new issue time and a new condition, because on_navigate has already reset the
    // running state.
    cell.clear_running_stuff();
    EXPECT_FALSE(cell.has_conditional_callbacks());
    EXPECT_EQ(cell.time_action_issued, 0);
    // The clock is shared by all widgets in the process, so it must not stay at 5000 for later
    // tests.
    kvl_widget::millis = 0;
}

TEST_F(Cells, APatchDropAsksTheList)
{
    // Anything but a patch makes nothing; a patch without tracks nothing either.
    const auto cells = [&] {
        // Collects the addresses of the cells in the grid. Equal sets before and after mean that
        // no cell was added or replaced.
        std::set<const kvl_playlistitem*> s;
        for (auto& c : list->grid)
            for (auto& h : c)
                s.insert(h.get());
        return s;
    };
    const std::set<const kvl_playlistitem*> before = cells();
    EXPECT_FALSE(at(0, 0).create_from_patch(TiXmlElement("KorvalithPatch_V1"), 500));
    // The element's name decides the result: true means it was accepted as a patch, not that a
    // cell was made from it.
    EXPECT_TRUE(at(0, 0).create_from_patch(TiXmlElement("KorvalithPatch_V2_0"), 500));
    EXPECT_EQ(cells(), before);
}

// ------------------------------------------------------------ the clip trigger

TEST_F(Cells, TheClipTriggersEndConditionAndTextMode)
{
    auto& t = dynamic_cast<kvl_playlistitem_trigger&>(*list->grid_create_item_at(wxPoint(0, 0), kvl_plitem_trigger));
    t.FadeOutTime = 0;
    // With no fade time the clip counts as ended two frames before its end; with 750 the condition
    // becomes true 750 ms before it, which leaves room for the fade.
    EXPECT_EQ(t.clip_end_condition(), "(position_as_ms)>=(end_as_ms - one_frame_in_ms*2)");
    t.FadeOutTime = 750;
    EXPECT_EQ(t.clip_end_condition(), "(position_as_ms)>=(end_as_ms - 750)");
    // Without a layer nothing is armed.
    t.set_set_callbackforadvancewhenclipend();
    // A condition needs a layer whose position it can watch; without one the call returns and
    // leaves the cell unarmed.
    EXPECT_FALSE(t.has_conditional_callbacks());
    EXPECT_FALSE(t.get_triggered_layer());

    t.set_playlist_item_text();
    EXPECT_EQ(t.getText(), "Trigger Clip");
    // Sets the mode and the label together, so no separate call for the label is needed before the
    // check.
    t.init_as_textitem();
    EXPECT_EQ(t.PreloadTriggerTextOrMedia, "text");
    EXPECT_EQ(t.getText(), "Trigger Text");
    t.cell_text = "Mine";
    t.set_playlist_item_text();
    // The cell's own text takes precedence over both kind labels, in text mode too.
    EXPECT_EQ(t.getText(), "Mine");

    // Unknown mode texts are not taken.
    TiXmlElement e("PlaylistItemTrigger");
    e.SetAttribute("ClipTriggerMode", "sometimes");
    // Starts like a number but does not end as one; reading it as 12 would be wrong, so the index
    // keeps its value of 1.
    e.SetAttribute("PreloadIndex", "12x");
    t.load(e, 0);
    EXPECT_EQ(t.ClipTriggerMode, "manual");
    EXPECT_EQ(t.PreloadIndex, 1);
}

} // namespace
