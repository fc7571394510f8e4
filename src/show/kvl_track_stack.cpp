// The layer slots of a track: adding, removing (at once or one per frame),
// reordering and the active layer.
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

#include <new>
#include <set>

namespace {

bool fixture_mode_on()
{
    kvl_singleton_ref<kvl_config> cfg;
    return cfg->getBool("/io/", "translate_active_to_fixture_mode", false);
}

// Through the manager the mark also runs state_update_hook and is dropped during shutdown; a track
// without a manager just sets its own flag.
void mark_dirty(kvl_track* t)
{
    if (kvl_widget::tr)
        kvl_widget::tr->setTrackDirty(kvl_wptr<kvl_track>(t));
    else
        t->program_dirty = 1;
}

} // namespace

// Takes the handle by reference and empties it before the delete, so the slot no longer names the
// layer while its destructor runs.
void kvl_track::delete_layer(kvl_wptr<kvl_layer>& slot)
{
    kvl_layer* layer = slot.get();
    slot.release();
    delete layer;
}

kvl_wptr<kvl_layer> kvl_track::create_new_layer()
{
    return kvl_wptr<kvl_layer>(new kvl_layer());
}

kvl_wptr<kvl_layer> kvl_track::addLayer(kvl_wptr<kvl_clip> clip, int position)
{
    const int count = int(slots.size());
    int slot;
    if (position == kvl_trackmanager::none) {
        // An empty handle matches the first empty slot, because getLayer compares raw pointers; a
        // full track gives the negative none and nothing is added.
        slot = getLayer(kvl_wptr<kvl_layer>());
        if (slot < 0)
            return {};
    } else {
        if (count == 0)
            return {};
        // With 4 slots, position 9 lands in slot 3 and position -1 in slot 0; a layer already
        // there is deleted at once, not queued.
        slot = std::clamp(position, 0, count - 1);
        if (slots[size_t(slot)])
            removeLayer(slot);
    }
    kvl_wptr<kvl_layer> layer = create_new_layer();
    slots[size_t(slot)] = layer;
    layer->setTrack(kvl_wptr<kvl_track>(this));
    if (clip)
        layer->setClip(clip);
    layer->position_in_stack = slot;
    mark_dirty(this);
    // Has to follow the slot assignment: outside fixture mode an empty slot would set the active
    // index to none.
    setActiveLayerByIndex(slot);
    return layer;
}

int kvl_track::removeLayer(int slot)
{
    if (slot < 0 || size_t(slot) >= slots.size())
        return 0;
    if (slots[size_t(slot)])
        delete_layer(slots[size_t(slot)]);
    mark_dirty(this);
    return 1;
}

int kvl_track::removeLayer(kvl_wptr<kvl_layer> layer)
{
    // An empty handle would otherwise match the first empty slot in getLayer and report a removal.
    if (!layer)
        return 0;
    const int slot = getLayer(layer);
    if (slot < 0)
        return 0;
    return removeLayer(slot);
}

int kvl_track::removeLayerDeferred(kvl_wptr<kvl_layer> layer)
{
    if (!layer) {
        setActiveLayerByIndex(0);
        mark_dirty(this);
        return 0;
    }
    // Also a layer of another track: it goes with this track's next frames and
    // its own slot empties when it is deleted.
    if (std::find_if(deletearray.begin(), deletearray.end(), [&](const kvl_wptr<kvl_layer>& d) {
            return d.get() == layer.get();
        }) == deletearray.end())
        deletearray.push_back(layer);
    const int slot = getLayer(layer);
    if (slot >= 0) {
        // Only the slot lets go here; the layer lives on in deletearray until clear_deletearray
        // deletes it. The activation that follows sees an empty slot, so the index becomes none,
        // or stays at this slot in fixture mode.
        slots[size_t(slot)].release();
        setActiveLayerByIndex(slot);
        mark_dirty(this);
        return 1;
    }
    setActiveLayerByIndex(0);
    mark_dirty(this);
    return 0;
}

void kvl_track::clear_layers()
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i])
            removeLayerDeferred(slots[i]);
    // Set after the loop, since each deferred removal goes through setActiveLayerByIndex, which in
    // fixture mode leaves a slot number behind.
    active_layer_index = kvl_trackmanager::none;
    mark_dirty(this);
}

// Takes entries from the newest end. With all at 0 it handles one per call, so before_render_frame
// spreads three queued layers over three frames; otherwise it empties the queue.
void kvl_track::clear_deletearray(unsigned char all)
{
    while (!deletearray.empty()) {
        kvl_wptr<kvl_layer> newest = deletearray.back();
        deletearray.pop_back();
        if (newest) {
            // A layer of another track leaves that track's slot as it goes.
            if (tr)
                for (size_t t = 0; t < tr->tracks.size(); ++t)
                    if (tr->tracks[t])
                        for (kvl_wptr<kvl_layer>& s : tr->tracks[t]->slots)
                            if (s.get() == newest.get())
                                s.release();
            delete_layer(newest);
        }
        if (!all)
            return;
    }
}

// Swaps two slots and renumbers the layers. active_layer_index stays with its slot: with slot 0
// active, swapping 0 and 2 makes the layer from slot 2 the active one.
void kvl_track::changeLayerOrder(unsigned a, unsigned b)
{
    if (a == b || a >= slots.size() || b >= slots.size())
        return;
    kvl_wptr<kvl_layer> keep = slots[a];
    slots[a] = slots[b];
    slots[b] = keep;
    set_layerstackpositions();
    mark_dirty(this);
}

void kvl_track::set_layerstackpositions()
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i])
            slots[i]->position_in_stack = int(i);
}

void kvl_track::check_transformset()
{
    std::set<kvl_wptr<kvl_layer>> set;
    for (const kvl_wptr<kvl_layer>& s : slots)
        if (s)
            set.insert(s);
    kvl_layer::set_transformset(set);
}

void kvl_track::setActiveLayerByIndex(int index)
{
    const bool inside = index >= 0 && size_t(index) < slots.size();
    kvl_wptr<kvl_layer> layer = inside ? slots[size_t(index)] : kvl_wptr<kvl_layer>();
    // Fixture mode keeps a slot number even for an empty slot; otherwise an empty slot means none.
    // With 4 slots, index 7 gives 3 in fixture mode and none outside it, and activates no layer
    // either way.
    if (fixture_mode_on()) {
        active_layer_index = slots.empty() ? 0 : std::clamp(index, 0, int(slots.size()) - 1);
    } else {
        active_layer_index = layer ? index : kvl_trackmanager::none;
    }
    if (layer) {
        layer->on_activate();
        layer->raiseClipInEditor();
    }
}

kvl_wptr<kvl_layer> kvl_track::getLayer(unsigned slot) const
{
    if (slot >= slots.size())
        return {};
    return slots[slot];
}

int kvl_track::getLayer(kvl_wptr<kvl_layer> layer) const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].get() == layer.get())
            return int(i);
    return kvl_trackmanager::none;
}

kvl_wptr<kvl_layer> kvl_track::getActiveLayer() const
{
    if (active_layer_index < 0)
        return {};
    return getLayer(unsigned(active_layer_index));
}

int kvl_track::getUsedLayerCount() const
{
    int n = 0;
    for (const kvl_wptr<kvl_layer>& s : slots)
        if (s)
            ++n;
    return n;
}

void kvl_track::before_render_frame()
{
    clear_deletearray(0);
    kvl_widget::before_render_frame();
}
