/*
 * Fills kvl_playlist::services with functions that reach the editor, its preload bank and the main
 * frame, looked up at each call. Functions taking a preload index check it against the bank's
 * count and turn the bank's std::runtime_error into an empty answer, most of them through
 * place_at. Installing also registers the playlist item kinds. Clearing stops the projector
 * threads and the command runner first, then empties the services and the kinds.
 */
#include "app/kvl_playlist_hooks.h"

#include <stdexcept>

#include <tinyxml.h>

#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "media/kvl_cached_media.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_pjlink.h"
#include "playlist/kvl_playlistitem_sys_command_runner.h"
#include "widgets/kvl_widget.h"

namespace {

// The bank answers a place that holds nothing with "Null pointer": for the
// playlist that is a place without media.
std::optional<kvl_playlist_services::media_size> preload_media_size(long index)
{
    kvl_editor* ed = kvl_widget::ed;
    // The index is tested while it is still a signed long; cast first, -1 would become a huge
    // unsigned number. With 10 places, 0 to 9 pass.
    if (!ed || index < 0 || index >= long(ed->preload_bank.getPreloadCount()))
        return std::nullopt;
    try {
        const kvl_wptr<kvl_preloadclip> place = ed->preload_bank.getPreload(unsigned(index));
        // An empty place and a place without media end in the same answer: no size.
        const kvl_cached_media* media = place ? place->getMedia() : nullptr;
        if (!media)
            return std::nullopt;
        return kvl_playlist_services::media_size{media->width, media->height};
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::optional<long> first_free_preload_place()
{
    kvl_editor* ed = kvl_widget::ed;
    if (!ed)
        return std::nullopt;
    const kvl_wptr<kvl_preloadclip> place = ed->preload_bank.get_first_free_preeload_or_append_free_place();
    if (!place)
        return std::nullopt;
    // Hands out the number the place itself carries, which the caller can pass to the other
    // functions as an index.
    return long(place->place_index);
}

// Loads a stored clip and layer into the place at index. False covers a missing editor, an index
// out of range and an empty place.
bool load_clip_and_layer(long index, TiXmlElement& clip, TiXmlElement& layer, int track, int layer_position,
                         long load_offset)
{
    kvl_editor* ed = kvl_widget::ed;
    if (!ed || index < 0 || index >= long(ed->preload_bank.getPreloadCount()))
        return false;
    try {
        const kvl_wptr<kvl_preloadclip> place = ed->preload_bank.getPreload(unsigned(index));
        if (!place)
            return false;
        place->load_clip_and_layer(&clip, &layer, track, layer_position, load_offset);
        // Only reached when the load did not throw. The try block covers the load as well as the
        // lookup, so false may also come from a load that had already begun.
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::optional<long> load_preload_at_free_index(const wxString& path)
{
    kvl_editor* ed = kvl_widget::ed;
    if (!ed)
        return std::nullopt;
    const int index = ed->preload_bank.load_preload_at_free_index(path);
    // A negative index is the bank's sign that nothing was loaded; it becomes an empty optional,
    // so callers need not know that sign.
    if (index < 0)
        return std::nullopt;
    return long(index);
}

long preload_count()
{
    return kvl_widget::ed ? long(kvl_widget::ed->preload_bank.getPreloadCount()) : 0;
}

// The place at index, or empty; the bank answers a missing one with "Null pointer".
kvl_wptr<kvl_preloadclip> place_at(long index)
{
    // Shared by the trigger hooks, so that they have only one case to test: an empty pointer
    // stands for no editor, a bad index and a refusal by the bank alike.
    kvl_editor* ed = kvl_widget::ed;
    if (!ed || index < 0 || index >= long(ed->preload_bank.getPreloadCount()))
        return {};
    try {
        return ed->preload_bank.getPreload(unsigned(index));
    } catch (const std::runtime_error&) {
        return {};
    }
}

// Sets the services that work on one preload place, along with a few on the editor. Readers answer
// a missing place with an empty value, and setters then do nothing.
void install_trigger_hooks(kvl_playlist_services& s)
{
    s.preload_place = [](long index) {
        const kvl_wptr<kvl_preloadclip> place = place_at(index);
        // Both branches must have the same type, so the clip pointer is made from the raw preload
        // pointer.
        return place ? kvl_wptr<kvl_clip>(place.get()) : kvl_wptr<kvl_clip>();
    };
    s.add_preload = [](long index) {
        const kvl_wptr<kvl_preloadclip> place = place_at(index);
        return place ? place->add_preload() : kvl_wptr<kvl_layer>();
    };
    // The return type is spelled out because the lambda returns both std::nullopt and a placement,
    // from which none could be deduced.
    s.preload_placement = [](long index) -> std::optional<kvl_playlist_services::placement> {
        const kvl_wptr<kvl_preloadclip> place = place_at(index);
        if (!place)
            return std::nullopt;
        return kvl_playlist_services::placement{place->get_track_selection(), place->get_layer_selection()};
    };
    s.set_preload_placement = [](long index, kvl_playlist_services::placement p) {
        if (const kvl_wptr<kvl_preloadclip> place = place_at(index)) {
            place->set_track_position(p.track);
            place->set_layer_position(p.layer);
        }
    };
    s.preload_name = [](long index) {
        wxString name;
        // getName fills the string it is given; for a missing place the name stays empty.
        if (const kvl_wptr<kvl_preloadclip> place = place_at(index))
            place->getName(name);
        return name;
    };
    s.preload_template_opacity = [](long index) -> std::optional<float> {
        const kvl_wptr<kvl_preloadclip> place = place_at(index);
        if (!place)
            return std::nullopt;
        return place->getLayerOpacity();
    };
    s.select_tab = [](int tab) {
        if (kvl_widget::ed)
            kvl_widget::ed->select_tab(tab);
    };
    s.preload_labels = [] {
        return kvl_widget::ed ? kvl_widget::ed->preload_bank.getPreloadComments() : wxArrayString();
    };
    s.set_preload_name = [](long index, const wxString& name) {
        if (const kvl_wptr<kvl_preloadclip> place = place_at(index))
            place->setName(name);
    };
    s.set_active_preload = [](long index) {
        // place_at serves as the test that the place exists, which also keeps a negative or too
        // large index from reaching the cast to int.
        if (kvl_widget::ed && place_at(index))
            kvl_widget::ed->preload_bank.setActivePreload(int(index));
    };
    s.preload_placement_choices = [](long index) -> std::optional<kvl_playlist_services::placement_choices> {
        const kvl_wptr<kvl_preloadclip> place = place_at(index);
        if (!place)
            return std::nullopt;
        kvl_playlist_services::placement_choices c;
        // The two lists are filled independently: a combo without an item array leaves its own
        // list empty and the other still counts.
        if (const wxArrayString* a = place->layer_combo.getItemArray())
            c.layers = *a;
        if (const wxArrayString* a = place->track_combo.getItemArray())
            c.tracks = *a;
        return c;
    };
    s.preload_fixture_layer = [](long index) {
        const kvl_wptr<kvl_preloadclip> place = place_at(index);
        return place ? place->get_fixturelayer() : kvl_wptr<kvl_layer>();
    };
    s.createClip = [](kvl_cached_media* media) {
        return kvl_widget::ed ? kvl_widget::ed->createClip(media) : kvl_wptr<kvl_clip>();
    };
}

} // namespace

void kvl_install_playlist_hooks()
{
    // The clear function undoes this registration as well as the services.
    kvl_register_playlistitem_kinds();
    kvl_playlist::services.preload_media_size = &preload_media_size;
    kvl_playlist::services.first_free_preload_place = &first_free_preload_place;
    kvl_playlist::services.load_clip_and_layer = &load_clip_and_layer;
    kvl_playlist::services.load_preload_at_free_index = &load_preload_at_free_index;
    kvl_playlist::services.preload_count = &preload_count;
    kvl_playlist::services.playlist_showing = [] {
        // Without an editor the playlist counts as not showing.
        return kvl_widget::ed && kvl_widget::ed->playlist_active();
    };
    install_trigger_hooks(kvl_playlist::services);
    kvl_playlist::services.show_playlist = [] {
        if (kvl_widget::ed)
            kvl_widget::ed->gotoPlaylist();
    };
    kvl_playlist::services.correction_load_cached = [](const wxString& path) {
        return kvl_widget::ed && kvl_widget::ed->correction_load_cached(path);
    };
    kvl_playlist::services.schedule_load = [](const wxString& path, int64_t delay) {
        kvlFrame* frame = wxGetApp().m_mainframe;
        // Unlike the other services this one throws: it returns nothing, so a caller could not
        // otherwise tell that no load was scheduled.
        if (!frame)
            throw std::runtime_error("no main frame");
        frame->schedule_load_file_internal(path, delay);
    };
}

// Undoes the install. The threads and the runner are told to stop while the services are still in
// place; the table is emptied after that.
void kvl_clear_playlist_hooks()
{
    // Projector threads still sending end within their time-outs; from now
    // on they log nothing.
    kvl_playlistitem_pjlink::stop_projector_threads(kvl_playlistitem_pjlink::projector_thread_bound());
    // Commands of system-command cells still running go on, unwatched.
    kvl_playlistitem_sys_command_runner::stop();
    // A default-made table replaces the whole set, so a service added to the install needs no line
    // here.
    kvl_playlist::services = kvl_playlist_services();
    // Both ends are included. Registering an empty function for each type takes away what the
    // install registered in that range.
    for (int type = kvl_plitem_none; type <= kvl_plitem_no_common_kind; ++type)
        kvl_playlistitem_factory::register_kind(type, {});
}
