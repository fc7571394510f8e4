// The editor's drawing: the right-half layout anchor, the selected tab's
// content in its own units, the tab row, the Live Editor with its tool bar
// and clips, and the kiosk overlay.
#include "documents/kvl_editor.h"

#include <cfloat>
#include <cmath>

#include "audio/kvl_linksunten.h"
#include "documents/kvl_set.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"

float kvl_editor::getWidth() const
{
    const int v = shown_tab_count();
    return v > 0 ? (box.x2 - box.x1) / float(v) : 0.0f;
}

float kvl_editor::tab_row_height() const
{
    return lu ? lu->get_h() : default_tab_row_h;
}

void kvl_editor::let_editor_space_be_xy_units(float a, float b)
{
    const float row = tab_row_height();
    if (std::fabs(b + 1) < FLT_EPSILON) {
        const float w = extents.x2 - extents.x1;
        const float h = extents.y2 - extents.y1;
        b = w > 0 ? a * (h / w) : a;
    }
    kvl_glTranslated(box.x1, box.y1 + row, 0);
    kvl_glScaled(box.x2 - box.x1, box.y2 - box.y1 - row, 1);
    if (a != 0 && b != 0)
        kvl_glScaled(1 / a, 1 / b, 1);
}

void kvl_editor::render_track_layermanager_base_init(std::vector<t_kvl_imgui_sizer_member*> members,
                                                     std::function<BBOX()> area)
{
    layout_sizer.members = std::move(members);
    layout_sizer.area_extents = [area = std::move(area)](kvl_wptr<kvl_widget>) {
        return area ? area() : BBOX();
    };
}

BBOX kvl_editor::get_render_track_layermanager_area_px() const
{
    BBOX e = layout_anchor.getExtents();
    const float m = layout_margin_px * gcs();
    e.x1 += m;
    e.x2 -= m;
    return e;
}

BBOX kvl_editor::get_render_track_layermanager_sizer_h(kvl_wptr<kvl_widget> widget) const
{
    if (!layout_sizer.members.empty() && layout_sizer.area_extents)
        return layout_sizer.get_my_extents(widget);
    // The docked windows of the area, top to bottom, as they are now.
    t_kvl_imgui_sizer_vertical sizer;
    if (tr)
        sizer.members.push_back(tr);
    if (lm)
        sizer.members.push_back(lm);
    const BBOX area = track_layermanager_area;
    sizer.area_extents = [area](kvl_wptr<kvl_widget>) { return area; };
    return sizer.get_my_extents(widget);
}

void kvl_editor::render()
{
    zorderhelper z;
    // The anchor covers the right half of the window. Its extents are set
    // here rather than by drawing it: an invisible button in the pick list
    // would take the pointer from the panels laid out there.
    const float canvas_h = breite > 0 ? float(hoehe) * 17.0f / float(breite) : 0.0f;
    layout_anchor.set_box(BBOX(8.5f, 0, 17, canvas_h));
    layout_anchor.extents = BBOX(float(breite) / 2, 0, float(breite), float(hoehe));

    z.lift();
    grey15.set_color();
    kvl_widget::render();
    z.lift();
    draw_tab_content();
    draw_tab_row();
}

void kvl_editor::draw_tab_content()
{
    glmodelmatrixpusher keep;
    switch (tab_type_at(active_tab)) {
    case tab_preload: {
        glscissorrestorer clip(extents);
        let_editor_space_be_xy_units(1, 1);
        preload_bank.render();
        break;
    }
    case tab_playlist: {
        glscissorrestorer clip(extents);
        let_editor_space_be_xy_units(wide_space, wide_space);
        playlist.render();
        break;
    }
    case tab_liveeditor:
        doEditor();
        break;
    case tab_keystone: {
        glscissorrestorer clip(extents);
        let_editor_space_be_xy_units(wide_space, wide_space);
        keystone.render();
        break;
    }
    case tab_set:
        let_editor_space_be_xy_units(1, 1);
        if (st)
            st->render();
        break;
    case tab_capture:
        let_editor_space_be_xy_units(wide_space, wide_space);
        doCompressor();
        break;
    default:
        break;
    }
}

void kvl_editor::draw_tab_row()
{
    glmodelmatrixpusher keep;
    const int v = shown_tab_count();
    if (v <= 0)
        return;
    const float w = (box.x2 - box.x1) / float(v);
    const float row = tab_row_height();
    kvl_glTranslated(box.x1, box.y1, 0);
    for (int i = 0; i < v && size_t(i) < tab_buttons.size(); ++i) {
        const kvl_wptr<kvl_textbutton>& b = tab_buttons[size_t(i)];
        if (!b)
            continue;
        b->box = BBOX(0, 0, 0, 0);
        b->set_w(w);
        b->set_h(row);
        if (uint32_t(i) == active_tab)
            grey15.set_color();
        else if (lu)
            lu->set_color();
        else
            kvl_linksunten::panel_colour.set_color();
        b->render();
        kvl_glTranslated(w, 0, 0);
        select_tab_by_mouse_over(unsigned(i), b);
    }
}

void kvl_editor::render_kiosk()
{
    if (!kiosk)
        return;
    glmodelmatrixpusher keep;
    kvl_glTranslated(0, 0, 0.9999f);
    glautorestorer depth(GL_DEPTH_TEST, 0);
    kiosk_colour.set_color();
    kiosk_button.box.x2 = 17;
    kiosk_button.box.y2 = box.y2 - box.y1 + (lu ? lu->get_h() : 0.0f);
    kiosk_button.render();
}

// ------------------------------------------------------------ Live Editor

bool kvl_editor::clip_on_active_track(kvl_clip& clip)
{
    if (!tr)
        return false;
    const kvl_wptr<kvl_track> active = tr->getActiveTrack();
    if (!active)
        return false;
    for (const kvl_wptr<kvl_layer>& l : clip.layers)
        if (l && l->getTrack() == active)
            return true;
    return false;
}

bool kvl_editor::clip_hidden_by_toggle(kvl_clip& clip) const
{
    return active_track_toggle.getValue() > 0.5f && !clip.layers.empty() && !clip_on_active_track(clip);
}

void kvl_editor::draw_toolbar()
{
    glmodelmatrixpusher keep;
    zorderhelper z;
    // The tool bar lies along the lower edge of the area.
    kvl_glTranslated(0, -toolbar_panel.box.y1, 0);
    grey25.set_color();
    toolbar_panel.render();
    toolbar_panel.enable();
    z.lift();
    kvl_glTranslated(1, toolbar_panel.box.y1, 0);
    kvl_widget* const row[] = {&active_track_label, &active_track_toggle};
    for (kvl_widget* w : row) {
        grey45.set_color();
        w->render();
        edge_colour.set_color();
        w->render_edge(1);
        kvl_glTranslated(w->box.x2 - w->box.x1, 0, 0);
    }
    grey45.set_color();
    new_clip_button.render();
    kvl_glTranslated(new_clip_button.box.x2 - new_clip_button.box.x1, 0, 0);
    if (lu) {
        kvl_glTranslated(0, 1, 0);
        kvl_glScaled(5, 5, 1);
        lu->render_audiocontrols(box.x2 - box.x1);
    }
    toolbar_panel.disable();
}

void kvl_editor::doEditor()
{
    zorderhelper z;
    z.lift();
    black.set_color();
    BBOX frame = box;
    frame.shrink(kvl_clip::shrinkbox * (box.x2 - box.x1));
    frame.do_gl_outline();

    glmodelmatrixpusher keep;
    let_editor_space_be_xy_units(wide_space, wide_space);
    z.lift();
    z.lift();
    draw_toolbar();

    // The clips, above the tool bar.
    const float bar_h = toolbar_panel.getExtents().y2 - toolbar_panel.getExtents().y1;
    BBOX area(extents.x1, extents.y1 + bar_h, float(breite), extents.y2);
    if (area.x2 < area.x1)
        area.x2 = area.x1;
    glscissorrestorer clip_area(area);
    zorderhelper clip_z;
    for (size_t i = 0; i < clips.size(); ++i) {
        const kvl_wptr<kvl_clip> c = clips[i]; // a clip's drawing may change the list
        if (!c || clip_hidden_by_toggle(*c))
            continue;
        clip_z.lift();
        c->render_from_editor();
    }
}
