/*
 * Connects the layer's service table to the editor, the preload bank, the media cache and the MIDI
 * output, so that the layer code can call them without including their headers. Calls to the
 * editor, cache and MIDI output test the static pointer of kvl_widget each time, and the preload
 * functions test the pointer they are given. Install and clear must name the same slots, as each
 * one is set and removed singly.
 */
#include "app/kvl_layer_hooks.h"

#include <stdexcept>

#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "io/kvl_iomidi.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "widgets/kvl_widget.h"

namespace {

using w = kvl_widget;

kvl_wptr<kvl_clip> create_clip(kvl_cached_media* media)
{
    return w::ed ? w::ed->createClip(media) : kvl_wptr<kvl_clip>();
}

kvl_wptr<kvl_clip> create_clip_copy(kvl_wptr<kvl_clip> source)
{
    return w::ed ? w::ed->createClip(source, 0) : kvl_wptr<kvl_clip>();
}

void set_highest_clip(kvl_wptr<kvl_clip> clip)
{
    if (w::ed)
        w::ed->setHighestClip(clip);
}

// The bank answers a place that holds no entry with "Null pointer": for the
// layer that is a place without a clip.
kvl_wptr<kvl_clip> preload_place_clip(int index)
{
    // Tested before the cast, which would turn -1 into a very large place number.
    if (!w::ed || index < 0)
        return {};
    try {
        const kvl_wptr<kvl_preloadclip> p = w::ed->preload_bank.getPreload(unsigned(index));
        // The result is the place itself seen as a clip, not a copy, so changes made through it
        // change the bank's entry.
        return kvl_wptr<kvl_clip>(p.get());
    } catch (const std::runtime_error&) {
        // Only runtime errors count as an empty place; any other type of exception passes on to
        // the layer.
        return {};
    }
}

kvl_cached_media* open_media(const wxString& path)
{
    return w::mc ? w::mc->openMedia(path, 0, 0) : nullptr;
}

// An empty pointer reads as opacity 0, and the setter below drops its value without a word.
float preload_get_layer_opacity(kvl_wptr<kvl_preloadclip> p)
{
    return p ? p->getLayerOpacity() : 0.0f;
}

void preload_set_layer_opacity(kvl_wptr<kvl_preloadclip> p, float opacity)
{
    if (p)
        p->setLayerOpacity(opacity);
}

void preload_do_layer_copy_over(kvl_wptr<kvl_preloadclip> p, kvl_layer& layer)
{
    if (p)
        p->doLayerCopyOver(layer);
}

void preload_on_created_layer_deleted(kvl_wptr<kvl_preloadclip> p)
{
    if (p)
        p->on_created_layer_deleted();
}

kvl_wptr<kvl_clip> preload_as_clip(kvl_wptr<kvl_preloadclip> p)
{
    return kvl_wptr<kvl_clip>(p.get());
}

// A closed preload renders its template's texture at a reduced size.
bool preload_clip_activated(kvl_clip& c)
{
    return c.is_activated();
}

// Motorised faders follow the values of an activated layer.
void send_to_motorfader(const wxString& receiver, float value)
{
    // Without the MIDI object the value is dropped, not kept for later, so a fader gets nothing
    // until the next value is sent.
    if (w::io_mid)
        w::io_mid->send_value_to_io_through_receiver_string(receiver, value);
}

} // namespace

void kvl_install_layer_hooks()
{
    kvl_layer_services& s = kvl_layer::services;
    s.create_clip = &create_clip;
    s.create_clip_copy = &create_clip_copy;
    s.set_highest_clip = &set_highest_clip;
    s.preload_place_clip = &preload_place_clip;
    s.open_media = &open_media;
    s.preload_get_layer_opacity = &preload_get_layer_opacity;
    s.preload_set_layer_opacity = &preload_set_layer_opacity;
    s.preload_do_layer_copy_over = &preload_do_layer_copy_over;
    s.preload_on_created_layer_deleted = &preload_on_created_layer_deleted;
    s.preload_as_clip = &preload_as_clip;
    s.preload_clip_activated = &preload_clip_activated;
    s.send_to_motorfader = &send_to_motorfader;
    kvl_clip::layer_audio_level = &kvl_layer::audio_level_of;
}

// Slots are cleared one by one, in the reverse order of the install, because the same table also
// holds the track manager's entries, which have to stay. Replacing the whole table would wipe
// those too. A slot added above needs its line here.
void kvl_clear_layer_hooks()
{
    kvl_clip::layer_audio_level = nullptr;
    kvl_layer_services& s = kvl_layer::services;
    s.send_to_motorfader = nullptr;
    s.preload_clip_activated = nullptr;
    s.preload_as_clip = nullptr;
    s.preload_on_created_layer_deleted = nullptr;
    s.preload_do_layer_copy_over = nullptr;
    s.preload_set_layer_opacity = nullptr;
    s.preload_get_layer_opacity = nullptr;
    s.open_media = nullptr;
    s.preload_place_clip = nullptr;
    s.set_highest_clip = nullptr;
    s.create_clip_copy = nullptr;
    s.create_clip = nullptr;
}
