// The flow cells in the playlist file: each kind saved, loaded and saved
// again gives the same bytes; words stored as keys whatever the language, and
// foreign words reported with their place; dates after 2038; the stored
// seconds of a time; the Go to Start flag's texts; pools redrawn per load;
// an unset date reported.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/intl.h>
#include <wx/translation.h>

#include "flow_fixture.h"
#include "support/kvl_test_catalogue.h"
#include "support/kvl_test_log.h"

namespace kvl_playlist_test {
namespace {

// The whole element as text, children and attribute order included, so that comparing two strings
// compares the bytes a file would get.
std::string printed(const TiXmlElement& e)
{
    TiXmlPrinter p;
    e.Accept(&p);
    return p.CStr();
}

// The names in stored order with one space between them and none at the ends. The order is part of
// what the tests pin down, and an element without attributes gives an empty string.
std::string attribute_names(const TiXmlElement& e)
{
    std::string s;
    for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next())
        s += (s.empty() ? "" : " ") + std::string(a->Name());
    return s;
}

// German for the flow words, for one scope.
class german {
public:
    german()
    {
        // No delete is needed: wxTranslations::Set() takes ownership of the object, and
        // SetLoader() that of the loader.
        auto* t = new wxTranslations;
        // The literal for Go back is split before "ck" because a hex escape takes in every hex
        // digit after it, and c is one. The r after \xA4 is none, so that word needs no split
        // there.
        t->SetLoader(new kvl_test::memory_catalogue_loader(kvl_test::mo_catalogue(
            {{"After", "Nach"}, {"Before", "Vor"}, {"Go back", "Zur\xC3\xBC" "ck"}, {"Go forward", "Vor"
                                                                                                  "w\xC3\xA4rts"},
             {"Go to", "Gehe zu"}})));
        // Loader and language come before AddCatalog(), which looks for the catalogue at once with
        // what is set by then.
        t->SetLanguage("de");
        t->AddCatalog("korvalith");
        wxTranslations::Set(t);
    }
    // Set() deletes the current translations, so texts looked up after the scope are the
    // untranslated keys again.
    ~german() { wxTranslations::Set(nullptr); }
    // A copy's destructor would end the translation while the first object still stands.
    german(const german&) = delete;
    german& operator=(const german&) = delete;
};

// Helpers for the round trip: saved() turns a cell into an element, a test may change attributes
// in it, and loaded() makes a new cell from it.
class FlowFiles : public FlowFixture {
protected:
    // The cell's element as its save writes it into a column element.
    static TiXmlElement saved(kvl_playlistitem& cell)
    {
        TiXmlElement column("PlaylistContainerCol");
        cell.save(column);
        // Returned as a copy, because the child belongs to the local column and goes with it. The
        // save must have added an element, or there is nothing to dereference.
        return *column.FirstChildElement();
    }
    // A fresh cell of the kind at the place, loaded from the element.
    kvl_playlistitem& loaded(kvl_playlistcontainer& l, TiXmlElement e, int col = 1, int cue = 2)
    {
        int type = 0;
        // Without a readable Type the query leaves the 0 in place, and a cell of type 0 is asked
        // for.
        e.QueryIntAttribute("Type", &type);
        kvl_playlistitem& cell = *l.grid_create_item_at(wxPoint(col, cue), t_playlist_item_type(type));
        cell.load(e, 0);
        return cell;
    }
    // Finds the text anywhere in a record, so whatever surrounds it in the log line does not
    // matter. No records at all gives false.
    static bool reported(std::vector<kvl_test::log_capture::record> records, const std::string& text)
    {
        for (const auto& r : records)
            if (r.text.utf8_string().find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(FlowFiles, EachKindSavesLoadsAndSavesTheSameBytes)
{
    // One kind of cell: the edit that moves it off its defaults, and the attribute names its save
    // must write, in that order.
    struct row {
        const char* what;
        int type;
        std::function<void(kvl_playlistitem&)> edit;
        const char* attributes;
    };
    const std::vector<row> rows = {
        {"Auto Step", kvl_plitem_advance,
         [](kvl_playlistitem& c) {
             auto& a = dynamic_cast<kvl_playlistitem_advance&>(c);
             a.FadeTargetTime = 2500;
             a.CondBackforthToken = "Go to";
             a.CondJumpName = "Finale";
             a.cell_text = "Wait";
         },
         "FadeTargetTime CondJumpAmount CondJumpName CondJumpAmountString CondBackforthToken PreviousPosCol "
         "PreviousPosCue Type Comment CellText"},
        {"Time Condition", kvl_plitem_cond_time,
         [](kvl_playlistitem& c) {
             auto& t = dynamic_cast<kvl_playlistitem_cond_time&>(c);
             // 07:08:09 as milliseconds: (7 * 60 + 8) * 60 + 9 is 25689 seconds, times 1000 is
             // 25689000.
             t.CondTimeToken = wxTimeSpan::Milliseconds(((7 * 60 + 8) * 60 + 9) * 1000);
             t.CondSwitchToken = "After";
             t.CondJumpAmount = 3;
             t.CondBackforthToken = "Go back";
         },
         "CondTimeToken CondSwitchToken CondJumpAmount CondJumpName CondJumpAmountString CondBackforthToken "
         "PreviousPosCol PreviousPosCue Type Comment CellText"},
        {"Date Condition after 2038", kvl_plitem_cond_date,
         [](kvl_playlistitem& c) {
             auto& d = dynamic_cast<kvl_playlistitem_cond_date&>(c);
             // The start of 2040 is about 2.2 billion seconds after 1970, above the 2147483647 a
             // signed 32-bit count can hold, so a narrow type on the way would show up here.
             d.CondDateToken = wxDateTime(wxLongLong(kvl_test::local_ms(2040, 1, 1, 18, 30, 0)));
             d.CondSwitchToken = "After";
         },
         "CondDateToken CondSwitchToken CondJumpAmount CondJumpName CondJumpAmountString CondBackforthToken "
         "PreviousPosCol PreviousPosCue Type Comment CellText"},
        {"Go to Start", kvl_plitem_goto_start,
         [](kvl_playlistitem& c) {
             dynamic_cast<kvl_playlistitem_goto_start&>(c).IssuePlayCommand = 1;
             // The attributes expected below name no colour, so a difference in how it is stored
             // can show only in the comparison of the whole printed element.
             c.cell_color = glcolor(0.1f, 0.2f, 0.3f, 1);
         },
         "IssuePlayCommand PreviousPosCol PreviousPosCue Type Comment CellText"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_playlistcontainer& l = make(3, 4);
        kvl_playlistitem& cell = *l.grid_create_item_at(wxPoint(1, 2), t_playlist_item_type(r.type));
        r.edit(cell);
        // Done for the loaded cell too before its save, so both elements are written from cells in
        // the same condition.
        cell.set_playlist_item_text();
        const TiXmlElement first = saved(cell);
        EXPECT_EQ(attribute_names(first), r.attributes);
        // The default place (1, 2) is where the first cell stands. It is replaced by the new one,
        // so cell must not be used from here on.
        kvl_playlistitem& back = loaded(l, first);
        back.set_playlist_item_text();
        EXPECT_EQ(printed(saved(back)), printed(first));
        // Ends this row's container before the next row makes its own.
        playlist.reset();
    }
}

TEST_F(FlowFiles, DatesAfter2038KeepTheirSecondsAndAnUnsetDateIsReported)
{
    kvl_playlistcontainer& l = make(3, 4);
    auto& d = make_at<kvl_playlistitem_cond_date>(l, 0, 1, kvl_plitem_cond_date);
    d.CondDateToken = wxDateTime(wxLongLong(int64_t(4102444800) * 1000 + 999)); // 2100-01-01 UTC
    // The save cuts the milliseconds off: 4102444800999 ms is stored as 4102444800, where rounding
    // would give 4102444801. Loading multiplies by 1000 again, so the 999 ms are gone.
    TiXmlElement e = saved(d);
    EXPECT_STREQ(e.Attribute("CondDateToken"), "4102444800");
    auto& back = dynamic_cast<kvl_playlistitem_cond_date&>(loaded(l, e));
    EXPECT_EQ(back.CondDateToken.GetValue().GetValue(), int64_t(4102444800) * 1000) << "the whole second";

    kvl_test::log_capture log;
    {
        kvl_test::log_capture::scope scope(log);
        // A stored -1 loads as an invalid date, not as the second before 1970.
        e.SetAttribute("CondDateToken", "-1");
        auto& unset = dynamic_cast<kvl_playlistitem_cond_date&>(loaded(l, e, 2, 3));
        EXPECT_FALSE(unset.CondDateToken.IsValid());
        // Asked inside the capture scope as well, so a report made by either the load or this call
        // is caught.
        EXPECT_FALSE(unset.holds_at(0));
    }
    // The place is given row first and counted from one: column 2, cue 3 reads 4/3.
    EXPECT_TRUE(reported(log.take(), "PL011: Date Condition holds no date and never jumps (Row/Col:) 4/3"));
}

// Takes the element a default cell saves, changes or removes one attribute and loads the result,
// so the value read back depends on that attribute alone.
TEST_F(FlowFiles, StoredValuesAsTheyLoad)
{
    struct row {
        const char* what;
        int type;
        const char* attribute;
        const char* text; // nullptr: removed
        std::function<std::string(kvl_playlistitem&)> read;
        const char* expected;
    };
    const auto flag = [](kvl_playlistitem& c) {
        return std::to_string(int(dynamic_cast<kvl_playlistitem_goto_start&>(c).IssuePlayCommand));
    };
    // In milliseconds, while the attribute holds seconds.
    const auto span = [](kvl_playlistitem& c) {
        return std::to_string(dynamic_cast<kvl_playlistitem_cond_time&>(c).CondTimeToken.GetMilliseconds().GetValue());
    };
    // Cast to the shared base, because the amount rows cover Auto Step, Time Condition and Date
    // Condition alike.
    const auto amount = [](kvl_playlistitem& c) {
        return std::to_string(dynamic_cast<kvl_playlistitem_advance_base&>(c).CondJumpAmount);
    };
    // 90000 seconds are 25 hours and load as 90000000 ms, so a time past one day is not wrapped.
    // The default of 86399000 ms is 23:59:59. A pool of "4x9" can draw nothing but 9, which makes
    // a random draw testable. A rejected pool gives 0, unlike a rejected amount, which leaves the
    // default of 1. The twenty nines exceed 64 bits.
    const std::vector<row> rows = {
        {"IssuePlayCommand 1 is on", kvl_plitem_goto_start, "IssuePlayCommand", "1", flag, "1"},
        {"IssuePlayCommand 2 is off", kvl_plitem_goto_start, "IssuePlayCommand", "2", flag, "0"},
        {"IssuePlayCommand true is off", kvl_plitem_goto_start, "IssuePlayCommand", "true", flag, "0"},
        {"no IssuePlayCommand is off", kvl_plitem_goto_start, "IssuePlayCommand", nullptr, flag, "0"},
        {"CondTimeToken 90000 is 25:00:00", kvl_plitem_cond_time, "CondTimeToken", "90000", span, "90000000"},
        {"an unreadable CondTimeToken keeps the default", kvl_plitem_cond_time, "CondTimeToken", "noon", span,
         "86399000"},
        {"a huge CondTimeToken keeps the default", kvl_plitem_cond_time, "CondTimeToken",
         "99999999999999999999", span, "86399000"},
        {"a pool redraws the stored amount", kvl_plitem_advance, "CondJumpAmountString", "4x9", amount, "9"},
        {"a pool too large draws nothing", kvl_plitem_cond_date, "CondJumpAmountString", "2000000000x1", amount,
         "0"},
        {"a pool of a huge number draws nothing", kvl_plitem_cond_time, "CondJumpAmountString",
         "99999999999999999999", amount, "0"},
        {"a huge amount is read as nothing", kvl_plitem_advance, "CondJumpAmount", "99999999999999999999", amount,
         "1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_playlistcontainer& l = make(3, 4);
        // Saved at (0, 0) and loaded at (1, 2), so the load does not replace the cell it came
        // from.
        TiXmlElement e = saved(*l.grid_create_item_at(wxPoint(0, 0), t_playlist_item_type(r.type)));
        if (r.text)
            e.SetAttribute(r.attribute, r.text);
        else
            e.RemoveAttribute(r.attribute);
        kvl_playlistitem& back = loaded(l, e);
        EXPECT_EQ(r.read(back), r.expected);
        playlist.reset();
    }
}

TEST_F(FlowFiles, WordsAreStoredAsKeysUnderACatalogueAndForeignWordsAreReported)
{
    // Must stand before the cells are made: they take their default words in the current language
    // when constructed, as the two checks on "Vor" and its longer sibling show.
    german de;
    kvl_playlistcontainer& l = make(3, 4);
    auto& t = make_at<kvl_playlistitem_cond_time>(l, 0, 1, kvl_plitem_cond_time);
    EXPECT_EQ(t.CondSwitchToken, "Vor");
    EXPECT_EQ(t.CondBackforthToken, wxString::FromUTF8("Vorw\xC3\xA4rts"));
    t.CondBackforthToken = wxString::FromUTF8("Zur\xC3\xBC" "ck");
    t.CondSwitchToken = "Nach";
    // Saving turns the display words into keys for the element, so a file written in German can be
    // read under another language.
    TiXmlElement e = saved(t);
    EXPECT_STREQ(e.Attribute("CondBackforthToken"), "Go back");
    EXPECT_STREQ(e.Attribute("CondSwitchToken"), "After");
    EXPECT_EQ(t.CondSwitchToken, "Nach") << "the member is the display text again";
    auto& back = dynamic_cast<kvl_playlistitem_cond_time&>(loaded(l, e));
    EXPECT_EQ(back.CondBackforthToken, wxString::FromUTF8("Zur\xC3\xBC" "ck"));
    EXPECT_EQ(back.CondSwitchToken, "Nach");

    // Texts of another language: the defaults, each reported with its place.
    e.SetAttribute("CondBackforthToken", "Retour");
    // Neither a key nor a word of the German catalogue, so the load cannot map it back.
    e.SetAttribute("CondSwitchToken", "Avant");
    kvl_test::log_capture log;
    {
        kvl_test::log_capture::scope scope(log);
        // The defaults arrive as display text, here in German.
        auto& foreign = dynamic_cast<kvl_playlistitem_cond_time&>(loaded(l, e, 2, 3));
        EXPECT_EQ(foreign.CondBackforthToken, wxString::FromUTF8("Vorw\xC3\xA4rts"));
        EXPECT_EQ(foreign.CondSwitchToken, "Vor");
    }
    // Taken once and kept, since both checks below search the same records.
    const auto records = log.take();
    // The report names the default by its key, Go forward, although the member shows the German
    // word.
    EXPECT_TRUE(reported(records, "PL008: Playlist load error. Playlist was stored with translation active and "
                                  "loaded with translation inactive. Set CondBackforthToken to default: Go forward "
                                  "(Row/Col:) 4/3"));
    EXPECT_TRUE(reported(records, "PL009: Playlist load error. Playlist was stored with translation active and "
                                  "loaded with translation inactive. Set CondSwitchToken to default: Before "
                                  "(Row/Col:) 4/3"));
}

} // namespace
} // namespace kvl_playlist_test
