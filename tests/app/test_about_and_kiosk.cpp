// The About box (its size, pages, product line and the position its command
// stores) and the kiosk chooser (kioskmode.xml in the working directory, Select
// behind the gate running the entry as simulated input, End Kiosk Mode judged
// by the chooser's own password field).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filefn.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "app/kvl_dialog_about.h"
#include "app/kvl_dialog_kioskmode.h"
#include "app/kvl_frame.h"
#include "app/kvl_menubar.h"
#include "app/kvl_password_protector.h"
#include "io/kvl_iobase.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the About tests. `home` is declared before `conf`, so the temporary home is in place
// before the configuration reference is taken and goes only after that reference is dropped.
class AboutBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    // The hook is static and outlives a test, while the callable set by a test may capture that
    // test's locals by reference; clearing it keeps a later test from calling into a finished one.
    void TearDown() override { kvl_dialog_about::run_modal = nullptr; }
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
};

TEST_F(AboutBox, OpensOnHintsAt900By600WithTheProductLine)
{
    // The title "ignored" and the size 200 x 100 are passed to show that neither counts: the box
    // still comes up titled "About" with its own constant width and height.
    kvl_dialog_about about(nullptr, wxID_ANY, "ignored", wxDefaultPosition, wxSize(200, 100));
    EXPECT_EQ(about.GetSize(), wxSize(kvl_dialog_about::width, kvl_dialog_about::height));
    EXPECT_EQ(about.GetTitle(), "About");
    ASSERT_EQ(about.notebook()->GetPageCount(), 3u);
    EXPECT_EQ(about.notebook()->GetPageText(0), "Hints");
    EXPECT_EQ(about.notebook()->GetPageText(1), "License");
    EXPECT_EQ(about.notebook()->GetPageText(2), "About");
    EXPECT_EQ(about.notebook()->GetSelection(), 0);

    const std::string hints = about.hints_label()->GetLabel().utf8_string();
    // `rfind(text, 0)` can match only at position 0, so comparing its result with 0 is a prefix
    // test; the rest of the label stays free.
    EXPECT_EQ(hints.rfind("Welcome to the settings area of Korvalith\n\n\n- Please mail to ", 0), 0u);
    EXPECT_NE(hints.find(kvl_dialog_about::support_address().utf8_string() + " if you have questions."),
              std::string::npos);
    EXPECT_NE(hints.find("marked (r)"), std::string::npos);

    const std::string line = kvl_dialog_about::product_line().utf8_string();
    // The two raw strings join into one pattern. The tail accepts month, day, year, a slash and
    // the time, and the day may be padded with a space, so one-digit days pass too.
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(Korvalith Arbelline 6\.0\.10 BUILD 4010 \( no special rev tag \) )"
                         R"([A-Z][a-z]{2} [ 0-9]\d \d{4}/\d\d:\d\d:\d\d)")))
        << line;
    const std::string text = about.about_label()->GetLabel().utf8_string();
    EXPECT_EQ(
        text.rfind("\n\nYou are using\n" + line + "\n\nThis Software uses\n -  the wxWindows library\n", 0),
        0u);

    EXPECT_EQ(about.license_field()->GetValue().rfind("End user license agreement", 0), 0u);
    EXPECT_TRUE(about.license_field()->IsEditable());
    EXPECT_EQ(about.ok_button()->GetId(), wxID_OK);
}

// Runs the menu command twice with the modal loop replaced by a hook. Both runs move the box to
// 300,200; only the answer differs, so a change in the stored position can come only from the OK.
TEST_F(AboutBox, ItsPlaceIsStoredOnlyWhenClosedWithOk)
{
    conf->setLong("/dialogAbout/", "posx", 123);
    conf->setLong("/dialogAbout/", "posy", 77);
    kvlFrame* frame = new kvlFrame(nullptr, "about", wxPoint(40, 40), wxSize(800, 500));
    kvl_build_menubar(*frame, frame->m_filehistory);
    wxPoint opened_at;
    int answer = wxID_CANCEL;
    // Captures by reference: `opened_at` carries the position out, and changing `answer` later
    // alters what the second run returns without setting the hook again.
    kvl_dialog_about::run_modal = [&](kvl_dialog_about& about) {
        opened_at = about.GetPosition();
        about.Move(300, 200);
        return answer;
    };
    const auto about_command = [&] {
        wxCommandEvent ev(wxEVT_MENU, kvl_cmd::settings_about);
        ev.SetEventObject(frame);
        frame->ProcessWindowEvent(ev);
    };
    about_command();
    EXPECT_EQ(opened_at, wxPoint(123, 77));
    // The cancelled run moved the box as well, yet the seeded 123,77 must still be stored.
    EXPECT_EQ(conf->getLong("/dialogAbout/", "posx", 0), 123);
    EXPECT_EQ(conf->getLong("/dialogAbout/", "posy", 0), 77);
    answer = wxID_OK;
    about_command();
    EXPECT_EQ(conf->getLong("/dialogAbout/", "posx", 0), 300);
    EXPECT_EQ(conf->getLong("/dialogAbout/", "posy", 0), 200);
    // A wx top-level window is not deleted at once by Destroy; pumping events afterwards lets the
    // pending deletion happen inside this test.
    frame->Destroy();
    kvl_test::pump_events();
}

// An input handler that keeps what it was sent: the event texts are single
// letters, each mapped by a line, and every applied line is journaled.
class journal_handler : public kvl_iobase {
public:
    // Builds a configuration with 26 lines, one per letter, whose keyA is the character code (97
    // for 'a') and keyB is 0. These are the same pairs stringToEvent yields, so each letter finds
    // its line.
    journal_handler() : kvl_iobase("keyboard", t_event::source_keyboard)
    {
        TiXmlElement t("config0");
        for (char c = 'a'; c <= 'z'; ++c) {
            TiXmlElement l("iomapline");
            l.SetAttribute("keyA", int(c));
            l.SetAttribute("keyB", 0);
            t.InsertEndChild(l);
        }
        reload(t);
    }
    wxString get_name_of_handler() override { return "Keyboard"; }
    wxString eventToString(int a, int) override { return wxString(wxUniChar(a)); }
    // Leaves both outputs untouched for anything but a single lowercase letter.
    void stringToEvent(const wxString& text, int* a, int* b) override
    {
        if (text.length() == 1 && text[0] >= 'a' && text[0] <= 'z') {
            *a = int(text[0].GetValue());
            *b = 0;
        }
    }
    // Records the letter of the matched line and the value cut to an integer, so "keyboard b 2"
    // becomes "b=2".
    void log_event(const t_event& e, const t_eventmap& line) override
    {
        m_events.push_back(eventToString(line.keyA, 0).utf8_string() + "=" + std::to_string(int(e.value)));
    }
    // What was sent so far, once applied.
    std::vector<std::string> events()
    {
        // Input is journaled only when it is processed, so some rounds run before the journal is
        // read. The journal is never cleared: a second call returns the earlier entries too.
        for (int frame = 0; frame < 4; ++frame)
            kvl_iobase::process_events();
        return m_events;
    }

private:
    std::vector<std::string> m_events;
};

// Fixture for the chooser tests: a temporary working directory holds the kiosk file, the gate is
// answered by a hook, and the handler journals whatever an entry sends.
class KioskChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        cwd.emplace(work.path());
        ASSERT_TRUE(cwd->ok());
        // Answers the gate with `typed_in_gate` and returns OK even for a wrong password, so a
        // refusal has to come from the password check and not from a cancelled dialog. The hook
        // captures the fixture, which is why TearDown clears it.
        kvl_password_protector::run_modal = [this](kvl_password_protector& gate) {
            ++gates_shown;
            gate.enter_password(typed_in_gate);
            return wxID_OK;
        };
    }
    void TearDown() override
    {
        kvl_password_protector::run_modal = nullptr;
        kvl_password_protector::run_entry = nullptr;
        // Leaves the temporary directory before `work` is destroyed; resetting is harmless when
        // SetUp stopped before entering it.
        cwd.reset();
    }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // a chooser is made. Opening truncates, so a second call replaces the file.
    void write_kiosk_file(const std::string& text) { std::ofstream(work.path() / "kioskmode.xml") << text; }
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void set_password(const char* password) { ASSERT_TRUE(kvl_password_protector::store_password(password)); }
    // Handles the button event synchronously, so the results can be checked right after the call
    // and no modal loop is needed.
    static void press(kvl_dialog_kioskmode& chooser, int id)
    {
        wxCommandEvent ev(wxEVT_BUTTON, id);
        ev.SetEventObject(&chooser);
        chooser.ProcessWindowEvent(ev);
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir work;
    kvl_singleton_ref<kvl_config> conf;
    std::optional<kvl_test::working_directory> cwd; // after `work`: goes back first
    journal_handler handler;
    int gates_shown = 0;
    wxString typed_in_gate;
};

// The elements have different names, the first carries an unknown attribute and a nested element,
// and the second has no description but two commands separated by a comma.
const char* const two_shows = R"(<?xml version="1.0"?>
<anything>
  <show EntryTitle="Morning" EntryCommand="keyboard a 1" EntryDescription="The morning loop" ignored="1"><deeper/></show>
  <other EntryTitle="Evening" EntryCommand="keyboard b 2, keyboard c 3"/>
</anything>
)";

TEST_F(KioskChooser, EntriesComeFromTheFileWhateverTheElementNames)
{
    write_kiosk_file(two_shows);
    kvl_dialog_kioskmode chooser(nullptr, wxID_ANY);
    EXPECT_EQ(chooser.GetTitle(), "Kiosk Mode");
    ASSERT_EQ(chooser.entries().size(), 2u);
    EXPECT_EQ(chooser.entry_list()->GetCount(), 2u);
    EXPECT_EQ(chooser.entry_list()->GetString(1), "Evening");
    EXPECT_EQ(chooser.entry_list()->GetSelection(), 0);
    EXPECT_EQ(chooser.description_field()->GetValue(), "The morning loop");
    chooser.entry_list()->SetSelection(1);
    // SetSelection sends no event in wx, so the choice event is sent by hand to make the chooser
    // refresh the description.
    wxCommandEvent ev(wxEVT_CHOICE, kvl_dialog_kioskmode::id_entry_list);
    ev.SetEventObject(&chooser);
    chooser.ProcessWindowEvent(ev);
    EXPECT_EQ(chooser.description_field()->GetValue(), "") << "a missing description is empty";
}

TEST_F(KioskChooser, SelectRunsTheEntryAsSimulatedInputAndKioskModeStaysOn)
{
    write_kiosk_file(two_shows);
    kvl_dialog_kioskmode chooser(nullptr, wxID_ANY);
    chooser.entry_list()->SetSelection(1);
    press(chooser, kvl_dialog_kioskmode::id_select);
    // One entry gives two inputs, in the order they are written.
    EXPECT_EQ(handler.events(), (std::vector<std::string>{"b=2", "c=3"}));
    EXPECT_EQ(gates_shown, 0) << "no password set: nothing is asked";
    EXPECT_EQ(chooser.GetReturnCode(), wxID_OK);
    EXPECT_FALSE(chooser.end_kiosk());
}

TEST_F(KioskChooser, WithAPasswordSelectAsksEveryTimeAndARefusalRunsNothing)
{
    write_kiosk_file(two_shows);
    set_password("secret");
    kvl_dialog_kioskmode chooser(nullptr, wxID_ANY);
    typed_in_gate = "wrong";
    press(chooser, kvl_dialog_kioskmode::id_select);
    EXPECT_TRUE(handler.events().empty());
    EXPECT_EQ(gates_shown, 1);
    typed_in_gate = "secret";
    press(chooser, kvl_dialog_kioskmode::id_select);
    // The first entry is selected by default, hence a=1; a lone result also shows that the refused
    // press left nothing queued.
    EXPECT_EQ(handler.events(), std::vector<std::string>{"a=1"});
    EXPECT_EQ(gates_shown, 2);
}

struct t_end_case {
    const char* name;
    const char* password; // null: none set
    const char* typed;
    bool ends;
};

// Each row starts from its own password state and a new chooser. The gate hook stays installed, so
// its counter would reveal any use of it.
TEST_F(KioskChooser, EndKioskModeUsesOnlyTheChoosersOwnField)
{
    const std::vector<t_end_case> rows = {
        {"no password, anything typed", nullptr, "whatever", true},
        {"right password", "secret", "secret", true},
        {"wrong password", "secret", "secreT", false},
        {"empty field", "secret", "", false},
    };
    for (const t_end_case& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        // Drops the password of the previous row; the error code overload keeps a missing file
        // from throwing.
        fs::remove(kvl_password_protector::get_password_filepath().utf8_string(), ec);
        if (row.password)
            set_password(row.password);
        kvl_dialog_kioskmode chooser(nullptr, wxID_ANY);
        chooser.password_field()->SetValue(row.typed);
        press(chooser, kvl_dialog_kioskmode::id_end_kiosk);
        EXPECT_EQ(chooser.end_kiosk(), row.ends);
        EXPECT_EQ(chooser.GetReturnCode(), wxID_OK) << "closes either way";
        EXPECT_EQ(gates_shown, 0) << "the gate is never shown";
    }
}

TEST_F(KioskChooser, FilesWithoutEntriesGiveAnEmptyListAndSelectDoesNothing)
{
    // Covers a root without children, malformed XML, an empty file and an entry that has a title
    // but no command.
    for (const char* text :
         {"<root/>", "not xml at all <", "", "<root><a EntryTitle=\"no command\"/></root>"}) {
        SCOPED_TRACE(text);
        write_kiosk_file(text);
        kvl_dialog_kioskmode chooser(nullptr, wxID_ANY);
        press(chooser, kvl_dialog_kioskmode::id_select);
        EXPECT_TRUE(handler.events().empty());
        EXPECT_EQ(chooser.description_field()->GetValue(), "");
        // Closing from the title bar leaves kiosk mode on.
        chooser.Close();
        EXPECT_FALSE(chooser.end_kiosk());
    }
    // A missing file is a separate case from an empty one: building the chooser must still work
    // and give no entries.
    fs::remove(work.path() / "kioskmode.xml");
    kvl_dialog_kioskmode chooser(nullptr, wxID_ANY);
    EXPECT_TRUE(chooser.entries().empty());
}

} // namespace
