// The layer as a widget: sizes, the strip and the control column, pointer
// handling on the strip, the dispatch of its controls' reports, deletion with
// a fade-out, fading in, the position fields and the scale handles, and the
// layer preview.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/type_ptr.hpp>

#include "media/kvl_cached_media.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_valuegenerator.h"

namespace {

// Sizes, draws and answers input for one layer. Input comes in two ways: pointer_callback() turns
// drags on the strip into translation values, while callback() receives the reports of the child
// controls by id, and also the delayed removal that handle_delete() schedules. The slider values
// are the shared state: drags of the strip and of the pivots write them, and update_scalepivot()
// derives the pivot positions back from them, so it has to run after a change of scale or
// translation. Requests to the owners go through services, whose entries are tested before the
// call.
const glcolor none_colour(0, 0, 0, 0);
const glcolor outline_colour(0.25f, 0.25f, 0.25f, 1);
const glcolor pivot_colour(1, 161.0f / 255.0f, 0, 1);
const glcolor control_colour(0.45f, 0.45f, 0.45f, 1);
constexpr float z_lift = 1e-4f;
constexpr float pivot_pixels = 9;

// The 64-bit setting is clamped into int, so a huge entry gives a very long fade instead of a
// wrapped number. Callers read a result up to shortest_fade_ms as no fade.
int configured_fade_ms()
{
    kvl_singleton_ref<kvl_config> cfg;
    const int64_t f = cfg->getLong("/windows/misc/", "layer_default_fadein", kvl_layer::default_fade_ms);
    return int(std::clamp<int64_t>(f, INT32_MIN, INT32_MAX));
}

// Lifts each drawing step above the previous one and takes the lift back.
class z_lifter {
public:
    z_lifter() = default;
    ~z_lifter()
    {
        // One lift moves 1e-4, so a total below 1e-7 means lift() was not called. The undo is a
        // relative translation, so the matrix that was lifted must be the current one when the
        // object goes.
        if (m_total >= 1e-7f)
            kvl_glTranslated(0, 0, -m_total);
    }
    // A copy would hold the same total and take the lift back a second time.
    z_lifter(const z_lifter&) = delete;
    z_lifter& operator=(const z_lifter&) = delete;
    void lift()
    {
        kvl_glTranslated(0, 0, z_lift);
        m_total += z_lift;
    }

private:
    float m_total = 0;
};

} // namespace

void kvl_layer::set_initial_bbox()
{
    set_w(10);
    set_h(10);
    for (kvl_slider_ext* s : sliders)
        s->set_columns(slider_label_w, slider_track_w, slider_field_w);
    // With both buttons in the row, 5 + 5 fills the layer's width of 10; otherwise the reset
    // button takes the whole row. render_widgets() repeats this test and has to stay in step with
    // it.
    const bool beside = !layer_affect_preload && clip && clip->getType() != kvl_wt::preloadclip;
    reset_button.set_w(beside ? 5 : 10);
    copytopreload_button.set_w(5);
    mode_list.set_w(10);
    repeatmode_list.set_w(5);
    scalemode_list.set_w(5);
    for (kvl_intcontrol* f : positioners)
        f->set_w(2.5f);
    update_scalepivot();
}

void kvl_layer::reset_position_controls()
{
    double mw = 0, mh = 0;
    if (kvl_cached_media* m = clip_media()) {
        mw = m->width;
        mh = m->height;
    }
    int rw = 1, rh = 1;
    kvl_get_result_size(&rw, &rh);
    pos_x.setIntValue(0);
    pos_y.setIntValue(0);
    size_x.setIntValue(int(mw));
    size_y.setIntValue(int(mh));
    // The cap of INT32_MAX / 4 keeps 4 * lim_x below within int. Media 1920 wide on a result 1280
    // wide gives a limit of 1920: positions from -1920 to 1920, sizes from 0 to 7680. Without
    // media the result size alone sets the limit.
    const int lim_x = int(std::min<double>(std::max<double>(mw, rw), INT32_MAX / 4));
    const int lim_y = int(std::min<double>(std::max<double>(mh, rh), INT32_MAX / 4));
    pos_x.setRange(-lim_x, lim_x, 1);
    pos_y.setRange(-lim_y, lim_y, 1);
    size_x.setRange(0, 4 * lim_x, 1);
    size_y.setRange(0, 4 * lim_y, 1);
    // The value was set before the range: set it again within the new one.
    size_x.setIntValue(int(mw));
    size_y.setIntValue(int(mh));
}

// Puts the two handles at equal distances either side of the scaled picture's centre, then clamps
// them into the box. For a box from 0 to 10, a translation of 0 and a scale of 0.2, S is 1 and h
// is 0.5, so the handles sit at x = 10 and x = 0.
void kvl_layer::update_scalepivot()
{
    const BBOX b = box;
    const float w = b.x2 - b.x1, h_box = b.y2 - b.y1;
    const float S = 5.0f * slider_scale.getValue();
    const float h = S < 1e-7f ? 5e-8f : S / 2.0f;
    const auto [tx, ty] = getTranslationXY();
    const float cx = 0.5f - float(tx), cy = 0.5f - float(ty);
    const float second_x = std::clamp((cx - h) * w, b.x1, b.x2);
    const float first_x = std::clamp((cx + h) * w, b.x1, b.x2);
    // In a box less than 1 high, y2 - 0.5 falls below lo; std::clamp requires lo <= hi, so hi is
    // raised to lo.
    const float lo = b.y1 + 0.5f, hi = std::max(lo, b.y2 - 0.5f);
    const float y = std::clamp(h_box * (h + cy), lo, hi);
    second_pivot.set_translation_xy(second_x, y);
    first_pivot.set_translation_xy(first_x, y);
}

void kvl_layer::setScaleMode1x1()
{
    // The position of the label in scalemodes is used as the list selection, so both must keep the
    // same order. If the label is not found, the selection stays but the track is still marked
    // dirty.
    const int i = scalemodes.Index(_("1:1"), true);
    if (i != wxNOT_FOUND)
        scalemode_list.setSelection(i);
    mark_track_dirty();
}

void kvl_layer::raiseClipInEditor()
{
    if (clip && services.set_highest_clip)
        services.set_highest_clip(clip);
}

// ---------------------------------------------------------------- fades and removal

void kvl_layer::handle_delete()
{
    // With the modifier key held, the request covers the whole active track and there is no fade.
    if (kvl_check_modifierkey_pressed()) {
        if (services.clear_active_track)
            services.clear_active_track();
        return;
    }
    const int f = configured_fade_ms();
    if (f <= shortest_fade_ms) {
        if (services.remove_layer_deferred)
            services.remove_layer_deferred(kvl_wptr<kvl_layer>(this));
        return;
    }
    // The clock is read once, so the fade and the removal share a start. With now = 10000 and f =
    // 500, opacity runs to 0 by 10500 and the condition "millis > 10500" then reports removal_id
    // to callback(), which asks for the removal.
    const int64_t now = millis.load();
    slider_opacity.getValueGenerator()->charge(double(now), slider_opacity.getValue(), 0, f, 0, vg_go_to);
    set_conditional_callback(wxString::Format("millis > %ld", long(now + f)), kvl_wptr<kvl_widget>(this),
                             removal_id, 1);
}

void kvl_layer::setFadeInTime(int ms)
{
    if (ms == kvl_default)
        ms = configured_fade_ms();
    if (ms <= shortest_fade_ms)
        return;
    // The slider must already hold the wanted opacity, because the value read here becomes the
    // target of the fade. It is read before the slider is set to 0, or the fade would end at 0.
    const float o = slider_opacity.getValue();
    slider_opacity.setValue(0);
    slider_opacity.getValueGenerator()->charge(double(millis.load()), 0, 0, ms, o, vg_go_to);
}

void kvl_layer::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    // A removal that was asked for happens whether or not the clip is still there.
    if (id == removal_id) {
        if (services.remove_layer_deferred)
            services.remove_layer_deferred(kvl_wptr<kvl_layer>(this));
        return;
    }
    if (!clip)
        return;
    switch (id) {
    case reset_id:
        if (kind == kvl_zs::release || kind == kvl_cb::value_changed)
            reset();
        break;
    case first_pivot_id:
    case second_pivot_id:
        if (kind == kvl_zs::release || kind == kvl_zs::drag) {
            const float w = box.x2 - box.x1;
            if (w > 0) {
                const kvl_pivot& p = id == first_pivot_id ? first_pivot : second_pivot;
                // Inverse of update_scalepivot(): the handle's distance from the centre, as a
                // share of half the width, scales neutral_scale. With w = 10, the centre at 5 and
                // the handle at 7.5, that is 2.5 / 5, half of neutral_scale. The absolute value
                // makes both sides count alike, and the update afterwards mirrors the other
                // handle.
                const double c = (0.5 - getTranslationXY().first) * w;
                slider_scale.setValue(
                    float(neutral_scale * std::fabs(p.get_translation_xy().x - c) / (w * 0.5)));
            }
            update_scalepivot();
        }
        break;
    case mode_id:
        if (kind == kvl_cb::chosen)
            mark_track_dirty();
        break;
    case chain_id:
        // A click's release and any set of the toggle (a remote "Chain") carry
        // its new state.
        if (kind == kvl_zs::release)
            rebuild_transformset();
        break;
    case delete_id:
        if (kind == kvl_zs::release)
            handle_delete();
        break;
    case copytopreload_id:
        // The 1 forces the copy even when layer_affect_preload is off, which is when this button
        // is shown.
        if (kind == kvl_zs::release)
            updatePreloadclip(1);
        break;
    default: // the sliders: the track reads them every frame
        break;
    }
}

void kvl_layer::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    switch (zs.state) {
    case kvl_zs::press:
        // Drags are computed from these starting values and not from the previous event, so
        // rounding and clamping do not add up along the way.
        press_x = zs.x;
        press_y = zs.y;
        press_tx = slider_translationX.getValue();
        press_ty = slider_translationY.getValue();
        break;
    case kvl_zs::drag: {
        const double w = extents.x2 - extents.x1, h = extents.y2 - extents.y1;
        if (w <= 0 || h <= 0)
            break;
        // A drag across the full width changes the slider by 0.5. Starting at 0.5, a quarter of
        // the width to the right gives 0.5 - 0.25 * 0.5 = 0.375.
        slider_translationX.setValue(float(std::clamp(press_tx - (zs.x - press_x) / w * 0.5, 0.0, 1.0)));
        slider_translationY.setValue(float(std::clamp(press_ty - (zs.y - press_y) / h * 0.5, 0.0, 1.0)));
        update_scalepivot();
        break;
    }
    case kvl_zs::release: {
        // Dropping the layer on a widget of type linksunten removes it without a fade. A layer
        // still tied to a preload place is left alone, unless the modifier key asks for the whole
        // track to be cleared.
        kvl_widget* over = dropped_on();
        if (!over || over == this || over->getType() != kvl_wt::linksunten)
            break;
        if (kvl_check_modifierkey_pressed()) {
            if (services.clear_active_track)
                services.clear_active_track();
        } else if (!preloadclip && services.remove_layer_deferred) {
            services.remove_layer_deferred(kvl_wptr<kvl_layer>(this));
        }
        break;
    }
    case kvl_zs::double_click:
        reset();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- drawing

void kvl_layer::render()
{
    // Comparing on each draw catches a mode set by any route, including copy_over() and reset(),
    // which do not call mark_track_dirty() themselves.
    if (mode_list.getSelectionInt() != remembered_mode) {
        remembered_mode = mode_list.getSelectionInt();
        mark_track_dirty();
    }
    z_lifter z;
    z.lift();
    kvl_clip* c = clip.get();
    const GLuint t = c ? c->clip_texture : 0;
    // Texture 0 and the pool's two black placeholders carry no picture, so the preview is skipped
    // for them.
    if (t != 0 && t != kvl_texturepool::black() && t != kvl_texturepool::black_transparent()) {
        kvl_glPushMatrix();
        set_texture_matrix();
        kvl_glPushMatrix();
        int rw = 1, rh = 1;
        kvl_get_result_size(&rw, &rh);
        bind_texture();
        apply_texture_transform_matrix(1);
        draw_aspect_corrected_result_inside_extents(t, wxSize(rw, rh), getExtents(), 0, {});
        // The texture matrix is selected again before its pop, and the modelview matrix before the
        // other one, so that both pops reach the stack they belong to whatever mode the drawing
        // left.
        set_texture_matrix();
        kvl_glPopMatrix();
        set_modelview_matrix();
        kvl_glPopMatrix();
    }
    z.lift();
    none_colour.set_color();
    kvl_widget::render();
    z.lift();
    outline_colour.set_color();
    render_outline();
    z.lift();
    pivot_colour.set_color();
    first_pivot.render_fixed_size_with_outline(pivot_pixels, pivot_pixels, 1);
    pivot_colour.set_color();
    second_pivot.render_fixed_size_with_outline(pivot_pixels, pivot_pixels, 1);
}

void kvl_layer::render_widgets()
{
    // Declared before z, so z is destroyed first and takes its lift back while this matrix is
    // still in place. The other way round, the undo would land on the restored matrix and sink it.
    glmodelmatrixpusher outer(t_matrixpushertype::keep);
    z_lifter z;
    z.lift();
    // The reset button's height serves as the row height for the lists and number fields too, so
    // they need the same height to line up. Translations add up from the top row downwards; the
    // inner pushers keep sideways steps out of the rows below.
    const float row = reset_button.get_h();
    kvl_glTranslated(0, get_h() - row, 0);
    const bool beside = !layer_affect_preload && clip && clip->getType() != kvl_wt::preloadclip;
    {
        glmodelmatrixpusher buttons(t_matrixpushertype::keep);
        control_colour.set_color();
        // Set again on each draw because the clip and layer_affect_preload can change after
        // set_initial_bbox() ran.
        reset_button.set_w(beside ? 5 : 10);
        reset_button.render();
        if (beside) {
            kvl_glTranslated(5, 0, 0);
            control_colour.set_color();
            copytopreload_button.render();
        }
    }
    for (kvl_slider_ext* s : sliders) {
        kvl_glTranslated(0, -s->get_h(), 0);
        control_colour.set_color();
        s->render();
    }
    kvl_glTranslated(0, -row, 0);
    control_colour.set_color();
    mode_list.render();
    kvl_glTranslated(0, -row, 0);
    {
        glmodelmatrixpusher lists(t_matrixpushertype::keep);
        repeatmode_list.render();
        kvl_glTranslated(repeatmode_list.get_w(), 0, 0);
        scalemode_list.render();
    }
    kvl_glTranslated(0, -row, 0);
    const bool pixelwise = scalemode_list.getSelectionInt() == kvl_scalemode::pixelwise;
    for (kvl_intcontrol* f : positioners) {
        if (pixelwise) {
            control_colour.set_color();
            f->render();
        }
        kvl_glTranslated(f->get_w(), 0, 0);
    }
}

void kvl_layer::render_deletebutton()
{
    delete_button.render();
}

void kvl_layer::renderpartofset()
{
    chain.render();
}

// ---------------------------------------------------------------- preview

void kvl_layer::make_preview(wxSize size, unsigned char with_fx)
{
    // Without a clip no new preview is made.
    if (kvl_clip* c = clip.get())
        kvl_previewable::make_preview(GLuint(c->clip_texture), size, with_fx);
}

void kvl_layer::preview_apply_fx(unsigned char on)
{
    if (!on) {
        if (!preview_shader)
            return;
        preview_shader->bindProgram(0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    if (!preview_shader)
        preview_shader = new kvl_glslproxy();
    // Created and compiled on first use, which needs a current GL context. After a failed compile
    // nothing is bound, and the next call tries again.
    if (!preview_shader->compiled)
        preview_shader->compileProgramFromResourcePath("kvl_layer::kvl_layer", "shaders/layer_preview.vert",
                                                       "shaders/layer_preview.frag");
    if (!preview_shader->compiled || !clip)
        return;
    preview_shader->bindProgram(1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, bind_texture());
    const glm::mat4 m = get_texture_transform_matrix();
    // The sampler gets unit 0 to match GL_TEXTURE0 above. glUniform calls act on the program in
    // use, so they have to follow bindProgram(1).
    glUniform1i(preview_shader->getUniformLocation("layer_texture"), 0);
    glUniform1f(preview_shader->getUniformLocation("opacity"), slider_opacity.getValue());
    glUniformMatrix4fv(preview_shader->getUniformLocation("layer_transform_matrix"), 1, GL_FALSE,
                       glm::value_ptr(m));
}
