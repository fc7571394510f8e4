/*
 * Routes two panel buttons to the one selected element. The constructor registers the panel as the
 * target of both buttons, each with its own id; callback() sorts their reports by id and kind,
 * then asks the matching lookup function for a grabber. The lookups read the panel's element list
 * on each call, so a click acts on what the list holds at that moment and does nothing when the
 * kind does not fit.
 */
#include "mapping/kvl_keystone2grabbercontrol_dmx.h"

#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"

kvl_keystone2grabbercontrol_dmx::kvl_keystone2grabbercontrol_dmx()
    : patch_file_button(wxGetTranslation("Patch files (*.kvlartnetpatch)|*.kvlartnetpatch"))
{
    const kvl_wptr<kvl_widget> self(this);
    const float right = float(kvl_keystone2::keystone_ui_control_base_size().x);
    define_fixture_button.setText(wxGetTranslation("Define Fixture"));
    define_fixture_button.set_w(right);
    define_fixture_button.set_callback(self, define_fixture_id);
    patch_file_button.setText(wxGetTranslation("Set Patchfile"));
    patch_file_button.set_w(right);
    patch_file_button.set_callback(self, patch_file_id);
    set_box(BBOX(0, 0, 29, 7));
}

kvl_keystone2grabbercontrol_dmx::~kvl_keystone2grabbercontrol_dmx() = default;

kvl_keystone2grabber_dmx* kvl_keystone2grabbercontrol_dmx::one_single_selected_dmx_grabber() const
{
    // Several elements, none, or an empty handle all give null, so the panel never edits one of
    // many.
    if (panel_elements.size() != 1 || !panel_elements.front())
        return nullptr;
    kvl_keystone2element* e = panel_elements.front().get();
    // The cast is unchecked: it relies on element_type, which the grabber's constructor passes to
    // its base class, agreeing with the real class.
    return e->element_type == kvl_keystone2element::kind_grabber_dmx ? static_cast<kvl_keystone2grabber_dmx*>(e)
                                                                     : nullptr;
}

kvl_keystone2grabber_artnet* kvl_keystone2grabbercontrol_dmx::one_single_selected_artnet_grabber() const
{
    if (panel_elements.size() != 1 || !panel_elements.front())
        return nullptr;
    kvl_keystone2element* e = panel_elements.front().get();
    return e->element_type == kvl_keystone2element::kind_grabber_artnet
               ? static_cast<kvl_keystone2grabber_artnet*>(e)
               : nullptr;
}

void kvl_keystone2grabbercontrol_dmx::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    if (id == define_fixture_id && kind == kvl_cb::chosen) {
        if (kvl_keystone2grabber_dmx* g = one_single_selected_dmx_grabber())
            g->show_fixture_dialog();
    } else if (id == patch_file_id && kind == kvl_cb::text_replaced) {
        if (kvl_keystone2grabber_artnet* g = one_single_selected_artnet_grabber())
            g->patch_readfile(patch_file_button.getText());
    }
}
