/*
 * Lends the preload bank its dialogs as three function pointers, so the bank names no dialog
 * class. The two askers share one configuration check and answer without a window when nobody
 * attends. The window callback owns its dialog in a file-level pointer, which clearing the hooks
 * empties too.
 */
#include "app/kvl_preload_hooks.h"

#include <memory>

#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/numdlg.h>

#include "app/kvl_preloadloadprogress.h"
#include "documents/kvl_preloadbank.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"

namespace {

bool unattended()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getLong("/stability/", "loglevel", 1) == 0;
}

long ask_number(const wxString& message, const wxString& prompt, const wxString& caption, long def, long min,
                long max)
{
    // With def 8, an unattended call gives 8, OK on 12 gives 12 and cancelling gives -1.
    if (unattended())
        return def;
    wxNumberEntryDialog dialog(kvl_get_main_frame_as_window_ptr(), message, prompt, caption, def, min, max);
    return dialog.ShowModal() == wxID_OK ? dialog.GetValue() : -1;
}

wxArrayString ask_media_files()
{
    wxArrayString paths;
    if (unattended())
        return paths;
    wxFileDialog dialog(kvl_get_main_frame_as_window_ptr(), _("Open Media"), wxEmptyString, wxEmptyString,
                        _("Any media file |*.*"), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() == wxID_OK)
        dialog.GetPaths(paths);
    return paths;
}

// The one progress window of a preload load while it runs.
std::unique_ptr<kvl_preloadloadprogress> progress;

void progress_window(bool open)
{
    // Assigning builds the new dialog before deleting one still open.
    if (open)
        progress = std::make_unique<kvl_preloadloadprogress>(nullptr, wxID_ANY, wxEmptyString);
    else
        progress.reset();
}

} // namespace

void kvl_install_preload_hooks()
{
    kvl_preloadbank::number_asker = &ask_number;
    kvl_preloadbank::media_file_asker = &ask_media_files;
    kvl_preloadbank::progress_window = &progress_window;
}

void kvl_clear_preload_hooks()
{
    kvl_preloadbank::progress_window = nullptr;
    kvl_preloadbank::media_file_asker = nullptr;
    kvl_preloadbank::number_asker = nullptr;
    // A window still open goes here, not at static destruction after the toolkit has shut down.
    progress.reset();
}
