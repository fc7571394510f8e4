// A track's "Track" element, its state map, files dropped on it, presses, and
// its part of patches: storing its layers (with a preview slice) and playing a
// stored track element back, replacing the layers or keeping running clips.
#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_track_patchinterface.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_widgetregistry.h"

#include <tinyxml.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include <wx/filename.h>

namespace {

// Stands for a number that is missing or unreadable in a stored element. It is also the slot value
// that makes addLayer take the lowest empty slot, so a "Layer" without "positioninstack" still
// finds a place.
constexpr int no_id = -33;

// The "id" of a "Clip" element's "InnerWidget" child; -33 when missing.
int clip_id_of(const TiXmlElement& clip)
{
    const TiXmlElement* inner = clip.FirstChildElement("InnerWidget");
    int id = no_id;
    if (inner && inner->QueryIntAttribute("id", &id) != TIXML_SUCCESS)
        id = no_id;
    return id;
}

int int_attribute(const TiXmlElement& e, const char* name)
{
    int v = no_id;
    if (e.QueryIntAttribute(name, &v) != TIXML_SUCCESS)
        v = no_id;
    return v;
}

// Each patch method calls this before anything else, so a null patch throws before any layer or GL
// state is touched.
kvl_track_patchinterface& deref(kvl_track_patchinterface* p)
{
    if (!p)
        throw std::runtime_error("Null pointer");
    return *p;
}

// A clip made for a patch: through the editor's hook, loaded from its element.
void make_clip(kvl_track_patchinterface& patch, TiXmlElement& e, long offset)
{
    if (!kvl_track::create_clip_hook)
        return;
    // The clip starts without media and is filled by load; the patch lists it only after that.
    // Without a hook, or when the hook gives an empty handle, the element is skipped silently.
    kvl_wptr<kvl_clip> clip = kvl_track::create_clip_hook(nullptr);
    if (!clip)
        return;
    clip->load(e, offset);
    patch.addClipToList(clip);
}

// A layer of a patch, new at `position`: loaded from its element, listed in
// the patch and started; above the lowest it takes `fade_in` when one is given.
void add_patch_layer(kvl_track& track, kvl_track_patchinterface& patch, TiXmlElement& e, int position,
                     long offset, std::optional<int> fade_in)
{
    // The layer starts without a clip and gets its content from load. A position outside the slots
    // is clamped, and a layer already in that slot is deleted at once, so callers decide
    // beforehand which running layers must survive. When no slot is free for -33, the handle is
    // empty and the element is dropped.
    kvl_wptr<kvl_layer> layer = track.addLayer(kvl_wptr<kvl_clip>(), position);
    if (!layer)
        return;
    layer->load(e, offset);
    patch.addLayerToList(layer);
    layer->on_activate();
    if (layer->position_in_stack > 0 && fade_in)
        layer->setFadeInTime(*fade_in);
}

wxString name_without_folder_and_extension(const wxString& path)
{
    return wxFileName(path).GetName();
}

} // namespace

// ------------------------------------------------------------ element

void kvl_track::save(TiXmlElement& parent)
{
    // InsertEndChild stores a copy, so every element here must be complete before it is inserted;
    // changing it afterwards would not reach the document.
    TiXmlElement t("Track");
    t.SetDoubleAttribute("Value", double(getValue()));
    TiXmlElement modes("Layermodes");
    wipemode.save(modes);
    t.InsertEndChild(modes);
    TiXmlElement cross("Crossfade");
    crossfade.save(cross);
    t.InsertEndChild(cross);
    kvl_widget::save(t);
    parent.InsertEndChild(t);
}

void kvl_track::load(TiXmlElement& e, long offset)
{
    if (TiXmlElement* modes = e.FirstChildElement("Layermodes")) {
        if (TiXmlElement* choice = modes->FirstChildElement()) {
            // Loading the combo may bring a stored box with it; the current one is put back so
            // that a document cannot move the control.
            const BBOX kept = wipemode.box;
            wipemode.load(*choice, offset);
            wipemode.box = kept;
            if (wipemode_changed_hook)
                wipemode_changed_hook();
        }
    }
    if (TiXmlElement* cross = e.FirstChildElement("Crossfade"))
        if (TiXmlElement* choice = cross->FirstChildElement())
            crossfade.load(*choice, offset);
    // The pair membership is settled before the value is set below, because setValue also passes
    // the value on to the crossfade partner.
    if (tr)
        tr->crossfademe(kvl_wptr<kvl_track>(this), crossfade.getValue() > 0.5f ? 1 : 0);
    // The stored value is ignored while the application starts up, and also when it is missing or
    // not finite, so NaN or infinity never reaches the fader or the partner.
    double v = 0;
    if (!startingup && e.QueryDoubleAttribute("Value", &v) == TIXML_SUCCESS && std::isfinite(v))
        setValue(float(v));
}

void kvl_track::storeSet(TiXmlElement& e)
{
    for (kvl_wptr<kvl_layer>& s : slots)
        if (s)
            s->save(e);
}

void kvl_track::storeState(const wxString& prefix, std::map<std::string, float>& state)
{
    // The prefix alone is the key of the track's value. Layer keys count from 1 although slots
    // count from 0: with the prefix "t/", slot 2 stores under "t/layer/3/". Empty slots leave no
    // keys, and the numbers of the others do not shift.
    state[prefix.utf8_string()] = getValue();
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i])
            slots[i]->storeState(prefix + wxString::Format("layer/%d/", int(i + 1)), state);
}

// ------------------------------------------------------------ input

bool kvl_track::on_drop_files(const std::set<wxString>& files)
{
    for (const wxString& path : files) {
        // A file that gives no media is skipped and the rest go on. The new clip goes to the track
        // manager and not to this track's own addLayer, and the drop counts as handled even when
        // nothing could be opened.
        kvl_cached_media* media = mc ? mc->openMedia(path, 0, 0) : nullptr;
        if (!media || !create_clip_hook)
            continue;
        kvl_wptr<kvl_clip> clip = create_clip_hook(media);
        if (clip && tr)
            tr->addLayer(clip, kvl_trackmanager::none, kvl_trackmanager::none);
    }
    return true;
}

void kvl_track::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    if (zs.state == kvl_zs::press && tr)
        tr->setActiveTrack(kvl_wptr<kvl_track>(this));
    // A release over this track while another widget holds the press is the end of a drag onto it,
    // such as a control being mapped to this one.
    if (zs.state == kvl_zs::release && mr && mr->pressed_widget && mr->pressed_widget.get() != this)
        map_facet_input_to_this(mr->pressed_widget.get());
}

// ------------------------------------------------------------ patches

void kvl_track::makePatch(kvl_track_patchinterface* patch)
{
    kvl_track_patchinterface& p = deref(patch);
    // Only the layers go into a patch; the track's value, wipe mode and crossfade toggle are left
    // out, so playing it back does not change them.
    TiXmlElement t("Track");
    storeSet(t);
    p.addElement(t);
}

void kvl_track::makeScreenshot(int count, int index, kvl_track_patchinterface* patch)
{
    kvl_track_patchinterface& p = deref(patch);
    if (count <= 0)
        return;
    // Refreshes the preview from the current track texture first, because the slice below is drawn
    // from get_preview_texture().
    make_preview(track_texture, 0);
    const GLuint target = p.patch_preview_texture();
    if (!target)
        return;
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, target);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Each track gets an equal vertical strip: a picture 512 wide with 4 tracks gives slices of
    // 128, and index 2 is copied to x = 256. The division rounds down, so 3 tracks get 170 each
    // and the last 2 columns stay untouched.
    const int slice = w / count;
    if (slice <= 0 || h <= 0)
        return;

    glstatesaver state;
    glviewportrestorer viewport;
    glautorestorer depth(GL_DEPTH_TEST, 0);
    const GLuint scratch = kvl_texturepool::give(uint32_t(w), uint32_t(h), kvl_texturepool::texlifetime_frame,
                                                 kvl_texturepool::compression_raw, GL_RGBA8);
    FramebufferObject& fbo = render_target();
    fbo.Bind();
    fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratch);
    {
        // Read and draw buffer settings belong to the bound framebuffer, so this block ends, and
        // restores them, before the framebuffer is unbound.
        glreadbufferrestorer read(GL_COLOR_ATTACHMENT0);
        gldrawbufferrestorer draw(GL_COLOR_ATTACHMENT0);
        kvl_glViewport(0, 0, slice, h);
        set_projection_matrix();
        kvl_glLoadIdentity();
        // Maps the widget's own box onto the slice viewport, so the rectangle drawn with that box
        // fills the slice wherever the track sits on screen.
        kvl_glOrtho(box.x1, box.x2, box.y1, box.y2, -100, 100);
        set_modelview_matrix();
        wxRealPoint extent(1, 1);
        kvl_get_render_size_texcoordinates(extent);
        draw_textured_outlined_rect(box, extent, get_preview_texture(), 1, glcolor{1, 1, 1, 1},
                                    glcolor{0.25f, 0.25f, 0.25f, 1});
        glBindTexture(GL_TEXTURE_2D, target);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, slice * index, 0, 0, 0, slice, h);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    fbo.Unbind();
    FramebufferObject::Disable();
}

void kvl_track::load_patch(kvl_track_patchinterface* patch, TiXmlElement& e, long offset)
{
    kvl_track_patchinterface& p = deref(patch);
    if (p.keep_running_value() > 0.5f) {
        load_patch_keep_running(patch, e, offset);
        return;
    }
    // Of several "Clip" elements with the same id only the first makes a clip; elements without an
    // id all share -33 and count as one.
    std::set<int> met;
    for (TiXmlElement* c = e.FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip"))
        if (met.insert(clip_id_of(*c)).second)
            make_clip(p, *c, offset);
    // The old layers go before the new ones are added, so a -33 position finds empty slots. The
    // clips are already made by then, since each layer element refers to its clip by id.
    clear_layers();
    for (TiXmlElement* l = e.FirstChildElement("Layer"); l; l = l->NextSiblingElement("Layer"))
        add_patch_layer(*this, p, *l, int_attribute(*l, "positioninstack"), offset, kvl_trackmanager::none);
}

void kvl_track::load_patch_keep_running(kvl_track_patchinterface* patch, TiXmlElement& e, long offset)
{
    kvl_track_patchinterface& p = deref(patch);
    std::map<int, TiXmlElement*> clip_elements;
    // Kept apart from clip_elements, whose entry is erased once a running clip is kept: a later
    // "Layer" with the same id can still be compared by its movie name.
    std::map<int, wxString> movies;
    for (TiXmlElement* c = e.FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
        const int id = clip_id_of(*c);
        if (clip_elements.count(id))
            continue;
        clip_elements[id] = c;
        const char* movie = c->Attribute("movie");
        movies[id] = movie ? wxString::FromUTF8(movie) : wxString();
    }
    std::set<int> kept_slots;
    std::map<int, TiXmlElement*> layer_elements; // by position
    for (TiXmlElement* l = e.FirstChildElement("Layer"); l; l = l->NextSiblingElement("Layer")) {
        const int position = int_attribute(*l, "positioninstack");
        const int id = int_attribute(*l, "clipid");
        // The check keeps -33 from being turned into a huge unsigned slot number.
        const kvl_wptr<kvl_layer> running =
            position >= 0 ? getLayer(unsigned(position)) : kvl_wptr<kvl_layer>();
        const kvl_wptr<kvl_clip> clip = running ? running->clip : kvl_wptr<kvl_clip>();
        // A running clip is kept when the layer in the same slot plays a file of the same base
        // name. Folder and extension do not count, so "a/loop.mov" matches a running "b/loop.mp4".
        if (clip && clip->getMedia() && movies.count(id) &&
            name_without_folder_and_extension(movies[id]) == clip->getMedia()->sourcefile.GetName()) {
            kept_slots.insert(position);
            clip_elements.erase(id);
            continue;
        }
        layer_elements[position] = l;
    }
    // Slots not kept go through the deferred list, which spreads the deletions over several frames
    // instead of stalling this one.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] && !kept_slots.count(int(i)))
            removeLayerDeferred(slots[i]);
    active_layer_index = kvl_trackmanager::none;
    for (auto& [id, c] : clip_elements)
        make_clip(p, *c, offset);
    // With 500 the new layers above the lowest fade in over 500 ms; with 0 no time is passed and
    // setFadeInTime is not called.
    const int fade_ms = p.fade_time_ms();
    for (auto& [position, l] : layer_elements)
        add_patch_layer(*this, p, *l, position, offset,
                        fade_ms > 0 ? std::optional<int>(fade_ms) : std::nullopt);
}

void kvl_track::load_patch_transition(kvl_track_patchinterface* patch, TiXmlElement& e, long offset)
{
    kvl_track_patchinterface& p = deref(patch);
    // Connects a stored clip id with the layer now running in the slot where the patch wants that
    // clip. The first "Layer" element with a running layer wins for each id.
    std::map<int, kvl_wptr<kvl_layer>> layer_of_id;
    for (TiXmlElement* l = e.FirstChildElement("Layer"); l; l = l->NextSiblingElement("Layer")) {
        const int position = int_attribute(*l, "positioninstack");
        const int id = int_attribute(*l, "clipid");
        const kvl_wptr<kvl_layer> running =
            position >= 0 ? getLayer(unsigned(position)) : kvl_wptr<kvl_layer>();
        if (running && !layer_of_id.count(id))
            layer_of_id[id] = running;
    }
    std::set<int> kept_ids, met;
    std::set<kvl_layer*> kept_layers;
    for (TiXmlElement* c = e.FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
        const int id = clip_id_of(*c);
        const auto found = layer_of_id.find(id);
        // The running layer itself decides whether it can change over to the stored clip. If so,
        // no clip is made and the layer survives the removal below; otherwise a new clip is made,
        // once per id.
        if (found != layer_of_id.end() && found->second && found->second->is_clip_transible(*c)) {
            kept_ids.insert(id);
            kept_layers.insert(found->second.get());
            continue;
        }
        if (met.insert(id).second)
            make_clip(p, *c, offset);
    }
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] && !kept_layers.count(slots[i].get()))
            removeLayer(int(i));
    for (TiXmlElement* l = e.FirstChildElement("Layer"); l; l = l->NextSiblingElement("Layer")) {
        const int position = int_attribute(*l, "positioninstack");
        // For a kept clip the running layer takes the stored settings through load_transition and
        // is neither reloaded nor restarted. Other elements get a new layer, which is possible
        // because the removal above has emptied their slots.
        if (kept_ids.count(int_attribute(*l, "clipid"))) {
            const kvl_wptr<kvl_layer> running =
                position >= 0 ? getLayer(unsigned(position)) : kvl_wptr<kvl_layer>();
            if (running)
                running->load_transition(*l);
            continue;
        }
        add_patch_layer(*this, p, *l, position, offset, kvl_trackmanager::none);
    }
}
