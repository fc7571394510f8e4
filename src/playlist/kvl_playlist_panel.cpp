// The playlist's area in the editor's playlist tab: its layout and drawing,
// the time texts, and the wheel, the Delete key and drag scrolling.
#include <algorithm>

#include <wx/event.h>

#include "io/kvl_iotimer.h"
#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"

namespace {

const glcolor background_colour(0.15f, 0.15f, 0.15f, 1);
const glcolor controls_colour(0.45f, 0.45f, 0.45f, 1);
const glcolor rehearsal_colour(0.6f, 0, 0, 1);

// The rows above the grid, in the playlist's units.
constexpr float transport_row_height = 1.5f;
constexpr float title_row_height = 2;
// Has to match the rows as they are drawn: 2 for the titles and 1.5 for the transport leave 1 for
// the strip. render_buttonrow() takes the strip's height from the rehearsal panel's box instead,
// so a strip of another height would overlap the grid or leave a gap.
constexpr float top_rows_height = 4.5f; // rehearsal strip, titles, transport
constexpr float control_row_height = 1.5f;
constexpr float control_row_pixels = 17;
constexpr float control_gap_pixels = 4;
// The drag bar of the bottom area, as wide as the navigable areas' bars.
constexpr float dragbar_pixels = 10;
constexpr float dragbar_inset_pixels = 2;
constexpr float handle_floor = 0.2f;
constexpr float handle_base = 0.2f;
// Drag scrolling: the margins of the inner box and the step per event.
constexpr int scroll_margin_y = 20;
constexpr int scroll_margin_x = 40;
constexpr float drag_scroll_step = 0.025f;
constexpr float zoom_step = 0.01f;
constexpr int delete_key = WXK_DELETE;

} // namespace

// An empty result means that no timecode is running; render_buttonrow() picks the layout of the
// title row by it.
wxString kvl_playlist::get_timecode_text()
{
    const wxString time = mtc_get_time();
    return time == no_timecode ? wxString() : time;
}

// The bottom area without its control row: the top is lowered to the zoom slider's lower edge.
// When the area is dragged smaller than that row, the box collapses to height zero instead of
// turning over.
BBOX kvl_playlist::get_render_in_panel_extents() const
{
    BBOX b = bottom_area.getExtents().ordered();
    b.y2 = zoom_slider.getExtents().ordered().y1;
    if (b.y2 < b.y1)
        b.y2 = b.y1;
    return b;
}

void kvl_playlist::render()
{
    zorderhelper z;
    if (const kvl_wptr<kvl_playlistcontainer> list = active_container())
        gotocue_button.setText(list->get_item_direct_text());

    background_colour.set_color();
    kvl_widget::render();
    const BBOX E = extents.ordered();
    z.lift();

    render_panel_rehearsal();
    z.lift();

    background_colour.set_color();
    bottom_area.render();
    z.lift();
    {
        glmodelmatrixpusher keep;
        render_buttonrow();
    }
    z.lift();

    // In the panel's own units, the line on which the lists and the vertical scrollbar stand and
    // from which the control row hangs. It follows the bottom area's box, so a dragged bar resizes
    // the lists in the next drawing.
    const float bottom_top = bottom_area.box.y2;
    {
        glmodelmatrixpusher keep;
        for (auto& l : lists) {
            l->box.y2 = box.y2 - top_rows_height;
            l->box.y1 = bottom_top;
            l->render();
            l->set_playlistcontainer_itemscale(zoom_slider.getValue());
            // Moves the origin past this list so that the next one is drawn to its right; the
            // matrix pusher around the loop takes all the steps back together.
            kvl_glTranslated(l->box.x2 - l->box.x1, 0, 0);
            const auto [full_w, full_h] = l->get_full_grid_bbox_size();
            const float list_h = l->box.y2 - l->box.y1;
            const float list_w = l->box.x2 - l->box.x1;
            // The lists share one pair of scrollbars, so the values of the last list are the ones
            // that stay. A list 20 units high over a grid of 80 gives 0.25; a grid without any
            // height counts as wholly visible, which also avoids a division by zero.
            vertical_scrollbar.set_percentage_of_visible_area(full_h > 0 ? list_h / full_h : 1.0f);
            horizontal_scrollbar.set_percentage_of_visible_area(full_w > 0 ? (list_w - 1) / full_w : 1.0f);
        }
    }
    z.lift();
    {
        glmodelmatrixpusher keep;
        kvl_glTranslated(box.x2 - box.x1, bottom_top, 0);
        BBOX b = vertical_scrollbar.box;
        b.y1 = 0;
        // The origin already lies on the bottom area's top edge, so the bar runs from 0 to what
        // the top rows and the bottom area leave: 40 - 4.5 - 10 = 25.5 units for a panel 40 high
        // with a bottom area of 10.
        b.y2 = (box.y2 - box.y1) - top_rows_height - (bottom_area.box.y2 - bottom_area.box.y1);
        vertical_scrollbar.set_box(b);
        controls_colour.set_color();
        vertical_scrollbar.render();
    }
    z.lift();
    {
        glmodelmatrixpusher keep;
        kvl_glTranslated(0, bottom_top - control_row_height, 0);
        // The slider takes the first quarter and the horizontal scrollbar the rest. For extents
        // 800 wide and a gcs() of 1, w is 200 and s is 17: the slider gets 200 - 17 - 4 = 179 and
        // the scrollbar 600, starting at 200.
        const float w = (E.x2 - E.x1) / 4;
        const float s = control_row_pixels * gcs();
        {
            glmodelmatrixpusher slider;
            translate_scale_pixelsize(wxRealPoint(0, 0), wxRealPoint(w - s - control_gap_pixels, s), zoom_slider.box);
            zoom_slider.render();
        }
        {
            glmodelmatrixpusher bar;
            translate_scale_pixelsize(wxRealPoint(w, 0), wxRealPoint((E.x2 - E.x1) - w, s), horizontal_scrollbar.box);
            controls_colour.set_color();
            horizontal_scrollbar.render();
        }
    }
    z.lift();

    if (imgui_panel_scope::frame_open()) {
        for (auto& l : lists) {
            kvl_playlistitem* cell = l->active_item.get();
            if (!cell)
                continue;
            // The cell is lent the bottom area's size only while its panel is drawn. Its own box
            // has to come back afterwards, because the same item is also a cell of the grid.
            const BBOX kept = cell->box;
            cell->set_box(BBOX(0, 0, box.x2 - box.x1, bottom_area.box.y2 - bottom_area.box.y1));
            if (l->selected_items.size() > 1)
                cell->render_multiselection();
            else
                cell->render_in_panel();
            cell->set_box(kept);
        }
    }
    render_dragarea_of_bottom_area();
}

void kvl_playlist::render_panel_rehearsal()
{
    glmodelmatrixpusher keep;
    const float strip = rehearsal_panel.box.y2 - rehearsal_panel.box.y1;
    kvl_glTranslated(0, box.y2 - strip, 0);
    controls_colour.set_color();
    rehearsal_panel.render();
    // A disabled rehearsal panel still draws its strip, so the rows below keep their place; only
    // the label and the toggle are left out.
    if (!rehearsal_panel.enabled)
        return;
    kvl_glTranslated(0, rehearsal_panel.box.y1, 0);
    const glcolor& c = isRehearsalMode() ? rehearsal_colour : controls_colour;
    c.set_color();
    rehearsal_label.render();
    kvl_glTranslated(rehearsal_label.box.x2 - rehearsal_label.box.x1, 0, 0);
    c.set_color();
    rehearsal_toggle.render();
}

void kvl_playlist::render_buttonrow()
{
    const float strip = rehearsal_panel.box.y2 - rehearsal_panel.box.y1;
    // The origin goes to the foot of the transport row, which is drawn first; the titles follow
    // above it. With a strip of 1 this is 1 + 2 + 1.5 = 4.5 below the top, the same line on which
    // the lists end.
    kvl_glTranslated(0, box.y2 - control_row_height - title_row_height - strip, 0);

    // A running warp goes before the countdown and fills both time texts. The countdown sets only
    // the left one, and when neither applies both keep the text they had.
    if (kvl_iotimer::get_warp_running()) {
        now_time_text.setText(kvl_iotimer::get_warp_date_string());
        next_time_text.setText(kvl_iotimer::get_warp_time_string());
    } else if (const long ms = getPlayingClipCountdownTime(); ms > 0) {
        now_time_text.setText(duration_text(ms));
    }

    controls_colour.set_color();
    now_time_text.render();
    kvl_glTranslated(now_time_text.box.x2 - now_time_text.box.x1, 0, 0);
    for (kvl_button* b : transport_buttons) {
        controls_colour.set_color();
        b->render();
        kvl_glTranslated(b->box.x2 - b->box.x1, 0, 0);
    }
    controls_colour.set_color();
    next_time_text.render();

    // The title row, from the left again.
    float back = now_time_text.box.x2 - now_time_text.box.x1;
    // Adds up exactly the steps made to the right in the transport row. next_time_text was drawn
    // without a step after it, so it must not be counted; a transport item added above with its
    // own step has to be added here too.
    for (kvl_button* b : transport_buttons)
        back += b->box.x2 - b->box.x1;
    kvl_glTranslated(-back, now_time_text.box.y2 - now_time_text.box.y1, 0);
    controls_colour.set_color();
    now_title_text.render();
    kvl_glTranslated(now_title_text.box.x2 - now_title_text.box.x1, 0, 0);
    const wxString timecode = get_timecode_text();
    if (!timecode.empty()) {
        mtc_time_text.setText(timecode);
        // The slot of two units is split: the timecode takes the lower unit and the go-to-cue
        // button the upper one. These changes stay in the widgets, which is why the other branch
        // sets the button's height and edge flags back.
        mtc_time_text.box.y2 = mtc_time_text.box.y1 + 1;
        gotocue_button.box.y2 = gotocue_button.box.y1 + 1;
        mtc_time_text.edge_flags = 2;
        gotocue_button.edge_flags = 0;
        controls_colour.set_color();
        mtc_time_text.render();
        {
            glmodelmatrixpusher up;
            kvl_glTranslated(0, 1, 0);
            controls_colour.set_color();
            gotocue_button.render();
        }
    } else {
        gotocue_button.box.y2 = gotocue_button.box.y1 + title_row_height;
        gotocue_button.edge_flags = 2;
        controls_colour.set_color();
        gotocue_button.render();
    }
    kvl_glTranslated(gotocue_button.box.x2 - gotocue_button.box.x1, 0, 0);
    controls_colour.set_color();
    next_title_text.render();
}

void kvl_playlist::render_dragarea_of_bottom_area()
{
    glautorestorer no_depth(GL_DEPTH_TEST, 0);
    const float bar = dragbar_pixels * gcs();
    controls_colour.set_color();
    bottom_area.render_edge(bar);
    BBOX strip = bottom_area.getExtents().ordered();
    strip.y1 = strip.y2 - bar;
    strip.shrink(dragbar_inset_pixels);
    // The plain bar is already drawn at this point, so without the shader it still shows and only
    // the handle pattern is missing. With it, the same edge is drawn again, clipped to the inset
    // strip.
    if (!handle_grid_shader.compiled)
        return; // no shader where no context was current at start
    kvl_glslproxy_enabler use(handle_grid_shader);
    use << uf<float>{"col_floor", handle_floor} << uf<float>{"col_base", handle_base};
    glscissorrestorer clip(strip);
    bottom_area.render_edge(bar);
}

// ------------------------------------------------------------------ input

namespace {
// The playlist takes input only while its tab shows, the pointer is inside
// it and above the bottom area.
bool over_grid(kvl_playlist& p)
{
    if (!kvl_playlist::services.is_playlist_showing() || !p.pointer_inside())
        return false;
    const wxPoint m = getMousePositionInGLPixels();
    // The y axis points upwards here, so a greater y than the scrollbar's top edge means above the
    // whole control row.
    return float(m.y) > p.horizontal_scrollbar.getExtents().ordered().y2;
}
} // namespace

t_eventreceiver_event_result kvl_playlist::event_happened(kvl_wxkeyevent event)
{
    if (event.kind != kvl_wxkeyevent::key_down || event.GetKeyCode() != delete_key || !over_grid(*this))
        return pass_on;
    if (const kvl_wptr<kvl_playlistcontainer> list = active_container())
        list->clear_items();
    return consumed;
}

t_eventreceiver_event_result kvl_playlist::event_happened(wxMouseEvent event)
{
    const int rotation = event.GetWheelRotation();
    if (rotation == 0 || !over_grid(*this))
        return consumed;
    bool up = rotation > 0;
    if (mousewheel_reversed())
        up = !up;
    const float sign = up ? 1.0f : -1.0f;
    if (event.ControlDown()) {
        zoom_slider.setValue(zoom_slider.getValue() + sign * zoom_step);
        return consumed;
    }
    if (lists.empty())
        return consumed;
    // The last list also sets the scrollbars' visible share in render(). Each wheel event moves by
    // one cell's share of the range, 1 / 50 = 0.02 for 50 cues, however large the rotation was;
    // the size tests keep an empty grid from dividing by zero.
    const wxPoint size = lists.back()->get_elementgrid_size();
    if (event.ShiftDown()) {
        if (size.x > 0)
            horizontal_scrollbar.setValue(horizontal_scrollbar.getValue() + sign / float(size.x));
    } else if (size.y > 0) {
        vertical_scrollbar.setValue(vertical_scrollbar.getValue() + sign / float(size.y));
    }
    return consumed;
}

// Returns true when the pointer has left the inner box and a scrollbar was moved by one step. Only
// one direction moves per call and the vertical one is tested first, so in a corner the grid
// scrolls up or down, not sideways.
bool kvl_playlist::handle_plitem_drag_by_scrolling(wxPoint p)
{
    BBOX inner = extents.ordered();
    inner.y1 = horizontal_scrollbar.getExtents().ordered().y2 + scroll_margin_y;
    inner.y2 = now_time_text.getExtents().ordered().y1 - scroll_margin_y;
    inner.x1 += scroll_margin_x;
    inner.x2 -= scroll_margin_x;
    if (inner.has_inside(p))
        return false;
    if (float(p.y) < inner.y1)
        vertical_scrollbar.setValue(vertical_scrollbar.getValue() - drag_scroll_step);
    else if (float(p.y) > inner.y2)
        vertical_scrollbar.setValue(vertical_scrollbar.getValue() + drag_scroll_step);
    else if (float(p.x) < inner.x1)
        horizontal_scrollbar.setValue(horizontal_scrollbar.getValue() - drag_scroll_step);
    else
        horizontal_scrollbar.setValue(horizontal_scrollbar.getValue() + drag_scroll_step);
    return true;
}
