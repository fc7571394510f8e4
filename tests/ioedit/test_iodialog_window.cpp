// The IO dialog as built: its title, pages, ids, lists, the controls that
// start disabled, the fixed frame, and every entry of its event table
// reaching its handler.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <wx/stc/stc.h>

#include "iodialog_fixture.h"

namespace {

using kvl_test::IODialogTest;

TEST_F(IODialogTest, ShowsItsOwnTitleSixPagesAndNoResizeBorder)
{
    kvl_IOdialog& d = open();
    EXPECT_EQ(d.GetTitle(), "Midi,Keyboard,DMX");
    EXPECT_FALSE(d.HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(d.HasFlag(wxWANTS_CHARS));
    // open() builds the dialog without showing it, so these tests send events straight to the
    // handlers.
    EXPECT_FALSE(d.IsShown());
    const char* pages[] = {"DMX/MIDI/Keyboard Events", "DMX/Art-Net", "OSC", "MIDI/Generators", "Audio Devices",
                           "Wii"};
    ASSERT_EQ(d.notebook->GetPageCount(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(d.notebook->GetPageText(i), pages[i]);
    EXPECT_EQ(d.notebook->GetSelection(), 0);
    EXPECT_EQ(d.notebook->GetId(), 6999);
    EXPECT_EQ(d.page_dmx->GetId(), 20005);
    EXPECT_EQ(d.page_osc->GetId(), 20004);
    // OK and Cancel belong to the dialog itself and not to a page, so they stay within reach
    // whichever page is chosen.
    EXPECT_EQ(d.FindWindow(wxID_OK)->GetParent(), &d);
    EXPECT_EQ(d.FindWindow(wxID_CANCEL)->GetParent(), &d);
}

TEST_F(IODialogTest, ControlsCarryTheirIdsAndTheListsTheirEntries)
{
    kvl_IOdialog& d = open();
    // The ids are written as numbers on purpose of comparison: using the class's own constants
    // here would let a renumbering pass unnoticed.
    const std::map<int, wxWindow*> ids = {
        {7000, d.choice_source},       {7001, d.list_events},      {7002, d.button_up},
        {7003, d.button_down},         {7004, d.button_add},       {7005, d.button_delete},
        {7006, d.button_copy},         {7007, d.button_reindex},   {7008, d.button_clear_all},
        {7009, d.button_load},         {7010, d.button_insert},    {7011, d.button_save},
        {7012, d.button_save_html},    {7013, d.button_learn},     {7014, d.choice_suggestions},
        {7015, d.choice_iomap},        {7016, d.combo_receiver},   {7017, d.combo_type},
        {7018, d.combo_time},          {7019, d.combo_value},      {7020, d.script_editor},
        {7021, d.button_apply},        {7022, d.checkbox_show_console}, {7023, d.checkbox_open_artnet},
        {7024, d.button_connect},      {7025, d.checkbox_open_citp}, {7026, d.button_citp_library},
        {7027, d.checkbox_kastovel},   {7028, d.choice_audio_out}, {7029, d.choice_audio_in},
        {7030, d.button_reopen},       {7031, d.spin_visible_channels},
    };
    for (const auto& [id, w] : ids) {
        // The null check must be the fatal kind, since the next line calls through the pointer.
        ASSERT_NE(w, nullptr) << id;
        EXPECT_EQ(w->GetId(), id);
    }
    struct row {
        wxComboBox* box;
        unsigned count;
    };
    // The counts include every entry, separators as well. Of the 154 receivers 12 are "--------"
    // lines, which leaves 142 that can be used, and the last index is 153. An entry added anywhere
    // needs the count here and the index checks below changed together.
    const row lists[] = {{d.combo_receiver, 154}, {d.combo_type, 14}, {d.combo_time, 8}, {d.combo_value, 7}};
    for (const row& r : lists) {
        EXPECT_EQ(r.box->GetCount(), r.count) << r.box->GetId();
        // The boxes offer entries but start with an empty value, so no suggestion is taken for a
        // choice.
        EXPECT_EQ(r.box->GetValue(), "") << r.box->GetId();
    }
    const wxArrayString& receivers = kvl_IOdialog::receiversuggestions();
    EXPECT_EQ(std::count(receivers.begin(), receivers.end(), "--------"), 12);
    EXPECT_EQ(receivers[0], "/kvl/keystone_io_animator");
    EXPECT_EQ(receivers[153], "/kvl/keystone/element/active/pivot/col/1/row/1/yposition");
    // Position matters in this list: a stored type of "11" is written out with this same text by
    // the HTML export, so moving entries would give existing mappings another meaning.
    EXPECT_EQ(d.combo_type->GetString(11), "pass double precision(eg. DMX 16 Bit)");
    EXPECT_EQ(d.choice_source->GetCount(), 6u);
    EXPECT_EQ(d.choice_source->GetString(5), "Tuio");
    EXPECT_EQ(d.radiobox_beat_detection->GetCount(), 3u);
}

TEST_F(IODialogTest, StartsWithTheStatedControlsDisabled)
{
    kvl_IOdialog& d = open();
    // The casts are needed because a braced list in a range-for must have a single element type,
    // and these controls are of different classes.
    for (wxWindow* w : {static_cast<wxWindow*>(d.label_iomap), static_cast<wxWindow*>(d.choice_iomap),
                        static_cast<wxWindow*>(d.checkbox_osc_rs232), static_cast<wxWindow*>(d.spin_comport_number),
                        static_cast<wxWindow*>(d.checkbox_open_wii)})
        EXPECT_FALSE(w->IsEnabled()) << w->GetLabel();
    EXPECT_FALSE(d.checkbox_kastovel->GetValue());
    EXPECT_FALSE(d.checkbox_show_console->GetValue());
    // DMX chosen: re-index offered.
    EXPECT_EQ(d.choice_source->GetSelection(), 0);
    EXPECT_TRUE(d.button_reindex->IsEnabled());
    // The handler in use has to agree with the choice shown: entry 0 goes with the DMX handler,
    // and it is what makes re-index available.
    EXPECT_EQ(d.current_io, dmx.get());
}

TEST_F(IODialogTest, OpensOnTheStoredSourceAndRowAndTakesAStrayIndexAsTheFirst)
{
    midi->set_lines(kvl_test::named_lines({"/m/a", "/m/b", "/m/c"}));
    dmx->set_lines(kvl_test::named_lines({"/d/a"}));
    struct row {
        int lastopen, lastselected;
        kvl_iobase* handler;
        long focused;
    };
    // MIDI has three lines, so row 2 is the last one and row 3 lies past the end, which gives
    // no_row and not the nearest row. A source of 9 or -2 lies outside the six entries and falls
    // back to DMX, whose only row is 0.
    const row rows[] = {{1, 2, midi.get(), 2}, {1, 3, midi.get(), kvl_IOdialog::no_row},
                        {9, 0, dmx.get(), 0}, {-2, 0, dmx.get(), 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.lastopen);
        {
            // The inner block releases the config reference before the dialog is opened. The
            // values must be stored by then, since opening is when they take effect.
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/io/dialogsettings/", "lastopen", r.lastopen);
            conf->setLong("/io/dialogsettings/", "lastselected", r.lastselected);
        }
        kvl_IOdialog& d = open(as_stored);
        EXPECT_EQ(d.current_io, r.handler);
        EXPECT_EQ(d.current_selected, r.focused);
        // The list is asked only where a row is expected; no_row is no valid index for it.
        if (r.focused >= 0)
            EXPECT_EQ(d.list_events->GetItemState(r.focused, wxLIST_STATE_FOCUSED), wxLIST_STATE_FOCUSED);
        // The stored settings matter at opening only, so each case needs a dialog of its own and
        // the old one goes first.
        dialog.reset();
    }
}

// Every virtual handler the event table names, journalled.
class journal_dialog : public kvl_IOdialog {
public:
    // While the base constructor runs, virtual calls still go to kvl_IOdialog's own handlers,
    // because neither the overrides nor calls exist yet. The journal therefore begins empty,
    // whatever events building the controls may cause.
    journal_dialog() : kvl_IOdialog(nullptr, wxID_ANY, "") {}
    std::vector<std::string> calls;
// Each override replaces the real handler, so no event here opens a chooser or changes a mapping.
// The table's member pointers are called virtually, which is how they end up here. Thanks to
// override, a handler that is renamed, changes its event type or stops being virtual breaks the
// build, and #name gives the string that the rows compare with.
#define KVL_JOURNAL(name, type)                                                                                        \
    void name(type&) override { calls.push_back(#name); }
    KVL_JOURNAL(pagechanged, wxBookCtrlEvent)
    KVL_JOURNAL(pagechanging, wxBookCtrlEvent)
    KVL_JOURNAL(On_IO_TypeChosen, wxCommandEvent)
    KVL_JOURNAL(On_IO_ListedEventBeginEdit, wxListEvent)
    KVL_JOURNAL(On_IO_ListedEventEndEdit, wxListEvent)
    KVL_JOURNAL(On_IO_ListedEventDeselected, wxListEvent)
    KVL_JOURNAL(On_IO_ListedEventFocused, wxListEvent)
    KVL_JOURNAL(On_IO_ListedEventSelected, wxListEvent)
    KVL_JOURNAL(On_IO_EventUp, wxCommandEvent)
    KVL_JOURNAL(On_IO_EventDown, wxCommandEvent)
    KVL_JOURNAL(On_IO_MoreEvents, wxCommandEvent)
    KVL_JOURNAL(On_IO_DelEvent, wxCommandEvent)
    KVL_JOURNAL(On_IO_CopyEvent, wxCommandEvent)
    KVL_JOURNAL(On_IO_ReIndex, wxCommandEvent)
    KVL_JOURNAL(On_IO_ClearAll, wxCommandEvent)
    KVL_JOURNAL(On_IO_LoadEvents, wxCommandEvent)
    KVL_JOURNAL(On_IO_InsertEvents, wxCommandEvent)
    KVL_JOURNAL(On_IO_SaveEvents, wxCommandEvent)
    KVL_JOURNAL(On_IO_SaveAsHTML, wxCommandEvent)
    KVL_JOURNAL(On_IO_EventButton, wxCommandEvent)
    KVL_JOURNAL(On_IO_SuggestionChosen, wxCommandEvent)
    KVL_JOURNAL(OnIOMapChanged, wxCommandEvent)
    KVL_JOURNAL(On_IO_EventTypeChanged, wxCommandEvent)
    KVL_JOURNAL(On_IO_EventTraitsChanged, wxCommandEvent)
    KVL_JOURNAL(On_IO_ShowJSConsole, wxCommandEvent)
    KVL_JOURNAL(OnArtnetOpenIP, wxCommandEvent)
    KVL_JOURNAL(OnOpenCITP, wxCommandEvent)
    KVL_JOURNAL(OnNewCITPLibraryPath, wxCommandEvent)
    KVL_JOURNAL(OnAudiodeviceChosen, wxCommandEvent)
    KVL_JOURNAL(OnReopenAudioOut, wxCommandEvent)
#undef KVL_JOURNAL
};

TEST_F(IODialogTest, EveryEntryOfTheEventTableReachesItsHandler)
{
    journal_dialog d;
    struct row {
        wxEventType type;
        int id;
        const char* handler;
    };
    // A new entry in the event table needs a row here, and a macro line above if its handler is
    // virtual. Ids 7028 and 7029 share one handler, so the journal cannot tell output from input.
    // A null handler says that the control's event must reach no journalled handler.
    const row rows[] = {
        {wxEVT_NOTEBOOK_PAGE_CHANGED, 6999, "pagechanged"},
        {wxEVT_NOTEBOOK_PAGE_CHANGING, 6999, "pagechanging"},
        {wxEVT_CHOICE, 7000, "On_IO_TypeChosen"},
        {wxEVT_LIST_BEGIN_LABEL_EDIT, 7001, "On_IO_ListedEventBeginEdit"},
        {wxEVT_LIST_END_LABEL_EDIT, 7001, "On_IO_ListedEventEndEdit"},
        {wxEVT_LIST_ITEM_DESELECTED, 7001, "On_IO_ListedEventDeselected"},
        {wxEVT_LIST_ITEM_FOCUSED, 7001, "On_IO_ListedEventFocused"},
        {wxEVT_LIST_ITEM_SELECTED, 7001, "On_IO_ListedEventSelected"},
        {wxEVT_BUTTON, 7002, "On_IO_EventUp"},
        {wxEVT_BUTTON, 7003, "On_IO_EventDown"},
        {wxEVT_BUTTON, 7004, "On_IO_MoreEvents"},
        {wxEVT_BUTTON, 7005, "On_IO_DelEvent"},
        {wxEVT_BUTTON, 7006, "On_IO_CopyEvent"},
        {wxEVT_BUTTON, 7007, "On_IO_ReIndex"},
        {wxEVT_BUTTON, 7008, "On_IO_ClearAll"},
        {wxEVT_BUTTON, 7009, "On_IO_LoadEvents"},
        {wxEVT_BUTTON, 7010, "On_IO_InsertEvents"},
        {wxEVT_BUTTON, 7011, "On_IO_SaveEvents"},
        {wxEVT_BUTTON, 7012, "On_IO_SaveAsHTML"},
        {wxEVT_BUTTON, 7013, "On_IO_EventButton"},
        {wxEVT_CHOICE, 7014, "On_IO_SuggestionChosen"},
        {wxEVT_CHOICE, 7015, "OnIOMapChanged"},
        {wxEVT_COMBOBOX, 7017, "On_IO_EventTypeChanged"},
        {wxEVT_BUTTON, 7021, "On_IO_EventTraitsChanged"},
        {wxEVT_CHECKBOX, 7022, "On_IO_ShowJSConsole"},
        {wxEVT_BUTTON, 7024, "OnArtnetOpenIP"},
        {wxEVT_CHECKBOX, 7025, "OnOpenCITP"},
        {wxEVT_BUTTON, 7026, "OnNewCITPLibraryPath"},
        {wxEVT_CHOICE, 7028, "OnAudiodeviceChosen"},
        {wxEVT_CHOICE, 7029, "OnAudiodeviceChosen"},
        {wxEVT_BUTTON, 7030, "OnReopenAudioOut"},
        // Controls that trigger nothing by themselves.
        {wxEVT_COMBOBOX, 7016, nullptr},
        {wxEVT_COMBOBOX, 7018, nullptr},
        {wxEVT_COMBOBOX, 7019, nullptr},
        {wxEVT_CHECKBOX, 7023, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        // Without this the calls of earlier rows would still be listed, and the exact comparison
        // below would fail.
        d.calls.clear();
        // The event object must be of the class the handler takes, because wxWidgets casts it
        // without checking. The wxEVT values are set at run time, so they cannot be the labels of
        // a switch.
        if (r.type == wxEVT_NOTEBOOK_PAGE_CHANGED || r.type == wxEVT_NOTEBOOK_PAGE_CHANGING) {
            wxBookCtrlEvent e(r.type, r.id);
            d.GetEventHandler()->ProcessEvent(e);
        } else if (r.type == wxEVT_LIST_BEGIN_LABEL_EDIT || r.type == wxEVT_LIST_END_LABEL_EDIT ||
                   r.type == wxEVT_LIST_ITEM_DESELECTED || r.type == wxEVT_LIST_ITEM_FOCUSED ||
                   r.type == wxEVT_LIST_ITEM_SELECTED) {
            wxListEvent e(r.type, r.id);
            d.GetEventHandler()->ProcessEvent(e);
        } else {
            wxCommandEvent e(r.type, r.id);
            d.GetEventHandler()->ProcessEvent(e);
        }
        // Comparing the whole list asks for exactly one call: a second handler, or the same one
        // called twice, fails as well.
        if (r.handler)
            EXPECT_EQ(d.calls, std::vector<std::string>{r.handler});
        else
            EXPECT_TRUE(d.calls.empty());
    }
    // The non-virtual entries, by what they do.
    d.checkbox_kastovel->SetValue(true);
    // Ids 7027 and 7031 lead to functions that are not virtual, so the journal cannot catch them
    // and the real code runs. Ticking this box has to hide the first OSC group.
    wxCommandEvent kastovel(wxEVT_CHECKBOX, 7027);
    d.GetEventHandler()->ProcessEvent(kastovel);
    EXPECT_FALSE(d.osc_groups[0]->GetStaticBox()->IsShown());
    d.spin_visible_channels->SetValue(5);
    {
        kvl_singleton_ref<kvl_config> conf;
        // The stored 99 makes the handler's write visible. Reading 99 afterwards would mean it
        // wrote nothing, 5 that it took the spin value unchecked, and -1 that the entry is
        // missing. The expected 0 is the spin value brought down to the channels there are, none
        // without audio.
        conf->setLong("/audiomanager/out/", "visible_audio_channel_count", 99);
    }
    wxSpinEvent channels(wxEVT_SPINCTRL, 7031);
    d.GetEventHandler()->ProcessEvent(channels);
    kvl_singleton_ref<kvl_config> conf;
    EXPECT_EQ(conf->getLong("/audiomanager/out/", "visible_audio_channel_count", -1), 0) << "no audio: none";
}

TEST_F(IODialogTest, KeysReachingTheDialogGoTheCanvasWay)
{
    kvl_IOdialog& d = open();
    std::vector<std::string> seen;
    // Both hooks hold the local list seen by reference. They are static and outlive the test, so
    // they have to be reset before it ends, or a later key event would write to a list that is
    // gone.
    kvl_IOdialog::canvas_key_down = [&](wxKeyEvent& e) { seen.push_back("down " + std::to_string(e.GetKeyCode())); };
    kvl_IOdialog::canvas_key_up = [&](wxKeyEvent& e) { seen.push_back("up " + std::to_string(e.GetKeyCode())); };
    wxKeyEvent down(wxEVT_KEY_DOWN);
    // A letter's key code is its upper-case character, so 'Q' arrives at the hooks as 81. Both
    // events go to the dialog itself, and seen shows that each reaches its own hook once and in
    // order.
    down.m_keyCode = 'Q';
    d.GetEventHandler()->ProcessEvent(down);
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = 'Q';
    d.GetEventHandler()->ProcessEvent(up);
    kvl_IOdialog::canvas_key_down = nullptr;
    kvl_IOdialog::canvas_key_up = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"down 81", "up 81"}));
    // And the dialog is the front key receiver while it exists.
    EXPECT_TRUE(d.mutual_receiver_is_receiving());
}

} // namespace
