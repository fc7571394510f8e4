// What a clip answers on its own remote-control address, its "info" reply,
// the media the DMX media library names, and its one-line information text.
// Main thread (the OSC server's end of frame, the receivers' before-render).
#include "show/kvl_clip.h"

#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_oscreply.h"

#include <cmath>
#include <cstdint>

namespace {

// This suffix is matched with its case by EndsWith, while the command words below go through
// CmpNoCase, so "Clear" and "CLEAR" work alike.
const wxString w_media(L"media");
const wxString w_clipinfo(L"clipinfo");
const wxString w_clear(L"clear");
const wxString w_preview(L"preview");
const char* const no_media_text = "empty";

// A receiver's raw value cut toward zero; what is no index at all gives 0.
int index_of(float raw)
{
    // float(INT32_MAX) rounds up to 2147483648, so the >= test also stops the first value an int
    // cannot hold; NaN and infinities end here too.
    if (!std::isfinite(raw) || raw <= float(INT32_MIN) || raw >= float(INT32_MAX))
        return 0;
    // 7.9 gives 7 and -0.9 gives 0.
    return int(raw);
}

} // namespace

void kvl_clip::setMedia(const wxString& path, unsigned char jump_to_keyin)
{
    // Without a media cache the path is not looked at and the clip is left with no media, as after
    // "clear".
    setMedia(mc ? mc->openMedia(path, 0, 0) : nullptr, jump_to_keyin);
}

bool kvl_clip::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    if (media && wxString::FromUTF8(m.AddressPattern()).EndsWith(w_media))
        return media->osccallback(m, idstring) != 0;

    // A non-empty idstring means that one leading argument stands before the command. If nothing
    // follows it, or what follows is no string, the base class answers.
    auto it = m.ArgumentsBegin();
    if (!idstring.empty() && it != m.ArgumentsEnd())
        ++it;
    if (it == m.ArgumentsEnd() || !it->IsString())
        return kvl_widget::osccallback(m, idstring);

    const wxString s = wxString::FromUTF8(it->AsStringUnchecked());
    if (s.CmpNoCase(w_clipinfo) == 0) {
        KVL_INFO("IO017: OSC query command clipinfo is deprecated please use info");
    } else if (s.CmpNoCase(w_clear) == 0) {
        setMedia(nullptr, 1);
    } else if (s.CmpNoCase(w_preview) == 0 && media) {
        // The snapshot is the whole answer to this command, so the info reply below is skipped.
        oscsendsnapshot(m, idstring);
        return true;
    } else {
        setMedia(s, 1);
    }
    oscsendclipinfo(m, idstring);
    return true;
}

// Both branches write six fields in the same order and types (frames, width, height, frame
// milliseconds, cache state, path), so a receiver can read them by position.
void kvl_clip::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    if (!media) {
        reply << osc::int64(0) << osc::int64(0) << osc::int64(0) << osc::int64(0) << no_media_text
              << no_media_text;
        return;
    }
    const float frame_ms = media->frameduration.load();
    // Cut to whole milliseconds, 33.37 giving 33; a value that is not finite must not reach the
    // integer cast.
    const int64_t whole_ms = std::isfinite(frame_ms) ? int64_t(frame_ms) : 0;
    const int type = int(media->getType());
    const bool complete = type > int(mediatype_unassigned) || media->cachecomplete.load() != 0;
    reply << osc::int64(media->framecount) << osc::int64(media->width) << osc::int64(media->height)
          << osc::int64(whole_ms) << (complete ? "cachecomplete" : "notcachecomplete")
          << media->sourcefile.GetFullPath();
}

void kvl_clip::oscsendclipinfo(const osc::ReceivedMessage& m, const wxString& idstring)
{
    ostreampacket_ready_for_reply reply(m, idstring);
    osc_handle_query_info(reply);
    reply.finish();
}

void kvl_clip::setMediaByCallback()
{
    // File and folder numbers arrive one at a time, and each arrival looks up the pair with the
    // other's last value.
    const int file_number = index_of(file_input_raw);
    const int folder_number = index_of(folder_input_raw);
    const wxString path = media_library_path ? media_library_path(file_number, folder_number) : wxString();
    if (path.empty()) {
        library_folder_index = 0;
        library_file_index = 0;
        setMedia(nullptr, 1);
        return;
    }
    library_folder_index = folder_number;
    library_file_index = file_number;
    setMedia(path, 1);
}

void kvl_clip::clip_info(wxString text)
{
    info_button.setText(text);
}

void kvl_clip::clip_info(int n)
{
    // Padded to four digits: 7 becomes "0007".
    clip_info(wxString::Format("%04i", n));
}

void kvl_clip::clip_info(float f)
{
    clip_info(wxString::Format("%.3f", double(f)));
}

wxString kvl_clip::getClipInfo() const
{
    return info_button.getText();
}
