/*
 * Forwards the main window's menu commands to the documents reached through kvl_widget's static
 * pointers, and fills the table of openers that show loading uses. A command on the editor or the
 * set tests its pointer at the moment of the call, so without the object it does nothing and
 * answers false or an empty path. Installing puts one service object, the window-title hook and
 * the openers in place; clearing takes them away again. Menu commands let the document find its
 * own file, while the openers receive a path, and all but the keystone's pass through
 * open_existing.
 */
#include "app/kvl_show_frame_services.h"

#include <memory>

#include <set>
#include <wx/filename.h>

#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "app/kvl_show_loading.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_set.h"
#include "documents/kvl_showfile.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_iotimer.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_undo.h"

namespace {

// Owns the service object. kvlFrame::services only points to it, so the pointer has to be emptied
// before this is reset.
std::unique_ptr<kvl_show_frame_services> installed;

// A show list's document opened by its path. A missing file is said and
// never asks for another one: a show loads unattended.
bool open_existing(kvl_filesaveable* document, const char* what, const wxString& path)
{
    // The openers hand over kvl_widget's pointers unchecked, so null arrives here while the object
    // does not exist. That counts as a failed load and, unlike a missing file, logs no error.
    if (!document)
        return false;
    // FileExists is also false for a folder, so a path that names one is refused in the same way.
    if (!wxFileName::FileExists(path)) {
        KVL_ERROR(
            wxString::Format("LS002: Cannot load %s %s: the file does not exist", what, path).utf8_str());
        return false;
    }
    return document->openfile(path);
}

// The document's file for the recent list: none while it has no file on disk
// (the dialog's offered "NewFile" name of a document never saved is none).
wxString file_on_disk(const kvl_filesaveable& document)
{
    // The disk is asked on every call: a document whose file was deleted after loading gives an
    // empty string too.
    return document.current_file.FileExists() ? document.current_file.GetFullPath() : wxString();
}

} // namespace

// ---- the editor's packed show file
bool kvl_show_frame_services::show_open()
{
    // openfile also takes a path, as in open_existing. A bare 0 is a null pointer constant as well
    // as an int, and the cast leaves no doubt that the number is meant.
    return kvl_widget::ed && kvl_widget::ed->openfile(static_cast<unsigned char>(0));
}
bool kvl_show_frame_services::show_save()
{
    return kvl_widget::ed && kvl_widget::ed->save2file(static_cast<unsigned char>(0));
}
bool kvl_show_frame_services::show_save_as()
{
    return kvl_widget::ed && kvl_widget::ed->save2file_as();
}
wxString kvl_show_frame_services::show_path()
{
    // The empty string stands both for no editor and for a show without a file on disk; the caller
    // cannot tell the two apart.
    return kvl_widget::ed ? file_on_disk(*kvl_widget::ed) : wxString();
}
void kvl_show_frame_services::goto_editor()
{
    if (kvl_widget::ed)
        kvl_widget::ed->select_tab(kvl_editor::tab_liveeditor);
}
void kvl_show_frame_services::go_kiosk()
{
    if (kvl_widget::ed)
        kvl_widget::ed->go_kiosk();
}
bool kvl_show_frame_services::is_kiosk()
{
    return kvl_widget::ed && kvl_widget::ed->is_kiosk();
}

// ---- the current set
bool kvl_show_frame_services::set_open()
{
    return kvl_widget::st && kvl_widget::st->openfile();
}
wxString kvl_show_frame_services::set_path()
{
    return kvl_widget::st ? file_on_disk(*kvl_widget::st) : wxString();
}
bool kvl_show_frame_services::set_save()
{
    return kvl_widget::st && kvl_widget::st->save2file(0);
}
bool kvl_show_frame_services::set_save_as()
{
    return kvl_widget::st && kvl_widget::st->save2file_as();
}
void kvl_show_frame_services::set_clear()
{
    if (kvl_widget::st)
        kvl_widget::st->clearPatches();
}
void kvl_show_frame_services::set_import()
{
    if (kvl_widget::st)
        kvl_widget::st->import();
}

// ---- the preload bank
bool kvl_show_frame_services::preload_open()
{
    // The bank is a member of the editor, so the editor's pointer is the only one to test; the
    // same holds for the playlist and the keystone.
    return kvl_widget::ed && kvl_widget::ed->preload_bank.openfile(0);
}
bool kvl_show_frame_services::preload_save()
{
    return kvl_widget::ed && kvl_widget::ed->preload_bank.save2file(0);
}
bool kvl_show_frame_services::preload_save_as()
{
    return kvl_widget::ed && kvl_widget::ed->preload_bank.save2file_as();
}
void kvl_show_frame_services::preload_clear()
{
    if (kvl_widget::ed)
        kvl_widget::ed->preload_bank.clearPreloads();
}
void kvl_show_frame_services::preload_import_many()
{
    if (kvl_widget::ed)
        kvl_widget::ed->preload_bank.openmanyfiles({}, 0);
}
void kvl_show_frame_services::preload_add_places()
{
    if (kvl_widget::ed)
        kvl_widget::ed->preload_bank.add_preload_places_interactive();
}

// ---- the playlist: its file and its editing commands
bool kvl_show_frame_services::playlist_open()
{
    return kvl_widget::ed && kvl_widget::ed->playlist.openfile(0);
}
void kvl_show_frame_services::playlist_undo_checkpoint()
{
    if (kvl_widget::ed)
        kvl_widget::ed->playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
}
bool kvl_show_frame_services::playlist_save()
{
    return kvl_widget::ed && kvl_widget::ed->playlist.save2file(0);
}
bool kvl_show_frame_services::playlist_save_as()
{
    return kvl_widget::ed && kvl_widget::ed->playlist.save2file_as();
}
void kvl_show_frame_services::playlist_insert()
{
    if (kvl_widget::ed)
        kvl_widget::ed->playlist.insert_playlist();
}
void kvl_show_frame_services::playlist_clear()
{
    if (kvl_widget::ed)
        kvl_widget::ed->playlist.clearplaylists_and_rebuild();
}
void kvl_show_frame_services::playlist_wizard()
{
    if (kvl_widget::ed)
        kvl_widget::ed->playlist.preload2playlist();
}
void kvl_show_frame_services::playlist_print()
{
    if (kvl_widget::ed)
        kvl_widget::ed->playlist.printplaylist();
}
void kvl_show_frame_services::playlist_export_csv()
{
    if (kvl_widget::ed)
        kvl_widget::ed->playlist.export_selected_to_csv();
}
void kvl_show_frame_services::playlist_import_csv()
{
    if (kvl_widget::ed)
        kvl_widget::ed->playlist.import_selected_from_csv();
}

// ---- the keystone
void kvl_show_frame_services::correction_reset()
{
    if (kvl_widget::ed)
        kvl_widget::ed->correction_reset();
}
void kvl_show_frame_services::correction_open()
{
    // The keystone commands are void in the interface, so whatever openfile and save2file answer
    // ends here, while the set, preload and playlist file commands hand theirs back.
    if (kvl_widget::ed)
        kvl_widget::ed->keystone.openfile(0);
}
void kvl_show_frame_services::correction_save()
{
    if (kvl_widget::ed)
        kvl_widget::ed->keystone.save2file(0);
}
void kvl_show_frame_services::correction_save_as()
{
    if (kvl_widget::ed)
        kvl_widget::ed->keystone.save2file_as();
}

// ---- the timer's time warp
void kvl_show_frame_services::time_warp_setup()
{
    // The time warp functions are static members of the timer, so these three commands need no
    // object and work without an editor.
    kvl_iotimer::SetupTimeWarp();
}
void kvl_show_frame_services::time_warp_run()
{
    kvl_iotimer::RunTimeWarp();
}
void kvl_show_frame_services::time_warp_stop()
{
    kvl_iotimer::StopTimeWarp();
}

void kvl_install_show_frame_services()
{
    // Installing again replaces the object, and the next line points the window at the new one.
    installed = std::make_unique<kvl_show_frame_services>();
    kvlFrame::services = installed.get();

    using w = kvl_widget;
    // A saved or opened show names the window.
    kvl_showfile::last_opened_hook = [](const wxString& path) {
        // The cast gives null when there is no application object or it is of another class; the
        // path is then dropped.
        if (auto* app = dynamic_cast<kvlApp*>(wxTheApp))
            app->setLastOpenedFilename(path);
    };
    // The openers capture nothing and read the kvl_widget pointers when called, so this may run
    // before the editor, the set or the IO handlers exist. config_check and arm_go are not touched
    // here; show loading copes with both being empty.
    kvl_show_documents& docs = kvl_show_loading_documents();
    // The show given at start, in the recent list or by a playlist item.
    docs.packed_show = [](const wxString& path) { return open_existing(w::ed, "show", path); };
    docs.set = [](const wxString& path) { return open_existing(w::st, "set", path); };
    docs.preload = [](const wxString& path) {
        // The editor is tested before its member's address is taken: an address formed from a null
        // editor would not be the null pointer that open_existing recognises. The playlist opener
        // does the same.
        return open_existing(w::ed ? &w::ed->preload_bank : nullptr, "preload", path);
    };
    // Keystone opens by path never show a dialog.
    docs.keystone = [](const wxString& path) { return w::ed && w::ed->keystone.open_from_filename(path); };
    docs.playlist = [](const wxString& path) {
        return open_existing(w::ed ? &w::ed->playlist : nullptr, "playlist", path);
    };
    docs.midi_map = [](const wxString& path) { return open_existing(w::io_mid, "MIDI map", path); };
    docs.dmx_map = [](const wxString& path) { return open_existing(w::io_dmx, "DMX map", path); };
    docs.keyboard_map = [](const wxString& path) { return open_existing(w::io_key, "keyboard map", path); };
}

void kvl_clear_show_frame_services()
{
    // Only this file's own object is taken out; services that something else has put in since then
    // stay in place.
    if (kvlFrame::services == installed.get())
        kvlFrame::services = nullptr;
    // Comes after the pointer was emptied, so the window never holds a pointer to a destroyed
    // object.
    installed.reset();
    kvl_showfile::last_opened_hook = nullptr;
    kvl_show_documents& docs = kvl_show_loading_documents();
    // An emptied opener reads as a document that does not exist yet: open_document answers false
    // and writes a debug line. An opener added to the install function has to be added to this
    // list as well.
    for (kvl_show_documents::t_opener* o :
         {&docs.set, &docs.packed_show, &docs.preload, &docs.keystone, &docs.playlist, &docs.midi_map,
          &docs.dmx_map, &docs.keyboard_map})
        *o = nullptr;
}
