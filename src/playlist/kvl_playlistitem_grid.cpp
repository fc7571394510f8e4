// How a cell draws itself in its cue list's grid: its box, the selection and
// active marks, its label, the kind's progress bar and overlay, the hover
// outline and the tooltip; and the panel text of a multi-cell selection.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr float odd_column_shade = 0.95f;
// Depth distance between a cell's drawing layers. render_over_base goes up by it twice and down by
// twice as much, so the net shift is zero.
constexpr float layer_step = 0.0001f;
constexpr float tooltip_width = 250;
// Wrapping 5 pixels short of the window's 250 keeps the text off its right edge.
constexpr float tooltip_wrap = 245;
constexpr float marker_pixels = 5;
constexpr const char* tooltip_section = "/windows/misc";

bool same_colour(const glcolor& a, const glcolor& b)
{
    return fp_eq(a.r, b.r) && fp_eq(a.g, b.g) && fp_eq(a.b, b.b) && fp_eq(a.a, b.a);
}

void read_tooltip_times()
{
    // A negative start time means the settings have not been read. Once a non-negative one is
    // stored, later calls return here and the cells share the values.
    if (kvl_playlistitem::start_tooltip_after >= 0)
        return;
    kvl_singleton_ref<kvl_config> conf;
    kvl_playlistitem::start_tooltip_after = float(conf->getDouble(tooltip_section, "start_tooltip_after", 500));
    kvl_playlistitem::close_tooltip_after = float(conf->getDouble(tooltip_section, "close_tooltip_after", 4500));
}

} // namespace

void kvl_playlistitem::render_in_grid()
{
    render_button_base();
    render_over_base();
}

void kvl_playlistitem::render_over_base()
{
    // The corners are put in order first, because the overlap test needs x1 <= x2 and y1 <= y2.
    // Leaving here also skips the text update and the context menu of cells scrolled out of view.
    if (!container || (extents.ordered() & container->getExtents().ordered()).is_empty())
        return; // outside the visible part of the list
    set_playlist_item_text();
    show_imgui_contextmenu();

    kvl_glTranslated(0, 0, layer_step);
    render_selection_level_indicator();
    // The box and its edge are drawn: only the label goes over them (the
    // button's drawing again would darken the edge a second time).
    render_label();
    {
        glautorestorer no_depth(GL_DEPTH_TEST, 0);
        const float pixels = extents.y2 - extents.y1;
        // Converts 5 screen pixels into the box's own units: a box 0.1 high that covers 50 pixels
        // gives 0.1 / 50 * 5 = 0.01. A cell of no height gets 0 instead of a division by zero.
        const double marker = fp_eq(pixels, 0.0f) ? 0.0 : double(box.y2 - box.y1) / double(pixels) * marker_pixels;
        render_progressbar(marker);
    }
    kvl_glTranslated(0, 0, layer_step);
    render_in_grid_callback();
    render_outline_once();
    render_tooltip();
    // Takes back both steps above, so the next cell starts at the same depth. A further step added
    // in this method has to be added here too.
    kvl_glTranslated(0, 0, -2 * layer_step);
}

void kvl_playlistitem::render_button_base()
{
    // Shading works on a copy, as render_selection_level_indicator later compares the unshaded
    // cell_color with the default.
    glcolor c = cell_color;
    if (pos.x % 2 == 1) {
        c.r *= odd_column_shade;
        c.g *= odd_column_shade;
        c.b *= odd_column_shade;
        c.a *= odd_column_shade;
    }
    if (shall_render_in_grid_blinking())
        c.set_color_blinking();
    else
        c.set_color();
    kvl_button::render();
}

void kvl_playlistitem::render_selection_level_indicator()
{
    if (!container)
        return;
    kvl_playlistcontainer& list = *container;
    const kvl_wptr<kvl_playlistitem> me(this);
    // During a drag the marks are drawn where the cells would land. With a drag offset of (0, 2)
    // the cell in row 5 looks at row 3 and is marked if that one is selected. With no offset the
    // cell looks at its own position.
    const kvl_wptr<kvl_playlistitem> source = list.get_item_at(pos - list.drag_offset);
    const bool active = list.active_item.get() == this;
    const bool selected = list.is_item_selected(me);
    const bool source_selected = source && list.is_item_selected(source);
    const bool source_active = source && list.active_item.get() == source.get();
    if (!active && !selected && !source_selected && !source_active)
        return;
    // This cell is selected but the one that would land here is not, so its mark has moved away
    // with the drag. This goes before the active mark, which is dropped as well.
    if (selected && !source_selected)
        return;
    if (active) {
        active_colour.set_color();
        // A cell with a colour of its own is covered over only half its height, so that colour
        // stays visible next to the active mark.
        if (same_colour(cell_color, default_cell_color))
            box.do_gl_rect();
        else
            BBOX(box.x1, box.y1, box.x2, box.y1 + (box.y2 - box.y1) * 0.5f).do_gl_rect();
        return;
    }
    selected_colour.set_color();
    box.do_gl_rect();
}

void kvl_playlistitem::render_outline_once()
{
    if (!outline_once)
        return;
    {
        glautorestorer no_depth(GL_DEPTH_TEST, 0);
        outline_colour.set_color();
        render_outline();
    }
    // The flag is cleared after drawing, so the outline appears at least once even if the pointer
    // is not inside, and stays while it is.
    if (!pointer_inside())
        outline_once = false;
}

void kvl_playlistitem::render_tooltip()
{
    read_tooltip_times();
    // The result is compared as a hover time. With the defaults of 500 and 4500, a value of 300
    // shows nothing, 2000 shows the tooltip and 5000 hides it again. The two limits may be
    // configured in either order, and the test for t <= 0 still holds when the lower one is 0.
    const float t = float(pointer_inside());
    const float lo = std::min(start_tooltip_after, close_tooltip_after);
    const float hi = std::max(start_tooltip_after, close_tooltip_after);
    if (!(t >= lo && t <= hi) || t <= 0)
        return;
    if (keep_imgui_contextmenu_open || !imgui_panel_scope::frame_open() || ImGui::IsAnyItemActive())
        return;
    const BBOX e = extents.ordered();
    const float H = float(hoehe);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
        // Windows drawn this frame; ImGui's own fallback window is never shown.
        if (!w || !w->Active || w->Hidden || w->IsFallbackWindow)
            continue;
        const ImVec2 p = w->Pos, s = w->Size;
        if (p.x < e.x2 && p.x + s.x > e.x1 && p.y < H - e.y2 && p.y + s.y > H - e.y1)
            return;
    }
    const std::string text = get_playlist_item_tooltip().utf8_string();
    // Leaving before the first push keeps the style stack balanced and avoids an empty window.
    if (text.empty())
        return;
    ImGui::PushStyleColor(ImGuiCol_WindowBg,
                          ImVec4(tooltip_background.r, tooltip_background.g, tooltip_background.b,
                                 tooltip_background.a));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(tooltip_text.r, tooltip_text.g, tooltip_text.b, tooltip_text.a));
    // ImGui counts y from the top and the extents from the bottom, hence the flip: with a window
    // height of 1000 and y1 = 200 the tooltip starts at 800, the cell's lower edge, and hangs
    // below it.
    ImGui::SetNextWindowPos(ImVec2(e.x1, H - e.y1), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(tooltip_width, 0), ImGuiCond_Always);
    ImGui::Begin("Tooltip", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushTextWrapPos(tooltip_wrap);
    // Drawn unformatted, so a percent sign in the text is not taken as a format code.
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::End();
    ImGui::PopStyleColor(2);
}

void kvl_playlistitem::render_multiselection()
{
    if (!container)
        return;
    const int common = container->get_selected_items_common_type();
    // With no kind in common there are no shared fields to edit, so just the explanation is shown.
    if (common == kvl_plitem_nothing_selected || common == kvl_plitem_no_common_kind) {
        imgui_panel_scope panel(container);
        render_explain();
        return;
    }
    const auto first = container->selected_items.begin();
    if (first == container->selected_items.end())
        return;
    kvl_playlistitem* cell = first->get();
    if (!cell)
        throw std::runtime_error("Null pointer");
    // One selected cell draws the panel for the whole selection; edits made there are passed on to
    // the others by the cell's own panel code.
    cell->render_in_panel();
}
