/*
 * Mixes a track's layers into one texture and draws the track's panel with its fader, crossfade
 * toggle and wipe-mode list. Control reports arrive in callback(), which moves the track, calls
 * the track manager or marks the wipe program for rebuilding. updatetracktexture() then rebuilds
 * whatever is marked and renders the layers; render() and the previews read the resulting
 * track_texture. Value changes pass through apply_value(), which keeps fader and track equal
 * without feeding the fader's own report back.
 */
#include "show/kvl_track.h"

#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track_program.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_shadercache.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_widgetregistry.h"

#include <glm/gtc/type_ptr.hpp>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Skin cell of the crossfade toggle.
const wxRect crossfade_cell(308, 371, 0, 64);
const glcolor active_colour{0.3f, 0, 0, 1};
const glcolor inactive_colour{0.15f, 0.15f, 0.15f, 1};
const glcolor control_colour{0.45f, 0.45f, 0.45f, 1};
// Depth distance between the panel's background, its picture and its controls, so that they do not
// fight for the same depth.
constexpr float z_step = 0.0001f;
constexpr float panel_margin_px = 17;

glsl_shader_sources sources_of(const wxString& vertex, const wxString& fragment)
{
    glsl_shader_sources s;
    s.text[0] = vertex.utf8_string();
    s.text[1] = fragment.utf8_string();
    return s;
}

} // namespace

kvl_track::kvl_track() : crossfade(crossfade_cell)
{
    addChild("Fader", fader);
    addChild("Mode", wipemode);
    addChild("Crossfade", crossfade);
    fader.set_callback(kvl_wptr<kvl_widget>(this), fader_id);
    wipemode.set_callback(kvl_wptr<kvl_widget>(this), wipemode_id);
    crossfade.set_callback(kvl_wptr<kvl_widget>(this), crossfade_id);

    if (tr)
        wipemode_names = tr->getWipeModeNames();
    wipemode.setItemArray(&wipemode_names);
    wipemode.set_w(10);
    wipemode.setPositions(std::min<int>(int(wipemode_names.size()), max_visible_wipemodes));
    wipemode.opens_upwards = 1;

    // The clamp comes before the conversion: a count of -1 would otherwise become an enormous
    // size_t.
    slots.resize(size_t(std::max(0, getLayerCount())));

    // Uses apply_value() instead of setValue(), so building a track does not start a crossfade.
    // The next line makes this 1.0 the reset value.
    apply_value(1.0f);
    setResetValue(getValue());
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
}

kvl_track::~kvl_track()
{
    // Deleting layers may ask the manager about this track: keep it quiet.
    for (kvl_wptr<kvl_layer>& s : slots)
        if (s)
            deletearray.push_back(s);
    // Slots and active index are emptied before the layers are deleted, so anything that looks at
    // this track meanwhile finds no layer that is about to go.
    for (kvl_wptr<kvl_layer>& s : slots)
        s.release();
    active_layer_index = kvl_trackmanager::none;
    clear_deletearray(1);
    if (tr) {
        // The pair holds plain pointers, which would dangle after this. Erase with remove also
        // covers the case where this track is listed twice.
        auto& pair = tr->crossfade_pair;
        pair.erase(std::remove(pair.begin(), pair.end(), this), pair.end());
    }
}

int kvl_track::getLayerCount() const
{
    return kvl_layermanager::getCurrentSessionLayerCount();
}

// ------------------------------------------------------------ value

void kvl_track::apply_value(float v)
{
    // The fader reports its new value back; that report is ours, not news.
    setting_fader = 1;
    // Without the flag, the fader's report would reach callback(), which would call setValue() and
    // move the crossfade partner once more.
    fader.setValue(v);
    setting_fader = 0;
    kvl_widget::setValue(v);
}

void kvl_track::setValue(float v)
{
    // NaN and infinity are dropped here, before they can reach the fader, the partner track or a
    // shader.
    if (!std::isfinite(v))
        return;
    apply_value(v);
    if (crossfade.getValue() > 0.5f && tr)
        tr->crossfade(kvl_wptr<kvl_track>(this), getValue());
}

// The way in for a value that comes from the crossfade itself. It does not call the manager back,
// so two paired tracks cannot keep moving each other.
void kvl_track::setValueByCrossfade(float v)
{
    if (!std::isfinite(v))
        return;
    apply_value(v);
}

void kvl_track::checkCrossFader(unsigned char on)
{
    // The callback is detached while the toggle is set, because its report would call
    // crossfademe() as if the user had clicked. It has to be attached again afterwards, or later
    // clicks would be lost.
    crossfade.set_callback(kvl_wptr<kvl_widget>(), kvl_trackmanager::none);
    crossfade.setValue(on ? 1.0f : 0.0f);
    crossfade.set_callback(kvl_wptr<kvl_widget>(this), crossfade_id);
}

void kvl_track::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    if (id == wipemode_id && kind == kvl_cb::chosen) {
        // Merely marked here; the program is built in the next updatetracktexture(), so several
        // choices before that cost one compile.
        wipe_dirty = 1;
    } else if (id == crossfade_id && kind == kvl_zs::release) {
        // A click's release and any set of the toggle (a remote "Crossfade")
        // carry its new state.
        if (tr)
            tr->crossfademe(kvl_wptr<kvl_track>(this), crossfade.getValue() > 0.5f ? 1 : 0);
    } else if (id == fader_id && (kind == kvl_zs::drag || kind == kvl_cb::value_changed)) {
        // The user's drag, and any other setter of the fader (a remote "Fader"
        // value, a route, a mapping): the track follows it, partner included.
        // Moves the track makes itself are already applied.
        if (!setting_fader)
            setValue(fader.getValue());
    }
}

bool kvl_track::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    // The preview answer gets the first try; the general widget handling runs when it declines.
    return osc_answer_preview(m, idstring) || kvl_widget::osccallback(m, idstring);
}

// ------------------------------------------------------------ programs

std::vector<int> kvl_track::slot_modes() const
{
    // Starts with every slot marked empty, then fills in the occupied ones. Modes 3, none and -1
    // give 3, empty_slot and 0.
    std::vector<int> modes(slots.size(), kvl_track_program::empty_slot);
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i])
            modes[i] = std::max(0, slots[i]->getMode());
    return modes;
}

void kvl_track::compile()
{
    const unsigned n = unsigned(std::max(0, getLayerCount()));
    // Static, so the reference below has something lasting to bind to when there is no track
    // manager.
    static const wxArrayString no_codes;
    const wxArrayString& codes = tr ? tr->getBlendModeCodes() : no_codes;
    const wxString fragment = kvl_track_program::fragment_text(n, slot_modes(), codes);
    const wxString vertex = kvl_track_program::vertex_text(n);
    compileProgram("track::compile", sources_of(vertex, fragment));
    program_dirty = 0;
}

void kvl_track::on_change_wipemode()
{
    if (wipemode_changed_hook)
        wipemode_changed_hook();
    const wxString library = tr ? tr->getWipeModeLibrary() : wxString();
    const wxString name = wipemode.getStringSelection();
    // With no mode selected the previous preview program stays in use, and the mark is still
    // cleared, so this is not retried each frame.
    if (!name.empty())
        wipe_preview_program.compileProgram("kvl_track::on_change_wipemode",
                                            sources_of(kvl_track_program::wipe_vertex_text(),
                                                       kvl_track_program::wipe_fragment_text(library, name)));
    wipe_dirty = 0;
}

void kvl_track::setWipeMode(const wxString& name)
{
    wipemode.setSelection(name);
    if (wipemode_changed_hook)
        wipemode_changed_hook();
}

// ------------------------------------------------------------ per frame

FramebufferObject& kvl_track::render_target()
{
    // Made on first use instead of in the constructor, so a track can be created before any
    // rendering happens.
    if (!framebuffer)
        framebuffer = std::make_unique<FramebufferObject>();
    return *framebuffer;
}

void kvl_track::updatetracktexture()
{
    if (program_dirty)
        compile();
    if (wipe_dirty)
        on_change_wipemode();

    // These two restore the saved GL state and the viewport when the function ends.
    glstatesaver state;
    glviewportrestorer viewport;
    // Taken before the layers bind their textures: a pool that has to make the
    // texture binds it on the active unit, which would hide slot 0's picture.
    int rw = 1, rh = 1, ow = 1, oh = 1;
    kvl_get_render_size(&rw, &rh);
    kvl_get_result_size(&ow, &oh);
    // Fetched from the pool on every update, so the id may differ from frame to frame; read the
    // member instead of keeping a copy.
    track_texture = kvl_texturepool::give(uint32_t(rw), uint32_t(rh), kvl_texturepool::texlifetime_frame,
                                          kvl_texturepool::compression_raw, GL_RGBA8);
    // Must come before the loop, since glUniform calls act on the program that is currently bound.
    bindProgram(1);
    // Ends as the highest occupied slot plus one, not as the number of layers: slots 0 and 2 give
    // 3, and a track without layers still gets 1.
    unsigned units = 1;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i])
            continue;
        kvl_layer& layer = *slots[i];
        // Texture unit and slot share one number. The unit is selected before the layer is asked
        // for anything, so a texture bound during those calls lands on the slot's own unit.
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glUniform1i(getUniformLocation(wxString::Format("L%u", unsigned(i))), GLint(i));
        const glm::mat4 m = layer.get_texture_transform_matrix();
        glUniformMatrix4fv(getUniformLocation(wxString::Format("tex_mat[%u]", unsigned(i))), 1, GL_FALSE,
                           glm::value_ptr(m));
        glUniform1f(getUniformLocation(wxString::Format("opacityL%u", unsigned(i))), layer.getOpacity());
        units = unsigned(i) + 1;
    }
    glActiveTexture(GL_TEXTURE0);

    FramebufferObject& fbo = render_target();
    fbo.Bind();
    fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, track_texture);
    {
        // The inner block makes this restorer run before Unbind(): the draw buffer belongs to the
        // bound framebuffer, so it has to be put back while that one is still bound.
        gldrawbufferrestorer draw(GL_COLOR_ATTACHMENT0);
        kvl_glViewport(0, 0, ow, oh);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The track is cleared to opaque black; the clear colour then goes back to transparent for
        // whoever clears next.
        glClearColor(0, 0, 0, 0);
        set_projection_matrix();
        kvl_glLoadIdentity();
        // Maps the range 0 to 1 onto the whole viewport, which is why the unit quad below covers
        // the full picture.
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        set_modelview_matrix();
        // Through the colour cache: a colour set behind its back would leave
        // the next draw in the cache's colour coming out black.
        glcolor(0, 0, 0, 1).set_color();
        BBOX quad(0, 0, 1, 1), tex(0, 0, 1, 1);
        draw_multitexturednormalquad(units, quad, tex);
    }
    fbo.Unbind();
    bindProgram(0);
}

// ------------------------------------------------------------ drawing

void kvl_track::render()
{
    kvl_glTranslated(0, 0, z_step);
    const glcolor c = tr && tr->isActiveTrack(kvl_wptr<kvl_track>(this)) ? active_colour : inactive_colour;
    c.set_color();
    kvl_widget::render();

    kvl_glTranslated(0, 0, z_step);
    int ow = 1, oh = 1;
    kvl_get_result_size(&ow, &oh);
    BBOX inner = getExtents();
    // A panel too small for the margin has no area left inside, and the picture is then left out.
    inner.shrink(panel_margin_px);
    if (track_texture && inner.x2 > inner.x1 && inner.y2 > inner.y1)
        draw_aspect_corrected_result_inside_extents(track_texture, wxSize(ow, oh), inner, 0, {});

    const BBOX e = getExtents();
    const float w = float(e.x2 - e.x1) - 10, h = float(e.y2 - e.y1) - 10;
    control_colour.set_color();
    {
        glmodelmatrixpusher p;
        // The fader takes the height that remains: a panel 140 high gives h = 130 and a fader of
        // 100, and one 30 high gives 0 instead of a negative size.
        translate_scale_pixelsize(wxRealPoint(8, 30), wxRealPoint(17, std::max(0.0f, h - 30)), box);
        fader.render();
    }
    {
        glmodelmatrixpusher p;
        translate_scale_pixelsize(wxRealPoint(8, 11), wxRealPoint(17, 17), box);
        crossfade.render();
    }
    {
        glmodelmatrixpusher p;
        // The list's width follows the panel within limits: a panel 200 wide gives w = 190 and a
        // list of 163, and from 337 on it stays at 300.
        translate_scale_pixelsize(wxRealPoint(27, 11), wxRealPoint(std::clamp(w - 27, 0.0f, 300.0f), 17),
                                  box);
        wipemode.render();
    }
    // Takes back both depth steps, so the next widget starts at the depth this one was given.
    kvl_glTranslated(0, 0, -2 * z_step);
}

void kvl_track::make_preview(wxSize size, unsigned char fx)
{
    // Uses the texture of the latest update; nothing is rendered anew for it.
    make_preview(track_texture, size, fx);
}

void kvl_track::preview_apply_fx(unsigned char on)
{
    // Calls come in pairs: on binds the wipe program with the track's picture on unit 0 and the
    // slider as opacity, off unbinds both. Left on, the program would affect whatever is drawn
    // next.
    if (on) {
        wipe_preview_program.bindProgram(1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, track_texture);
        glUniform1i(wipe_preview_program.getUniformLocation("track_texture"), 0);
        glUniform1f(wipe_preview_program.getUniformLocation("opacity"), getSliderValue());
    } else {
        wipe_preview_program.bindProgram(0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}
