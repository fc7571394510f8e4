/*
 * Wires the button, clip and close button of one grid place to a single callback, and draws the
 * one that fits the place's state. Opening and closing run through on_activate and on_deactivate,
 * which set the place's own flag and pass the change on to the clip. render looks at that flag
 * first and at the clip's media second.
 */
#include "documents/kvl_preloadplace.h"

#include "utils/kvl_glstate.h"
#include <wx/intl.h>

#include "documents/kvl_editor.h"
#include "documents/kvl_preloadbank.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_textbutton.h"

namespace {
constexpr float close_preview_h = 0.25f;
constexpr float close_preview_w = 2.0f;
constexpr float outline_depth = 0.0001f;
const glcolor outline_colour{0.25f, 0.25f, 0.25f, 1};
} // namespace

kvl_preloadspacebase::kvl_preloadspacebase(unsigned int index) : preload_clip(index)
{
    const kvl_wptr<kvl_widget> self(this);
    preload_button.set_callback(self, id_button);
    // Files dropped on the button fill places from this one on; a preload
    // dragged onto it is copied into this place's clip.
    preload_button.set_drop_handler(kvl_wptr<kvl_widget>(&preload_clip));
    preload_button.setParent(kvl_wptr<kvl_widget>(&preload_clip));
    preload_button.set_tooltip(_("Preload place - drop file here"));

    preload_clip.set_callback(self, id_clip);

    kvl_textbutton* close = preload_clip.get_closebutton();
    close->set_h(close_preview_h);
    close->set_w(close_preview_w);
    close->set_callback(self, id_close_preview);
    close->setText(_("Close Preview"));
    close->text_align = kvl_textalign_right;
}

kvl_preloadspacebase::~kvl_preloadspacebase() = default;

float kvl_preloadspacebase::getCurrentXSize() const
{
    return preload_button.box.x2 - preload_button.box.x1;
}

float kvl_preloadspacebase::getCurrentYSize() const
{
    return preload_button.box.y2 - preload_button.box.y1;
}

float kvl_preloadspacebase::getDesiredXDist() const
{
    // A button 80 wide gives a gap of 8. getDesiredYDist returns the same 8 whatever the button's
    // height.
    return float(0.1 * double(getCurrentXSize()));
}

float kvl_preloadspacebase::getDesiredYDist() const
{
    return getDesiredXDist();
}

void kvl_preloadspacebase::set_active(unsigned char a)
{
    if (a)
        on_activate();
    else
        on_deactivate();
}

void kvl_preloadspacebase::on_activate()
{
    active = 1;
    preload_clip.on_activate();
}

void kvl_preloadspacebase::on_deactivate()
{
    active = 0;
    preload_clip.on_deactivate();
}

void kvl_preloadspacebase::callback(KVL_CALLBACK cb)
{
    // Other kinds are dropped, so a click acts once, when the button is let go.
    if (cb.kind_number() != kvl_zs::release)
        return;
    switch (cb.id_number()) {
    case id_button:
    case id_clip:
        on_activate();
        break;
    case id_close_preview:
        on_deactivate();
        break;
    default:
        break;
    }
}

void kvl_preloadspacebase::render()
{
    // While ed is still null the pointer stays null, and the next drawing tries again.
    if (!bank && ed)
        bank = &ed->preload_bank;
    if (active) {
        preload_clip.render_in_grid_active();
        return;
    }
    // A clip that only remembers a missing medium has no media either and falls through to the
    // bare button.
    if (preload_clip.getMedia()) {
        preload_clip.render_in_grid_inactive();
        return;
    }
    preload_button.kvl_button::render();
    if (bank && preload_button.getExtents().is_inside(bank->getExtents())) {
        // The shift keeps the outline off the button's own depth. It is taken back afterwards, or
        // whatever is drawn next would be displaced.
        kvl_glTranslated(0, 0, outline_depth);
        outline_colour.set_color();
        preload_button.render_outline();
        kvl_glTranslated(0, 0, -outline_depth);
    }
}
