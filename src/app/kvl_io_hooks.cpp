/*
 * Fills the service table of the input mapping with small functions that look up the editor, media
 * cache, renderer, menu or canvas at the moment of the call. Most slots go through the static
 * pointers of kvl_widget and give an empty answer or do nothing when the pointer is null. The time
 * code and time suggestion functions are called from the MIDI poll thread and use the published
 * playlist pointer or the application's main frame instead. The table is written without a lock,
 * so it has to be filled before that thread runs and cleared after it has ended.
 */
#include "app/kvl_io_hooks.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "app/kvl_menubar.h"
#include "audio/kvl_linksunten.h"
#include "canvas/kvl_glcanvas.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_preloadclip.h"
#include "documents/kvl_set.h"
#include "io/kvl_iobase.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "playlist/kvl_playlist.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_widget.h"

namespace {

bool kiosk_mode()
{
    return kvl_widget::ed && kvl_widget::ed->is_kiosk();
}

bool liveeditor_active()
{
    return kvl_widget::ed && kvl_widget::ed->liveeditor_active();
}

// The receiver is a control that sits directly on a clip, so only its immediate parent is tried.
// No parent, or a parent of another type, gives texture 0.
uint32_t clip_preview_texture(kvl_widget& receiver)
{
    auto* clip = dynamic_cast<kvl_clip*>(receiver.getParent().get());
    return clip ? clip->get_preview_texture() : 0;
}

// Here the receiver must be the set itself, not one of its children. A negative index, another
// type of widget and a place without a patch all give 0.
uint32_t set_patch_preview_texture(kvl_widget& receiver, int index)
{
    auto* set = dynamic_cast<kvl_set*>(&receiver);
    if (!set || index < 0)
        return 0;
    const kvl_wptr<kvl_patch> patch = set->getPatch(index);
    return patch ? patch->get_preview_texture() : 0;
}

// The check item of the main frame's menu; unset while there is no frame.
bool do_only_warps()
{
    auto* frame = dynamic_cast<wxFrame*>(kvl_get_main_frame_as_window_ptr());
    wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
    wxMenuItem* item = bar ? bar->FindItem(kvl_cmd::do_only_warps) : nullptr;
    return item && item->IsChecked();
}

// The bottom-left panel's information line, through its text button as it is.
void status_line(const wxString& text)
{
    if (kvl_widget::lu)
        kvl_widget::lu->info_button.setText(text);
}

void screenshot(const wxString& path, const wxRect& crop)
{
    if (kvl_widget::rm)
        kvl_widget::rm->make_screenshot_pngfile_set_flags(path, crop);
}

kvl_wptr<kvl_keystone2element> keystone_element(const wxString& name)
{
    return kvl_widget::ed ? kvl_widget::ed->keystone.resolve_keystone_element(name)
                          : kvl_wptr<kvl_keystone2element>();
}

wxSize grab_size(kvl_keystone2element& e)
{
    return e.get_grabsize();
}

void grab_data(kvl_keystone2element& e, unsigned char* buffer)
{
    e.get_data(buffer);
}

// A place that holds nothing makes the bank throw: it reports no media.
bool preload_status(int index, kvl_io_preload_status& out)
{
    // Reset first, so that a caller who reuses the struct never sees values of an earlier place.
    // The result tells whether the place exists, not whether it is filled: with 8 places, index 8
    // or -1 answers false, while an empty place 3 answers true with all fields at their defaults.
    out = {};
    if (!kvl_widget::ed || index < 0 || unsigned(index) >= kvl_widget::ed->preload_bank.getPreloadCount())
        return false;
    kvl_wptr<kvl_preloadclip> place;
    try {
        place = kvl_widget::ed->preload_bank.getPreload(unsigned(index));
    } catch (const std::exception&) {
        return true;
    }
    if (!place)
        return true;
    // Without media these fields keep their defaults, but the library and element numbers below
    // are still filled in. The name is the file name without its folder.
    if (kvl_cached_media* m = place->getMedia()) {
        out.media = true;
        out.media_name = m->sourcefile.GetFullName();
        out.media_frames = m->framecount;
        out.frame_duration_ms = m->frameduration.load();
    }
    out.library = place->library_folder_index;
    out.element = place->library_file_index;
    // The layer's fields build on each other: layer_opacity means something only when layer is
    // set, and layer_position only when layer_clip is set too.
    const kvl_wptr<kvl_layer> layer = place->get_fixturelayer();
    if (layer) {
        out.layer = true;
        out.layer_opacity = layer->getOpacity();
        if (const kvl_wptr<kvl_clip> clip = layer->getClip()) {
            out.layer_clip = true;
            out.layer_position = clip->get_position();
        }
    }
    return true;
}

std::vector<wxString> live_media_list()
{
    std::vector<wxString> out;
    if (kvl_globalmediacache* cache = kvl_widget::mc) {
        // Held just for the copy. The caller gets strings of its own and can go through them
        // without the lock while the cache changes its list.
        std::lock_guard<std::recursive_mutex> lock(kvl_globalmediacache::smartmedia_critsect);
        out.assign(cache->medialist_live.begin(), cache->medialist_live.end());
    }
    return out;
}

// The MIDI poll thread's calls. The frame and its canvas outlive the input
// handlers; the editor's playlist and the bottom-left panel come and go
// while the thread runs, so they are reached through what they publish.
kvlGLCanvas* main_canvas()
{
    kvlFrame* frame = wxGetApp().m_mainframe;
    return frame ? frame->m_canvas : nullptr;
}

void mtc_set_time(const std::string& time)
{
    // One load serves both the test and the call, so a pointer that is withdrawn in between cannot
    // turn this into a call on null.
    if (kvl_playlist* p = kvl_playlist::mtc_receiver.load())
        p->mtc_set_time(time);
}

void mtc_handle_cue(const std::string& cue)
{
    if (kvl_playlist* p = kvl_playlist::mtc_receiver.load())
        p->mtc_handle_cue(cue);
}

void suggest_time_increase(long ms)
{
    if (kvlGLCanvas* c = main_canvas())
        c->suggest_time_increase(ms);
}

// The suggestion goes in before the time is read back, so the answer can already take it into
// account. Without a canvas the suggestion is dropped and the answer is 0.
double suggest_time_override(long ms)
{
    kvlGLCanvas* c = main_canvas();
    if (!c)
        return 0;
    c->suggest_time_override(ms);
    return c->chosen_frame_time();
}

} // namespace

void kvl_install_io_hooks()
{
    // A reference, not a copy: the assignments below must reach the shared table itself.
    kvl_io_services& s = kvl_iobase::services;
    s.kiosk_mode = &kiosk_mode;
    s.clip_preview_texture = &clip_preview_texture;
    s.set_patch_preview_texture = &set_patch_preview_texture;
    s.do_only_warps = &do_only_warps;
    s.liveeditor_active = &liveeditor_active;
    s.status_line = &status_line;
    s.screenshot = &screenshot;
    s.keystone_element = &keystone_element;
    s.grab_size = &grab_size;
    s.grab_data = &grab_data;
    s.preload_status = &preload_status;
    s.live_media_list = &live_media_list;
    s.mtc_set_time = &mtc_set_time;
    s.mtc_handle_cue = &mtc_handle_cue;
    s.suggest_time_increase = &suggest_time_increase;
    s.suggest_time_override = &suggest_time_override;
    s.midi_clock_tick = &kvl_linksunten::add_midi_clock_tick;
    // The lambda captures nothing, so it can stand in a plain function pointer like the others. A
    // receiver that is no patch gets 0.
    s.patch_position_in_set = [](kvl_widget& w) {
        auto* patch = dynamic_cast<kvl_patch*>(&w);
        return patch ? patch->getPositionInSet() : 0;
    };
}

void kvl_clear_io_hooks()
{
    // Resets the whole table at once, so a slot added to the install needs no line of its own
    // here.
    kvl_iobase::services = {};
}
