/*
 * Builds the main window's menus from tables of label, command id and item kind, and fills the
 * accelerator table from a second, fixed list of keys. append_items turns the rows into toolkit
 * items; menu_of wraps it for plain menus, while the File menu is put together step by step
 * because submenus sit between its items. Labels and accelerator rows are tied only by the command
 * ids, so a changed shortcut has to be changed in both. Ownership moves outwards: items to menus,
 * menus to the bar, the bar to the frame.
 */
#include "app/kvl_menubar.h"

#include <array>
#include <initializer_list>

#include <wx/accel.h>
#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/menu.h>

namespace {

// check_on and check_off make the same kind of item and differ only in its state at start.
enum class item_kind { normal, check_on, check_off, separator };

// An aggregate whose last two fields have defaults: {"Load Set", load_set} is a normal item
// without help text, and a row that gives help has to name its kind first.
struct t_item {
    // Untranslated, and as a whole the key for the catalogue, with the ampersand and the shortcut
    // after the tab. Changing only the shortcut therefore makes a new key.
    const char* label;
    int id;
    item_kind kind = item_kind::normal;
    const char* help = "";
};

// append_items looks only at the kind of this row; its label and id are not used.
const t_item separator{"", wxID_SEPARATOR, item_kind::separator};

// An empty text stays empty: the catalogues keep their header under it.
wxString translated(const char* text)
{
    return *text ? wxGetTranslation(text) : wxString();
}

void append_items(wxMenu& menu, std::initializer_list<t_item> items)
{
    for (const t_item& item : items) {
        switch (item.kind) {
        case item_kind::separator:
            menu.AppendSeparator();
            break;
        case item_kind::normal:
            menu.Append(item.id, translated(item.label), translated(item.help));
            break;
        case item_kind::check_on:
        case item_kind::check_off:
            // The item has to be in the menu before Check can find it by its id.
            menu.AppendCheckItem(item.id, translated(item.label), translated(item.help));
            // The check items start the same every run, whatever was stored.
            menu.Check(item.id, item.kind == item_kind::check_on);
            break;
        }
    }
}

wxMenu* file_menu(wxFileHistory& history)
{
    using namespace kvl_cmd;
    auto* menu = new wxMenu;
    append_items(*menu, {{"New Show", new_show},
                         {"Load\tCTRL+L", load_all},
                         {"Save\tCTRL+S", save_all},
                         {"Save as..\tCTRL+SHIFT+S", save_all_as}});
    auto* showfile = new wxMenu;
    append_items(*showfile, {{"Load Showfile", load_showfile},
                             {"Edit Showfile", edit_showfile},
                             {"Create Showfile", save_showfile}});
    menu->AppendSubMenu(showfile, wxGetTranslation("Showfile"));
    auto* recent = new wxMenu;
    // UseMenu only registers the submenu for later changes to the list; AddFilesToMenu puts in the
    // entries the list holds already. The history keeps a plain pointer, while the File menu owns
    // the submenu.
    history.UseMenu(recent);
    history.AddFilesToMenu(recent);
    menu->AppendSubMenu(recent, wxGetTranslation("Recent files"));
    append_items(*menu, {separator,
                         {"Open Movie\tCTRL+O", open_movie},
                         separator,
                         {"Undo\tCTRL+Z", undo},
                         {"Redo\tCTRL+Y", redo},
                         separator,
                         {"Exit", wxID_EXIT},
                         separator,
                         {"Go Kiosk Mode", go_kiosk}});
    return menu;
}

wxMenu* menu_of(std::initializer_list<t_item> items)
{
    auto* menu = new wxMenu;
    append_items(*menu, items);
    return menu;
}

// The canvas takes the key presses the toolkit would otherwise try on the
// menus' own shortcuts, so every shortcut a menu shows has its row here: the
// last two are Redo's label shortcut and the one the toolkit shows for Exit.
constexpr std::array<t_kvl_accelerator, 23> accelerators{{
    {wxACCEL_CTRL, 'L', kvl_cmd::load_all},
    {wxACCEL_CTRL, 'S', kvl_cmd::save_all},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'S', kvl_cmd::save_all_as},
    {wxACCEL_CTRL, 'O', kvl_cmd::open_movie},
    {wxACCEL_CTRL, 'C', kvl_cmd::copy_key},
    {wxACCEL_CTRL, 'V', kvl_cmd::paste_key},
    {wxACCEL_CTRL, 'Z', kvl_cmd::undo},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'Z', kvl_cmd::redo},
    {wxACCEL_CTRL, 'T', kvl_cmd::run_time_warp},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'T', kvl_cmd::stop_time_warp},
    {wxACCEL_CTRL, '1', kvl_cmd::settings_io},
    {wxACCEL_CTRL, '2', kvl_cmd::settings_media},
    {wxACCEL_CTRL, '3', kvl_cmd::settings_shaders},
    {wxACCEL_CTRL, '4', kvl_cmd::settings_windows},
    {wxACCEL_CTRL, '5', kvl_cmd::settings_stabperf},
    {wxACCEL_CTRL, '6', kvl_cmd::settings_filecache},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'J', kvl_cmd::open_javascript_console},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'R', kvl_cmd::reload_fx},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'L', kvl_cmd::open_log_window},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'C', kvl_cmd::open_config_dir},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'P', kvl_cmd::make_screenshot},
    {wxACCEL_CTRL, 'Y', kvl_cmd::redo},
    {wxACCEL_CTRL, 'Q', wxID_EXIT},
}};

} // namespace

std::span<const t_kvl_accelerator> kvl_menubar_accelerators()
{
    // The span points at a constant with static lifetime, so it stays valid for the whole run. The
    // array's size is written out as 23: a further row does not compile until that number is
    // raised, and a number too high would leave zero rows at the end that go into the table too.
    return accelerators;
}

wxMenu* kvl_build_menubar(wxFrame& frame, wxFileHistory& history)
{
    using namespace kvl_cmd;
    auto* bar = new wxMenuBar;
    wxMenu* file = file_menu(history);
    // A label and its id need not match in wording: "Clear Set" sends new_set, and in the File
    // menu "Create Showfile" sends save_showfile.
    wxMenu* set = menu_of({{"Load Set", load_set},
                           {"Save Set", save_set},
                           {"Save Set as..", save_set_as},
                           {"Clear Set", new_set},
                           {"Import Set", import_set}});
    wxMenu* preload = menu_of({{"Load Preload", open_preload},
                               {"Save Preload", save_preload},
                               {"Save Preload as..", save_preload_as},
                               {"Clear Preload", clear_preload},
                               {"Import Multiple Clips", import_to_preload},
                               {"Add preload places", add_preload_places}});
    // The lower-case t in the two time warp labels means the same key as the 'T' rows of the
    // accelerator table.
    wxMenu* playlist = menu_of({{"Load Playlist", open_playlist},
                                {"Save Playlist", save_playlist},
                                {"Save Playlist as..", save_playlist_as},
                                {"Insert Playlist", insert_playlist},
                                {"Clear Playlist", clear_playlist},
                                {"Wizard ..", triggerbank_to_playlist, item_kind::normal,
                                 "Create Playlist from Preloads or Textfile"},
                                separator,
                                {"Print Playlist", print_playlist},
                                {"Export Subtitle to .csv", playlist_export_csv},
                                {"Import Subtitle from .csv", playlist_import_csv},
                                separator,
                                {"Define Time Warp", set_time_warp},
                                {"Run Time Warp\tCTRL+t", run_time_warp},
                                {"Stop Time Warp\tCTRL+SHIFT+t", stop_time_warp},
                                {"Do only warps", do_only_warps, item_kind::check_off}});
    wxMenu* keystone = menu_of({{"Reset Keystone", reset_correction},
                                {"Load Keystone", load_correction},
                                {"Save Keystone", save_correction},
                                {"Save Keystone as", save_correction_as}});
    wxMenu* settings = menu_of({{"&Input and Output - Keyboard, Midi, DMX\tCTRL+1", settings_io},
                                {"&Media - Clips, Live, Virtual\tCTRL+2", settings_media},
                                {"&Shader - Management, Download\tCTRL+3", settings_shaders},
                                {"&Windows - Misc\tCTRL+4", settings_windows},
                                {"&Stability - Performance\tCTRL+5", settings_stabperf},
                                {"&Filecache - Management\tCTRL+6", settings_filecache},
                                {"Open Javascript Console\tCTRL+SHIFT+J", open_javascript_console},
                                separator,
                                {"Reload Effects\tCTRL+SHIFT+R", reload_fx},
                                {"Clear all caches", clear_all_caches},
                                separator,
                                {"Error and Log Window\tCTRL+SHIFT+L", open_log_window},
                                {"Open config.xml directory\tCTRL+SHIFT+C", open_config_dir},
                                separator,
                                {"Check for update", check_update},
                                {"About", settings_about}});
    wxMenu* capture =
        menu_of({{"Record before keystone", record_before_keystone, item_kind::check_on},
                 {"Record in fixed frame times", record_in_fixed_frame_times, item_kind::check_off},
                 separator,
                 {"&Make Screenshot\tCTRL+SHIFT+P", make_screenshot}});

    // The order of these calls is the order on screen, which differs from the order of building:
    // Capture comes before Settings. The ampersands give each title its own letter, F, S, P, l, K,
    // C and e, so Playlist and Settings cannot use their first one, taken by Preload and Set.
    bar->Append(file, wxGetTranslation("&File"));
    bar->Append(set, wxGetTranslation("&Set"));
    bar->Append(preload, wxGetTranslation("&Preload"));
    bar->Append(playlist, wxGetTranslation("P&laylist"));
    bar->Append(keystone, wxGetTranslation("&Keystone"));
    bar->Append(capture, wxGetTranslation("&Capture"));
    bar->Append(settings, wxGetTranslation("S&ettings"));

    // wxAcceleratorTable takes a plain array and a count. It copies the entries, so this local one
    // may go when the function returns.
    wxAcceleratorEntry entries[accelerators.size()];
    for (size_t i = 0; i < accelerators.size(); ++i)
        entries[i].Set(accelerators[i].flags, accelerators[i].key, accelerators[i].id);
    frame.SetAcceleratorTable(wxAcceleratorTable(int(accelerators.size()), entries));
    frame.SetMenuBar(bar);
    // Borrowed: the bar, and through it the frame, owns the menu, so the pointer is good only as
    // long as the bar is.
    return capture;
}
