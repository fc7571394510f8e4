/*
 * Fills a patch with what is stored into it and wires the controls that shape its playback.
 * Elements gather under the root, while clips and layers are noted as handles in two lists. The
 * preview texture is made on first request and lives until the patch goes, so both moments need a
 * current GL context.
 */
#include "show/kvl_patch.h"

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_set.h"
#include "show/kvl_trackmanager.h"

namespace {
// Skin cell of the keep-running toggle (the crossfade toggle's).
const wxRect keep_running_cell(308, 371, 0, 64);
} // namespace

kvl_patch::kvl_patch() : keep_running(keep_running_cell)
{
    if (tr)
        wipemode_names = tr->getWipeModeNames();
    fade_mode.setItemArray(&wipemode_names);
    fade_time.setRange(0, max_fade_time_ms, 1);
    addChild("FadeMode", fade_mode);
    addChild("FadeTime", fade_time);
    addChild("KeepRunning", keep_running);
}

kvl_patch::~kvl_patch()
{
    if (preview)
        glDeleteTextures(1, &preview);
}

void kvl_patch::addElement(const TiXmlElement& e)
{
    // TinyXML inserts a clone, so the caller keeps its own element.
    root.InsertEndChild(e);
}

void kvl_patch::addClipToList(kvl_wptr<kvl_clip> clip)
{
    created_clips.push_back(clip);
}

void kvl_patch::addLayerToList(kvl_wptr<kvl_layer> layer)
{
    created_layers.push_back(layer);
}

GLuint kvl_patch::patch_preview_texture()
{
    if (!preview) {
        glGenTextures(1, &preview);
        glBindTexture(GL_TEXTURE_2D, preview);
        // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Null data reserves storage without filling it: the contents are undefined until
        // something is drawn or uploaded.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, preview_width, preview_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return preview;
}

void kvl_patch::on_played()
{
    if (st)
        st->setLastActivatedPatch(kvl_wptr<kvl_patch>(this));
}
