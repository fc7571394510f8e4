/*
 * Finds effect packs in a folder, owns one effect object per pack and draws media through them by
 * name. fxvector owns the objects; fxmap and the two name lists only refer to them and are emptied
 * and filled together with it. Calls that take an effect name go through checkeffect, which loads
 * the effect on demand, and then fetch it with lookup_fxmap. renderWithFx draws one pass into a
 * pooled texture through a single shared framebuffer and restores the matrices and the binding
 * afterwards. The overloads taking a clip or widget reference wrap it in a handle and forward.
 */
#include "render/kvl_effectmanager.h"

#include <GL/glew.h>
#include <tinyxml.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <wx/choicdlg.h>
#include <wx/dir.h>
#include <wx/intl.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_streamtexture.h"
#include "render/kvl_effectbase.h"
#include "render/kvl_fxpack.h"
#include "show/kvl_clip.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_widget.h"

namespace {

// Compared with the width alone; the height is divided by the same factor, so the aspect ratio
// holds.
constexpr double preview_width_limit = 512.0;

// The map key: the name's bytes (UTF-8, so every name has its own key).
std::string key_of(const wxString& s)
{
    // The string copies the bytes while the temporary UTF-8 buffer still exists; the bare pointer
    // would dangle after this statement.
    return std::string(s.utf8_str().data());
}

int sort_names(const wxString& a, const wxString& b)
{
    return kvl_effectmanager::compare_fx_names(a, b);
}

// The widget's type; an empty handle throws as dereferencing it does.
kvl_wtype type_of(const kvl_wptr<kvl_widget>& widget)
{
    return widget->getType();
}

} // namespace

kvl_effectmanager::kvl_effectmanager()
{
    // Thrown before anything is registered or loaded, so the manager already installed stays in
    // place.
    if (kvl_clip::effects)
        throw std::logic_error("an effect manager is installed already");
    kvl_clip::effects = this;
    reload();
}

kvl_effectmanager::~kvl_effectmanager()
{
    // Each global is cleared only if it points here, and before unload(), so code that tests them
    // while effects are being deleted finds null.
    if (kvl_widget::fx == this)
        kvl_widget::fx = nullptr;
    if (kvl_clip::effects == this)
        kvl_clip::effects = nullptr;
    unload();
    framebuffer.reset();
}

// ---- loading

void kvl_effectmanager::unload()
{
    // Names and map entries go first, so no lookup can return an effect that is about to be
    // deleted.
    fxlist.Clear();
    transitionlist.Clear();
    fxmap.clear();
    // No parameter widget of an old effect may stay to answer addresses.
    for (kvl_effectbase* e : fxvector)
        e->remove_all_widgets();
    // Deletion starts only after every effect has let go of its widgets. It walks fxvector, not
    // fxmap, because two effects can share a name and the map holds only one of them.
    for (auto it = fxvector.rbegin(); it != fxvector.rend(); ++it)
        delete *it;
    fxvector.clear();
}

// Every effect pointer obtained earlier is invalid after this call. The old effects go even if the
// folder is missing or unreadable, which leaves the manager empty. Nothing is compiled here; that
// waits for checkeffect.
void kvl_effectmanager::reload()
{
    unload();
    const wxString dir_path = folder.empty() ? getResourceFilePath("effects/") : folder;
    fxdir = wxFileName::DirName(dir_path);
    if (!wxDir::Exists(dir_path))
        return;
    wxDir dir(dir_path);
    if (!dir.IsOpened())
        return;
    // The directory's own order, which wxDir does not promise to sort, becomes the order of
    // fxvector and so of the indices getName takes.
    std::vector<wxString> files;
    wxString file;
    for (bool more = dir.GetFirst(&file, "*.*", wxDIR_FILES); more; more = dir.GetNext(&file))
        files.push_back(file);
    for (const wxString& f : files) {
        if (f.StartsWith("_"))
            continue;
        // The match is case-sensitive and covers the whole file name, not just its extension.
        if (f.find("fxpack") == wxString::npos && f.find("zip") == wxString::npos)
            continue;
        // Only the last extension goes: "soft.glow.zip" becomes "soft.glow".
        const wxString effect_name = f.BeforeLast('.');
        auto* pack = new kvl_fxpack(effect_name);
        add_fx_to_list(effect_name, pack);
        // The path may follow registration because adding to the lists does not load the pack, but
        // it has to be set before the first init().
        pack->setFullpath(fxdir.GetPathWithSep() + f);
    }
}

void kvl_effectmanager::add_fx_to_list(const wxString& name, kvl_effectbase* effect)
{
    fxvector.push_back(effect);
    // With "a.zip" and "a.fxpack" both present, both effects stay in fxvector and the one added
    // later answers to "a".
    fxmap[key_of(name)] = effect;
    // Names with the internal prefix enter neither list, yet fxmap still finds them.
    if (!name.StartsWith(internal_prefix)) {
        if (name.StartsWith(transition_prefix))
            transitionlist.Add(name);
        else
            fxlist.Add(name);
    }
    fxlist.Sort(&sort_names);
}

int kvl_effectmanager::compare_fx_names(const wxString& a, const wxString& b)
{
    // Case is ignored first, so "alpha" comes before "Zoom". Names differing only in case are then
    // ordered by the exact comparison: "Blur" before "blur". The result is 0 only for identical
    // names, which keeps the order unambiguous.
    const int folded = a.Lower().compare(b.Lower());
    if (folded != 0)
        return folded < 0 ? -1 : 1;
    const int exact = a.compare(b);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

// ---- queries

bool kvl_effectmanager::checkeffect(const wxString& name)
{
    const auto it = fxmap.find(key_of(name));
    if (it == fxmap.end()) {
        KVL_INFO(wxString("FX002: Shader does not exist ") + name);
        return false;
    }
    // Runs on each call, so even a query such as get_parameter_count can load and compile an
    // effect. A true answer guarantees that lookup_fxmap finds the name, which is why callers
    // dereference its result untested.
    if (it->second->init())
        return true;
    KVL_INFO(wxString("FX003: Shader cannot be loaded ") + name);
    return false;
}

kvl_effectbase* kvl_effectmanager::lookup_fxmap(const wxString& name)
{
    // Does not call init(), so an effect returned without a prior checkeffect may not be loaded
    // yet.
    const auto it = fxmap.find(key_of(name));
    return it == fxmap.end() ? nullptr : it->second;
}

wxString kvl_effectmanager::getName(unsigned index) const
{
    // Indexes the load order, not the sorted lists; an index past the end gives an empty string.
    return index < fxvector.size() ? fxvector[index]->name : wxString();
}

bool kvl_effectmanager::suggest_replacement_effect(wxString& name)
{
    // An unattended run (loglevel 0) never waits on a dialog: the name stays.
    {
        // The inner block releases the configuration reference before the modal dialog opens.
        kvl_singleton_ref<kvl_config> conf;
        if (conf->getLong("/stability/", "loglevel", 1) == 0)
            return false;
    }
    wxArrayString choices;
    // Built from fxvector, so transitions and internal effects are offered too.
    for (kvl_effectbase* e : fxvector)
        choices.Add(e->name);
    const wxString message =
        _("Shader ") + name + _(" does not exist. Select replacement or cancel to keep.");
    const wxString chosen = wxGetSingleChoice(message, _("Select shader replacement"), choices, nullptr, -1,
                                              -1, true, 200, 150, 0);
    // Cancelling yields an empty string; `name` is then left untouched.
    if (chosen.empty())
        return false;
    name = chosen;
    return true;
}

bool kvl_effectmanager::getFXUsesFramelookups(const wxString& name)
{
    if (!checkeffect(name))
        return false;
    // A single frame-lookup sampler does not count: one gives false, two give true.
    return lookup_fxmap(name)->framelookup_samplers.size() > 1;
}

float kvl_effectmanager::get_parameter_h(const wxString& name, kvl_wptr<kvl_widget> widget, float spacing)
{
    if (!checkeffect(name))
        return 0;
    kvl_effectbase* e = lookup_fxmap(name);
    const int n = static_cast<int>(e->parameters.size());
    float h = 0;
    for (int i = 0; i < n; ++i) {
        h += e->getFxParam(widget, i)->get_h();
        // Spacing goes between controls, not after the last: three of height 1 with spacing 0.1
        // give 3.2.
        if (i + 1 < n)
            h += spacing;
    }
    return h;
}

// ---- fan-out and forwarding

void kvl_effectmanager::widget_remove(const kvl_wptr<kvl_widget>& widget)
{
    // Every effect is told, since the caller does not know which ones hold entries. Their tables
    // are keyed by widget address, so a leftover entry could be taken for a later widget at the
    // same address.
    for (kvl_effectbase* e : fxvector)
        e->widget_remove(widget);
}

void kvl_effectmanager::widget_media_change(const kvl_wptr<kvl_widget>& widget)
{
    for (kvl_effectbase* e : fxvector)
        e->widget_media_change(widget);
}

int kvl_effectmanager::get_parameter_count(const wxString& name)
{
    // 0 means either no parameters or an effect that is unknown or fails to load.
    return checkeffect(name) ? static_cast<int>(lookup_fxmap(name)->parameters.size()) : 0;
}

void kvl_effectmanager::save_parameter_slider(const wxString& name, const kvl_wptr<kvl_widget>& widget,
                                              TiXmlElement& element)
{
    if (checkeffect(name))
        lookup_fxmap(name)->save_parameter_slider(widget, element);
}

void kvl_effectmanager::load_parameter_slider(const wxString& name, int n, kvl_wptr<kvl_widget> widget,
                                              TiXmlElement& element, long load_offset)
{
    // The argument order differs: the effect takes the widget before n, the manager n before the
    // widget.
    if (checkeffect(name))
        lookup_fxmap(name)->load_parameter_slider(widget, n, element, load_offset);
}

kvl_wptr<kvl_widget> kvl_effectmanager::getFxParam(const wxString& name, kvl_wptr<kvl_widget> widget, int n)
{
    // An empty handle comes back when the effect is unknown or fails to load, so callers have to
    // test it.
    return checkeffect(name) ? lookup_fxmap(name)->getFxParam(widget, n) : kvl_wptr<kvl_widget>();
}

kvl_wptr<kvl_widget> kvl_effectmanager::getFxColor(const wxString& name, kvl_wptr<kvl_widget> widget, int n)
{
    return checkeffect(name) ? lookup_fxmap(name)->getFxColor(widget, n) : kvl_wptr<kvl_widget>();
}

void kvl_effectmanager::storeState(const wxString& path, std::map<std::string, float>& state,
                                   const wxString& name, kvl_wptr<kvl_widget> widget)
{
    if (checkeffect(name))
        lookup_fxmap(name)->storeFxState(path, state, widget);
}

void kvl_effectmanager::renderParamSliders(const wxString& name, kvl_wptr<kvl_widget> widget)
{
    if (checkeffect(name))
        lookup_fxmap(name)->renderParamSliders(widget);
}

// ---- the effect pass

int kvl_effectmanager::max_fbo_color_attachments()
{
    return kvl_effectbase::draw_buffer_limit();
}

FramebufferObject& kvl_effectmanager::fbo()
{
    // Created at the first pass and then reused by all passes until the destructor resets it.
    if (!framebuffer)
        framebuffer = std::make_unique<FramebufferObject>();
    return *framebuffer;
}

std::pair<int, int> kvl_effectmanager::calc_rendersize(kvl_wptr<kvl_widget> widget, wxRealPoint footage)
{
    double x = footage.x, y = footage.y;
    // One unusable side replaces both: 1920 x 0 becomes the full render size. Negative sides pass
    // through and are refused later by renderWithFx.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) < DBL_EPSILON || std::fabs(y) < DBL_EPSILON) {
        int rw = 0, rh = 0;
        kvl_get_render_size(&rw, &rh);
        x = rw;
        y = rh;
    }
    const kvl_wtype type = type_of(widget);
    if (type == kvl_wt::preloadclip) {
        auto* clip = dynamic_cast<kvl_clip*>(widget.get());
        // Only a preload clip that is not activated is reduced. The divisor doubles until the
        // width fits: 1920 x 1080 tries 960, then gives 480 x 270 with f = 4. A width of 1024
        // stops at 512, which is within the limit.
        if (!(clip && clip->is_activated()) && x > preview_width_limit) {
            double f = 2;
            while (x / f > preview_width_limit)
                f *= 2;
            x /= f;
            y /= f;
        }
    } else if (type == kvl_wt::render) {
        // A render widget ignores the footage size altogether.
        int rw = 0, rh = 0;
        kvl_get_render_size(&rw, &rh);
        x = rw;
        y = rh;
    }
    // Fractions are cut off, so a side below 1 becomes 0 and renderWithFx draws nothing for it.
    return {static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y))};
}

// Returns the target texture, the shared black one if the size or the binding fails, or
// unknown_effect if the name is missing or its effect does not load. The size is computed first,
// so an empty widget handle throws even for an unknown name.
int64_t kvl_effectmanager::renderWithFx(kvl_cached_media* media, uint32_t source, const wxString& name,
                                        kvl_wptr<kvl_widget> widget, wxRealPoint footage)
{
    const auto [w, h] = calc_rendersize(widget, footage);
    if (!checkeffect(name))
        return unknown_effect;
    kvl_effectbase* effect = lookup_fxmap(name);
    // A pass needs a drawable target; a size out of GL's range draws nothing.
    static const int max_side = get_gl_max_texture_size();
    // Leaves before any GL state is changed, so there is nothing to restore.
    if (w < 1 || h < 1 || w > max_side || h > max_side)
        return kvl_texturepool::black_transparent();

    const GLuint target =
        kvl_texturepool::give(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                              kvl_texturepool::texlifetime_frame, kvl_texturepool::compression_raw, GL_RGBA8);
    FramebufferObject& f = fbo();
    f.Bind();
    f.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0, 0);
    // What an accumulation pass attached and selected goes; other passes left
    // nothing there, and changing the framebuffer costs a validation.
    if (extra_attachments) {
        const int attachments = max_fbo_color_attachments();
        // Starts at 1 because attachment 0 has just been set to the new target; with a limit of 8
        // this detaches 1 to 7.
        for (int i = 1; i < attachments; ++i)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i),
                                   GL_TEXTURE_2D, 0, 0);
        extra_attachments = false;
    }
    // The draw-buffer selection belongs to the bound framebuffer, so it follows Bind(), and it
    // precedes glClear, which clears whatever is selected.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    kvl_glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT);

    glmodelmatrixpusher modelview(t_matrixpushertype::identity);
    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    // Maps the unit square onto the whole viewport, so both drawing paths below use corners from 0
    // to 1 whatever the target size.
    kvl_glOrtho(0, 1, 0, 1, -1, 1);
    set_modelview_matrix();

    // A pass writes its texels as its program gives them: blended into the
    // cleared target, a colour's alpha would be applied here and again where
    // the layer is composited.
    glautorestorer no_blend(GL_BLEND, 0);
    int64_t result = target;
    // The effect receives the original footage size, not the possibly reduced w and h.
    const bool bound = effect->bind(media, static_cast<int>(source), widget, footage);
    // Recorded even when bind() failed, since it may have attached textures before giving up; the
    // next pass then detaches them.
    extra_attachments = extra_attachments || !effect->draw_buffers.empty();
    if (bound) {
        const bool flip = media && media->getType() == mediatype_hap && effect->use_timed_textures();
        // The canvas keeps the vertex array on; a pass must not depend on it.
        const GLboolean vertices_were_on = glIsEnabled(GL_VERTEX_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        // One patch of four vertices, with the same array serving as positions and texture
        // coordinates. GL reads these client pointers at glDrawArrays, which requires that no
        // array buffer is bound. The flip is not applied on this path.
        if (effect->use_patch_drawing()) {
            static const float corners[8] = {0, 0, 0, 1, 1, 1, 1, 0};
            glPatchParameteri(GL_PATCH_VERTICES, 4);
            glVertexPointer(2, GL_FLOAT, 0, corners);
            glClientActiveTexture(GL_TEXTURE0);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, corners);
            glDrawArrays(GL_PATCHES, 0, 4);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        } else {
            static const int coord_sets = get_gl_max_texture_coords_size();
            // texture_sizes holds two numbers per texture: 6 entries give 3 units. The cap keeps
            // the count within the coordinate sets GL offers, so 20 entries with 8 sets give 8.
            const unsigned units =
                static_cast<unsigned>(std::min<size_t>(effect->texture_sizes.size() / 2, size_t(coord_sets)));
            BBOX rect(0, 0, 1, 1);
            // Swapping the two vertical coordinates turns the picture upside down; the rectangle
            // itself stays the same.
            BBOX tex = flip ? BBOX(0, 1, 1, 0) : BBOX(0, 0, 1, 1);
            draw_multitexturednormalquad(units, rect, tex);
        }
        if (!vertices_were_on)
            glDisableClientState(GL_VERTEX_ARRAY);
    }
    // Runs after a failed bind as well, and only after the draw, because the textures must stay
    // bound and locked while they are sampled.
    effect->unbind();
    kvl_streamtexture::unlock_all_textures();
    if (!bound) {
        KVL_DEBUG("kvl_effectmanager",
                  "Quality warning: kvl_effectmanager::renderWithFx aborted with blacktex");
        result = kvl_texturepool::black_transparent();
    }
    set_projection_matrix();
    // Matches the kvl_glPushMatrix above. Projection mode has to be selected first, or the pop
    // would take a modelview matrix; a return added in between would leave the stack one level too
    // deep.
    kvl_glPopMatrix();
    set_modelview_matrix();
    // The binding before the pass comes back: a chain's caller may draw on
    // without restoring it, and consecutive passes cost one bind each.
    f.Unbind();
    kvl_globalmediacache::onUnlock();
    return result;
}

// ---- the clips' seam

int64_t kvl_effectmanager::renderWithFx(kvl_cached_media* source, uint32_t input, const wxString& effect,
                                        kvl_clip& clip, wxRealPoint size)
{
    // The explicit handle selects the other overload; passing `clip` itself would call this one
    // again without end. The same holds for the wrappers below.
    return renderWithFx(source, input, effect, kvl_wptr<kvl_widget>(&clip), size);
}

kvl_wptr<kvl_widget> kvl_effectmanager::getFxParam(const wxString& effect, kvl_widget& owner, int n)
{
    return getFxParam(effect, kvl_wptr<kvl_widget>(&owner), n);
}

kvl_wptr<kvl_widget> kvl_effectmanager::getFxColor(const wxString& effect, kvl_widget& owner, int n)
{
    return getFxColor(effect, kvl_wptr<kvl_widget>(&owner), n);
}

void kvl_effectmanager::save_parameter_slider(const wxString& effect, kvl_widget& owner, TiXmlElement& fx)
{
    save_parameter_slider(effect, kvl_wptr<kvl_widget>(&owner), fx);
}

void kvl_effectmanager::load_parameter_slider(const wxString& effect, int n, kvl_widget& owner,
                                              TiXmlElement& e, long load_offset)
{
    load_parameter_slider(effect, n, kvl_wptr<kvl_widget>(&owner), e, load_offset);
}

void kvl_effectmanager::storeState(const wxString& prefix, std::map<std::string, float>& state,
                                   const wxString& effect, kvl_widget& owner)
{
    storeState(prefix, state, effect, kvl_wptr<kvl_widget>(&owner));
}

void kvl_effectmanager::widget_media_change(kvl_widget& owner)
{
    widget_media_change(kvl_wptr<kvl_widget>(&owner));
}

void kvl_effectmanager::widget_remove(kvl_widget& owner)
{
    // To be called while the owner still exists, as the handle is built from its address.
    widget_remove(kvl_wptr<kvl_widget>(&owner));
}
