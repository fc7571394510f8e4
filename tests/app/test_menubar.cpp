// The menu bar as the operator sees it: the menus in order with their titles,
// every item's label, id and kind, the start state of the check items, and
// the accelerator table asked with the keys an operator presses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/accel.h>
#include <wx/menu.h>

#include "app/kvl_frame.h"
#include "app/kvl_menubar.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

namespace {

// One menu entry: its label as given to the menu (mnemonic and shortcut text
// included, as the operator's translation catalogue looks it up), id and kind;
// a submenu has its title as label.
struct t_entry {
    std::string label;
    int id;
    wxItemKind kind;
};

// Separators share this one id, so it says what the entry is but not which separator it is.
const int sep = wxID_SEPARATOR;
const int sub = -1; // a submenu: no id of its own is checked

// Lists one level of a menu, with a submenu as a single entry. The items inside a submenu need a
// call of their own, as the Showfile check below makes.
std::vector<t_entry> entries_of(wxMenu* menu)
{
    std::vector<t_entry> out;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        const bool is_sub = item->GetSubMenu() != nullptr;
        // GetItemLabel keeps the ampersand and the shortcut text after the tab, which
        // GetItemLabelText would strip. A submenu gets fixed values for id and kind, so the
        // expected table does not depend on what the toolkit assigned.
        out.push_back({item->GetItemLabel().utf8_string(), is_sub ? sub : item->GetId(),
                       is_sub ? wxITEM_NORMAL : item->GetKind()});
    }
    return out;
}

// Comparing vectors of entries, and so EXPECT_EQ on a whole menu, needs this. It has to be in the
// same namespace as t_entry to be found.
bool operator==(const t_entry& a, const t_entry& b)
{
    return a.label == b.label && a.id == b.id && a.kind == b.kind;
}

// GoogleTest finds this by the type's namespace and prints readable entries on a mismatch instead
// of raw bytes.
void PrintTo(const t_entry& e, std::ostream* os)
{
    *os << "{" << e.label << ", " << e.id << ", " << int(e.kind) << "}";
}

struct test_frame {
    kvlFrame* frame = new kvlFrame(nullptr, "menu bar under test", wxPoint(40, 40), wxSize(800, 500));
    // Initialised from frame, so it has to be declared after it: members are built in the order of
    // their declaration. The menu belongs to the frame's menu bar and is not deleted here.
    wxMenu* capture = kvl_build_menubar(*frame, frame->m_filehistory);
    ~test_frame()
    {
        frame->Destroy();
        kvl_test::pump_events();
    }
};

class MenuBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    // The frame takes its recent files from the configuration, and the first test expects that
    // submenu to be empty, so each test needs a home of its own.
    kvl_test::temp_home home;
};

TEST_F(MenuBar, MenusItemsIdsAndKindsInOrder)
{
    // Short names that keep the table below to one line per item.
    const wxItemKind N = wxITEM_NORMAL, C = wxITEM_CHECK, S = wxITEM_SEPARATOR;
    struct t_menu {
        std::string title;
        std::vector<t_entry> items;
    };
    // The ids are written as numbers and not as kvl_cmd names, so a changed constant fails here
    // instead of changing both sides together. Separators are entries too and count in the order.
    const std::vector<t_menu> expected = {
        {"&File",
         {{"New Show", 6011, N},
          {"Load\tCTRL+L", 6017, N},
          {"Save\tCTRL+S", 6015, N},
          {"Save as..\tCTRL+SHIFT+S", 6016, N},
          {"Showfile", sub, N},
          {"Recent files", sub, N},
          {"", sep, S},
          {"Open Movie\tCTRL+O", 6012, N},
          {"", sep, S},
          {"Undo\tCTRL+Z", 6036, N},
          {"Redo\tCTRL+Y", 6037, N},
          {"", sep, S},
          {"Exit", 5006, N},
          {"", sep, S},
          {"Go Kiosk Mode", 6067, N}}},
        {"&Set",
         {{"Load Set", 6018, N},
          {"Save Set", 6013, N},
          {"Save Set as..", 6014, N},
          {"Clear Set", 6019, N},
          {"Import Set", 6020, N}}},
        {"&Preload",
         {{"Load Preload", 6045, N},
          {"Save Preload", 6049, N},
          {"Save Preload as..", 6050, N},
          {"Clear Preload", 6046, N},
          {"Import Multiple Clips", 6047, N},
          {"Add preload places", 6048, N}}},
        {"P&laylist",
         {{"Load Playlist", 6051, N},
          {"Save Playlist", 6055, N},
          {"Save Playlist as..", 6056, N},
          {"Insert Playlist", 6057, N},
          {"Clear Playlist", 6058, N},
          {"Wizard ..", 6059, N},
          {"", sep, S},
          {"Print Playlist", 6052, N},
          {"Export Subtitle to .csv", 6053, N},
          {"Import Subtitle from .csv", 6054, N},
          {"", sep, S},
          {"Define Time Warp", 6060, N},
          {"Run Time Warp\tCTRL+t", 6061, N},
          {"Stop Time Warp\tCTRL+SHIFT+t", 6062, N},
          {"Do only warps", 6063, C}}},
        {"&Keystone",
         {{"Reset Keystone", 6035, N},
          {"Load Keystone", 6034, N},
          {"Save Keystone", 6032, N},
          {"Save Keystone as", 6033, N}}},
        {"&Capture",
         {{"Record before keystone", 6043, C},
          {"Record in fixed frame times", 6042, C},
          {"", sep, S},
          {"&Make Screenshot\tCTRL+SHIFT+P", 6044, N}}},
        {"S&ettings",
         {{"&Input and Output - Keyboard, Midi, DMX\tCTRL+1", 6023, N},
          {"&Media - Clips, Live, Virtual\tCTRL+2", 6030, N},
          {"&Shader - Management, Download\tCTRL+3", 6021, N},
          {"&Windows - Misc\tCTRL+4", 6031, N},
          {"&Stability - Performance\tCTRL+5", 6024, N},
          {"&Filecache - Management\tCTRL+6", 6025, N},
          {"Open Javascript Console\tCTRL+SHIFT+J", 6026, N},
          {"", sep, S},
          {"Reload Effects\tCTRL+SHIFT+R", 6009, N},
          {"Clear all caches", 6010, N},
          {"", sep, S},
          {"Error and Log Window\tCTRL+SHIFT+L", 6028, N},
          {"Open config.xml directory\tCTRL+SHIFT+C", 6029, N},
          {"", sep, S},
          {"Check for update", 6069, N},
          {"About", 6022, N}}},
    };
    test_frame f;
    wxMenuBar* bar = f.frame->GetMenuBar();
    ASSERT_TRUE(bar);
    // ASSERT, because the loop indexes the bar by positions in the expected list and must not run
    // past its end.
    ASSERT_EQ(bar->GetMenuCount(), expected.size());
    for (size_t m = 0; m < expected.size(); ++m) {
        SCOPED_TRACE(expected[m].title);
        EXPECT_EQ(bar->GetMenuLabel(m).utf8_string(), expected[m].title);
        EXPECT_EQ(entries_of(bar->GetMenu(m)), expected[m].items);
    }
    // The builder returns the Capture menu, index 5 counted from 0: File, Set, Preload, Playlist,
    // Keystone, Capture.
    EXPECT_EQ(f.capture, bar->GetMenu(5));

    wxMenu* file = bar->GetMenu(0);
    // Positions count from 0: after New Show, Load, Save and Save as, Showfile is at 4 and Recent
    // files at 5. An item inserted before them shifts both lookups.
    EXPECT_EQ(entries_of(file->FindItemByPosition(4)->GetSubMenu()),
              (std::vector<t_entry>{
                  {"Load Showfile", 6064, N}, {"Edit Showfile", 6065, N}, {"Create Showfile", 6066, N}}));
    // At first start the Recent files submenu is empty.
    EXPECT_EQ(file->FindItemByPosition(5)->GetSubMenu()->GetMenuItemCount(), 0u);
    // One item with a help text and one without, so both cases are covered.
    EXPECT_EQ(bar->FindItem(6059)->GetHelp(), "Create Playlist from Preloads or Textfile");
    EXPECT_EQ(bar->FindItem(6011)->GetHelp(), "");
}

TEST_F(MenuBar, CheckItemsStartTheSameEveryRun)
{
    // Stored checked at the last exit: still unchecked at the start.
    kvl_singleton_ref<kvl_config> conf;
    conf->setBool("/io/dialog_timewarp", "do_only_warps", true);
    test_frame f;
    wxMenuBar* bar = f.frame->GetMenuBar();
    EXPECT_FALSE(bar->IsChecked(kvl_cmd::do_only_warps));
    // The bar has three check items, and this is the one that starts checked.
    EXPECT_TRUE(bar->IsChecked(kvl_cmd::record_before_keystone));
    EXPECT_FALSE(bar->IsChecked(kvl_cmd::record_in_fixed_frame_times));
}

// Makes a key press with Alt and Meta up. Letters are given in upper case, as wxWidgets reports
// them in key-down events whether or not Shift is held.
wxKeyEvent key(int code, bool ctrl, bool shift)
{
    wxKeyEvent ev(wxEVT_KEY_DOWN);
    ev.m_keyCode = code;
    ev.m_controlDown = ctrl;
    ev.m_shiftDown = shift;
    return ev;
}

TEST_F(MenuBar, EveryAcceleratorReachesItsCommand)
{
    struct row {
        const char* keys;
        int code;
        bool shift;
        // wxAcceleratorTable::GetCommand itself returns -1 for a key without an entry, so the
        // value can be compared directly.
        int id; // -1: nothing
    };
    // Redo, 6037, is reached by two keys, Ctrl+Shift+Z and Ctrl+Y. Ctrl+C and Ctrl+V lead to 6038
    // and 6039, which have no menu item in the list above, so this table is what serves them.
    // wxID_EXIT is 5006, the id of the Exit item. Ctrl+Shift+V finds nothing although Ctrl+V does:
    // the modifiers have to match exactly.
    const row rows[] = {
        {"Ctrl+L", 'L', false, 6017},
        {"Ctrl+S", 'S', false, 6015},
        {"Ctrl+Shift+S", 'S', true, 6016},
        {"Ctrl+O", 'O', false, 6012},
        {"Ctrl+C", 'C', false, 6038},
        {"Ctrl+V", 'V', false, 6039},
        {"Ctrl+Z", 'Z', false, 6036},
        {"Ctrl+Shift+Z", 'Z', true, 6037},
        {"Ctrl+T", 'T', false, 6061},
        {"Ctrl+Shift+T", 'T', true, 6062},
        {"Ctrl+1", '1', false, 6023},
        {"Ctrl+2", '2', false, 6030},
        {"Ctrl+3", '3', false, 6021},
        {"Ctrl+4", '4', false, 6031},
        {"Ctrl+5", '5', false, 6024},
        {"Ctrl+6", '6', false, 6025},
        {"Ctrl+Shift+J", 'J', true, 6026},
        {"Ctrl+Shift+R", 'R', true, 6009},
        {"Ctrl+Shift+L", 'L', true, 6028},
        {"Ctrl+Shift+C", 'C', true, 6029},
        {"Ctrl+Shift+P", 'P', true, 6044},
        // The shortcuts the menus show beside Redo and Exit: the canvas keeps
        // the toolkit from trying them on the menus.
        {"Ctrl+Y", 'Y', false, 6037},
        {"Ctrl+Q", 'Q', false, wxID_EXIT},
        // Keys with no entry.
        {"Ctrl+X", 'X', false, -1},
        {"Ctrl+Shift+V", 'V', true, -1},
        {"Ctrl+7", '7', false, -1},
    };
    test_frame f;
    const wxAcceleratorTable* table = f.frame->GetAcceleratorTable();
    ASSERT_TRUE(table && table->IsOk());
    for (const row& r : rows) {
        SCOPED_TRACE(r.keys);
        EXPECT_EQ(table->GetCommand(key(r.code, true, r.shift)), r.id);
        // Without Ctrl no key is a command.
        EXPECT_EQ(table->GetCommand(key(r.code, false, r.shift)), -1);
    }
    // Of the 26 rows, 23 have a command and the last three have none. An accelerator added without
    // a row here therefore fails this count.
    EXPECT_EQ(kvl_menubar_accelerators().size(), 23u);
}

TEST_F(MenuBar, ItemShortcutsAnswerTheirKeys)
{
    struct row {
        int id;
        int flags;
        int code; // 0: the item has no shortcut
    };
    // The label of Run Time Warp is written with a small t, yet the key code read back is the
    // capital T. The items without a shortcut are taken from several menus and from the Showfile
    // submenu.
    const row rows[] = {
        {kvl_cmd::redo, wxACCEL_CTRL, 'Y'},
        {kvl_cmd::run_time_warp, wxACCEL_CTRL, 'T'},
        {kvl_cmd::stop_time_warp, wxACCEL_CTRL | wxACCEL_SHIFT, 'T'},
        {kvl_cmd::open_config_dir, wxACCEL_CTRL | wxACCEL_SHIFT, 'C'},
        {kvl_cmd::clear_all_caches, 0, 0},
        {kvl_cmd::check_update, 0, 0},
        {kvl_cmd::settings_about, 0, 0},
        {kvl_cmd::load_set, 0, 0},
        {kvl_cmd::open_preload, 0, 0},
        {kvl_cmd::reset_correction, 0, 0},
        {kvl_cmd::load_showfile, 0, 0},
    };
    test_frame f;
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        // FindItem also searches submenus, which is how load_showfile is found.
        wxMenuItem* item = f.frame->GetMenuBar()->FindItem(r.id);
        ASSERT_TRUE(item);
        // GetAccel returns a new object that the caller owns, or null for an item without a
        // shortcut, hence the unique_ptr.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (!r.code) {
            EXPECT_FALSE(accel);
            continue;
        }
        // ASSERT, because the entry is dereferenced in the next two checks.
        ASSERT_TRUE(accel);
        EXPECT_EQ(accel->GetFlags(), r.flags);
        EXPECT_EQ(accel->GetKeyCode(), r.code);
    }
}

} // namespace
