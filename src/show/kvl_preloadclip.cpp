/*
 * Makes a preload place behave as a clip that carries its own template layer. Opacity and copied
 * settings go into that template, while get_fixturelayer() decides whether the template or the
 * created layer is driven. Much of the media, loading and preview work is passed on to kvl_clip by
 * qualified calls, which run the base version instead of calling the override again. The place
 * index counts from 0, its displayed text from 1.
 */
#include "show/kvl_preloadclip.h"

#include <cmath>
#include <stdexcept>

// The interface is complete; the bodies are filled in step by step.

kvl_preloadclip::kvl_preloadclip(unsigned int index)
    : place_index(index), place_number_text(wxString::Format("%u", index + 1))
{
    // Ties the template back to this entry, so code that starts from the layer finds its clip. The
    // number text above is index + 1: index 0 shows as 1.
    template_layer.clip = kvl_wptr<kvl_clip>(this);
}

kvl_preloadclip::~kvl_preloadclip()
{
    // Both handles are dropped before the members themselves are destroyed, so the template layer
    // goes without a link to this half-destroyed entry.
    template_layer.preloadclip.release();
    created_layer.release();
}

void kvl_preloadclip::callback(KVL_CALLBACK cb) { kvl_clip::callback(cb); }

bool kvl_preloadclip::getName(wxString& name)
{
    // An empty label counts as having no name: the result is false and the caller's string keeps
    // its old content. Setting an empty name therefore makes the entry unnamed again.
    if (name_label.getText().empty())
        return false;
    name = name_label.getText();
    return true;
}

void kvl_preloadclip::setName(wxString name) { name_label.setText(name); }
void kvl_preloadclip::clear_comments_array() {}
void kvl_preloadclip::set_description() {}
void kvl_preloadclip::set_track_position(int) {}
void kvl_preloadclip::set_layer_position(int) {}
void kvl_preloadclip::callBackTrackChanged(KVL_CALLBACK) {}
void kvl_preloadclip::callBackLayerChanged(KVL_CALLBACK) {}
int kvl_preloadclip::fixture_track_selection() const { return 1; }
int kvl_preloadclip::fixture_layer_selection() const { return 1; }

kvl_wptr<kvl_layer> kvl_preloadclip::get_fixturelayer()
{
    // The answer changes as created_layer is set or released, so ask again instead of keeping the
    // handle for later.
    if (created_layer)
        return created_layer;
    // This handle points at a member, so the layer it names lives no longer than the entry.
    return kvl_wptr<kvl_layer>(&template_layer);
}

// Changes the template alone; a layer that already exists in created_layer is not touched here.
void kvl_preloadclip::setLayerOpacity(float opacity) { template_layer.slider_opacity.setValue(opacity); }

void kvl_preloadclip::doLayerCopyOver(kvl_wptr<kvl_layer> layer)
{
    // Checked before the dereference below, so an empty handle ends in an exception and leaves the
    // template as it was.
    if (!layer)
        throw std::runtime_error("Null pointer");
    doLayerCopyOver(*layer);
}

void kvl_preloadclip::doLayerCopyOver(kvl_layer& layer) { template_layer.copy_over(layer); }
void kvl_preloadclip::setMedia(kvl_cached_media* m, unsigned char jump) { kvl_clip::setMedia(m, jump); }
void kvl_preloadclip::setMedia(const wxString& path, t_clip_setmedia_behaviour) { kvl_clip::setMedia(path, 1); }
void kvl_preloadclip::setMediaDefaults() { kvl_clip::setMediaDefaults(); }
void kvl_preloadclip::setMediaByCallback() { kvl_clip::setMediaByCallback(); }
void kvl_preloadclip::reset_full() { kvl_clip::reset_full(); }
kvl_wptr<kvl_layer> kvl_preloadclip::add_layer(t_caller) { return {}; }
kvl_wptr<kvl_layer> kvl_preloadclip::add_layer(kvl_wptr<kvl_clip>) { return {}; }
kvl_wptr<kvl_layer> kvl_preloadclip::trigger_preload() { return created_layer; }
void kvl_preloadclip::remove_created_layer() {}
// Any nonzero value is stored as 1, so the flag can be compared directly: 255 and 1 give the same
// state.
void kvl_preloadclip::go_fixture_mode(unsigned char on) { fixture_mode = on ? 1 : 0; }
void kvl_preloadclip::fullsave(TiXmlElement&) {}
void kvl_preloadclip::load(TiXmlElement& e, long load_offset) { kvl_clip::load(e, load_offset); }
void kvl_preloadclip::load_clip_and_layer(TiXmlElement*, TiXmlElement*, int, int, long) {}
void kvl_preloadclip::on_activate() { active = 1; }
void kvl_preloadclip::on_deactivate() { active = 0; }
int kvl_preloadclip::predict_frame_access(std::list<int>& blocks, int seconds)
{
    return kvl_clip::predict_frame_access(blocks, seconds);
}
int kvl_preloadclip::closed_lookahead_seconds(double, float) { return 1; }
void kvl_preloadclip::make_preview(wxSize size, unsigned char with_fx) { kvl_clip::make_preview(size, with_fx); }
bool kvl_preloadclip::needs_preview_update(unsigned char) { return false; }
void kvl_preloadclip::check_preview() {}
void kvl_preloadclip::retrigger_update(unsigned char) {}
void kvl_preloadclip::render_in_grid_inactive() {}
void kvl_preloadclip::render_in_grid_active() {}
void kvl_preloadclip::render_mindelbutton() {}
bool kvl_preloadclip::check_visibility() { return true; }
float kvl_preloadclip::place_number_font_size(float, float large, float, float) { return large; }
kvl_preloadclip::t_open_layout kvl_preloadclip::open_layout(float) { return {}; }
// Goes straight to kvl_widget, so pointer handling that kvl_clip may add is bypassed for preload
// places.
void kvl_preloadclip::pointer_callback(ZEIGERSTATUS& zs) { kvl_widget::pointer_callback(zs); }
void kvl_preloadclip::handle_preload_drop_copy(kvl_wptr<kvl_preloadclip> target)
{
    if (!target)
        throw std::runtime_error("Null pointer");
}
bool kvl_preloadclip::on_drop_files(const std::set<wxString>&) { return true; }
void kvl_preloadclip::set_template_opacity_quietly(float opacity) { setLayerOpacity(opacity); }
void kvl_preloadclip::attach_template_opacity() {}
void kvl_preloadclip::detach_template_opacity() {}
void kvl_preloadclip::publish_lookahead() {}
