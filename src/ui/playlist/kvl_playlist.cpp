/*
 * Keeps the cue lists, follows which one is active and answers remote addresses from that list.
 * The constructor builds one list and activates it; later a list's release callback carries its
 * index to callback(), which hands it to set_active_list(). That method changes active_list and
 * active_container together, and resolve_playlist() reads the latter. The playlist's file lives
 * apart from the lists: loading and saving work on m_document alone.
 */
#include "ui/playlist/kvl_playlist.h"

#include "ui/playlist/kvl_playlistcontainer.h"
#include "ui/playlist/kvl_playlistcuecomment.h"
#include "ui/playlist/kvl_playlistitem.h"

#include <climits>

#include <wx/intl.h>

#include "utils/kvl_log.h"
#include "utils/kvl_xml_document.h"

kvl_playlist::kvl_playlist()
    : kvl_filesaveable("playlist", "*.kvlplaylist", _("Select a Playlist")),
      m_document(std::make_unique<TiXmlElement>(root_name))
{
    m_document->SetAttribute(version_name, file_version);
    vertical_scrollbar.setValue(1.0f);
    // The list has to exist before set_active_list(), which would otherwise leave active_container
    // empty.
    create_container();
    set_active_list(0);
}

// The lists (and with them every cell) go before the children they call.
kvl_playlist::~kvl_playlist()
{
    active_container.release();
    lists.clear();
}

kvl_playlistcontainer& kvl_playlist::create_container()
{
    lists.push_back(std::make_unique<kvl_playlistcontainer>(*this));
    kvl_playlistcontainer& list = *lists.back();
    // The id is the list's index, 0 for the first, so lists can't be reordered without setting
    // their callbacks again.
    list.set_callback(kvl_wptr<kvl_widget>(this), int(lists.size() - 1));
    return list;
}

void kvl_playlist::set_active_list(int index)
{
    if (index < 0 || size_t(index) >= lists.size())
        index = 0;
    active_list = index;
    active_container = lists.empty() ? kvl_wptr<kvl_playlistcontainer>()
                                     : kvl_wptr<kvl_playlistcontainer>(lists[size_t(index)].get());
}

void kvl_playlist::callback(KVL_CALLBACK cb)
{
    const int kind = cb.kind_number();
    if (kind == kvl_cb::now_next_refresh) {
        ++now_next_refreshes;
        return;
    }
    const int id = cb.id_number();
    if (kind == kvl_zs::release && id >= 0 && size_t(id) < lists.size())
        set_active_list(id);
}

kvl_wptr<kvl_widget> kvl_playlist::resolve_playlist(wxStringTokenizer& tokens)
{
    if (!tokens.HasMoreTokens())
        return kvl_wptr<kvl_widget>(this);
    const wxString first = tokens.GetNextToken();
    // Children are asked first, so a child named "container" would hide the branch for cue lists
    // below.
    if (kvl_wptr<kvl_widget> child = getChild(first))
        return child;
    if (first != "container")
        return {};

    const size_t left = tokens.CountTokens();
    if (left == 1) {
        const wxString which = tokens.GetNextToken();
        if (which == "active" || which == "1")
            return active_container;
        return {};
    }
    // Five tokens such as "active", "column", "3", "row", "5" give c = 3 and r = 5, hence
    // get_item_at(2, 4); the first, second and fourth are not compared with anything.
    if (left != 5)
        return {};
    wxString t[5];
    for (auto& s : t)
        s = tokens.GetNextToken();
    long c = 0, r = 0;
    if (!t[2].ToLong(&c, 10) || !t[4].ToLong(&r, 10))
        return {};
    const kvl_wptr<kvl_playlistcontainer> list = active_container;
    if (!list)
        return {};
    // Addresses count from 1; out-of-range numbers name nothing.
    if (r < 1 || r > INT_MAX || c < 0 || c > INT_MAX)
        return {};
    if (c == 0)
        return list->get_cuecomment_at(static_cast<unsigned int>(r - 1));
    return list->get_item_at(static_cast<int>(c - 1), static_cast<int>(r - 1));
}

bool kvl_playlist::saveToFile(wxFileName file)
{
    TiXmlDocument doc;
    // InsertEndChild() inserts a copy, so m_document stays with the playlist and can be saved
    // again.
    doc.InsertEndChild(*m_document);
    if (write_whole_xml_file(file, doc))
        return true;
    KVL_ERROR("Could not save playlist");
    return false;
}

bool kvl_playlist::openFromFile(wxFileName file)
{
    TiXmlDocument doc;
    wxString why;
    if (!kvl_read_xml_document(file.GetFullPath(), doc, root_name, why)) {
        KVL_ERROR(wxString::Format("Could not load playlist %s: %s", file.GetFullPath(), why).utf8_str());
        return false;
    }
    // The root is copied because doc and its elements end with this call.
    m_document = std::make_unique<TiXmlElement>(*doc.RootElement());
    return true;
}
