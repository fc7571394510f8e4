// The main window without engine: its recent-show list as the configuration
// holds it, its placement rule and window lock, copy and paste on the focused
// widget, and the exit's gate, question and stored state.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include "app/kvl_frame.h"
#include "app/kvl_menubar.h"
#include "app/kvl_messagebox.h"
#include "app/kvl_password_protector.h"
#include "app/kvl_show_loading.h"
#include "support/kvl_test_frame_services.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

const char* const mru_section = "/filesaving/lastfile/";

// Appends n in decimal, so slot 3 is stored under mru_showfile3. Slot 0 is the newest entry, and
// the tests here use slots 0 to 9.
std::string mru_key(int n)
{
    return "mru_showfile" + std::to_string(n);
}

// Copies the history by index, newest first, so that a whole list can be compared with one
// EXPECT_EQ and a wrong order fails as well as a wrong path.
std::vector<wxString> history_of(const kvlFrame& frame)
{
    std::vector<wxString> out;
    for (size_t i = 0; i < frame.m_filehistory.GetCount(); ++i)
        out.push_back(frame.m_filehistory.GetHistoryFile(i));
    return out;
}

// A frame of the test display, gone with the object.
struct test_frame {
    // On the heap, because wxWidgets deletes a top-level window itself after Destroy; a frame on
    // the stack would be deleted twice.
    kvlFrame* frame = new kvlFrame(nullptr, "main window under test", wxPoint(40, 40), wxSize(800, 500));
    ~test_frame()
    {
        // Destroy merely queues a top-level window for deletion, which happens once events are
        // handled. The pump after it gives the deletion its chance here, before the next frame is
        // built.
        frame->Destroy();
        kvl_test::pump_events();
    }
    kvlFrame* operator->() const { return frame; }
};

class MainFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In SetUp, so that the test body does not run without a display. GoogleTest still calls
        // TearDown afterwards, which therefore must not rely on anything a body has set up.
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    void TearDown() override
    {
        // The hooks are static and would outlive the test. Some of them hold lambdas that capture
        // locals of a test body by reference, so they must be gone before another test runs;
        // TearDown also runs when an ASSERT leaves the body early.
        kvlFrame::set_question_runner({});
        kvl_password_protector::run_modal = nullptr;
        kvl_password_protector::run_entry = nullptr;
    }
    // As a member it is built before SetUp and destroyed after the body's locals, among them the
    // configuration references and frames.
    kvl_test::temp_home home;
};

TEST_F(MainFrame, RecentListIsReadFromTheTenKeysNewestFirst)
{
    kvl_singleton_ref<kvl_config> conf;
    struct row {
        const char* name;
        // Slot number to stored path; a slot left out here is written as an empty string.
        std::map<int, const char*> keys;
        std::vector<wxString> list;
    };
    const row rows[] = {
        {"empty configuration", {}, {}},
        {"ten different paths: the key ending in 9 drops",
         {{0, "/s/0.kvl"},
          {1, "/s/1.kvl"},
          {2, "/s/2.kvl"},
          {3, "/s/3.kvl"},
          {4, "/s/4.kvl"},
          {5, "/s/5.kvl"},
          {6, "/s/6.kvl"},
          {7, "/s/7.kvl"},
          {8, "/s/8.kvl"},
          {9, "/s/9.kvl"}},
         {"/s/0.kvl", "/s/1.kvl", "/s/2.kvl", "/s/3.kvl", "/s/4.kvl", "/s/5.kvl", "/s/6.kvl", "/s/7.kvl",
          "/s/8.kvl"}},
        {"one path under two keys is listed once, in the lower key's place",
         {{0, "/s/a.kvl"}, {1, "/s/b.kvt"}, {2, "/s/c.kvl"}, {5, "/s/b.kvt"}},
         {"/s/a.kvl", "/s/b.kvt", "/s/c.kvl"}},
        {"gaps are skipped", {{3, "/s/x.kvl"}, {7, "/s/y.kvl"}}, {"/s/x.kvl", "/s/y.kvl"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // All ten slots are written for every row, the empty ones too, because the configuration
        // lives on across rows. Otherwise paths of the ten-path row would show up in the duplicate
        // and gap rows.
        for (int n = 0; n < 10; ++n)
            conf->setString(mru_section, mru_key(n), r.keys.count(n) ? r.keys.at(n) : "");
        // A new frame for each row, built after the keys are set: nothing else is called on it, so
        // its construction has to read the list.
        test_frame f;
        EXPECT_EQ(history_of(*f.frame), r.list);
    }
}

// Follows the same list in its three forms, the history object, the stored keys and the submenu,
// which have to agree after an add.
TEST_F(MainFrame, AddingToTheRecentListStoresItAndKeepsTheMenuInStep)
{
    kvl_singleton_ref<kvl_config> conf;
    test_frame f;
    EXPECT_EQ(f->m_filehistory.GetCount(), 0u);
    // Built while the history is still empty, so the submenu checked below has to follow each
    // later add and cannot have been filled at this point.
    kvl_build_menubar(*f.frame, f->m_filehistory);
    f->add_to_mru("/shows/one.kvl");
    EXPECT_EQ(conf->getString(mru_section, mru_key(0), ""), "/shows/one.kvl");
    // An empty default is passed, so a slot that is missing and one stored as empty both pass.
    for (int n = 1; n < 10; ++n)
        EXPECT_EQ(conf->getString(mru_section, mru_key(n), ""), "") << n;

    f->add_to_mru("/sets/two.kvt");
    // Adding a listed path again moves it to the front and makes no second entry: one, two, one
    // leaves one in slot 0 and two in slot 1.
    f->add_to_mru("/shows/one.kvl");
    EXPECT_EQ(history_of(*f.frame), (std::vector<wxString>{"/shows/one.kvl", "/sets/two.kvt"}));
    EXPECT_EQ(conf->getString(mru_section, mru_key(0), ""), "/shows/one.kvl");
    EXPECT_EQ(conf->getString(mru_section, mru_key(1), ""), "/sets/two.kvt");

    // The Recent files submenu: one item per entry, ids from the first recent id.
    wxMenu* recent = nullptr;
    // FindItem returns the menu that holds the item through its second argument, which reaches the
    // submenu without relying on its position in the bar.
    f->GetMenuBar()->FindItem(kvl_cmd::recent_first, &recent);
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->GetMenuItemCount(), 2u);
    // Looks for the file name alone, so a number in front or a shortened directory in the label
    // does not matter.
    EXPECT_TRUE(recent->FindItemByPosition(0)->GetItemLabelText().Contains("one.kvl"));
    EXPECT_EQ(recent->FindItemByPosition(1)->GetId(), kvl_cmd::recent_first + 1);
    EXPECT_TRUE(recent->FindItemByPosition(1)->GetItemLabelText().Contains("two.kvt"));

    // Nine at most: the oldest drops, and only the keys ending in 0 to 8 are written.
    for (int i = 0; i < 12; ++i)
        f->add_to_mru(wxString::Format("/shows/n%d.kvl", i));
    EXPECT_EQ(f->m_filehistory.GetCount(), 9u);
    EXPECT_EQ(recent->GetMenuItemCount(), 9u);
    // Twelve adds, n0 to n11, leave the nine newest: n11 in slot 0 down to n3 in slot 8. Both
    // earlier paths are pushed out as well.
    EXPECT_EQ(conf->getString(mru_section, mru_key(0), ""), "/shows/n11.kvl");
    EXPECT_EQ(conf->getString(mru_section, mru_key(8), ""), "/shows/n3.kvl");
    EXPECT_EQ(conf->getString(mru_section, mru_key(9), ""), "");
}

// The distance of the command id from recent_first is the index into the list: recent_first + 1
// picks index 1, the older set. An id past the end of the list must open nothing.
TEST_F(MainFrame, RecentEntryOpensItsPathWithoutReorderingTheList)
{
    kvl_singleton_ref<kvl_config> conf;
    std::vector<wxString> opened;
    // These hooks are shared state that TearDown does not reset, so the whole set is copied here
    // and put back at the end. The replacement captures a local by reference and must not stay
    // behind.
    kvl_show_documents saved = kvl_show_loading_documents();
    kvl_show_loading_documents().set = [&](const wxString& path) {
        opened.push_back(path);
        return true;
    };
    conf->setString(mru_section, mru_key(0), "/sets/new.kvt");
    conf->setString(mru_section, mru_key(1), "/sets/old.kvt");
    test_frame f;
    struct row {
        int id;
        std::vector<wxString> opened;
    };
    const row rows[] = {
        {kvl_cmd::recent_first + 1, {"/sets/old.kvt"}},
        {kvl_cmd::recent_first + 2, {}}, // no such entry
        {kvl_cmd::recent_last, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        opened.clear();
        // The handler gets a hand-made event with the id, so this test needs no menu bar.
        wxCommandEvent ev(wxEVT_MENU, r.id);
        f->OnMRUShowfile(ev);
        EXPECT_EQ(opened, r.opened);
        // Checked after every row, since frame and list are shared by them. Had opening the older
        // set moved it to the front, both this list and slot 0 below would show it.
        EXPECT_EQ(history_of(*f.frame), (std::vector<wxString>{"/sets/new.kvt", "/sets/old.kvt"}));
        EXPECT_EQ(conf->getString(mru_section, mru_key(0), ""), "/sets/new.kvt");
    }
    kvl_show_loading_documents() = saved;
}

TEST_F(MainFrame, PlacementRuleTakesTheSpecifiedOrTheRememberedPlace)
{
    kvl_singleton_ref<kvl_config> conf;
    // The specified and the remembered values differ in every number, so taking even one of them
    // from the wrong group fails the test.
    conf->setLong("/windows/main/", "posX", 120);
    conf->setLong("/windows/main/", "posY", 80);
    conf->setLong("/windows/main/", "sizeX", 700);
    conf->setLong("/windows/main/", "sizeY", 420);
    conf->setLong("/windows/main/", "lastposX", 210);
    conf->setLong("/windows/main/", "lastposY", 160);
    conf->setLong("/windows/main/", "lastsizeX", 760);
    conf->setLong("/windows/main/", "lastsizeY", 480);
    struct row {
        bool specified;
        wxPoint pos;
        wxSize size;
    };
    for (const row& r : {row{true, {120, 80}, {700, 420}}, row{false, {210, 160}, {760, 480}}}) {
        SCOPED_TRACE(r.specified ? "specified" : "remembered");
        conf->setBool("/windows/main/", "rememberorspecify", r.specified);
        wxPoint pos;
        wxSize size;
        // The static form reports the place through its two reference arguments and needs no
        // frame; the member form further down applies it to one.
        kvlFrame::check_window_position(pos, size);
        EXPECT_EQ(pos, r.pos);
        EXPECT_EQ(size, r.size);

        test_frame f;
        f->check_window_position();
        EXPECT_EQ(f->GetPosition(), r.pos);
        // The specified size is the client area's, the remembered one the outer size.
        EXPECT_EQ(r.specified ? f->GetClientSize() : f->GetSize(), r.size);
    }
}

TEST_F(MainFrame, PlacementDefaultsAreStoredOnFirstRead)
{
    kvl_singleton_ref<kvl_config> conf;
    wxPoint pos;
    wxSize size;
    kvlFrame::check_window_position(pos, size);
    EXPECT_EQ(pos, wxPoint(100, 100));
    EXPECT_EQ(size, wxSize(1024, 650));
    // The fallback of -1 would come back if the key were missing, so 650 shows that the read above
    // also wrote its default.
    EXPECT_EQ(conf->getLong("/windows/main/", "sizeY", -1), 650);
}

// A global, because the key query is a plain function pointer and cannot carry captured state.
bool g_ctrl_held = false;
bool ctrl_query(wxKeyCode key)
{
    return key == WXK_CONTROL && g_ctrl_held;
}

TEST_F(MainFrame, LockedWindowSnapsBackUnlessCtrlOrStartUp)
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/windows/main/", "posX", 130);
    conf->setLong("/windows/main/", "posY", 70);
    conf->setLong("/windows/main/", "sizeX", 640);
    conf->setLong("/windows/main/", "sizeY", 400);
    // The remembered rule does not matter: a locked frame goes to the specified place.
    conf->setBool("/windows/main/", "rememberorspecify", false);
    // TearDown resets neither the key query nor the start-up flag, so both are saved here and
    // restored after the loop. The loop uses EXPECT and no ASSERT, so a failed check cannot skip
    // the restoring.
    auto* saved_query = kvl_key_state_query;
    kvl_key_state_query = &ctrl_query;
    const uint8_t saved_startingup = kvl_frameclock::startingup;
    struct row {
        const char* name;
        bool lock, ctrl, starting;
        bool snaps;
    };
    const row rows[] = {
        {"locked", true, false, false, true},
        {"locked, Ctrl held", true, true, false, false},
        {"locked, starting up", true, false, true, false},
        {"not locked", false, false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Lock, Ctrl and start-up are set before the frame exists, so that anything its creation
        // triggers already sees this row's state.
        conf->setBool("/windows/main/", "lock_window", r.lock);
        g_ctrl_held = r.ctrl;
        kvl_frameclock::startingup = r.starting;
        test_frame f;
        // Size and position both differ from the configured ones, which tells the outcomes apart:
        // 500 by 300 at 300, 250 means left alone, 640 by 400 at 130, 70 means snapped back.
        f->SetClientSize(500, 300);
        f->Move(300, 250);
        // Calling the handler directly makes the result independent of when, or whether, the
        // display delivers a move event.
        wxMoveEvent move(wxPoint(300, 250));
        f->OnMoveFrameWindow(move);
        EXPECT_EQ(f->GetPosition(), r.snaps ? wxPoint(130, 70) : wxPoint(300, 250));
        EXPECT_EQ(f->GetClientSize(), r.snaps ? wxSize(640, 400) : wxSize(500, 300));
    }
    kvl_frameclock::startingup = saved_startingup;
    kvl_key_state_query = saved_query;
}

// Writes what the frame asks of it.
class clip_widget : public kvl_widget {
public:
    // The journal is kept by reference, so several widgets write into one vector in the order of
    // the calls. The vector has to outlive them.
    explicit clip_widget(std::vector<std::string>& j, std::string n) : journal(j), name(std::move(n)) {}
    kvl_wtype getType() override { return kvl_wt::panel; }
    bool on_copy() override
    {
        journal.push_back(name + " copy");
        return true;
    }
    bool on_cut() override
    {
        journal.push_back(name + " cut");
        return true;
    }
    bool on_paste() override
    {
        journal.push_back(name + " paste");
        return true;
    }
    std::vector<std::string>& journal;
    std::string name;
};

TEST_F(MainFrame, CopyCutAndPasteActOnTheFocusedWidget)
{
    kvl_test::services s;
    kvl_widgetregistry registry;
    // The menu handlers get no registry as an argument; the test's own one is put into this
    // service slot before any of them is called.
    s.set(kvl_widget::mr, &registry);
    std::vector<std::string> journal;
    test_frame f;
    wxCommandEvent ev;
    // On the heap, so that it can be destroyed in the middle of the test while b lives on to the
    // end.
    auto a = std::make_unique<clip_widget>(journal, "a");
    clip_widget b(journal, "b");

    // Nothing focused: copy empties the copy source and calls nothing.
    registry.copied_widget = kvl_wptr<kvl_widget>(&b);
    f->OnCopy(ev);
    EXPECT_FALSE(registry.copied_widget);
    EXPECT_TRUE(journal.empty());

    // The handlers act on the registry's pressed_widget, which is set by hand here in place of a
    // click.
    registry.pressed_widget = kvl_wptr<kvl_widget>(a.get());
    f->OnCopy(ev);
    EXPECT_EQ(registry.copied_widget.get(), a.get());
    registry.pressed_widget = kvl_wptr<kvl_widget>(&b);
    f->OnPaste(ev);
    f->OnPaste(ev);
    EXPECT_EQ(registry.copied_widget.get(), a.get()) << "one copy pastes many times";
    f->OnCut(ev);
    // Cut makes its widget the copy source just as copy does, so b replaces a.
    EXPECT_EQ(registry.copied_widget.get(), &b);
    EXPECT_EQ(journal, (std::vector<std::string>{"a copy", "b paste", "b paste", "b cut"}));

    // The copy source reads empty once its widget is gone.
    registry.pressed_widget = kvl_wptr<kvl_widget>(a.get());
    f->OnCopy(ev);
    // Both registry pointers refer to this widget and are weak: deleting it empties them with no
    // call on the registry.
    a.reset();
    EXPECT_FALSE(registry.copied_widget);
    EXPECT_FALSE(registry.pressed_widget);
    // The copy just made was journalled, so it is cleared to leave the paste alone to be judged.
    journal.clear();
    f->OnPaste(ev);
    EXPECT_TRUE(journal.empty());
}

// Sets a password through the gate's own entry dialogs.
void set_password(const wxString& password)
{
    // Fills in the entry and answers OK without showing it. The password is captured by value, so
    // every entry dialog opened while the hook is set gets the same text.
    kvl_password_protector::run_entry = [password](wxPasswordEntryDialog& entry, int) {
        entry.SetValue(password);
        return wxID_OK;
    };
    kvl_password_protector gate(nullptr, wxID_ANY);
    // ASSERT needs a function returning void and leaves just this helper, not the calling test.
    // The hook then stays set until TearDown clears it.
    ASSERT_TRUE(gate.set_password());
    kvl_password_protector::run_entry = nullptr;
}

// The rows fix the order gate, question, store. A refused gate ends the exit even in kiosk mode;
// kiosk mode skips the question and goes on to store; otherwise only the answer Yes stores.
TEST_F(MainFrame, ExitAsksThenStoresTheWarpCheckAndThePlace)
{
    struct row {
        const char* name;
        int answer;       // of the question; 0: the gate refuses
        bool kiosk_key;   // /windows/misc/ kiosk_mode
        int editor_kiosk; // -1: no show documents, else the editor's flag
        bool iconized;
        bool asked;
        bool stored; // the warp check and (unless iconized) the place
    };
    const row rows[] = {
        {"No keeps everything", wxID_NO, false, -1, false, true, false},
        {"closing the question keeps everything", wxID_CANCEL, false, -1, false, true, false},
        {"Yes stores", wxID_YES, false, -1, false, true, true},
        {"iconized keeps the last place", wxID_YES, false, -1, true, true, true},
        {"kiosk key without editor: no question", wxID_NO, true, -1, false, false, true},
        {"the editor's flag wins over the key: asked", wxID_NO, true, 0, false, true, false},
        {"the editor in kiosk mode: no question", wxID_NO, false, 1, false, false, true},
        {"a refused password ends the exit, kiosk or not", 0, true, -1, false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Declared before the configuration reference, so the reference is released first. A new
        // home for each row also keeps the refusal row's password and any stored place from
        // reaching other rows.
        kvl_test::temp_home fresh; // a fresh configuration and no password
        kvl_singleton_ref<kvl_config> c;
        c->setBool("/windows/misc/", "kiosk_mode", r.kiosk_key);
        // 11 and 22 are markers: an exit that must not store the place has to leave exactly these
        // two values behind.
        c->setLong("/windows/main/", "lastposX", 11);
        c->setLong("/windows/main/", "lastsizeX", 22);
        kvl_test::frame_services_journal docs;
        docs.kiosk = r.editor_kiosk == 1;
        kvl_test::services s;
        // With -1 the documents exist but are not registered, so the frame has the configuration
        // key alone to go by. With 0 or 1 they are registered and their flag decides.
        if (r.editor_kiosk >= 0)
            s.set(kvlFrame::services, &docs);
        int gate_shown = 0;
        if (r.answer == 0) {
            set_password("secret");
            kvl_password_protector::run_modal = [&](kvl_password_protector& gate) {
                ++gate_shown;
                // The dialog returns OK even for the wrong password, so the frame has to go by
                // what the gate accepted and not by the dialog's answer.
                gate.enter_password("wrong");
                return wxID_OK;
            };
        }
        std::vector<std::pair<wxString, wxString>> questions;
        kvlFrame::set_question_runner([&](kvl_messagebox& box) {
            // Notes the text and title, then answers at once without showing the box.
            questions.emplace_back(box.message_label()->GetLabel(), box.GetTitle());
            return r.answer;
        });

        test_frame f;
        kvl_build_menubar(*f.frame, f->m_filehistory);
        // Checked, so that a store writes 1, which can be told from the -1 of a key that was not
        // written.
        f->GetMenuBar()->Check(kvl_cmd::do_only_warps, true);
        f->Move(250, 150);
        // What the toolkit does when the window manager iconizes the window
        // (the test display has none to do it).
        if (r.iconized)
            f->SetIconizeState(true);
        // With 1 the exit may ask its question; the next test passes 0, which leaves the question
        // out but not the gate.
        f->DoExit(1);

        EXPECT_EQ(gate_shown, r.answer == 0 ? 1 : 0);
        // ASSERT, because the first question is read below and must exist.
        ASSERT_EQ(questions.size(), r.asked ? 1u : 0u);
        if (r.asked) {
            EXPECT_EQ(questions[0].first, "Do you want to shut down ?");
            EXPECT_EQ(questions[0].second, "Korvalith: Shutdown");
        }
        EXPECT_EQ(c->getLong("/io/dialog_timewarp", "do_only_warps", -1), r.stored ? 1 : -1);
        // The warp check and the place are judged apart: in the iconized row the check reads 1
        // while lastposX is still 11.
        const bool place_stored = r.stored && !r.iconized;
        EXPECT_EQ(c->getLong("/windows/main/", "lastposX", -1), place_stored ? f->GetPosition().x : 11);
        EXPECT_EQ(c->getLong("/windows/main/", "lastsizeX", -1), place_stored ? f->GetSize().x : 22);
        // Without a canvas the frame stays.
        EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(f.frame));
        // Both hooks refer to locals of this pass and must be dropped before those end. If the
        // ASSERT above returns early, TearDown does it.
        kvlFrame::set_question_runner({});
        kvl_password_protector::run_modal = nullptr;
    }
}

TEST_F(MainFrame, ExitWithoutAskingStillPassesTheGate)
{
    kvl_singleton_ref<kvl_config> conf;
    set_password("secret");
    int gate_shown = 0;
    kvl_password_protector::run_modal = [&](kvl_password_protector& gate) {
        ++gate_shown;
        gate.enter_password("secret");
        return wxID_OK;
    };
    int questions = 0;
    // Would answer No if it were asked, so the size stored at the end also shows that the exit did
    // not depend on an answer.
    kvlFrame::set_question_runner([&](kvl_messagebox&) { return ++questions, wxID_NO; });
    test_frame f;
    f->DoExit(0);
    EXPECT_EQ(gate_shown, 1);
    EXPECT_EQ(questions, 0);
    // -1 is the fallback for a missing key, so any other value means the place was stored.
    EXPECT_NE(conf->getLong("/windows/main/", "lastsizeX", -1), -1);
}

} // namespace
