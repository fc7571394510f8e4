#pragma once
// A zoom and pan work area: a draggeable area whose content the owner draws
// through the view of an embedded navigator. It has an ImGui menu column
// along its left side (name, help, a "Navigation" section and the owner's
// items), pans with Alt-drag, zooms with the wheel, shows or hides the
// navigator with Tab and resets the view on double-click. Two flags per area
// live in the configuration. Main thread only.
//
// Once a frame the owner calls render_full(0), builds its base matrix, calls
// do_translations on it and, when should_render(), draws its content inside a
// kvl_draggeablearea_navigatable_content_scope.
#include <functional>
#include <string>

#include <glm/mat4x4.hpp>
#include <wx/event.h>
#include <wx/string.h>

#include "utils/kvl_glstate.h"
#include "widgets/kvl_draggeablearea.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_navigator.h"

class kvl_draggeablearea_navigatable : public kvl_draggeablearea,
                                       public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>,
                                       public kvl_mutual_exclusive_eventreceiver<wxMouseEvent> {
public:
    using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;
    using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;

    static constexpr const char* config_section = "/windows/misc/draggeablearea_navigatable/";

    // Reads the two flags of this name from the configuration.
    explicit kvl_draggeablearea_navigatable(wxString name);
    // Writes both flags back.
    ~kvl_draggeablearea_navigatable() override;

    // "/windows/misc/draggeablearea_navigatable/" and the name as a key.
    wxString get_config_key() const;

    // Canvas pixels, all proportional to the content scale.
    float get_menu_area_width() const; // 0 while the column is folded
    float get_margin() const;
    float get_dragbar_width() const;
    // The area is tall enough to draw its menu and content.
    bool should_render() const;

    // M becomes M * translate(tx W, ty H, 0) * scale(z, z, 1) for the box's
    // width W and height H and the navigator's translation and scale.
    void do_translations(glm::mat4& m) const;

    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The area accepts no callback records; they are dropped.
    void callback(KVL_CALLBACK cb) override;
    // The area, then its ImGui menu column.
    void render_full(unsigned char with_dragbox) override;
    // The navigator over the upper right corner of the area.
    void render_navigator();

    // Wheel events go to the navigator's zoom.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    // Tab shows or hides the navigator, Alt starts and ends panning.
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    kvl_navigator navigator;
    bool show_navigator = true;
    bool alt_drag = false; // pointer drags pan the view
    wxString area_name;
    // Called inside the menu window below the "Navigation" section.
    std::function<void()> menu_fn;
    // Asked first about every key event; consumed ends the key handling.
    std::function<t_eventreceiver_event_result(kvl_wxkeyevent)> key_fn;
    bool hide_dialog = true; // the menu column is folded to its name button

private:
    // The UTF-8 strings the menu column hands ImGui, built for area_name as
    // it was at the last build; render_full builds them again when it changed.
    void build_menu_labels();
    bool menu_labels_built = false;
    wxString menu_labels_name;
    std::string window_name_label;
    std::string name_button_label;
    std::string help_label;
    std::string navigation_label;
    std::string reset_label;
    std::string navigator_label;
};

// Clips the owner's content to the area less its margin; its end draws the
// drag box and the navigator over the content and restores the clipping.
class kvl_draggeablearea_navigatable_content_scope {
public:
    explicit kvl_draggeablearea_navigatable_content_scope(kvl_draggeablearea_navigatable& area);
    ~kvl_draggeablearea_navigatable_content_scope();
    kvl_draggeablearea_navigatable_content_scope(const kvl_draggeablearea_navigatable_content_scope&) =
        delete;
    kvl_draggeablearea_navigatable_content_scope&
    operator=(const kvl_draggeablearea_navigatable_content_scope&) = delete;

    glscissorrestorer scissor;
    kvl_draggeablearea_navigatable* area;
};
