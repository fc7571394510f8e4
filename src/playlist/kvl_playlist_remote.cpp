// The playlist as remote control reaches it: the addresses below
// "/kvl/playlist", the "select" command, its "info" answer and the values it
// exports to the OSC server.
#include "playlist/kvl_playlist.h"

#include <climits>
#include <cstring>

#include <oscpack/osc/OscReceivedElements.h>

#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem.h"
#include "widgets/kvl_oscreply.h"

namespace {

// The number of a whole token in base 10, nothing else.
bool whole_token(const wxString& t, long& n)
{
    return !t.empty() && t.ToLong(&n, 10);
}

std::string narrow(const wxString& s)
{
    // The string copies the bytes while the temporary UTF-8 buffer still lives, which is until the
    // end of this statement.
    return std::string(s.utf8_str().data());
}

} // namespace

// An address that ends here names the playlist itself, and a child widget of that name wins over
// the word "container". After "container", one token names the list and five tokens name a place
// in it, with the column third and the row fifth: column 2 and row 3 lead to get_item_at(1, 2),
// column 0 and row 3 to get_cuecomment_at(2). Anything else gives an empty handle.
kvl_wptr<kvl_widget> kvl_playlist::resolve_playlist(wxStringTokenizer& tokens)
{
    if (!tokens.HasMoreTokens())
        return kvl_wptr<kvl_widget>(this);
    const wxString first = tokens.GetNextToken();
    if (kvl_wptr<kvl_widget> child = getChild(first))
        return child;
    if (first != "container")
        return {};

    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    // CountTokens leaves the tokens unread, so the length can choose the form of the address
    // first.
    const size_t left = tokens.CountTokens();
    if (left == 1) {
        const wxString which = tokens.GetNextToken();
        // "1" names the active list as well, not the first one.
        if (which == "active" || which == "1")
            return list;
        return {};
    }
    if (left != 5 || !list)
        return {};
    wxString t[5];
    for (auto& s : t)
        s = tokens.GetNextToken();
    long c = 0, r = 0;
    if (!whole_token(t[2], c) || !whole_token(t[4], r))
        return {};
    // Addresses count from 1; numbers outside the grid name nothing.
    if (r < 1 || r > INT_MAX || c < 0 || c > INT_MAX)
        return {};
    if (c == 0)
        return list->get_cuecomment_at(static_cast<unsigned int>(r - 1));
    return list->get_item_at(static_cast<int>(c - 1), static_cast<int>(r - 1));
}

// With a non-empty idstring the first argument is passed over. "select", in upper or lower case,
// is taken only when a string follows it; otherwise the base class gets the whole message.
bool kvl_playlist::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    auto it = m.ArgumentsBegin();
    if (!idstring.empty() && it != m.ArgumentsEnd())
        ++it;
    if (it != m.ArgumentsEnd() && it->IsString() &&
        wxString::FromUTF8(it->AsStringUnchecked()).CmpNoCase("select") == 0) {
        auto name = it;
        ++name;
        if (name != m.ArgumentsEnd() && name->IsString()) {
            on_navigate(wxString::FromUTF8(name->AsStringUnchecked()));
            return true;
        }
    }
    return kvl_widget::osccallback(m, idstring);
}

void kvl_playlist::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    // Pause is tested first, so a paused clip with time left answers "paused".
    if (paused)
        reply << "paused";
    else if (getPlayingClipCountdownTime() > 0)
        reply << "playing";
    else
        reply << "stopped";
}

void kvl_playlist::storeState(const wxString& prefix, std::map<std::string, float>& state)
{
    const wxString base = prefix + "playlist/";
    state[narrow(base + "play_state")] = getPlayingClipCountdownTime() >= 1 ? 1.0f : 0.0f;
    state[narrow(base + "pause_state")] = paused ? 1.0f : 0.0f;
    // Each list writes below its own index, counted from 0, as in "playlist/playlistcontainer0/".
    for (size_t n = 0; n < lists.size(); ++n)
        lists[n]->storeState(base + wxString::Format("playlistcontainer%lu/", static_cast<unsigned long>(n)),
                             state);
}
