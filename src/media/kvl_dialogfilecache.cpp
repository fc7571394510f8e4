/*
 * Runs a three-page dialog over the block-file cache: where the cache lies, which cached files
 * exist, and which settings are stored per media file. The tree is filled from the absolute cache
 * folder on disk, the settings list from the configuration. Both delete handlers first ask the
 * media registry to drop the media concerned, holding smartmedia_critsect, and leave alone what a
 * clip still uses. They read tree labels as paths and the list's first column as file names, so
 * whatever fills these controls must keep those texts exact.
 */
#include "media/kvl_dialogfilecache.h"

#include <tinyxml.h>

#include <set>
#include <vector>

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "media/kvl_dirtraverserkvc.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widget.h"

namespace {
// The function-local static is built on first use and shared by all instances of the dialog. While
// it is empty, show_chooser is used.
kvl_dialogfilecache::t_chooser& chooser_slot()
{
    static kvl_dialogfilecache::t_chooser chooser;
    return chooser;
}

const char* const filecache_section = "/filecache/";
const char* const settings_section = "/media/mediafilesettings/";
// The key and default the media base builds relative cache folders from.
const char* const relpath_key = "relpath";
const char* const default_relpath = "cache";
const char* const block_pattern = "*.kvc";

// Reads the configuration on every call, so a folder just stored by the chooser button is seen by
// the next caller.
wxString absolute_folder()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getString(filecache_section, default_abs_cachepath_tag().utf8_string(),
                           default_abs_cachepath().utf8_string());
}

wxString show_chooser(const wxString& start)
{
    wxDirDialog chooser(kvl_get_main_frame_as_window_ptr(), wxGetTranslation("Select a new cache directory"),
                        start, wxDD_DEFAULT_STYLE, wxDefaultPosition, wxSize(400, 300));
    chooser.Centre();
    // An empty string stands for a cancelled dialog; the caller then leaves the configuration
    // untouched.
    return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

void tell_in_use()
{
    kvl_ask_question_modal(wxGetTranslation("Cannot delete entry while media is in use (running/preload)"),
                           wxGetTranslation("Cannot delete"), wxOK);
}

wxString folder_text(const wxString& folder)
{
    // Brings a folder to one comparable spelling: absolute, dots resolved, a separator at the end.
    // For example, "/c/a/../b" becomes "/c/b/". A relative folder is resolved against the current
    // working directory.
    wxFileName f = wxFileName::DirName(folder);
    f.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return f.GetPath(wxPATH_GET_SEPARATOR);
}

// Whether `inner` is the folder `outer` or lies below it.
bool folder_within(const wxString& inner, const wxString& outer)
{
    // The closing separator makes the prefix test stop at whole folder names: "/c/ab/" does not
    // start with "/c/a/", while "/c/a/x/" does, and so does "/c/a/" itself.
    return folder_text(inner).StartsWith(folder_text(outer));
}

// Registry keys of the media whose block files a tree item holds: for a
// folder every media caching in it or below, for a file the media caching in
// its folder. Under smartmedia_critsect.
std::vector<wxString> media_caching_in(const wxString& path, bool folder)
{
    // A block file is matched through its folder alone, so deleting one file concerns each media
    // that caches in that folder. The keys are collected before anything is dropped, because
    // dropping a media may remove entries from the map walked here.
    const wxString where = folder ? path : wxFileName(path).GetPath();
    std::vector<wxString> keys;
    for (const auto& [key, media] : kvl_globalmediacache::p_smartmedia) {
        // Entries without a media object or without a valid cache path cannot own files here.
        if (!media || !media->cachepath.IsOk())
            continue;
        const wxString cache = media->cachepath.GetPath();
        if (folder ? folder_within(cache, where) : folder_text(cache) == folder_text(where))
            keys.push_back(key);
    }
    return keys;
}

// Drops the media whose block files these are when no clip uses them (so
// nothing reads the files any more); false when a clip still does.
bool release_media_of(const wxString& path, bool folder)
{
    kvl_globalmediacache* registry = kvl_widget::mc;
    // Without a registry there is no media to drop, so the files count as free.
    if (!registry)
        return true;
    bool released = true;
    // The loop goes on after a refusal. With two media in the folder, one used by a clip and one
    // not, the unused one is dropped and the result is still false.
    for (const wxString& key : media_caching_in(path, folder)) {
        // A key the registry repairs to another path leaves this media registered.
        const bool dropped = registry->delete_media_if_not_used_by_clips(key) &&
                             !kvl_globalmediacache::p_smartmedia.count(key);
        released = dropped && released;
    }
    return released;
}
} // namespace

kvl_dialogfilecache::kvl_dialogfilecache(wxWindow* parent, int id, const wxString&, const wxPoint& pos,
                                         const wxSize& size, long style)
    : wxDialog(parent, id, wxGetTranslation("Cache and File Settings"), pos, size, style)
{
    notebook = new wxNotebook(this, wxID_ANY);

    auto* path_page = new wxPanel(notebook);
    wxArrayString schemes;
    // GetSelection returns the position in this array, which OnCacheschemeChosen compares with the
    // scheme_ constants; the order here must stay in step with them.
    schemes.Add(wxGetTranslation("No Filecache"));
    schemes.Add(wxGetTranslation("Relative Cachefolder to Clip"));
    schemes.Add(wxGetTranslation("Absolute Cachefolder"));
    radiobox_scheme = new wxRadioBox(path_page, id_scheme, wxGetTranslation("Cache Path(e)"),
                                     wxDefaultPosition, wxDefaultSize, schemes, 1, wxRA_SPECIFY_COLS);
    // SetSelection sends no radio box event, so the path field stays empty, just as it looks when
    // the first scheme is chosen by hand.
    radiobox_scheme->SetSelection(scheme_none);
    radiobox_scheme->SetToolTip(wxGetTranslation(
        "'No Filecache' will directly load from media files, if possible (does not work with image "
        "sequences)\n'Relative Cachefolder' will create a folder relative to media file. Use this if you "
        "have "
        "different clips with the same name\n'Absolute' is the recommended default."));
    // wxTE_PROCESS_ENTER is what makes the control send the event that EVT_TEXT_ENTER in the table
    // waits for.
    text_path = new wxTextCtrl(path_page, id_path, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    text_path->SetToolTip(wxGetTranslation("Enter cachefolder here"));
    button_chooser = new wxButton(path_page, id_chooser, "...");
    button_chooser->SetToolTip(wxGetTranslation("Press button to choose a folder"));
    // The radio box and two empty cells fill the first row. The third spacer opens the second row,
    // which puts the path field into column 1, the growable one, with the chooser button to its
    // right.
    auto* grid = new wxFlexGridSizer(2, 3, 5, 5);
    grid->AddGrowableCol(1);
    grid->Add(radiobox_scheme);
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    grid->Add(text_path, 1, wxEXPAND);
    grid->Add(button_chooser);
    path_page->SetSizer(grid);
    notebook->AddPage(path_page, wxGetTranslation("Cache Path"));

    auto* tree_page = new wxPanel(notebook);
    auto* tree_box = new wxStaticBoxSizer(
        new wxStaticBox(tree_page, wxID_ANY, wxGetTranslation("Current Cached Media (e)")), wxVERTICAL);
    // wxTR_MULTIPLE allows several items to be selected; OnDeleteSelectedFiles collects them with
    // GetSelections.
    tree_cache = new wxTreeCtrl(tree_page, id_tree, wxDefaultPosition, wxDefaultSize,
                                wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE |
                                    wxBORDER_SUNKEN);
    tree_cache->SetToolTip(wxGetTranslation(
        "You can see and delete unused cache files here\nAbsolute cache mode (see previous tab) only!"));
    tree_box->Add(tree_cache, 1, wxEXPAND);
    button_delete_files = new wxButton(tree_page, id_delete_files, wxGetTranslation("Delete"));
    auto* tree_column = new wxBoxSizer(wxVERTICAL);
    tree_column->Add(tree_box, 1, wxEXPAND);
    tree_column->Add(button_delete_files);
    tree_page->SetSizer(tree_column);
    notebook->AddPage(tree_page, wxGetTranslation("Cache Management"));

    auto* list_page = new wxPanel(notebook);
    auto* list_box = new wxStaticBoxSizer(
        new wxStaticBox(list_page, wxID_ANY,
                        wxGetTranslation("These are stored settings for specific files. To change a setting, "
                                         "delete it here and reload the media file")),
        wxVERTICAL);
    list_settings =
        new wxListCtrl(list_page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_SUNKEN);
    list_box->Add(list_settings, 1, wxEXPAND);
    button_delete_settings =
        new wxButton(list_page, id_delete_settings, wxGetTranslation("Delete selected settings"));
    auto* list_column = new wxBoxSizer(wxVERTICAL);
    list_column->Add(list_box, 1, wxEXPAND);
    list_column->Add(button_delete_settings);
    list_page->SetSizer(list_column);
    notebook->AddPage(list_page, wxGetTranslation("File Specific Settings"));

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(notebook, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The standard ids need no row in the event table: wxDialog itself handles OK and Cancel.
    buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    column->Add(buttons, 0, wxALIGN_RIGHT);
    SetSizer(column);
    Layout();
    Centre();

    // Both fill methods write into controls made above, so they come last.
    populate_tree();
    populate_file_settings();
}

void kvl_dialogfilecache::populate_tree()
{
    const wxString root_folder = absolute_folder();
    tree_cache->DeleteAllItems();
    const wxTreeItemId root = tree_cache->AddRoot(root_folder);
    // Tested first because wx logs an error when a missing folder is opened. The tree then shows
    // the root item alone.
    if (wxDir::Exists(root_folder)) {
        wxDir dir(root_folder);
        if (dir.IsOpened()) {
            wxDirTraverserKVC walker(*tree_cache, root_folder);
            // wxDIR_DIRS is needed for the walk to go down into subfolders; the pattern filters
            // file names only.
            dir.Traverse(walker, block_pattern, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
        }
    }
    tree_cache->Expand(root);
}

// Shows the folder that belongs to the selected scheme and stores nothing. The chooser handler
// also calls it to refresh the field.
void kvl_dialogfilecache::OnCacheschemeChosen(wxCommandEvent& event)
{
    kvl_singleton_ref<kvl_config> conf;
    switch (radiobox_scheme->GetSelection()) {
    case scheme_relative:
        text_path->SetValue(conf->getString(filecache_section, relpath_key, default_relpath));
        break;
    case scheme_absolute:
        text_path->SetValue(absolute_folder());
        break;
    // Covers the scheme without a file cache as well as a radio box with no selection.
    default:
        text_path->SetValue("");
        break;
    }
    event.Skip();
}

void kvl_dialogfilecache::OnCachepathChanged(wxCommandEvent& event)
{
    event.Skip();
}

void kvl_dialogfilecache::OnWantCachepathChooser(wxCommandEvent&)
{
    // The chooser starts at the absolute folder whichever scheme is selected, since that is the
    // entry it replaces.
    const wxString start = absolute_folder();
    const wxString chosen = chooser_slot() ? chooser_slot()(start) : show_chooser(start);
    if (chosen.empty())
        return;
    kvl_singleton_ref<kvl_config> conf;
    // Written at once: the dialog's Cancel does not take it back.
    conf->setString(filecache_section, default_abs_cachepath_tag(),
                    chosen.EndsWith("/") ? chosen : chosen + wxString("/"));
    // A blank event is enough, as the handler looks at the radio box and not at the event. With
    // the relative scheme selected, the field goes on showing the relative folder.
    wxCommandEvent none;
    OnCacheschemeChosen(none);
}

void kvl_dialogfilecache::OnTreeEvent(wxTreeEvent& event)
{
    event.Skip();
}

void kvl_dialogfilecache::OnDeleteSelectedFiles(wxCommandEvent&)
{
    wxArrayTreeItemIds selected;
    tree_cache->GetSelections(selected);
    // Labels first: removing a folder item removes its selected files too.
    std::vector<std::pair<wxString, wxTreeItemId>> items;
    for (const wxTreeItemId item : selected)
        items.emplace_back(tree_cache->GetItemText(item), item);
    // Paths dealt with so far. If a folder and a file in it are both selected and the folder comes
    // first, its pass records the file and the file's own turn is skipped.
    std::set<wxString> gone;
    // Items holding block files of a media a clip uses: files and item stay.
    std::set<wxTreeItemId::Type> in_use;
    for (const auto& [label, item] : items) {
        if (gone.count(label))
            continue;
        // The disk decides whether a label is a folder. A path that no longer exists is neither
        // folder nor file: nothing is removed, no media is released, and only its item goes.
        const bool folder = wxDir::Exists(label);
        bool refused = false;
        {
            // No media may open on these files while they go.
            std::lock_guard lock(kvl_globalmediacache::smartmedia_critsect);
            // Release comes before removal, under one lock, so the answer still holds while the
            // files are deleted.
            refused = (folder || wxFileName::FileExists(label)) && !release_media_of(label, folder);
            if (!refused && folder) {
                wxArrayString files;
                // Collects block files at any depth below the folder; files with other extensions
                // are not touched.
                wxDir::GetAllFiles(label, &files, block_pattern, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
                for (const wxString& f : files) {
                    wxRemoveFile(f);
                    gone.insert(f);
                }
                // Without flags Rmdir removes only an empty folder, so one that still holds other
                // files or subfolders stays on disk.
                wxFileName::Rmdir(label);
            } else if (!refused && wxFileName::FileExists(label)) {
                wxRemoveFile(label);
            }
        }
        if (refused) {
            // The lock was released at the end of the block above, so the modal message does not
            // hold up other users of the registry.
            in_use.insert(item.GetID());
            tell_in_use();
            continue;
        }
        gone.insert(label);
    }
    // Items go after the files. A folder item takes its children with it, so
    // an item below another selected item is not deleted on its own.
    std::set<wxTreeItemId::Type> chosen;
    for (const auto& entry : items)
        chosen.insert(entry.second.GetID());
    const wxTreeItemId root = tree_cache->GetRootItem();
    for (const auto& entry : items) {
        const wxTreeItemId item = entry.second;
        // The root item stays in the tree even when it was selected and its block files were
        // removed.
        if (item == root || in_use.count(item.GetID()))
            continue;
        bool below_chosen = false;
        // The walk stops before the root: a selected root is not deleted as an item, so it must
        // not count as a parent that takes its children along.
        for (wxTreeItemId up = tree_cache->GetItemParent(item); up.IsOk() && up != root;
             up = tree_cache->GetItemParent(up))
            below_chosen = below_chosen || chosen.count(up.GetID()) > 0;
        if (!below_chosen)
            tree_cache->Delete(item);
    }
}

void kvl_dialogfilecache::populate_file_settings()
{
    // ClearAll drops the columns together with the rows, so they are inserted again on each fill.
    list_settings->ClearAll();
    list_settings->InsertColumn(0, "Filename");
    list_settings->InsertColumn(1, "Codec");
    kvl_singleton_ref<kvl_config> conf;
    conf->save();
    // A local copy of the section; the pointers in the loop below point into it, so it has to
    // outlive them.
    const TiXmlElement settings = conf->getXMLElement(settings_section);
    long row = 0;
    for (const TiXmlElement* e = settings.FirstChildElement(); e; e = e->NextSiblingElement(), ++row) {
        // Attribute returns null when the attribute is absent. The row is then added with an empty
        // text, which keeps the row number in step with the element.
        const char* file = e->Attribute("filename");
        const char* codec = e->Attribute("internal_externalcodec");
        list_settings->InsertItem(row, wxString::FromUTF8(file ? file : ""));
        list_settings->SetItem(row, 1, wxString::FromUTF8(codec ? codec : ""));
    }
}

void kvl_dialogfilecache::OnDeleteSettings(wxCommandEvent&)
{
    {
        std::lock_guard lock(kvl_globalmediacache::smartmedia_critsect);
        kvl_singleton_ref<kvl_config> conf;
        // Starting from -1 finds the first selected row. Rows are not removed inside the loop, so
        // the indices stay valid until the list is rebuilt.
        for (long row = list_settings->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = list_settings->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            const wxString file = list_settings->GetItemText(row, 0);
            kvl_globalmediacache* registry = kvl_widget::mc;
            // When a clip still uses the media, its settings entry stays and the loop moves on to
            // the next selected row. Without a registry the entry is removed directly.
            if (registry && !registry->delete_media_if_not_used_by_clips(file)) {
                tell_in_use();
                continue;
            }
            // The entry's key is derived from the file name shown in column 0, so that text must
            // be the name the entry was stored under.
            conf->remove_entry(wxString(settings_section) + kvl_config::make_ascii7bit_config_key(file));
        }
    }
    // Refills the list after the block has released the lock and its configuration reference;
    // refused entries show up again.
    populate_file_settings();
}

void kvl_dialogfilecache::set_chooser(t_chooser chooser)
{
    // Passing an empty function brings the real folder dialog back.
    chooser_slot() = std::move(chooser);
}

// The formatter cannot read the table macros; it stays as written, last in
// the file.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialogfilecache, wxDialog)
    EVT_RADIOBOX(kvl_dialogfilecache::id_scheme, kvl_dialogfilecache::OnCacheschemeChosen)
    EVT_TEXT_ENTER(kvl_dialogfilecache::id_path, kvl_dialogfilecache::OnCachepathChanged)
    EVT_BUTTON(kvl_dialogfilecache::id_chooser, kvl_dialogfilecache::OnWantCachepathChooser)
    EVT_BUTTON(kvl_dialogfilecache::id_delete_files, kvl_dialogfilecache::OnDeleteSelectedFiles)
    EVT_BUTTON(kvl_dialogfilecache::id_delete_settings, kvl_dialogfilecache::OnDeleteSettings)
wxEND_EVENT_TABLE()
