/*
 * Shows one handler's picture and facets at a time in a panel that hangs from the widget's top
 * edge. The constructor builds the faces and gives each facet an id that encodes its place;
 * callback() decodes that id to find the pair whose events a Shift-drop erases. The tab selection
 * is not stored separately: rendering and resync ask selected_face() each time. render() draws the
 * panel, then the face inside it, then the header on top, each lifted above the one before.
 */
#include "io/kvl_programmablemap.h"

#include <algorithm>

#include <wx/intl.h>

#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_widgetregistry.h"

kvl_programmablemap::kvl_programmablemap()
{
    // The order must match the tab labels below, since the selected tab's index picks the face.
    kvl_iobase* handlers[] = {io_key, io_mid, io_dmx.load()};
    for (kvl_iobase* h : handlers)
        faces.push_back(std::make_unique<kvl_programmablemapface>(
            h ? kvl_programmablemapface::face_name_for(*h) : wxString(), h));

    const kvl_wptr<kvl_widget> me(this);
    tab_labels.Add(wxGetTranslation("Keyboard"));
    tab_labels.Add(wxGetTranslation("Midi"));
    tab_labels.Add(wxGetTranslation("DMX"));
    tab_selector.setItemArray(&tab_labels);
    tab_selector.set_w(tab_width);
    tab_selector.setPositions(int(tab_labels.size()));
    tab_selector.set_callback(me, tab_callback_id);
    tab_selector.setSelection(0);

    resync_button.setText(wxGetTranslation("ReSync"));
    resync_button.set_w(resync_width);
    resync_button.set_callback(me, resync_callback_id);
    title_label.setText(wxGetTranslation("IO Map"));
    title_label.set_w(title_width);
    set_tooltip(wxGetTranslation("Drag-Drop IO Programming Map"));

    // The header strip, hanging from the widget's top: also the closed box.
    panel.set_box(BBOX(0, -1 / header_units, 1, 0));
    panel.lock_width = true;
    panel.lock_height = false;
    panel.max_box = BBOX(-33, lowest_edge, -33, -33);
    // The panel shares the tab selector's id, and callback() does nothing for it: a new selection
    // takes effect at the next render.
    panel.set_callback(me, tab_callback_id);
    // Facet 5 of face 1 gets 100 + 100000 + 5 = 100105. A face must stay below facet_id_stride
    // facets, or its ids run into the next face's.
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t k = 0; k < faces[i]->facets.size(); ++k)
            faces[i]->facets[k]->set_callback(me, first_facet_id + int(i) * facet_id_stride + int(k));
}

kvl_programmablemap::~kvl_programmablemap()
{
    faces.clear();
}

// A selection below 0 or past the last face gives null, so each caller tests the result.
kvl_programmablemapface* kvl_programmablemap::selected_face()
{
    const int i = tab_selector.getSelectionInt();
    return i >= 0 && size_t(i) < faces.size() ? faces[size_t(i)].get() : nullptr;
}

void kvl_programmablemap::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    if (id == resync_callback_id && cb.kind_number() == kvl_zs::release) {
        if (kvl_programmablemapface* f = selected_face())
            f->resync_io_to_lastval();
        return;
    }
    // The release of a drag goes to where it began: a drag from the
    // bottom-left panel tells the facet it ended on through this callback.
    if (id < first_facet_id || cb.kind_number() != kvl_cb::dropped_on || !kvl_key_held(WXK_SHIFT))
        return;
    kvl_widget* source = mr ? mr->active_widget.get() : nullptr;
    // For id 100105 the offset is 100005, which gives face 1 and index 5.
    const size_t face = size_t((id - first_facet_id) / facet_id_stride);
    const size_t index = size_t((id - first_facet_id) % facet_id_stride);
    if (!source || source->getType() != kvl_wt::linksunten || face >= faces.size() ||
        index >= faces[face]->facets.size())
        return;
    const kvl_mapfacet& f = *faces[face]->facets[index];
    if (f.handler)
        f.handler->erase_events(f.keyA, f.keyB);
}

void kvl_programmablemap::render()
{
    glmodelmatrixpusher keep;
    kvl_programmablemapface* face = selected_face();
    const bool minimized = panel.is_minimized_vertical();
    // From here on y = 0 is the widget's top edge and everything hangs into negative y.
    kvl_glTranslated(box.x1, box.y2, 0);
    panel.scrollbar_enabled = face && face->get_scrollfactor() > 0;
    zorderhelper z;
    header_colour.set_color();
    panel.render();
    panel.render_edge(1);
    if (!minimized && face) {
        z.lift();
        panel.enable();
        const float inner_w = panel.box.x2 - panel.box.x1;
        const float inner_h = (panel.box.y2 - panel.box.y1) - 1 / header_units;
        // The face area is twice as wide as high and is fitted into the space under the header. An
        // inner size of 1 by 0.4 gives w = 0.8 and h = 0.4, with 0.1 left free on either side.
        const float w = std::min(inner_w, 2 * inner_h);
        const float h = w / 2;
        {
            glmodelmatrixpusher area;
            // A taller picture reaches below the area, so scrolling moves it up: with a scroll
            // factor of 0.5 and a scroll value of 1, by half of h.
            const float scroll = face->get_scrollfactor() * panel.getVerticalScroll() * h;
            kvl_glTranslated(panel.box.x1 + (inner_w - w) / 2, -1 / header_units - h + scroll, 0);
            kvl_glScaled(w, h, 1);
            face->render_base();
            kvl_glTranslated(0, 0, zorderhelper::step);
            face->render_facets();
        }
        panel.disable();
    }
    // The header comes after panel.disable() and above the face, so a scrolled picture does not
    // cover the tabs.
    z.lift();
    render_header();
}

void kvl_programmablemap::render_header()
{
    glmodelmatrixpusher keep;
    kvl_glTranslated(0, -1 / header_units, 0);
    // One unit is now a 30th of the widget's width and of the unit height, the measure in which
    // the tab, button and title widths are given.
    kvl_glScaled((box.x2 - box.x1) / header_units, 1 / header_units, 1);
    if (panel.is_minimized_vertical()) {
        header_colour.set_color();
        title_label.render();
        return;
    }
    tab_colour.set_color();
    tab_selector.render();
    kvl_programmablemapface* face = selected_face();
    if (face && face->can_resync_io_to_lastval()) {
        glmodelmatrixpusher right;
        kvl_glTranslated(tab_selector.box.x2, 0, 0);
        tab_colour.set_color();
        resync_button.render();
    }
}
