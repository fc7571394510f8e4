#include "media/kvl_ffmpegmedia.h"

#include "media/kvl_avinput.h"
#include "media/kvl_ffmpegdialog.h"
#include "media/kvl_operator_request.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"

namespace {
const char* const external_choice = "external";
const char* const internal_choice = "internal";
} // namespace

bool kvl_ffmpegmedia::is_ffmpeg_media(const wxString& path)
{
    bool audio_only = false;
    {
        kvl_avinput input(path);
        if (!input.ok())
            return false;
        audio_only = input.best_stream(AVMEDIA_TYPE_VIDEO) < 0 && input.best_stream(AVMEDIA_TYPE_AUDIO) >= 0;
        if (input.best_stream(AVMEDIA_TYPE_VIDEO) < 0 && !audio_only)
            return false;
    }
    const wxFileName file(path);
    wxString choice, key;
    kvl_cached_media::get_external_internal_via_config(file, choice, key);
    if (choice == internal_choice)
        return false;
    if (choice != "unknown")
        return true;
    bool prefer_external = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        prefer_external = conf->getBool("/media/ffmpeg/", "prefer_external", true);
    }
    if (prefer_external) {
        kvl_cached_media::set_external_internal_via_config(file, external_choice);
        return true;
    }
    // Remote and automated opens never wait for an operator's answer.
    if (!kvl_operator_request::may_ask())
        return true;
    if (audio_only) {
        kvl_cached_media::set_external_internal_via_config(file, external_choice);
        return true;
    }
    kvl_ffmpegdialog dialog(kvl_get_main_frame_as_window_ptr(), -1, file.GetFullName());
    dialog.SetTitle(file.GetFullName());
    const bool internal = kvl_ffmpegdialog::run(dialog) == wxID_OK;
    if (dialog.checkbox_remember->GetValue())
        kvl_cached_media::set_external_internal_via_config(file,
                                                           internal ? internal_choice : external_choice);
    return !internal;
}
