// Filling the grid in one step: a stored playlist merged in at an insertion
// point, and the creation wizard that writes one clip trigger per preload
// place or text line down one column.
#include <algorithm>
#include <climits>

#include <wx/intl.h>

#include "dialogs/kvl_dialog_insertplaylist.h"
#include "dialogs/kvl_dialog_preload2playlist.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_runlock_scope.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"

namespace {

// The grid size a new cue list reads; the wizard reads the same.
constexpr long default_cols = 10;
constexpr long default_cues = 100;

constexpr const char* fade_modes[] = {"default", "auto", "manual", "manual, end clip"};


} // namespace

bool kvl_playlist::insert_playlist()
{
    // The chosen file is only read: the playlist keeps its own file, so a
    // later save does not overwrite the file merged in.
    const wxFileName own = current_file;
    const bool chosen = getFileNameFromUser(1, 0);
    const wxString path = current_file.GetFullPath();
    current_file = own;
    if (!chosen)
        return false;

    kvl_dialog_insertplaylist dialog(kvl_get_main_frame_as_window_ptr(), -1, _("Insert Playlist"));
    int columns = INT_MAX, cues = INT_MAX;
    for (const auto& l : lists) {
        const wxPoint size = l->get_elementgrid_size();
        columns = std::min(columns, size.x);
        cues = std::min(cues, size.y);
    }
    if (lists.empty())
        columns = cues = 0;
    dialog.spin_column->SetRange(1, columns + 1);
    dialog.spin_row->SetRange(1, cues + 1);
    dialog.spin_column->SetValue(1);
    dialog.spin_row->SetValue(1);
    if (dialog.run() != wxID_OK)
        return false;
    if (!loadPlaylist(path, dialog.spin_column->GetValue() - 1, dialog.spin_row->GetValue() - 1))
        return false;
    // One step back takes the whole insert out again.
    store_undo_checkpoint(kvl_wptr<kvl_widget>(this), kvl_undo_store_unless_locked);
    return true;
}

void kvl_playlist::preload2playlist()
{
    if (!preload2playlist_internal())
        return;
    store_undo_checkpoint(kvl_wptr<kvl_widget>(this), kvl_undo_store_unless_locked);
    gofirst_func();
}

bool kvl_playlist::preload2playlist_internal()
{
    kvl_dialog_preload2playlist dialog(kvl_get_main_frame_as_window_ptr(), -1, _("Preload to Playlist"));
    const long places = std::max<long>(services.get_preload_count(), 0);
    const int top = int(std::clamp<long>(places, 1, INT_MAX));
    dialog.spin_start_preload->SetRange(1, top);
    dialog.spin_amount->SetRange(1, top);
    for (long i = 0; i < places; ++i) {
        if (!services.get_preload_media_size(i))
            break;
        dialog.spin_amount->SetValue(int(i + 1));
    }
    if (places == 0) {
        // No place to name: only text cues can be made.
        dialog.radio_box_wizard_type->SetSelection(kvl_dialog_preload2playlist::type_text);
        dialog.radio_box_wizard_type->Enable(kvl_dialog_preload2playlist::type_preload, false);
        wxCommandEvent none;
        dialog.OnTypeChanged(none);
    }
    if (dialog.run() != wxID_OK)
        return false;

    const int column = dialog.spin_playlist_column->GetValue() - 1;
    const bool text_type = dialog.radio_box_wizard_type->GetSelection() == kvl_dialog_preload2playlist::type_text;
    long count = 0, start = 0;
    if (text_type) {
        count = dialog.read_textlines();
    } else {
        if (places == 0)
            return false;
        start = std::clamp<long>(dialog.spin_start_preload->GetValue(), 1, places);
        // No cue names a place past the bank's last.
        count = std::clamp<long>(dialog.spin_amount->GetValue(), 0, places - start + 1);
    }
    if (column < 0 || column >= kvl_playlistcontainer::max_columns)
        return false;
    count = std::min(count, kvl_playlistcontainer::max_cues - 1);

    long cols = default_cols, cues = default_cues;
    {
        kvl_singleton_ref<kvl_config> conf;
        cols = long(std::clamp<int64_t>(conf->getLong(grid_section, "cols", default_cols), 0,
                                        kvl_playlistcontainer::max_columns));
        cues = long(std::clamp<int64_t>(conf->getLong(grid_section, "cues", default_cues), 0,
                                        kvl_playlistcontainer::max_cues));
    }

    // No frame is drawn meanwhile; cleared on every way out.
    kvl_runlock_scope no_frames(true);
    kvl_playlistcontainer& list = get_active_list();
    list.grid_create_or_enlarge(static_cast<unsigned long>(std::max<long>(cols, column + 1)),
                                static_cast<unsigned long>(std::max<long>(cues, count + 1)));
    if (dialog.checkbox_clear_playlist->GetValue())
        list.grid_reset();

    // By position: the choice's texts are translated.
    const bool loop = dialog.choice_loop_mode->GetSelection() == kvl_dialog_preload2playlist::loop_mode_loop;
    const int fade = dialog.radio_box_fade_mode->GetSelection();
    for (long k = 0; k < count; ++k) {
        kvl_playlistitem_trigger* t = nullptr;
        {
            kvl_undo_store_lock lock;
            const auto cell = kvl_playlistitem::playlistitem_set_type_on_singular(wxPoint(column, int(k)), list,
                                                                                  kvl_plitem_trigger);
            t = dynamic_cast<kvl_playlistitem_trigger*>(cell.get());
            if (!t)
                continue;
            if (text_type) {
                t->PreloadIndex = none;
                t->PreloadTriggerTextOrMedia = "text";
                t->PreloadTitleTextString = wxString(dialog.textlines[size_t(k)]).Trim(true);
            } else {
                t->PreloadIndex = start + k;
                t->PreloadTriggerTextOrMedia = "media";
            }
            t->ClearOnEnd = true;
            t->StartDelay = dialog.spin_start_delay->GetValue();
            t->FadeInTime = dialog.spin_fade_in->GetValue();
            t->FadeOutTime = dialog.spin_fade_out->GetValue();
            t->ClipPlayMode = loop ? "loop" : "oneshot";
            if (fade >= 0 && size_t(fade) < std::size(fade_modes))
                t->ClipTriggerMode = fade_modes[fade];
        }
        t->store_undo_checkpoint(kvl_wptr<kvl_widget>(t), kvl_undo_store_unless_locked);
    }
    return true;
}
