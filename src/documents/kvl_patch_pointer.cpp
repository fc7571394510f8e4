// A patch under the pointer: a click opens or closes its cell, a drag drops it
// onto another widget, which decides by its type what the drop means. Main
// thread only.
#include <tinyxml.h>

#include <vector>

#include "audio/kvl_patchreceiving_textbutton.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_preloadbank.h"
#include "documents/kvl_preloadclip.h"
#include "documents/kvl_set.h"
#include "playlist/kvl_playlistitem.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widgetregistry.h"

namespace {
// A preload drop leaves position and scale to the places.
const char* const placement_attributes[] = {"transX", "transY", "scale"};
// Placement indexes of a preload load that keep the place's own.
constexpr int keep_placement = -33;

// A place the bank still has a load queued for is taken: the load would
// overwrite what the drop puts there.
bool queued_for(unsigned place)
{
    if (!kvl_widget::ed)
        return false;
    const auto& queue = kvl_widget::ed->preload_bank.loadmap;
    const auto it = queue.find(int(place));
    return it != queue.end() && !it->second.empty();
}
} // namespace

void kvl_patch::toggle_expansion()
{
    if (expansion_factor <= 0)
        expansion_direction = 1;
    else if (expansion_factor >= 1)
        expansion_direction = -1;
}

void kvl_patch::load_into_track(kvl_wptr<kvl_track> track)
{
    // Clips this patch paused stay paused under the new load.
    if (paused)
        pauseClipList();
    pause_button.toggled = paused ? 0 : 1;
    if (tr && track)
        tr->loadPatch(this, track);
    if (mr)
        mr->active_widget.release();
}

void kvl_patch::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    if (zs.state != kvl_zs::release)
        return;
    kvl_widget* target = dropped_on();
    if (!target) {
        if (expansion_factor >= 1)
            io_load_index_check_conflict();
        toggle_expansion();
        return;
    }
    switch (target->getType()) {
    case kvl_wt::linksunten:
        if (st)
            st->deletePatch(kvl_wptr<kvl_patch>(this));
        break;
    case kvl_wt::layermanager:
    case kvl_wt::editor:
        load_into_track(tr ? tr->getActiveTrack() : kvl_wptr<kvl_track>());
        break;
    case kvl_wt::patch:
        if (st)
            st->dropInPatch(kvl_wptr<kvl_patch>(this), kvl_wptr<kvl_patch>(dynamic_cast<kvl_patch*>(target)));
        break;
    case kvl_wt::track:
        load_into_track(kvl_wptr<kvl_track>(dynamic_cast<kvl_track*>(target)));
        break;
    case kvl_wt::preloadclip:
        if (auto* place = dynamic_cast<kvl_preloadclip*>(target))
            drop_on_preloads(*place);
        break;
    case kvl_wt::preloadbutton: {
        // A preload's button: its parent is the preload.
        const kvl_wptr<kvl_widget> parent = target->getParent();
        if (auto* place = dynamic_cast<kvl_preloadclip*>(parent.get()))
            drop_on_preloads(*place);
        break;
    }
    case kvl_wt::mapfacet:
        map_facet_input_to_this(target);
        break;
    case kvl_wt::patchreceiving_textbutton:
        if (auto* field = dynamic_cast<kvl_patchreceiving_textbutton*>(target))
            field->patchWasDropped(this, getName());
        break;
    case kvl_wt::playlistitem:
        if (auto* cue = dynamic_cast<kvl_playlistitem*>(target))
            cue->create_from_patch(snapshot, fade_in_time.getIntValue());
        break;
    default:
        break;
    }
}

bool kvl_patch::drop_on_preloads(kvl_preloadclip& first)
{
    // The copy's clips lose their placement; the snapshot keeps it.
    TiXmlElement copy = snapshot;
    struct pair {
        TiXmlElement* clip;
        TiXmlElement* layer;
    };
    std::vector<pair> pairs;
    size_t clips = 0;
    for (TiXmlElement* t = copy.FirstChildElement("Track"); t; t = t->NextSiblingElement("Track")) {
        TiXmlElement* layer = t->FirstChildElement("Layer");
        for (TiXmlElement* c = t->FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
            ++clips;
            if (!layer)
                continue; // a clip without its layer cannot be placed
            for (const char* a : placement_attributes)
                c->RemoveAttribute(a);
            pairs.push_back({c, layer});
            layer = layer->NextSiblingElement("Layer");
        }
    }

    // The first place is taken whatever it holds; each further one the clips
    // need must be there, hold no media and have no load queued. The places
    // after the last needed one are no concern of the drop.
    std::vector<kvl_preloadclip*> places;
    places.push_back(&first);
    for (size_t k = 1; k < pairs.size(); ++k) {
        kvl_wptr<kvl_preloadclip> next;
        if (ed)
            next = ed->preload_bank.getPreload(first.place_index + unsigned(k));
        if (!next || next->getMedia() || queued_for(first.place_index + unsigned(k))) {
            places.clear();
            break;
        }
        places.push_back(next.get());
    }
    if (places.size() < clips || pairs.size() < clips) {
        KVL_ERROR("SP001: More free places needed for drop action");
        return false;
    }
    for (size_t k = 0; k < pairs.size(); ++k)
        places[k]->load_clip_and_layer(pairs[k].clip, pairs[k].layer, keep_placement, keep_placement,
                                       long(millis.load()));
    return true;
}
