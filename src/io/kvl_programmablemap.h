#pragma once
// The "IO Map" panel: a drag-and-drop programming surface with one face per
// input handler (keyboard, MIDI, DMX; kvl_programmablemapface), chosen with a
// tab selector. The face picture with its facets is drawn in a panel that
// starts minimised to its header strip and opens downwards by its lower
// edge; a "ReSync" button shows for faces whose handler resyncs to its last
// values. The preload bank owns one and lays itself out below the panel.
// Needs the keyboard, MIDI and DMX handlers (kvl_widget::io_key, io_mid,
// io_dmx) at construction; a missing one gives a face without facets. Main
// thread only.
#include <memory>
#include <vector>

#include <wx/arrstr.h>

#include "io/kvl_programmablemapface.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_panel.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_programmablemap : public kvl_widget {
public:
    static constexpr int tab_callback_id = 0;
    static constexpr int resync_callback_id = 1;
    // Facets call back with this plus face index x facet_id_stride plus their index.
    static constexpr int first_facet_id = 100;
    static constexpr int facet_id_stride = 100000;
    // The header strip: this share of the widget in both directions.
    static constexpr float header_units = 30;
    static constexpr float resync_width = 5;
    static constexpr float title_width = 29;
    static constexpr float tab_width = 8;
    // The panel's lower edge may be dragged this far down.
    static constexpr float lowest_edge = -0.8f;

    static inline const glcolor header_colour{0.25f, 0.25f, 0.25f, 1};
    static inline const glcolor tab_colour{0.45f, 0.45f, 0.45f, 1};

    kvl_programmablemap();
    ~kvl_programmablemap() override;
    kvl_programmablemap(const kvl_programmablemap&) = delete;
    kvl_programmablemap& operator=(const kvl_programmablemap&) = delete;

    kvl_wtype getType() override { return kvl_wt::programmablemap; }
    void render() override;
    void render_outline() override {}
    // The resync button's click resyncs the selected face; a drag from the
    // bottom-left panel Shift-released over a facet erases its pair's lines.
    void callback(KVL_CALLBACK cb) override;

    // The selected face; null without faces.
    kvl_programmablemapface* selected_face();
    // The height the panel takes from the top of the widget.
    float get_panel_h() const { return panel.box.y2 - panel.box.y1; }
    bool is_minimized() const { return panel.is_minimized_vertical(); }

    kvl_textbutton resync_button;
    kvl_textbutton title_label;
    kvl_combo tab_selector;
    wxArrayString tab_labels;
    kvl_panel panel;
    std::vector<std::unique_ptr<kvl_programmablemapface>> faces;

private:
    void render_header();
};
