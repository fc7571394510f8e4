#include "render/kvl_effectmanager.h"

#include <GL/glew.h>
#include <tinyxml.h>

#include <cmath>
#include <stdexcept>

#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_slider.h"

namespace {

// Narrow keys for the control map: effect names come from show files.
std::string key_of(const wxString& s)
{
    return std::string(s.utf8_str().data());
}

// A side usable as a texture size: finite, at least one pixel, within GL's limit.
bool usable_side(double v)
{
    return std::isfinite(v) && v >= 1.0 && v <= 65536.0;
}

// The frame a pass draws for the clip: its current frame wrapped into the
// media, except that the end of the media (position 1, where a one-shot
// stops) is the last frame and not the first again.
int frame_for(kvl_cached_media& media, kvl_clip& clip)
{
    const float f = clip.getCurrentframe();
    if (media.framecount > 0 && std::isfinite(f) && f >= static_cast<float>(media.framecount))
        return static_cast<int>(media.framecount - 1);
    return static_cast<int>(media.getLooped(f));
}

} // namespace

kvl_effectmanager::kvl_effectmanager()
{
    if (kvl_clip::effects)
        throw std::logic_error("an effect manager is installed already");
    known.Add(no_effect);
    known.Add(slow_motion);
    known.Add(finalizer);
    offered.Add(no_effect);
    offered.Add(slow_motion);
    kvl_clip::effects = this;
}

kvl_effectmanager::~kvl_effectmanager()
{
    if (kvl_clip::effects == this)
        kvl_clip::effects = nullptr;
}

bool kvl_effectmanager::checkeffect(const wxString& effect)
{
    return known.Index(effect, true) != wxNOT_FOUND;
}

bool kvl_effectmanager::getFXUsesFramelookups(const wxString&)
{
    return false;
}

bool kvl_effectmanager::suggest_replacement_effect(wxString&)
{
    return false;
}

int64_t kvl_effectmanager::renderWithFx(kvl_cached_media* source, uint32_t input, const wxString& effect,
                                        kvl_clip& clip, wxRealPoint size)
{
    if (!checkeffect(effect))
        return unknown_effect;

    GLuint picture = input;
    if (source) {
        int io = frame_for(*source, clip);
        source->loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(&clip), 0);
        picture = io > 0 ? static_cast<GLuint>(io) : 0;
    }
    if (!usable_side(size.x) || !usable_side(size.y)) {
        const wxSize s = picture ? kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, picture) : wxSize();
        size = wxRealPoint(s.GetWidth(), s.GetHeight());
    }
    GLuint out = 0;
    if (picture && usable_side(size.x) && usable_side(size.y))
        out = kvl_texturepool::give(static_cast<uint32_t>(size.x), static_cast<uint32_t>(size.y),
                                    kvl_texturepool::texlifetime_frame, kvl_texturepool::compression_raw,
                                    GL_RGBA8);
    if (out == 0) {
        kvl_globalmediacache::onUnlock();
        return kvl_texturepool::black_transparent();
    }

    if (!fbo)
        fbo = std::make_unique<FramebufferObject>();
    {
        glscissorrestorer scissor;
        disable_scissor();
        glautorestorer depth(GL_DEPTH_TEST, 0);
        glautorestorer blend(GL_BLEND, 0);
        fbo->Bind();
        fbo->AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, out, 0, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
        {
            glviewportrestorer viewport;
            kvl_glViewport(0, 0, static_cast<int>(size.x), static_cast<int>(size.y));
            glmodelmatrixpusher modelview(t_matrixpushertype::identity);
            set_projection_matrix();
            kvl_glPushMatrix();
            kvl_glLoadIdentity();
            kvl_glOrtho(0, 1, 0, 1, -1, 1);
            glColor4f(1, 1, 1, 1);
            // The canvas keeps the vertex array on; a pass must not depend on it.
            const GLboolean vertices_were_on = glIsEnabled(GL_VERTEX_ARRAY);
            glEnableClientState(GL_VERTEX_ARRAY);
            draw_textured_rect(BBOX(0, 0, 1, 1), wxRealPoint(1, 1), picture);
            if (!vertices_were_on)
                glDisableClientState(GL_VERTEX_ARRAY);
            set_projection_matrix();
            kvl_glPopMatrix();
            set_modelview_matrix();
        }
        fbo->Unattach(GL_COLOR_ATTACHMENT0_EXT);
        fbo->Unbind();
    }
    kvl_globalmediacache::onUnlock();
    return out;
}

kvl_effectmanager::t_controls* kvl_effectmanager::controls_of(const wxString& effect, kvl_widget& owner)
{
    if (!checkeffect(effect))
        return nullptr;
    auto [it, made] = controls.try_emplace({&owner, key_of(effect)});
    if (made) {
        for (int i = 0; i < parameter_count; ++i) {
            auto s = std::make_unique<kvl_slider>();
            s->set_tooltip(wxString::Format("%d", i + 1));
            // The owner is the parent, so addresses lead from the control
            // back to the owner's effect slot; the owner does not list it.
            s->setParent(kvl_wptr<kvl_widget>(&owner));
            it->second[static_cast<size_t>(i)] = std::move(s);
        }
    }
    return &it->second;
}

kvl_wptr<kvl_widget> kvl_effectmanager::getFxParam(const wxString& effect, kvl_widget& owner, int n)
{
    if (n < 0 || n >= parameter_count)
        return {};
    t_controls* c = controls_of(effect, owner);
    if (!c)
        return {};
    return kvl_wptr<kvl_widget>(static_cast<kvl_widget*>((*c)[static_cast<size_t>(n)].get()));
}

kvl_wptr<kvl_widget> kvl_effectmanager::getFxColor(const wxString&, kvl_widget&, int)
{
    return {};
}

int kvl_effectmanager::get_parameter_count(const wxString& effect)
{
    return checkeffect(effect) ? parameter_count : 0;
}

void kvl_effectmanager::save_parameter_slider(const wxString& effect, kvl_widget& owner, TiXmlElement& fx)
{
    if (t_controls* c = controls_of(effect, owner))
        for (auto& s : *c)
            s->save(fx);
}

void kvl_effectmanager::load_parameter_slider(const wxString& effect, int n, kvl_widget& owner,
                                              TiXmlElement& e, long load_offset)
{
    if (n < 0 || n >= parameter_count)
        return;
    if (t_controls* c = controls_of(effect, owner))
        (*c)[static_cast<size_t>(n)]->load(e, load_offset);
}

void kvl_effectmanager::storeState(const wxString& prefix, std::map<std::string, float>& state,
                                   const wxString& effect, kvl_widget& owner)
{
    t_controls* c = controls_of(effect, owner);
    if (!c)
        return;
    for (int i = 0; i < parameter_count; ++i)
        state[key_of(prefix + wxString::Format("/param/%d", i + 1))] =
            (*c)[static_cast<size_t>(i)]->getValue();
}

void kvl_effectmanager::widget_media_change(kvl_widget&) {}

void kvl_effectmanager::widget_remove(kvl_widget& owner)
{
    for (auto it = controls.begin(); it != controls.end();)
        it = it->first.first == &owner ? controls.erase(it) : std::next(it);
}
