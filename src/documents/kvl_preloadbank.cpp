// The bank as a widget: its grid and zoom, making and clearing places, the
// open place, drawing, the mouse wheel and the lookups of other components.
#include "documents/kvl_preloadbank.h"

#include <algorithm>
#include <stdexcept>

#include <wx/intl.h>

#include "documents/kvl_preload_resetdialogs.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {
constexpr const char* preload_section = "/windows/misc/preload";
constexpr const char* zoom_key = "slider_ui_preloadbank";
constexpr double zoom_default = 0.5;
constexpr int fixture_columns = 4;
const glcolor place_colour{0.15f, 0.15f, 0.15f, 1};
const glcolor control_colour{0.45f, 0.45f, 0.45f, 1};
constexpr float depth_step = 0.0001f;
constexpr float active_view_depth = 0.502f;
constexpr float zoom_strip_px = 20.0f;
constexpr float zoom_strip_gap_px = 4.0f;
// The strip's 20 pixels plus its gap of 4: the distance the grid moves down to clear the slider.
constexpr float zoom_strip_advance_px = 24.0f;
constexpr float zoom_strip_share = 0.25f;
constexpr float scrollbar_px = 17.0f;
constexpr float grid_clip_top_px = 22.5f;
constexpr float wheel_scroll_step = 0.2f;
constexpr float wheel_zoom_step = 0.01f;

// The clip box of the bank's extents, one pixel up, less cut_top pixels at
// the top (window pixels, corners).
BBOX scissor_corners(const BBOX& e, float cut_top)
{
    // Only the top edge gives way to cut_top: with y2 at 500 and a cut of 22.5 the box ends at
    // 478.5.
    return BBOX{e.x1, e.y1 + 1, e.x2, e.y2 + 1 - cut_top};
}
} // namespace

kvl_preloadbank::kvl_preloadbank()
    : kvl_filesaveable("preloadbank", "*.kvlpreload", _("Select a Preload File"))
{
    const kvl_wptr<kvl_widget> self(this);
    close_button.setText(_("Close"));
    close_button.text_align = kvl_textalign_center;
    close_button.set_callback(self, id_close);
    scrollbar.setValue(1);
    zoom_slider.set_callback(self, id_zoom);
    if (mr)
        mr->insert_into_call_before_render_frame(self);
    permanent_receiver.insert(this);
    install_preload_hooks();
}

void kvl_preloadbank::install_preload_hooks()
{
    // The hooks are static and shared, so the bank built last owns them. They capture a bare this,
    // which is why the destructor must take them away again.
    hooked_bank = this;
    kvl_preloadclip::bank.clear_comments = [this] { clear_comments(); };
    kvl_preloadclip::bank.openmanyfiles = [this](const std::set<wxString>& files, unsigned int start) {
        openmanyfiles(files, long(start));
    };
    kvl_preloadclip::bank.ensure_free_place = [this] { get_first_free_preeload_or_append_free_place(); };
    kvl_preloadclip::bank.render_close_button = [this] { render_active_back_button(); };
    kvl_preloadclip::ask_reset_question = &kvl_dialog_preload_reset_this::ask;
}

kvl_preloadbank::~kvl_preloadbank()
{
    {
        // The inner scope lets go of the configuration before the places are torn down. init reads
        // the zoom back from the same key.
        kvl_singleton_ref<kvl_config> conf;
        conf->setDouble(preload_section, zoom_key, zoom_slider.getValue());
    }
    if (kvl_preloadspacebase::bank == this)
        kvl_preloadspacebase::bank = nullptr;
    // Queued loads are keyed by place index, so they go before the places do.
    loadmap.clear();
    flush();
    // A later bank may have installed its own hooks by now; those must survive the end of this
    // one.
    if (hooked_bank == this) {
        hooked_bank = nullptr;
        kvl_preloadclip::bank = {};
        kvl_preloadclip::ask_reset_question = nullptr;
    }
}

kvl_preloadspacebase& kvl_preloadbank::place_at(size_t i) const
{
    // at() throws for an index past the end and the check below for an empty entry, so callers can
    // use the reference without testing it.
    kvl_preloadspacebase* p = places.at(i).get();
    if (!p)
        throw std::runtime_error("Null pointer");
    return *p;
}

void kvl_preloadbank::init(wxSize size)
{
    // Starting from an empty bank makes the loop below produce exactly the wanted number of
    // places.
    flush();
    columns = size.x;
    rows = size.y;
    bool fixture = false;
    double zoom = zoom_default;
    {
        kvl_singleton_ref<kvl_config> conf;
        fixture = conf->getBool("/io/", "translate_active_to_fixture_mode", false);
        zoom = conf->getDouble(preload_section, zoom_key, zoom_default);
    }
    if (fixture) {
        // Fixture mode ignores the requested size and offers one place per layer slot, in full
        // rows of 4: 50 slots give 12 rows and 48 places. Without a track manager there are no
        // slots and so no places.
        const long slots =
            long(kvl_layermanager::getCurrentSessionLayerCount()) * (tr ? tr->getMaxTrackCount() : 0);
        columns = fixture_columns;
        rows = int(slots / fixture_columns);
        if (size.x > fixture_columns || rows < size.y)
            KVL_INFO("C0001:Preload size limited because fixture mode active");
    }
    // Columns and rows serve here only to count the places; the zoom handler then derives both
    // anew from the slider. A negative size counts as zero.
    const long wanted = long(std::max(columns, 0)) * std::max(rows, 0);
    while (long(places.size()) < wanted)
        append_preload_place();
    handle_slider_ui_zoom();
    zoom_slider.setValue(float(zoom));
}

void kvl_preloadbank::flush()
{
    // active_place refers to one of the places, so it is let go before they are destroyed.
    active_place.release();
    while (!places.empty())
        places.pop_back();
    comments.Clear();
}

kvl_preloadspacebase& kvl_preloadbank::append_preload_place()
{
    // The index is the count before the append, so places are numbered from 0 without gaps.
    auto place = std::make_unique<kvl_preloadspacebase>(unsigned(places.size()));
    // The vector stores pointers, so this reference stays valid after the move and when the vector
    // grows.
    kvl_preloadspacebase& p = *place;
    places.push_back(std::move(place));
    const BBOX clip_box = p.preload_clip.box;
    p.preload_button.set_w(clip_box.x2 - clip_box.x1);
    p.preload_button.set_h(clip_box.y2 - clip_box.y1);
    return p;
}

void kvl_preloadbank::add_preload_places_interactive()
{
    // Without an installed number_asker the answer is 0, and the bank stays as it is.
    const long n = number_asker ? number_asker(_("Add preload places"), _("Preload places"),
                                               _("Preload places"), add_places_default, 0, add_places_max)
                                : 0;
    if (n < 1)
        return;
    // The cap is applied here as well, whatever number the asker returns.
    for (long i = 0; i < std::min(n, add_places_max); ++i)
        append_preload_place();
    handle_slider_ui_zoom();
}

void kvl_preloadbank::resize_preloads(unsigned int n)
{
    // The bank only grows here: a smaller n removes nothing and just recomputes the grid.
    while (places.size() < n)
        append_preload_place();
    handle_slider_ui_zoom();
}

void kvl_preloadbank::handle_slider_ui_zoom()
{
    // A higher slider value means fewer columns and so larger cells: 0 gives max_columns, 0.5 half
    // of them, 1 a single column. The clamps also catch NaN, the one value unequal to itself, and
    // keep columns at 1 or more for the division below.
    const float x = float(max_columns) * (1.0f - zoom_slider.getValue());
    if (x > float(max_columns))
        columns = max_columns;
    else if (x < 1.0f || !(x == x))
        columns = 1;
    else
        columns = int(x);
    // Full rows only: 10 places in 4 columns count as 2 rows, although a third is partly filled.
    rows = int(places.size() / size_t(columns));
}

void kvl_preloadbank::clearPreloads()
{
    for (size_t i = 0; i < places.size(); ++i)
        place_at(i).preload_clip.setMedia(wxString("null"), setmedia_reset);
}

void kvl_preloadbank::release_live_layers()
{
    for (size_t i = 0; i < places.size(); ++i)
        place_at(i).preload_clip.created_layer.release();
    if (!tr)
        return;
    for (int t = 0; t < tr->getMaxTrackCount(); ++t) {
        const kvl_wptr<kvl_track> track = tr->getTrack(unsigned(t));
        if (!track)
            continue;
        // Layers on their way out too: they copy back as they go.
        for (const std::vector<kvl_wptr<kvl_layer>>* list : {&track->slots, &track->deletearray})
            for (const kvl_wptr<kvl_layer>& layer : *list) {
                kvl_preloadclip* from = layer ? layer->getPreloadclip().get() : nullptr;
                // The index alone proves nothing, as a layer could name a clip outside this bank.
                // Only a clip that is the very object stored at its index is detached.
                if (from && from->place_index < places.size() &&
                    &place_at(from->place_index).preload_clip == from)
                    layer->leave_preloadclip(*from);
            }
    }
}

kvl_wptr<kvl_preloadclip> kvl_preloadbank::getPreload(unsigned int index) const
{
    // An index too large for int turns negative, such as 4294967295 to -1, and gives an empty
    // pointer like any other index outside the bank.
    const int i = static_cast<int>(index);
    if (i < 0 || size_t(i) >= places.size())
        return {};
    return kvl_wptr<kvl_preloadclip>(&place_at(size_t(i)).preload_clip);
}

wxArrayString kvl_preloadbank::getPreloadComments()
{
    // The names are collected once and reused until comments is emptied, as flush does. A place
    // without a name shows its one-based number, so place 0 reads "1".
    if (comments.IsEmpty()) {
        for (size_t i = 0; i < places.size(); ++i) {
            wxString name;
            if (!place_at(i).preload_clip.getName(name))
                name = wxString() << (i + 1);
            comments.Add(name);
        }
    }
    return comments;
}

void kvl_preloadbank::setActivePreload(int index)
{
    return_to_playlist = true;
    // Open places are closed first, so that two are not open together. An index outside the bank,
    // such as -1, therefore only closes. render picks up the newly opened place on its next walk
    // through the grid.
    for (size_t i = 0; i < places.size(); ++i) {
        kvl_preloadspacebase& p = place_at(i);
        if (p.is_active())
            p.on_deactivate();
    }
    if (index >= 0 && size_t(index) < places.size())
        place_at(size_t(index)).on_activate();
}

void kvl_preloadbank::handle_button_close_active()
{
    // Closing requires an open place; a call without one throws.
    if (!active_place)
        throw std::runtime_error("Null pointer");
    active_place->set_active(0);
    active_place.release();
    if (return_to_playlist) {
        // Cleared before the switch, so one setActivePreload leads to at most one return to the
        // playlist.
        return_to_playlist = false;
        if (show_playlist_tab)
            show_playlist_tab();
    }
}

void kvl_preloadbank::render_active_back_button()
{
    close_button.render();
}

void kvl_preloadbank::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    // The close button acts on release alone, while the slider also reports value changes, so the
    // grid follows before the pointer lets go.
    if (id == id_close && kind == kvl_zs::release)
        handle_button_close_active();
    else if (id == id_zoom && (kind == -1 || kind == kvl_zs::release || kind == kvl_cb::value_changed))
        handle_slider_ui_zoom();
}

void kvl_preloadbank::render_slider_ui_zoom()
{
    // With a place open the slider is neither drawn nor given room, so the matrix stays untouched.
    if (active_place)
        return;
    const float s = gcs();
    const BBOX e = getExtents();
    {
        glmodelmatrixpusher push(t_matrixpushertype::keep);
        translate_pixelsize(wxRealPoint(zoom_strip_gap_px * s, -zoom_strip_px * s));
        zoom_slider.box = BBOX{0, 0, 1, 1};
        zoom_slider.scale_bbox_to_pixelsize(wxRealPoint(zoom_strip_share * (e.x2 - e.x1), zoom_strip_px * s));
        control_colour.set_color();
        zoom_slider.render();
    }
    // This move lies outside the pusher on purpose: it stays in force for the caller, whose grid
    // then starts below the slider.
    translate_pixelsize(wxRealPoint(0, -zoom_strip_advance_px * s));
}

void kvl_preloadbank::render()
{
    glmodelmatrixpusher outer(t_matrixpushertype::keep);
    kvl_glTranslated(0, 0, depth_step);
    if (!active_place)
        io_map.render();
    // The bank gives up the height of the io_map panel, and the scrollbar is cut to the same
    // height.
    box.y2 = 1 - io_map.get_panel_h();
    scrollbar.box.y2 = scrollbar.box.y1 + (box.y2 - box.y1);
    place_colour.set_color();
    kvl_widget::render();

    const BBOX e = getExtents();
    const float s = gcs();
    const float W = box.x2 - box.x1;
    const float H = box.y2 - box.y1;
    kvl_glTranslated(0, 0, depth_step);
    {
        glmodelmatrixpusher inner(t_matrixpushertype::keep);
        glscissorrestorer clip_bank(scissor_corners(e, 0));
        // The origin moves to the top edge, so rows further down have negative y.
        kvl_glTranslated(0, H, 0);
        kvl_glTranslated(0, 0, depth_step);
        render_slider_ui_zoom();

        if (!places.empty()) {
            const kvl_preloadspacebase& first = place_at(0);
            const float colstep = first.getCurrentXSize() + first.getDesiredXDist();
            const float rowstep = first.getCurrentYSize() + first.getDesiredYDist();
            const float margin = first.getDesiredXDist();
            // The grid's width in its own units, with a margin at both sides. Dividing by it fits
            // any number of columns into the bank less the scrollbar; sy also divides by the
            // aspect ratio so that cells keep their shape.
            const float d = float(columns) * colstep + 2 * margin;
            const float ew = e.x2 - e.x1;
            const float A = ew != 0 ? (e.y2 - e.y1) / ew : 1.0f;
            const bool scaled = d > 0 && ew != 0 && A != 0;
            const float sy = scaled ? (H / d) / A : 1.0f;
            if (scaled)
                kvl_glScaled((W - scrollbar_px * s * W / ew) / d, sy, 1);
            // With 10 rows, H = 1 and 4 columns, hidden is 6. The bar at 1 gives f = 0, the top,
            // and at 0 it gives f = 7. The row beyond hidden leaves room for a partly filled last
            // row, which rows does not count.
            const float hidden = float(rows) - H * float(columns);
            const float sv = scrollbar.getValue();
            const float f = hidden < 0 ? 1 - sv : (1 - sv) * (hidden + 1);
            kvl_glTranslated(margin, f * rowstep - rowstep, 0);

            // Rows scrolled out of the bank are walked but not drawn, so a long
            // bank costs what its visible part does. The band is a row wider
            // than the bank at either end, for the cells' own decorations.
            const float band_top = rowstep;
            // The bank's height is divided by sy because the walk counts in scaled units. Without
            // a valid scale no row is cut off at the bottom.
            const float band_bottom = scaled ? -H / sy - rowstep : -1e30f;
            float y = 0; // the walk's offset below the first row, scaled units
            // The walk's moves since the last drawn place, applied only before
            // the next one is drawn: hidden rows cost no matrix work.
            float move_x = 0, move_y = 0;

            glscissorrestorer clip_grid(scissor_corners(e, grid_clip_top_px));
            int k = 1;
            for (size_t i = 0; i < places.size(); ++i) {
                kvl_preloadspacebase& p = place_at(i);
                // An open place is remembered for the view drawn below and takes no cell: k and
                // the offsets stay put, so the places after it close up.
                if (p.is_active()) {
                    active_place.release();
                    active_place = kvl_wptr<kvl_preloadspacebase>(&p);
                    continue;
                }
                const BBOX& cell = p.preload_button.box;
                // This offset follows the walk even through hidden places, whereas the matrix
                // stays at the last drawn one until the pending moves are applied.
                const float at = f * rowstep - rowstep + y;
                if (at + cell.y2 >= band_bottom && at + cell.y1 <= band_top) {
                    if (move_x != 0 || move_y != 0)
                        kvl_glTranslated(move_x, move_y, 0);
                    // The translation is now in the matrix, so the moves start again from zero.
                    // This relies on the place's render leaving the matrix as it found it.
                    move_x = move_y = 0;
                    place_colour.set_color();
                    p.render();
                }
                // A single column stacks places by their own heights; in several columns all rows
                // share the step of place 0.
                if (columns == 1) {
                    const float down = p.getCurrentYSize() + p.getDesiredYDist();
                    move_y -= down;
                    y -= down;
                } else {
                    move_x += colstep;
                    // After the fourth of 4 drawn places, move_x is 1 - 4 = -3 column steps, which
                    // leads back to the first column, one row down.
                    if (k % columns == 0) {
                        move_x -= float(columns) * colstep;
                        move_y -= rowstep;
                        y -= rowstep;
                    }
                }
                ++k;
            }
        }
    }

    if (active_place) {
        glmodelmatrixpusher push(t_matrixpushertype::keep);
        kvl_glTranslated(0, 0, active_view_depth);
        place_colour.set_color();
        // The filled rectangle covers the grid drawn before it, and the open place is drawn over
        // that.
        BBOX{0, 0, 1, 1}.do_gl_rect();
        active_place->render();
    } else if (!places.empty()) {
        glmodelmatrixpusher push(t_matrixpushertype::keep);
        kvl_glTranslated(W, 0, 0);
        // Fewer places than one row shows everything: the whole bar.
        const int visible = int(H * float(columns));
        if (rows > 0 && visible > 0)
            scrollbar.set_percentage_of_visible_area(visible, rows);
        else
            scrollbar.set_percentage_of_visible_area(1.0f);
        control_colour.set_color();
        scrollbar.render();
    }
}

t_eventreceiver_event_result kvl_preloadbank::event_happened(wxMouseEvent event)
{
    const int rotation = event.GetWheelRotation();
    // With a place open, the wheel neither scrolls nor zooms the grid behind it.
    if (rotation == 0 || active_place)
        return pass_on;
    // Without an installed preload_tab_showing the tab counts as visible.
    if (preload_tab_showing && !preload_tab_showing())
        return pass_on;
    if (!pointer_inside() || zoom_slider.pointer_inside())
        return pass_on;
    // Zero has already returned above, so the reversed case means strictly negative rotation.
    const bool up = mousewheel_reversed() ? rotation <= 0 : rotation > 0;
    if (kvl_check_modifierkey_pressed()) {
        zoom_slider.setValue(zoom_slider.getValue() + (up ? wheel_zoom_step : -wheel_zoom_step));
    } else {
        // No full row: the unbounded step is clamped to an end of the bar.
        const float step = rows > 0 ? wheel_scroll_step / float(rows) : 2.0f;
        // Ten rows give a step of 0.02. Dividing by the rows keeps one notch below about a fifth
        // of a row in a long bank, instead of letting it grow with the length. Up raises the value
        // towards 1, the top.
        scrollbar.setValue(scrollbar.getValue() + (up ? step : -step));
    }
    // The event is passed on even after it moved a slider, so other receivers still see it.
    return pass_on;
}
