// What the address "/kvl/trackmanager" answers: track selection, clearing all
// layers and the "info" query. Main thread (the OSC server's end of frame).
#include "show/kvl_trackmanager.h"

#include "show/kvl_track.h"
#include "widgets/kvl_oscreply.h"

#include <cmath>
#include <cstdint>

namespace {

const wxString w_clear(L"clear");
const wxString w_select(L"select");
const wxString w_track(L"track");

// "track<n>" with n a whole decimal number: the zero-based index n - 1.
bool parse_track_word(const wxString& word, long& index)
{
    wxString rest;
    if (!word.StartsWith(w_track, &rest) || rest.empty())
        return false;
    // Checked by hand because ToLong also takes signs and leading blanks; "track+2" must fail.
    for (const wxUniChar c : rest)
        if (c < '0' || c > '9')
            return false;
    long n = 0;
    if (!rest.ToLong(&n))
        return false;
    // "track0" gives -1, which setActiveTrack refuses later; a number too large for long has
    // already failed in ToLong.
    index = n - 1;
    return true;
}

} // namespace

bool kvl_trackmanager::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    auto it = m.ArgumentsBegin();
    if (!idstring.empty() && it != m.ArgumentsEnd())
        ++it;
    if (it == m.ArgumentsEnd())
        return kvl_widget::osccallback(m, idstring);

    if (kvl_oscreply::is_arg_numeric(it)) {
        const float v = float(kvl_oscreply::get_arg_as_double(it));
        const int count = int(tracks.size());
        // NaN and infinities fall through to the base, which rejects them.
        if (std::isfinite(v) && v > 0.0f && v < 1.0f) {
            // With 4 tracks, 0.5 gives index 2, the third track.
            setActiveTrack(int(v * float(count)));
            return true;
        }
        if (std::isfinite(v) && v >= 1.0f) {
            const float index = std::trunc(v - 1.0f);
            // 2.9 gives index 1. The cap keeps the conversion within int's range; setActiveTrack
            // then logs and ignores an index past the end.
            setActiveTrack(index >= float(INT32_MAX) ? INT32_MAX : int(index));
            return true;
        }
        return kvl_widget::osccallback(m, idstring);
    }

    if (it->IsString()) {
        const wxString word = wxString::FromUTF8(it->AsStringUnchecked());
        if (word.CmpNoCase(w_clear) == 0) {
            // Slots empty at once, but clear_layers only queues the layers; each track then
            // deletes one per frame.
            for (size_t i = 0; i < tracks.size(); ++i)
                if (tracks[i])
                    tracks[i]->clear_layers();
            return true;
        }
        if (word.CmpNoCase(w_select) == 0) {
            ++it;
            // Without a string after "select" the message goes to the base handler below.
            if (it != m.ArgumentsEnd() && it->IsString()) {
                long index = 0;
                // -1 fails setActiveTrack's range check, whereas narrowing a large long could land
                // on a real track.
                if (parse_track_word(wxString::FromUTF8(it->AsStringUnchecked()), index))
                    setActiveTrack(index < 0 || index > INT32_MAX ? -1 : int(index));
                return true;
            }
        }
    }
    return kvl_widget::osccallback(m, idstring);
}

void kvl_trackmanager::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    const int count = int(tracks.size());
    wxString names;
    for (int i = 1; i <= count; ++i)
        names << w_track << i << ",";
    const int active = getActiveTrackIndex() + 1;
    // With two tracks and the first active, the reply is 1, "track1", 2, "track1,track2,".
    reply << osc::int32(active) << (w_track + wxString::Format("%d", active)) << osc::int32(count) << names;
}
