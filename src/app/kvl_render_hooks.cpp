/*
 * Connects the renderer to the editor and the application object through three hooks, which look
 * their target up on each call and so also work while no editor exists.
 */
#include "app/kvl_render_hooks.h"

#include "app/kvl_app.h"
#include "documents/kvl_editor.h"
#include "render/kvl_render.h"
#include "render/kvl_render_panel.h"
#include "widgets/kvl_widget.h"

BBOX kvl_render_panel_area_through_editor(kvl_widget& renderer)
{
    if (!kvl_widget::ed)
        return BBOX();
    return kvl_widget::ed->get_render_track_layermanager_sizer_h(kvl_wptr<kvl_widget>(&renderer));
}

void kvl_correction_draw_through_editor(unsigned int target)
{
    // Without an editor the renderer draws the target itself; with neither, nothing is drawn.
    if (kvl_widget::ed)
        kvl_widget::ed->correction_draw(target);
    else if (kvl_widget::rm)
        kvl_widget::rm->draw_uncorrected(target);
}

namespace {

bool render_before_keystone()
{
    return wxGetApp().renderBeforeKeystone();
}

} // namespace

void kvl_install_render_hooks()
{
    kvl_render::render_before_keystone_hook = &render_before_keystone;
    kvl_render::correction_draw_hook = &kvl_correction_draw_through_editor;
    kvl_render_panel_area_hook = &kvl_render_panel_area_through_editor;
}

void kvl_clear_render_hooks()
{
    // Undone in the reverse order of installing.
    kvl_render_panel_area_hook = nullptr;
    kvl_render::correction_draw_hook = nullptr;
    kvl_render::render_before_keystone_hook = nullptr;
}
