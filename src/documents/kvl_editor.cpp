/*
 * Builds and tears down the editor and steers its tabs. The constructor installs callbacks through
 * which clips, the compressor, the preload bank and the keystone classes reach this object, then
 * fills the tab lists and selects the stored tab; the destructor takes the static hooks away again
 * in an order that suits what is still alive. Tab clicks, drags and incoming values all end in
 * select_tab, which swaps the tab dialogs, changes active_tab and runs the tab's activation step.
 * Button releases and command values arrive together in callback.
 */
#include "documents/kvl_editor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/window.h>

#include "documents/kvl_preloadclip.h"
#include "documents/kvl_set.h"
#include "io/kvl_osc.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "mapping/kvl_keystone_tab_dialog_hook.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

constexpr const char* editor_section = "/windows/misc/editor";
constexpr const char* last_tab_key = "last_active_tab";
constexpr const char* misc_section = "/windows/misc/";
constexpr const char* kiosk_key = "kiosk_mode";
constexpr const char* preload_section = "/windows/misc/preload";
constexpr long default_cols = 3;
constexpr long default_rows = 5;
constexpr long max_grid_side = 100;

// The tab row: label and the tooltip its activation sets (none: no tooltip).
struct t_tab_row {
    const char* label;
    const char* tooltip;
};
// Indexed by tab type, so the rows must stay in the order of t_tabtype.
constexpr t_tab_row tab_rows[kvl_editor::tab_count] = {
    {"Preload", "Preloads - click to open"},
    {"Playlist", "Playlist - arrange and play preloads sequentially"},
    {"Live Editor", "Editor - doubleclick to open file dialog"},
    {"Keystone", nullptr},
    {"Set", nullptr},
    {"Capture", "Capture - lock capturing at the capture progress bars"},
};

} // namespace

kvl_editor::kvl_editor()
    : kvl_filesaveable("packed_showfile", "*.kvl", wxGetTranslation("Select a Korvalith File")),
      active_track_toggle(kvl_choice::default_cell), add_receiver(receiver_settle_ms),
      swap_receiver(receiver_settle_ms), flipflop_receiver(receiver_settle_ms)
{
    // The seams the clips and the compressor reach the editor through.
    kvl_clip::removeClip = [this](kvl_wptr<kvl_clip> c) { return removeClip(c); };
    kvl_clip::getMediaSavePath = [this](const wxString& p) { return getMediaSavePath(p); };
    kvl_clip::getMediaOpenPath = [this](const wxString& p) { return getMediaOpenPath(p); };
    kvl_clip::setHighestClip = [this](kvl_wptr<kvl_clip> c) { setHighestClip(c); };
    kvl_clip::editor_extents = [this] { return getExtents(); };
    kvl_clip::synced_playback_position_get = &kvl_osc::synced_playback_position_get;
    kvl_clip::synced_playback_position_clear = &kvl_osc::synced_playback_position_clear;
    compressionprogress.set_suspend([this](kvl_cached_media* m) { suspend_compression(m); });
    kvl_compressthread::t_editor_notices notices;
    notices.editor_exists = [] { return true; };
    notices.frame_compressed = [this](kvl_cached_media* m, int requested, int compressed) {
        frame_compressed_callback(m, requested, compressed);
    };
    notices.update_cacheset = [this](const t_cacheschedule& schedule) { update_cacheset(schedule); };
    // From here on another thread may call in. The lock and the maps the notices use are ready by
    // then, since members are constructed before this body runs.
    kvl_compressthread::install_notices(std::move(notices));

    // The current set is the editor's; kvl_widget::ed is published by the
    // engine's start-up row once the editor is whole.
    own_set = new kvl_set();
    // own_set is remembered apart from st because st may be replaced later; the destructor deletes
    // only the set made here.
    st = own_set;

    kvl_singleton_ref<kvl_config> conf;
    // The bank asks the editor to show its tab or the playlist's, and whether
    // its tab is showing.
    preload_bank.show_preload_tab = [this] { gotoPreload(); };
    preload_bank.show_playlist_tab = [this] { select_tab(tab_playlist); };
    preload_bank.preload_tab_showing = [this] { return preload_active(); };
    // The element panel sits below the editor: its buttons come back here.
    kvl_keystone2elementcontrol::raise_element_hook = [this](int mode) { correction_raise_element(mode); };
    kvl_keystone2elementcontrol::duplicate_element_hook = [this] { correction_duplicate_active_element(); };
    // The mask painter draws its pen circle only while the keystone tab shows.
    kvl_bitmask::keystone_active_hook = [this] { return keystone_active(); };
    kvl_keystone2element::delete_element_hook = [this](kvl_wptr<kvl_keystone2element> e) {
        correction_delete_element(e);
    };
    // The 3D placement dialogs show only in the keystone tab.
    kvl_keystone_tab_dialog_hook = [this](wxDialog* d, bool on) {
        register_in_tabbed_dialog_map(d, tab_keystone, on ? 1 : 0);
    };
    // A hand-edited configuration must not ask for a grid beyond reason.
    const long cols = std::clamp(conf->getLong(preload_section, "cols", default_cols), 1L, max_grid_side);
    // A stored 0 gives one row and a stored 500 gives 100.
    const long rows = std::clamp(conf->getLong(preload_section, "rows", default_rows), 1L, max_grid_side);
    preload_bank.init(wxSize(int(cols), int(rows)));

    for (int i = 0; i < tab_count; ++i)
        tab_types.push_back(t_tabtype(i));
    // select_tab below treats active_tab as the tab being left, so it needs a valid value before
    // the first call.
    active_tab = tab_liveeditor;
    set_tooltip("Editor - doubleclick to open file dialog");

    const kvl_wptr<kvl_widget> me(this);
    for (int i = 0; i < tab_count; ++i) {
        auto* b = new kvl_textbutton();
        b->text_align = kvl_textalign_center;
        b->setText(wxGetTranslation(tab_rows[i].label));
        // The Set button, index 4, sends id 104; callback subtracts first_tab_id to get the index
        // back.
        b->set_callback(me, first_tab_id + i);
        // The list holds handles only; the destructor deletes the buttons itself.
        tab_buttons.emplace_back(b);
    }

    new_clip_button.box.x2 = 13;
    new_clip_button.setText(wxGetTranslation("New Clip .."));
    new_clip_button.set_callback(me, id_new_clip);
    new_clip_button.set_drop_handler(me);

    active_track_label.box.x2 = 14;
    active_track_label.box.y2 = 1;
    active_track_label.setText(wxGetTranslation("Show active track only"));
    active_track_label.set_tooltip("Only clips on active tracks are visible");
    active_track_label.edge_flags = 1;
    active_track_toggle.box.x2 = 1;
    active_track_toggle.box.y2 = 1;
    active_track_toggle.set_callback(me, id_active_track_toggle);
    active_track_toggle.edge_flags = 3;

    toolbar_panel.set_w(wide_space);
    toolbar_panel.set_h(1);
    toolbar_panel.resizing_set_minmax_box(BBOX(0, 0, wide_space, 1), BBOX(0, -7, wide_space, 7));
    toolbar_panel.max_box = BBOX(0, -7, wide_space, 7);
    toolbar_panel.scrollbar_enabled = false;
    toolbar_panel.lock_width = true;

    const struct {
        const char* name;
        kvl_ioreceiver_widget_indexed& receiver;
        int id;
    } receivers[] = {
        {"add", add_receiver, id_add},
        {"swap", swap_receiver, id_swap},
        {"flipflop", flipflop_receiver, id_flipflop},
    };
    // The child name is what remote addresses look up, and the id tells callback which command the
    // value belongs to.
    for (const auto& r : receivers) {
        addChild(r.name, r.receiver);
        r.receiver.set_callback(me, r.id);
    }

    // Compared unsigned: a negative stored tab selects the last one.
    const long stored = conf->getLong(editor_section, last_tab_key, 0);
    const unsigned long last = unsigned(tab_types.size() - 1);
    // With six tabs last is 5: a stored 2 stays 2, a 9 becomes 5, and -1 turns into a huge
    // unsigned number and also becomes 5. tab_types must be filled before this.
    select_tab(int(static_cast<unsigned long>(stored) < last ? static_cast<unsigned long>(stored) : last));

    kiosk = conf->getBool(misc_section, kiosk_key, 0);
    kiosk_button.set_callback(me, id_kiosk);
    // Kiosk mode starts on the Capture tab, overriding the stored tab selected just above.
    if (kiosk && tab_types.size() >= size_t(tab_count))
        select_tab(tab_capture);

    // Media paths are stored relative to the working directory until a show
    // is saved or opened.
    base_path = wxGetCwd();
    // The MIDI input's thread hands its time code to this playlist.
    kvl_playlist::mtc_receiver.store(&playlist);
}

kvl_editor::~kvl_editor()
{
    kvl_playlist* mine = &playlist;
    // Clears the receiver only if it still points to this playlist, so one registered by somebody
    // else stays. The exchange overwrites its first argument on failure, hence the local copy.
    kvl_playlist::mtc_receiver.compare_exchange_strong(mine, nullptr);
    // An exception leaving a destructor would end the program, so a failed store of the tab is
    // only logged and the teardown goes on.
    try {
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong(editor_section, last_tab_key, long(active_tab));
    } catch (...) {
        KVL_DEBUG("kvl_editor", "severe exception at %s (%i)", __FILE__, __LINE__);
    }
    for (kvl_wptr<kvl_textbutton>& b : tab_buttons)
        if (b)
            delete b.get();
    tab_buttons.clear();
    // The bank's hooks go before flush, so that nothing the flush sets off can switch tabs in an
    // editor that has already lost its buttons.
    preload_bank.show_preload_tab = nullptr;
    preload_bank.show_playlist_tab = nullptr;
    preload_bank.preload_tab_showing = nullptr;
    preload_bank.flush();
    kvl_keystone2elementcontrol::raise_element_hook = nullptr;
    kvl_keystone2elementcontrol::duplicate_element_hook = nullptr;
    kvl_keystone2element::delete_element_hook = nullptr;
    kvl_keystone_tab_dialog_hook = nullptr;
    kvl_bitmask::keystone_active_hook = nullptr;

    // Waits for a notice in flight: none reaches the editor after this.
    kvl_compressthread::uninstall_notices();
    playlist.gofirst_func();
    // st is cleared before the set is deleted so that it never points to a dead object; a set put
    // there by others is left alone.
    if (st == own_set)
        st = nullptr;
    delete own_set;
    own_set = nullptr;

    // The clips still listed go with the editor, at once: no frame may come
    // to delete them.
    std::vector<kvl_wptr<kvl_clip>> left;
    // The loop works on a private list, and each handle is popped before its clip is deleted, so a
    // change to clips meanwhile cannot upset it. The clip hooks are cleared only after the loop,
    // so dying clips can still call them.
    left.swap(clips);
    while (!left.empty()) {
        const kvl_wptr<kvl_clip> c = left.back();
        left.pop_back();
        if (c)
            delete c.get();
    }
    kvl_clip::synced_playback_position_clear = nullptr;
    kvl_clip::synced_playback_position_get = nullptr;
    kvl_clip::editor_extents = nullptr;
    kvl_clip::setHighestClip = nullptr;
    kvl_clip::getMediaOpenPath = nullptr;
    kvl_clip::getMediaSavePath = nullptr;
    kvl_clip::removeClip = nullptr;
    if (ed == this)
        ed = nullptr;
}

// ------------------------------------------------------------------ tabs

kvl_editor::t_tabtype kvl_editor::tab_type_at(uint32_t i) const
{
    // The -1 for an index past the end equals no tab, so all the "active" queries answer false and
    // activate_tab does nothing.
    return i < tab_types.size() ? tab_types[i] : t_tabtype(-1);
}

int kvl_editor::shown_tab_count() const
{
    int v = int(tab_types.size());
    // The Capture tab shows only while the compressor has work.
    if (compressionprogress.tasks.empty() && v > 0)
        --v;
    return v;
}

void kvl_editor::select_tab(int i)
{
    if (i < 0 || i >= int(tab_types.size()))
        return;
    keystone.mutual_receiver_unregister_for_receiving();
    kvl_3D_selectable_group::deselect_all();
    // Must run before active_tab changes, since that still names the tab whose dialogs are to be
    // hidden.
    check_tabbed_dialogs(tab_types[size_t(i)], tab_type_at(active_tab));
    active_tab = uint32_t(i);
    activate_tab(tab_types[size_t(i)]);
}

void kvl_editor::go_to_specific_tab(t_tabtype t)
{
    // No activation and no range check here: an index past the list leaves no tab active until the
    // next selection.
    active_tab = uint32_t(t);
}

void kvl_editor::call_tab_action()
{
    activate_tab(tab_type_at(active_tab));
}

void kvl_editor::activate_tab(t_tabtype t)
{
    if (t < 0 || t >= tab_count)
        return;
    if (tab_rows[t].tooltip)
        set_tooltip(tab_rows[t].tooltip);
    switch (t) {
    case tab_playlist: {
        // The braces limit the undo group to this case: it is open while the playlist makes its
        // checkpoint and closes on leaving the case.
        undomanager_undo_group_scope group(kvl_undo_check_all_alive);
        playlist.trigger_undo_checkpoint_creation(kvl_undo_store_always);
        break;
    }
    case tab_keystone:
        on_set_keystone_active();
        break;
    default:
        break;
    }
}

void kvl_editor::select_tab_by_mouse_over(unsigned int i, kvl_wptr<kvl_textbutton> button)
{
    // Only indexes 0 and 1, Preload and Playlist, open by dragging.
    if (i > unsigned(tab_playlist) || !button || !mr)
        return;
    // The pointer must have rested longer than the limit; exactly 1000 ms is not yet enough.
    if (button->pointer_inside() <= drag_tab_open_ms)
        return;
    const kvl_wptr<kvl_widget> dragged = mr->active_widget;
    if (!dragged || dragged->getType() > highest_tab_switching_type)
        return;
    // The tab comes from the button's callback id, not from i: 101 gives tab 1.
    select_tab(button->callback_id - first_tab_id);
}

void kvl_editor::register_in_tabbed_dialog_map(wxDialog* d, t_tabtype t, unsigned char on)
{
    std::set<wxDialog*>& dialogs = tabbed_dialogs[t];
    if (on) {
        dialogs.insert(d);
        return;
    }
    dialogs.erase(d);
    // A dialog that goes is never shown again.
    for (auto& hidden : hidden_dialogs)
        hidden.second.erase(d);
}

void kvl_editor::check_tabbed_dialogs(t_tabtype new_tab, t_tabtype old_tab)
{
    std::set<wxDialog*>& hidden_of_old = hidden_dialogs[old_tab];
    hidden_of_old.clear();
    for (wxDialog* d : tabbed_dialogs[old_tab]) {
        // Only dialogs showing at this moment are noted, so one the user had closed does not pop
        // up on return. If both tabs are the same, the dialogs are hidden and then shown again
        // below.
        if (d && d->IsShown()) {
            hidden_of_old.insert(d);
            d->Show(false);
        }
    }
    for (wxDialog* d : hidden_dialogs[new_tab])
        if (d)
            d->Show(true);
}

std::vector<wxDialog*> kvl_editor::get_registered_dialogs() const
{
    std::vector<wxDialog*> out;
    for (const auto& tab : tabbed_dialogs)
        for (wxDialog* d : tab.second)
            out.insert(out.begin(), d);
    // Inserting at the front reverses the map's ascending order: a dialog on Playlist and one on
    // Keystone come out with Keystone's first.
    return out;
}

// ------------------------------------------------------- widget behaviour

void kvl_editor::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    if (zs.state != kvl_zs::double_click || !liveeditor_active())
        return;
    // QueueEvent takes ownership of the event and delivers it later from the event loop, so the
    // command does not run inside this pointer callback.
    if (wxWindow* frame = kvl_get_main_frame_as_window_ptr())
        frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, open_movie_command));
}

void kvl_editor::select_tab_by_raw_value(double raw)
{
    if (!std::isfinite(raw))
        return;
    // With six tabs 0.5 becomes 3, Keystone, and 0.99 becomes 5.94, cut to 5, Capture. A raw value
    // of exactly 1 is already an index and selects Playlist.
    if (raw < 1)
        raw *= double(tab_types.size());
    const double i = std::trunc(raw);
    // The range is checked while the number is still a double, because converting one too large
    // for int is undefined.
    if (i >= 0 && i < double(tab_types.size()))
        select_tab(int(i));
}

void kvl_editor::setValue(const t_event& e)
{
    // Written as a negation so that NaN is refused along with negatives. Without this, -0.1 would
    // scale to -0.6 and truncate to tab 0.
    if (!(e.raw >= 0))
        return;
    select_tab_by_raw_value(e.raw);
    kvl_widget::setValue(float(e.value));
}

void kvl_editor::setValue(float v)
{
    if (!(v >= 0))
        return;
    select_tab_by_raw_value(v);
    // The number only picks a tab; the base class gets 0, so it is not kept as the widget's value.
    kvl_widget::setValue(0.0f);
}

void kvl_editor::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    if (kind == kvl_zs::release) {
        if (id == id_new_clip) {
            // Every opened file becomes a clip through createClip.
            if (mc)
                mc->openMedia();
            return;
        }
        if (id == id_kiosk) {
            if (kiosk_chooser)
                kiosk = !kiosk_chooser();
            return;
        }
        // The upper bound follows the buttons that exist: with six, ids 100 to 105 select tabs 0
        // to 5.
        if (id >= first_tab_id && id < first_tab_id + int(tab_buttons.size())) {
            // A tab the operator chose: the bank no longer goes back to the playlist.
            preload_bank.return_to_playlist = false;
            select_tab(id - first_tab_id);
        }
        return;
    }
    // The command receivers' values; other ids are not commands.
    if (kind == kvl_cb::value_changed)
        run_preload_command(id, cb.value);
}
