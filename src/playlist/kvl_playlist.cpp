/*
 * Runs a show from its cue lists: buttons, remote values, time code and scheduled Gos meet in one
 * set of transport methods. callback sorts messages by id and kind, and the transport methods work
 * on the list that active_container gives. Stepping, skipping and going to a cue pass through
 * on_navigate, which ends a pause and hands the cue number to every list; it has to come before
 * play_func, which otherwise only ends the pause. The time-code setters leave their texts under
 * mtc_mutex and a flag, and before_render_frame picks these up on the next frame.
 */
#include "playlist/kvl_playlist.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/regex.h>
#include <wx/timer.h>

#include "dialogs/kvl_dialog_gotocue.h"
#include "io/kvl_iotimer.h"
#include "io/kvl_osc.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr float playlist_size = 30;
constexpr double default_bottom_area_height = 10;
constexpr double default_zoom = 1;
constexpr const char* zoom_key = "slider_ui_playlist_zoom";
constexpr const char* bottom_area_key = "bottom_area_bbox_y2";
// The bottom area's height is held between these (the playlist's units).
constexpr float bottom_area_min_height = 4;
constexpr float bottom_area_top_margin = 5.5f;

// A remote value as the whole number it stands for; values beyond int are
// held at its ends, NaN reads 0.
int whole_number(float v)
{
    // NaN fails every comparison below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // Truncation goes towards zero, so 2.9 gives 2 and -2.9 gives -2. The test is made in double
    // because a float cannot hold 2147483647 exactly.
    const double t = std::trunc(double(v));
    if (t >= 2147483647.0)
        return 2147483647;
    if (t <= -2147483648.0)
        return -2147483647 - 1;
    return int(t);
}

} // namespace

// ------------------------------------------------------------------ lifetime

wxString kvl_playlist::duration_text(long ms)
{
    // Hours are not wrapped into days: 3725000 ms gives "01:02:05" and 25 hours give "25:00:00".
    return wxTimeSpan::Milliseconds(wxLongLong(ms)).Format("%H:%M:%S");
}

kvl_playlist::kvl_playlist() : kvl_filesaveable("playlist", "*.kvlplaylist", _("Select a Playlist"))
{
    set_box(BBOX(0, 0, playlist_size, playlist_size));
    set_pause_button_running(true);
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));

    // Needs the box set above, which create_container copies to the new list.
    create_container();

    vertical_scrollbar.setValue(1.0f);
    horizontal_scrollbar.horizontal = 1;
    horizontal_scrollbar.setValue(0.0f);
    set_active_list(active_list);

    const unsigned medium = unsigned(kvl_textcache::get_ui_medium_font_size());
    const unsigned large = unsigned(kvl_textcache::get_ui_large_font_size());
    const unsigned small = unsigned(kvl_textcache::get_ui_small_font_size());
    for (kvl_textbutton* t : {&now_time_text, &next_time_text}) {
        t->setText("00:00:00");
        t->font_size = medium;
        t->set_box(BBOX(0, 0, 9, 1.5f));
    }

    const struct {
        kvl_button* button;
        int id;
        const char* child;
    } transport[] = {
        {&stepfirstbutton, id_gofirst, "GoToStart"},
        {&stepprevbutton, id_goprev, "GoToPrev"},
        {&playbutton, id_play, "Play"},
        {&skiptonextbutton, id_skiptonext, "SkipToNext"},
        {&pausebutton, id_pause, "Pause"},
        {&stepnextbutton, id_gonext, "GoToNext"},
    };
    for (const auto& t : transport) {
        transport_buttons.push_back(t.button);
        t.button->set_callback(kvl_wptr<kvl_widget>(this), t.id);
        addChild(t.child, *t.button);
        t.button->set_box(BBOX(0, 0, 2, 1.5f));
    }
    playbutton.setAlwaysArrow(1);

    for (kvl_textbutton* t : {&now_title_text, &next_title_text}) {
        t->setText(_("(no clip)"));
        t->font_size = large;
        t->set_box(BBOX(0, 0, 13.5f, 2));
    }

    gotocue_button.set_callback(kvl_wptr<kvl_widget>(this), id_gotocue);
    gotocue_button.font_size = medium;
    gotocue_button.set_box(BBOX(0, 0, 3, 2));
    addChild("GoToCue", gotocue_button);
    gotocueandplay_button.set_callback(kvl_wptr<kvl_widget>(this), id_gotocueandplay);
    gotocueandplay_button.font_size = medium;
    gotocueandplay_button.set_box(BBOX(0, 0, 3, 2));
    addChild("GoToCueAndPlay", gotocueandplay_button);

    // Takes its width from the go-to-cue button, whose box must therefore be set first.
    mtc_time_text.set_box(BBOX(0, 0, gotocue_button.box.x2 - gotocue_button.box.x1, 2));
    mtc_time_text.font_size = small;
    rehearsal_label.set_box(BBOX(0, 0, playlist_size - 1, 1));
    rehearsal_label.setText(_("Rehearsal Mode"));
    rehearsal_label.set_tooltip(_("Rehearsal Mode"));
    rehearsal_label.set_callback(kvl_wptr<kvl_widget>(this), id_rehearsal_label);
    rehearsal_toggle.set_box(BBOX(0, 0, 1, 1));
    rehearsal_toggle.set_callback(kvl_wptr<kvl_widget>(this), id_rehearsal_toggle);
    rehearsal_panel.set_box(BBOX(0, 0, playlist_size, 1));

    double bottom_height = default_bottom_area_height;
    double zoom = default_zoom;
    {
        kvl_singleton_ref<kvl_config> conf;
        bottom_height = conf->getDouble(grid_section, bottom_area_key, default_bottom_area_height);
        zoom = conf->getDouble(grid_section, zoom_key, default_zoom);
    }
    const float max_height = playlist_size - bottom_area_top_margin;
    // Tested before the clamp, which would let NaN through. The clamp then holds the height
    // between 4 and 24.5 (30 less the top margin of 5.5), so a stored 40 becomes 24.5.
    if (!std::isfinite(bottom_height))
        bottom_height = default_bottom_area_height;
    bottom_height = std::clamp(bottom_height, double(bottom_area_min_height), double(max_height));
    bottom_area.set_box(BBOX(box.x1, box.y1, box.x2, box.y1 + float(bottom_height)));
    bottom_area.edge_flags = 8;
    bottom_area.resizing_enable(kvl_resize_top);
    bottom_area.resizing_set_minmax_box(BBOX(box.x1, box.y1, box.x2, box.y1 + bottom_area_min_height),
                                        BBOX(box.x1, box.y1, box.x2, box.y1 + max_height));

    // Compiled where a GL context is current (the program's canvas); a
    // playlist made without one draws its drag bar plain.
    if (kvl_gl_context_current())
        handle_grid_shader.compileProgramFromResourcePath("kvl_playlist", "shaders/ui/handle_grid.vert",
                                                          "shaders/ui/handle_grid.frag");

    mtc_reset_time();

    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::permanent_receiver.insert(this);
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::permanent_receiver.insert(this);

    zoom_slider.setLimit(wxRealPoint(0.1, 1));
    zoom_slider.setValue(std::isfinite(zoom) ? float(zoom) : float(default_zoom));
}

kvl_playlist::~kvl_playlist()
{
    // The lists were made with a reference to this playlist, so they go while its members still
    // exist.
    erase_playlists();
    // An exception leaving a destructor would end the program; on failure the layout is just not
    // stored.
    try {
        kvl_singleton_ref<kvl_config> conf;
        conf->setDouble(grid_section, zoom_key, double(zoom_slider.getValue()));
        conf->setDouble(grid_section, bottom_area_key, double(bottom_area.box.y2 - bottom_area.box.y1));
    } catch (...) {
        KVL_DEBUG("playlist", "could not store the playlist's layout");
    }
}

void kvl_playlist::mtc_reset_time()
{
    wxMutexLocker lock(mtc_mutex);
    mtc_time = no_timecode;
    mtc_last_time = no_timecode;
    mtc_cue = no_timecode;
}

void kvl_playlist::mtc_set_time(const std::string& time)
{
    const wxString text = wxString::FromUTF8(time.c_str());
    wxMutexLocker lock(mtc_mutex);
    mtc_time = text;
}

void kvl_playlist::mtc_handle_cue(const std::string& cue)
{
    const wxString text = wxString::FromUTF8(cue.c_str());
    // The request is taken up by before_render_frame after its time-code step. That step does
    // nothing on the reset time, so no row fires between the locate and the go to start unless a
    // new running time has come in.
    schedule_gofirst_event();
    wxMutexLocker lock(mtc_mutex);
    // Without this reset a locate backwards would stall: after 01:00:10:00, a running time of
    // 00:59:00:00 would count as smaller and mtc_evaluate would ignore it.
    mtc_last_time = no_timecode;
    mtc_time = no_timecode;
    mtc_cue = text;
}

wxString kvl_playlist::mtc_get_time()
{
    wxMutexLocker lock(mtc_mutex);
    return mtc_time;
}

namespace {

// Compiled once, on first use; the main thread is its only user.
wxRegEx& mtc_pattern()
{
    // Not anchored, so a code inside a longer comment is found. Hours run to 99, minutes and
    // seconds to 59, frames to 39.
    static wxRegEx pattern("[0-9][0-9]:[0-5][0-9]:[0-5][0-9]:[0-3][0-9]", wxRE_EXTENDED);
    return pattern;
}

} // namespace

bool kvl_playlist::mtc_is_mtc_code(const wxString& text)
{
    return !text.empty() && mtc_pattern().Matches(text);
}

wxString kvl_playlist::mtc_code_of(const wxString& text)
{
    // This call is also what fills the match: GetMatch returns the result of the last Matches on
    // the shared pattern.
    if (!mtc_is_mtc_code(text))
        return wxString();
    return mtc_pattern().GetMatch(text);
}

int kvl_playlist::mtc_is_time_larger(const wxString& a, const wxString& b)
{
    if (!mtc_is_mtc_code(a))
        return -1;
    if (!mtc_is_mtc_code(b))
        return 1;
    // Fixed two-digit fields make text order the same as time order, so "01:00:00:00" is larger
    // than "00:59:59:24". The whole texts are compared, not just the codes in them.
    const int c = a.compare(b);
    return (c > 0) - (c < 0);
}

void kvl_playlist::mtc_evaluate()
{
    wxString time, cue;
    {
        wxMutexLocker lock(mtc_mutex);
        // Stops when there is no running time or it has gone back. An equal time goes on, so a
        // standing time code is handed to the lists again each frame.
        if (mtc_is_time_larger(mtc_time, mtc_last_time) < 0)
            return;
        mtc_last_time = mtc_time;
        time = mtc_last_time;
        cue = mtc_cue;
    }
    // Runs on copies with the lock released. A wxMutex is not recursive by default, so a list
    // calling mtc_get_time from here would otherwise block on its own thread.
    for (const std::unique_ptr<kvl_playlistcontainer>& list : lists)
        list->mtc_handle_mtc(time, cue);
}

// ------------------------------------------------------------------ lists

kvl_playlistcontainer& kvl_playlist::create_container()
{
    auto list = std::make_unique<kvl_playlistcontainer>(*this);
    list->set_box(box);
    // The size before the push is the new list's index. callback uses that id to make a released
    // list the active one.
    list->set_callback(kvl_wptr<kvl_widget>(this), int(lists.size()));
    lists.push_back(std::move(list));
    return *lists.back();
}

void kvl_playlist::set_active_list(int index)
{
    active_list = index >= 0 && size_t(index) < lists.size() ? index : 0;
}

kvl_wptr<kvl_playlistcontainer> kvl_playlist::active_container() const
{
    // After erase_playlists the index still stands at its old value with no list behind it.
    // Callers get an empty handle then and have to test it.
    if (active_list < 0 || size_t(active_list) >= lists.size())
        return {};
    return kvl_wptr<kvl_playlistcontainer>(lists[size_t(active_list)].get());
}

void kvl_playlist::erase_playlists()
{
    // Popped one by one because a vector's own clear promises no order of destruction.
    while (!lists.empty())
        lists.pop_back();
}

void kvl_playlist::clearplaylists_and_rebuild()
{
    for (auto& l : lists)
        l->grid_reset();
}

// ------------------------------------------------------------------ callbacks

void kvl_playlist::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    // Tested ahead of the kind, so this id starts a Go whatever kind it comes with. The playlist
    // is shown first if a hook for that is set.
    if (id == id_scheduled_show_go) {
        if (services.show_playlist)
            services.show_playlist();
        play_func();
        return;
    }
    if (kind == kvl_cb::now_next_refresh) {
        updateNextNowButtons();
        return;
    }
    if (kind == kvl_zs::release) {
        switch (id) {
        case id_gofirst:
            gofirst_func();
            return;
        case id_goprev:
            goprev_func();
            return;
        case id_play:
            play_func();
            return;
        case id_pause:
            pause_func();
            return;
        case id_gonext:
            stepnext_button_func();
            return;
        case id_skiptonext:
            skiptonext_func();
            return;
        case id_gotocue:
            ask_gotocue();
            return;
        case id_rehearsal_label:
            rehearsal_toggle.setValue(rehearsal_toggle.getValue() > 0.5f ? 0.0f : 1.0f);
            return;
        case id_rehearsal_toggle:
            return; // the toggle flipped its own value
        default:
            // Ids that are no button's are list indexes; the button ids start at 1007, far above
            // the usual indexes.
            if (id >= 0 && size_t(id) < lists.size())
                set_active_list(id);
            return;
        }
    }
    if (kind == kvl_cb::value_changed && (id == id_gotocue || id == id_gotocueandplay))
        remote_cue_number(id, cb.value);
}

void kvl_playlist::ask_gotocue()
{
    // Nothing entered, or cancelled: the show stays where it stands.
    const std::optional<wxString> text = kvl_dialog_gotocue::ask();
    if (!text)
        return;
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    if (!list)
        return;
    // The cue is set on the active list alone, by its text. The number that list arrives at is
    // then read back and passed to every list, which keeps them on the same cue.
    list->set_active_item({});
    list->set_active_cue(*text, 1);
    on_navigate(list->active_cue);
}

void kvl_playlist::remote_cue_number(int id, float value)
{
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    if (!list)
        return;
    const int v = whole_number(value);
    if (id == id_gotocue) {
        list->set_active_cue(v, 1);
        on_navigate(list->active_cue);
        return;
    }
    // Zero, negative values and NaN (read as 0) start nothing here, whereas the plain go-to-cue
    // above passes them on.
    if (v <= 0)
        return;
    // The list is put one before the wanted cue and the Go follows: 5.7 is read as 5 and sets 4.
    // on_navigate has cleared paused by then, so play_func does not merely end a pause.
    list->set_active_cue(v - 1, 1);
    on_navigate(list->active_cue);
    play_func();
}

// ------------------------------------------------------------------ per frame

void kvl_playlist::before_render_frame()
{
    mtc_evaluate();
    // exchange reads and clears in one step, so a request from another thread is not lost in
    // between; several requests before one frame give a single go to start.
    if (gofirst_pending.exchange(false))
        gofirst_func();
    // A Go scheduled at frame 100 holds 101 and runs at the next step while the counter is at most
    // 101. With none (-33) the test fails for any count from 0 up.
    if (scheduled_play_frame >= int64_t(framecounter)) {
        // Cleared before the Go, so that a Go scheduled from within play_func is kept.
        scheduled_play_frame = none;
        play_func();
    }
    kvl_widget::before_render_frame();
}

int64_t kvl_playlist::schedule_play_event()
{
    scheduled_play_frame = int64_t(framecounter) + 1;
    return scheduled_play_frame;
}

// ------------------------------------------------------------------ transport

void kvl_playlist::play_func()
{
    // During a pause a Go only resumes; the list's own play_func is not called and no further cue
    // is started.
    if (paused) {
        pause_func();
        return;
    }
    if (const kvl_wptr<kvl_playlistcontainer> list = active_container())
        list->play_func(1);
}

void kvl_playlist::pause_func()
{
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    if (!list)
        return;
    // Works as a toggle. The new state is kept in a local until the list has been told, and time
    // warp is stopped only on the way into a pause.
    const bool pausing = !paused;
    list->pause_func(pausing ? 1 : 0);
    if (pausing)
        kvl_iotimer::StopTimeWarp();
    paused = pausing;
    set_pause_button_running(!paused);
    // Loaded once, so the pointer tested is the pointer used.
    if (kvl_osc* o = osc.load())
        o->trigger_sending_osc_updates();
}

void kvl_playlist::halt_func(bool halt)
{
    if (!paused) {
        halted_by_halt = false;
        if (halt) {
            // Only a pause made here sets the flag. If the show is already paused, halt_func(true)
            // changes nothing, so it does not claim the operator's pause as its own.
            pause_func();
            halted_by_halt = true;
        }
        return;
    }
    if (!halt && halted_by_halt) {
        // paused is true here, so this play_func resumes the show and does not start another cue.
        play_func();
        halted_by_halt = false;
    }
}

void kvl_playlist::gonext_func()
{
    if (const kvl_wptr<kvl_playlistcontainer> list = active_container())
        if (list->has_more_titles())
            list->go_next_title();
    set_pause_button_running(true);
    updateNextNowButtons();
}

void kvl_playlist::stepnext_button_func()
{
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    if (!list)
        return;
    // Every list moves on and is prepared before the active one steps, and no Go follows.
    // skiptonext_func leaves out the preparation and ends with a Go instead.
    on_navigate(list->active_cue + 1);
    prepare_play_func();
    gonext_func();
}

void kvl_playlist::skiptonext_func()
{
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    if (!list)
        return;
    on_navigate(list->active_cue + 1);
    gonext_func();
    play_func();
}

void kvl_playlist::goprev_func()
{
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    if (!list)
        return;
    if (list->has_more_previous_titles()) {
        // The step back comes first, because on_navigate needs the cue it arrives at. At the first
        // title only the texts and the preparation are renewed.
        list->go_prev_title();
        on_navigate(list->active_cue);
    }
    updateNextNowButtons();
    prepare_play_func();
}

void kvl_playlist::gofirst_func()
{
    // A handle also proves that there is at least one list, which lists.front() below relies on.
    if (!active_container())
        return;
    on_navigate(0);
    // Must precede updateNextNowButtons, which reads the active list.
    active_list = 0;
    lists.front()->go_first();
    updateNextNowButtons();
    vertical_scrollbar.setValue(1.0f);
    prepare_play_func();
    kvl_iotimer::StopTimeWarp();
}

void kvl_playlist::on_navigate(int cue)
{
    paused = false;
    set_pause_button_running(true);
    for (auto& l : lists)
        l->on_navigate(cue);
}

void kvl_playlist::on_navigate(const wxString& name)
{
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    if (!list)
        return;
    list->set_active_item({});
    list->set_active_cue(name, 1);
    on_navigate(list->active_cue);
}

void kvl_playlist::prepare_play_func()
{
    for (auto& l : lists)
        l->prepare_play_func();
}

long kvl_playlist::getPlayingClipCountdownTime()
{
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    return list ? list->getPlayingClipCountdownTime() : 0;
}

void kvl_playlist::updateNextNowButtons()
{
    const kvl_wptr<kvl_playlistcontainer> list = active_container();
    if (!list)
        return;
    const int a = list->active_cue;
    // active_cue is one past the row shown as now: 3 gives row 2 as now and row 3 as next. Both 0
    // and none give -1, so next is then row 0.
    const int n = a == none ? -1 : a - 1;
    if (kvl_playlistitem* now = list->get_item_at(0, n).get()) {
        now_title_text.setText(list->current_playlistcuetitle());
        now_time_text.setText(duration_text(now->get_item_action_duration()));
    } else {
        now_title_text.clear();
        now_time_text.clear();
    }
    kvl_playlistitem* held = nullptr;
    long held_ms = 0;
    for (size_t c = 0; c < list->grid.size(); ++c) {
        kvl_playlistitem* cell = list->get_item_at(int(c), n + 1).get();
        if (!cell)
            continue;
        const long ms = cell->get_item_action_duration();
        // The next time is the longest action in the row across all columns, while now looks at
        // column 0 alone. Durations of 4000, 9000 and 9000 ms pick the second cell and show
        // "00:00:09". The test on held lets a cell of 0 ms count too, so its title still appears.
        if (!held || ms > held_ms) {
            held = cell;
            held_ms = ms;
        }
    }
    if (held) {
        next_title_text.setText(list->next_playlistcuetitle());
        next_time_text.setText(duration_text(held_ms));
    } else {
        next_title_text.clear();
        next_time_text.clear();
    }
    gotocue_button.setText(list->get_item_direct_text());
}
