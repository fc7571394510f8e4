/*
 * Keeps a show's patches in order, finds them for addresses and moves track state to and from XML.
 * Patches made here are held twice: own_patches owns them, while patches lists handles and fixes
 * the order and the index. Lookups go through the handle list, so they also reach listed patches
 * that this set does not own.
 */
#include "show/kvl_set.h"

#include "show/kvl_patch.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "widgets/kvl_widgetresolver.h"

#include <tinyxml.h>

#include <wx/utils.h>

kvl_set::kvl_set() = default;

kvl_set::~kvl_set()
{
    // The handles go first, so the list holds none to a patch being deleted below.
    patches.clear();
    while (!own_patches.empty())
        own_patches.pop_back();
}

kvl_wptr<kvl_patch> kvl_set::createPatch(int count)
{
    // Ownership comes first, then the handle. The patch sits on the heap, so its address stays
    // valid when the vector grows.
    own_patches.push_back(std::make_unique<kvl_patch>());
    kvl_wptr<kvl_patch> patch(own_patches.back().get());
    patches.push_back(patch);
    if (tr)
        tr->makePatch(patch.get(), count);
    return patch;
}

kvl_wptr<kvl_patch> kvl_set::createPatch()
{
    return createPatch(patch_count_for_keys(wxGetKeyState(WXK_SHIFT), wxGetKeyState(WXK_CONTROL)));
}

int kvl_set::patch_count_for_keys(bool shift, bool ctrl)
{
    if (ctrl)
        return shift ? 3 : 0;
    return shift ? 2 : 1;
}

void kvl_set::setLastActivatedPatch(kvl_wptr<kvl_patch> patch)
{
    // Compared by address. An empty handle or a foreign patch leaves the earlier choice in place.
    for (size_t i = 0; i < patches.size(); ++i)
        if (patch && patches[i].get() == patch.get()) {
            last_activated = patch;
            return;
        }
}

kvl_wptr<kvl_patch> kvl_set::getPatch(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= patches.size())
        return {};
    return patches[static_cast<size_t>(index)];
}

kvl_wptr<kvl_widget> kvl_set::resolve_set(wxStringTokenizer& tokens)
{
    if (tokens.HasMoreTokens())
        return getChild(tokens.GetNextToken());
    return kvl_wptr<kvl_widget>(this);
}

kvl_wptr<kvl_widget> kvl_set::resolve_patch(wxStringTokenizer& tokens) const
{
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    if (index < 0)
        return {};
    return getPatch(index);
}

void kvl_set::save_tracks(TiXmlElement& parent)
{
    TiXmlElement tracks(tracks_element);
    if (tr)
        for (size_t i = 0; i < tr->tracks.size(); ++i)
            if (tr->tracks[i])
                tr->tracks[i]->save(tracks);
    // TinyXML stores a clone, so the element must be complete by now; the local one ends with this
    // function.
    parent.InsertEndChild(tracks);
}

void kvl_set::load_tracks(TiXmlElement& parent, long offset)
{
    TiXmlElement* tracks = parent.FirstChildElement(tracks_element);
    if (!tracks || !tr)
        return;
    unsigned index = 0;
    for (TiXmlElement* e = tracks->FirstChildElement("Track"); e;
         e = e->NextSiblingElement("Track"), ++index) {
        // Elements are matched by position, not by a stored number; the first one without a track
        // ends the loading.
        const kvl_wptr<kvl_track> track = tr->getTrack(index);
        if (!track)
            return;
        track->load(*e, offset);
    }
}
