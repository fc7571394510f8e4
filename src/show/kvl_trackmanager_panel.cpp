// The track manager's panel: its tracks side by side in one strip.
#include <GL/glew.h>

#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"

void kvl_trackmanager::render()
{
    // The ImGui window with its draw callback comes with the editor's sizer;
    // until then the strip is drawn where the widget box lies.
    render_ui();
}

void kvl_trackmanager::render_ui()
{
    panel_colour.set_color();
    set_box(BBOX(0.0f, 0.0f, panel_w, panel_h));
    kvl_widget::render();
    if (tracks.empty())
        return;
    glTranslatef(0.0f, 0.0f, track_depth);
    glPushMatrix();
    glScalef(panel_w / float(tracks.size()), panel_h, 1.0f);
    for (kvl_wptr<kvl_track>& t : tracks) {
        t->render();
        glTranslatef(t->get_w(), 0.0f, 0.0f);
    }
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, -track_depth);
}
