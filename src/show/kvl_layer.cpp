#include "show/kvl_layer.h"

#include "show/kvl_clip.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// Wide literals, built once (see kvl_widgetresolver.cpp).
const wxString t_clip(L"clip"), t_media(L"media"), t_effect(L"effect"), t_param(L"param"), t_color(L"color");

} // namespace

// Bodies follow; these keep the public interface building.
kvl_layer::kvl_layer() : chain(wxRect(370, 434, 0, 64)) {}
kvl_layer::~kvl_layer() = default;
void kvl_layer::render() {}
void kvl_layer::callback(KVL_CALLBACK) {}
void kvl_layer::pointer_callback(ZEIGERSTATUS&) {}
void kvl_layer::save(TiXmlElement&) {}
void kvl_layer::load(TiXmlElement&, long) {}
void kvl_layer::make_preview(wxSize, unsigned char) {}
bool kvl_layer::osccallback(const osc::ReceivedMessage&, wxString)
{
    return false;
}
void kvl_layer::preview_apply_fx(unsigned char) {}
float kvl_layer::getOpacity() const
{
    return 0;
}
float kvl_layer::getScale() const
{
    return 1;
}
float kvl_layer::getScaleRatio() const
{
    return 0.5f;
}
float kvl_layer::getRotation() const
{
    return 0;
}
std::pair<double, double> kvl_layer::getTranslationXY() const
{
    return {0, 0};
}
int kvl_layer::getMode() const
{
    return 0;
}
bool kvl_layer::is_part_of_transformset() const
{
    return false;
}
bool kvl_layer::clipIsSameAs(kvl_wptr<kvl_clip>) const
{
    return false;
}
glm::mat4 kvl_layer::get_texture_transform_matrix()
{
    return glm::mat4(1);
}
void kvl_layer::apply_texture_transform_matrix(unsigned char) {}
unsigned int kvl_layer::bind_texture()
{
    return 0;
}
void kvl_layer::updatecliptex() {}
t_layer_transform_input kvl_layer::transform_input()
{
    return {};
}
void kvl_layer::setClip(kvl_wptr<kvl_clip> c)
{
    clip = c;
}
void kvl_layer::setTrack(kvl_wptr<kvl_track> t)
{
    track = t;
}
void kvl_layer::setPreloadclip(kvl_wptr<kvl_preloadclip> p)
{
    preloadclip = p;
}
void kvl_layer::on_activate() {}
void kvl_layer::setSliderOpacityCallback(kvl_wptr<kvl_widget>, int) {}
void kvl_layer::set_transformset(std::set<kvl_wptr<kvl_layer>>) {}
void kvl_layer::renderpartofset() {}
void kvl_layer::on_first_instance() {}
void kvl_layer::on_last_instance() {}
int kvl_layer::get_default_layerscale_mode()
{
    return kvl_scalemode::one_to_one;
}
wxString kvl_layer::get_default_layer_predefined_positions()
{
    return {};
}
int kvl_layer::load_int(TiXmlElement&, wxString)
{
    return 0;
}
bool kvl_layer::is_clip_transible(TiXmlElement&)
{
    return false;
}
void kvl_layer::load_transition(TiXmlElement&) {}
void kvl_layer::load_transition_helper_slider(kvl_wptr<kvl_widget>, wxString, TiXmlElement&) {}
void kvl_layer::storeState(wxString, std::map<std::string, float>&) {}
void kvl_layer::copy_over(kvl_layer&) {}
void kvl_layer::updatePreloadclip(unsigned char) {}
void kvl_layer::reset() {}
kvl_layer::t_document_version_scope::t_document_version_scope(int v) : m_previous(document_version)
{
    document_version = v;
}
kvl_layer::t_document_version_scope::~t_document_version_scope()
{
    document_version = m_previous;
}
void kvl_layer::set_initial_bbox() {}
void kvl_layer::render_widgets() {}
void kvl_layer::render_deletebutton() {}
void kvl_layer::handle_delete() {}
void kvl_layer::setFadeInTime(int) {}
void kvl_layer::raiseClipInEditor() {}
void kvl_layer::setScaleMode1x1() {}
void kvl_layer::reset_position_controls() {}
void kvl_layer::update_scalepivot() {}
void kvl_layer::mark_track_dirty() {}
void kvl_layer::rebuild_transformset() {}
kvl_cached_media* kvl_layer::clip_media() const
{
    return nullptr;
}
void kvl_layer::layout_controls() {}
void kvl_layer::apply_version_fixes(int) {}
glm::mat4 kvl_layer_texture_matrix(const t_layer_transform_input&)
{
    return glm::mat4(1);
}
std::optional<std::array<int, 4>> kvl_layer_parse_predefined_position(const wxString&)
{
    return std::nullopt;
}

kvl_wptr<kvl_widget> kvl_layer::resolve_layer(kvl_wptr<kvl_layer> layer, wxStringTokenizer& tokens)
{
    if (!tokens.HasMoreTokens())
        return layer;
    const wxString t = tokens.GetNextToken();
    // An empty layer throws "Null pointer" here, for the caller's guard.
    if (t.CmpNoCase(t_clip) != 0)
        return layer->getChild(t);
    const kvl_wptr<kvl_clip> clip = layer->clip;
    if (!clip)
        return {};
    if (!tokens.HasMoreTokens())
        return clip;

    const wxString u = tokens.GetNextToken();
    if (u.CmpNoCase(t_media) == 0)
        return clip;
    if (u.CmpNoCase(t_effect) != 0)
        return clip->getChild(u);

    const wxString slot = tokens.GetNextToken();
    const wxString kind = tokens.GetNextToken();
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    if (kind.CmpNoCase(t_param) == 0)
        return clip->getFXParam(slot, index);
    if (kind.CmpNoCase(t_color) == 0) {
        const kvl_wptr<kvl_widget> color = clip->getFXColor(slot, index);
        if (!color)
            return {};
        return color->getChild(tokens.GetNextToken());
    }
    if (slot.empty())
        return clip->getCurrentActiveFX();
    return clip->getFX(slot);
}
