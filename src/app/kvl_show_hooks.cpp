/*
 * Connects the compositing model's static hooks to the editor, the current set, the OSC server,
 * the DMX handler and the audio manager. The lambdas capture nothing, so they can be installed
 * before those objects are created. Without its object a hook gives a default value, such as zero
 * channels or an empty path, or does nothing.
 */
#include "app/kvl_show_hooks.h"

#include "app/kvl_dialog_kioskmode.h"
#include "audio/kvl_audiomanager.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_set.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_osc.h"
#include "show/kvl_clip.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_widget.h"

#include <wx/intl.h>

void kvl_install_show_hooks()
{
    kvl_clip::output_channel_count = [] {
        return kvl_widget::aud ? kvl_widget::aud->getOutputChannelCount() : 0;
    };
    kvl_track::create_clip_hook = [](kvl_cached_media* media) {
        return kvl_widget::ed ? kvl_widget::ed->createClip(media) : kvl_wptr<kvl_clip>();
    };
    kvl_trackmanager::state_update_hook = [] {
        if (kvl_osc* server = kvl_widget::osc)
            server->trigger_sending_osc_updates();
    };
    kvl_clip::media_library_path = [](int file, int folder) {
        // The pointer is read once, so the test and the call use the same object.
        kvl_iodmx* const dmx = kvl_widget::io_dmx;
        return dmx ? dmx->get_media_base_library_path(file, folder) : wxString();
    };
    kvl_layermanager::create_patch = [](int count) {
        if (kvl_widget::st)
            kvl_widget::st->createPatch(count);
    };
    kvl_layermanager::create_patch_for_keys = [] {
        if (kvl_widget::st)
            kvl_widget::st->createPatch();
    };
    kvl_trackmanager::area_box_hook = [](kvl_wptr<kvl_widget> w) {
        return kvl_widget::ed ? kvl_widget::ed->get_render_track_layermanager_sizer_h(w) : BBOX();
    };
    kvl_editor::kiosk_chooser = [] {
        kvl_dialog_kioskmode chooser(kvl_get_main_frame_as_window_ptr(), wxID_ANY,
                                     wxGetTranslation("Kiosk Mode"));
        // ShowModal's own result is not used. However the dialog was closed, end_kiosk gives the
        // answer, and it has to be read before the dialog goes out of scope.
        chooser.ShowModal();
        return chooser.end_kiosk();
    };
}

void kvl_clear_show_hooks()
{
    // Installed last, so it goes first; a new hook belongs at the mirrored place in both
    // functions.
    kvl_editor::kiosk_chooser = nullptr;
    kvl_clip::media_library_path = nullptr;
    kvl_trackmanager::area_box_hook = nullptr;
    kvl_layermanager::create_patch_for_keys = nullptr;
    kvl_layermanager::create_patch = nullptr;
    kvl_trackmanager::state_update_hook = nullptr;
    kvl_track::create_clip_hook = nullptr;
    kvl_clip::output_channel_count = nullptr;
}
