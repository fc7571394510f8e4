// The main window's menu commands: most pass the interface password gate and
// then call one operation of a show document or an engine service.
#include <wx/intl.h>

#include "app/kvl_frame.h"
#include "app/kvl_frame_services.h"
#include "canvas/kvl_glcanvas.h"
#include "dialogs/kvl_IOdialog.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

namespace {

// The documents, or null with a debug line naming the command that found none.
kvl_frame_services* documents(const char* command)
{
    // The name serves only the debug line. Callers must test the result, since the pointer stays
    // null until a subsystem installs the documents.
    if (!kvlFrame::services)
        KVL_DEBUG("kvlFrame", "%s: no show documents installed, nothing done", command);
    return kvlFrame::services;
}

// The common shape: the gate, then the operation on the documents.
template <class F> void gated(const char* command, F&& operation)
{
    // The gate comes before the lookup, so a refused command neither touches the documents nor
    // logs that none are installed.
    if (!kvlFrame::pass_gate())
        return;
    // The operation runs here, before the handler returns, and at most once; that is why the
    // lambdas may capture the frame by this.
    if (kvl_frame_services* d = documents(command))
        operation(*d);
}

} // namespace

// ---- File menu

void kvlFrame::OnNewShow(wxCommandEvent&)
{
    // One gate for the whole command: a refusal halfway would leave the show
    // partly cleared.
    if (!pass_gate())
        return;
    // Fetched before the question, so the operator is not asked about saving a show that no
    // document could save.
    kvl_frame_services* d = documents("New Show");
    if (!d)
        return;
    const int answer =
        ask(wxGetTranslation("Do you want to save the current show?"), wxGetTranslation("Save current show"),
            wxYES_NO | wxCANCEL | wxICON_QUESTION | wxCENTRE | wxSTAY_ON_TOP);
    // Cancel and any other way out of the box end the command with nothing changed. Only Yes and
    // No go on, and No skips the save.
    if (answer != wxID_YES && answer != wxID_NO)
        return;
    // A save cancelled or failed keeps the show as it is.
    if (answer == wxID_YES && !d->show_save())
        return;
    // Calls the documents directly and not the Clear handlers of this class, because each of those
    // would pass the gate again. From here on nothing asks or turns back.
    d->preload_clear();
    d->playlist_clear();
    d->set_clear();
    d->correction_reset();
}

void kvlFrame::OnLoadAll(wxCommandEvent&)
{
    gated("Load", [this](kvl_frame_services& d) {
        d.show_open();
        // Also after a cancel: the path the document held before goes first.
        add_to_mru(d.show_path());
    });
}

void kvlFrame::OnSaveAll(wxCommandEvent&)
{
    gated("Save", [](kvl_frame_services& d) { d.show_save(); });
}

void kvlFrame::OnSaveAllAs(wxCommandEvent&)
{
    // The path is read after the dialog, so a show saved under a new name enters the recent list
    // under the name the document then holds.
    gated("Save as", [this](kvl_frame_services& d) {
        d.show_save_as();
        add_to_mru(d.show_path());
    });
}

// Does not use gated(), because opening a clip needs the media cache and not the show documents.
void kvlFrame::OnOpenMovie(wxCommandEvent&)
{
    if (!pass_gate())
        return;
    if (kvl_widget::mc)
        kvl_widget::mc->openfile(0);
    else
        KVL_DEBUG("kvlFrame", "Open Movie: no media cache, nothing done");
    // The switch to the editor does not depend on the cache: it also happens when no clip could be
    // opened. Without documents it is skipped silently.
    if (services)
        services->goto_editor();
}

void kvlFrame::OnUndo(wxCommandEvent&)
{
    // Undo goes to the global undo manager, so it needs the gate but no installed documents. Redo
    // works the same way.
    if (pass_gate())
        undomanager_global_undo();
}

void kvlFrame::OnRedo(wxCommandEvent&)
{
    if (pass_gate())
        undomanager_global_redo();
}

void kvlFrame::OnGoKiosk(wxCommandEvent&)
{
    gated("Go Kiosk Mode", [](kvl_frame_services& d) { d.go_kiosk(); });
}

// ---- Set menu

void kvlFrame::OnLoadSet(wxCommandEvent&)
{
    // The recent list holds sets as well as shows. As with Load, the path is taken after the
    // dialog, whatever its outcome.
    gated("Load Set", [this](kvl_frame_services& d) {
        d.set_open();
        add_to_mru(d.set_path());
    });
}

void kvlFrame::OnSaveSet(wxCommandEvent&)
{
    gated("Save Set", [](kvl_frame_services& d) { d.set_save(); });
}

void kvlFrame::OnSaveSetAs(wxCommandEvent&)
{
    // This handler does not add the new path to the recent list, unlike Save as for the whole
    // show.
    gated("Save Set as", [](kvl_frame_services& d) { d.set_save_as(); });
}

void kvlFrame::OnNewSet(wxCommandEvent&)
{
    // The handler itself asks nothing before clearing. New Show uses the same operation, but only
    // after its save question.
    gated("Clear Set", [](kvl_frame_services& d) { d.set_clear(); });
}

void kvlFrame::OnImportSet(wxCommandEvent&)
{
    gated("Import Set", [](kvl_frame_services& d) { d.set_import(); });
}

// ---- Preload menu

void kvlFrame::OnOpenPreload(wxCommandEvent&)
{
    gated("Load Preload", [](kvl_frame_services& d) { d.preload_open(); });
}

void kvlFrame::OnSavePreload(wxCommandEvent&)
{
    gated("Save Preload", [](kvl_frame_services& d) { d.preload_save(); });
}

void kvlFrame::OnSavePreloadAs(wxCommandEvent&)
{
    gated("Save Preload as", [](kvl_frame_services& d) { d.preload_save_as(); });
}

void kvlFrame::OnClearPreload(wxCommandEvent&)
{
    gated("Clear Preload", [](kvl_frame_services& d) { d.preload_clear(); });
}

void kvlFrame::OnImportToPreload(wxCommandEvent&)
{
    gated("Import Multiple Clips", [](kvl_frame_services& d) { d.preload_import_many(); });
}

void kvlFrame::OnAddPreloadPlaces(wxCommandEvent&)
{
    gated("Add preload places", [](kvl_frame_services& d) { d.preload_add_places(); });
}

// ---- Playlist menu

void kvlFrame::OnOpenPlaylist(wxCommandEvent&)
{
    // The order matters: the checkpoint is taken after the dialog, so it covers the playlist as
    // the load left it.
    gated("Load Playlist", [](kvl_frame_services& d) {
        d.playlist_open();
        // Whatever the dialog's outcome.
        d.playlist_undo_checkpoint();
    });
}

void kvlFrame::OnSavePlaylist(wxCommandEvent&)
{
    gated("Save Playlist", [](kvl_frame_services& d) { d.playlist_save(); });
}

void kvlFrame::OnSavePlaylistAs(wxCommandEvent&)
{
    gated("Save Playlist as", [](kvl_frame_services& d) { d.playlist_save_as(); });
}

void kvlFrame::OnInsertPlaylist(wxCommandEvent&)
{
    gated("Insert Playlist", [](kvl_frame_services& d) { d.playlist_insert(); });
}

void kvlFrame::OnClearPlaylist(wxCommandEvent&)
{
    gated("Clear Playlist", [](kvl_frame_services& d) { d.playlist_clear(); });
}

void kvlFrame::OnTriggerbank2Playlist(wxCommandEvent&)
{
    gated("Wizard", [](kvl_frame_services& d) { d.playlist_wizard(); });
}

void kvlFrame::OnPrintPlaylist(wxCommandEvent&)
{
    gated("Print Playlist", [](kvl_frame_services& d) { d.playlist_print(); });
}

void kvlFrame::OnPlaylistExport2CSV(wxCommandEvent&)
{
    // No gate: subtitles are exported during a show.
    kvl_frame_services* d = documents("Export Subtitle");
    if (!d)
        return;
    // An exception must not leave an event handler, where wxWidgets would treat it as unhandled
    // and could end the program. A failed export therefore becomes a log entry and the show runs
    // on.
    try {
        d->playlist_export_csv();
    } catch (...) {
        KVL_ERROR("LS005: Cannot store to.csv");
    }
}

void kvlFrame::OnPlaylistImportCSV(wxCommandEvent&)
{
    kvl_frame_services* d = documents("Import Subtitle");
    if (!d)
        return;
    // Stops exceptions for the same reason as the export; the failure is logged under its own
    // code, LS004.
    try {
        d->playlist_import_csv();
    } catch (...) {
        KVL_ERROR("LS004: Cannot import from.csv");
    }
}

void kvlFrame::OnSetTimeWarp(wxCommandEvent&)
{
    gated("Define Time Warp", [](kvl_frame_services& d) { d.time_warp_setup(); });
}

void kvlFrame::OnRunTimeWarp(wxCommandEvent&)
{
    gated("Run Time Warp", [](kvl_frame_services& d) { d.time_warp_run(); });
}

void kvlFrame::OnStopTimeWarp(wxCommandEvent&)
{
    gated("Stop Time Warp", [](kvl_frame_services& d) { d.time_warp_stop(); });
}

// ---- Keystone menu

void kvlFrame::OnResetCorrection(wxCommandEvent&)
{
    // The same reset is the last step of New Show.
    gated("Reset Keystone", [](kvl_frame_services& d) { d.correction_reset(); });
}

void kvlFrame::OnLoadCorrection(wxCommandEvent&)
{
    gated("Load Keystone", [](kvl_frame_services& d) { d.correction_open(); });
}

void kvlFrame::OnSaveCorrection(wxCommandEvent&)
{
    gated("Save Keystone", [](kvl_frame_services& d) { d.correction_save(); });
}

void kvlFrame::OnSaveCorrectionAs(wxCommandEvent&)
{
    gated("Save Keystone as", [](kvl_frame_services& d) { d.correction_save_as(); });
}

// ---- Settings menu

void kvlFrame::OnOpenJavascriptConsole(wxCommandEvent&)
{
    // The console belongs to the input and output dialog's static interface, so it opens without
    // installed documents.
    if (pass_gate())
        kvl_IOdialog::js_showconsole(true);
}

void kvlFrame::OnOpenLogWindow(wxCommandEvent&)
{
    // The shell entry may be empty, and calling an empty std::function throws, hence the test. The
    // gate is passed first, so it is asked even when no log window can open.
    if (pass_gate() && shell.open_log_window)
        shell.open_log_window();
}

void kvlFrame::OnOpenConfigDir(wxCommandEvent&)
{
    if (pass_gate())
        open_in_system_filebrowser(kvl_config::get_current_config_path_system());
}

// Passes the event on unchanged and asks no gate here. Before the canvas exists, the command does
// nothing.
void kvlFrame::OnReloadFx(wxCommandEvent& event)
{
    if (m_canvas)
        m_canvas->ReloadFx(event);
}

// Forwarded in the same way as the effect reload, with the same null test.
void kvlFrame::OnClearAllCaches(wxCommandEvent& event)
{
    if (m_canvas)
        m_canvas->ClearAllCaches(event);
}
