// The black-level element: its program, its draw in the manager's black-level
// pass, its node, duplication and its panel section.
#include "mapping/kvl_keystone2element_blacklevel.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "media/kvl_globalmediacache.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_skin.h"

namespace {

constexpr const char* program_name = "kvl_keystone2element_blacklevel::on_first_instance";
constexpr const char* vertex_file = "shaders/keystone_element_blacklevel.vert";
constexpr const char* fragment_file = "shaders/keystone_element_blacklevel.frag";
constexpr float panel_item_width = 75;
bool shader_tried = false;

void read_finite(const TiXmlElement& node, const char* name, float& field)
{
    if (const std::optional<double> v = tixml_finite_double(node, name))
        if (std::isfinite(float(*v)))
            field = float(*v);
}

std::string label(const char* caption, int number)
{
    return (wxGetTranslation(caption) + wxString::Format("##%d", number)).utf8_string();
}

} // namespace

kvl_keystone2element_blacklevel::kvl_keystone2element_blacklevel(BBOX position, BBOX uv, int numpivots,
                                                                 int precision)
    : kvl_keystone2element(position, uv, numpivots, precision, kind_blacklevel)
{
    keystone_element_name = wxGetTranslation(getElementTypeString());
}

kvl_keystone2element_blacklevel::~kvl_keystone2element_blacklevel() = default;

void kvl_keystone2element_blacklevel::on_first_instance()
{
    shader_blacklevel = std::make_shared<kvl_glslproxy>();
    shader_tried = false;
    shader_ready();
}

void kvl_keystone2element_blacklevel::on_last_instance()
{
    shader_blacklevel.reset();
}

bool kvl_keystone2element_blacklevel::shader_ready()
{
    if (!shader_blacklevel)
        return false;
    if (!kvl_gl_context_current())
        return shader_blacklevel->compiled;
    return shader_blacklevel->compile_once_from_resource_path(shader_tried, program_name, vertex_file, fragment_file);
}

void kvl_keystone2element_blacklevel::draw()
{
    if (!shader_ready())
        return;
    kvl_glslproxy_enabler on(*shader_blacklevel);
    on << uf<float>{"opacity", opacity} << uf<float>{"edge_smooth", edge_smooth}
       << uf<float>{"saturation", saturation} << uf<float>{"power", power}
       << uf<int>{"KEYSTONE_RESULT_BEFORE_BLACKLEVEL", result_unit}
       // Without it the second sampler would read unit 0, the rectangle texture.
       << uf<int>{"ELEMENT_TEXTURE", element_unit};
    kvl_keystone2element::draw();
}

GLuint kvl_keystone2element_blacklevel::get_current_texture()
{
    if (get_uses_helper_texture() && kvl_widget::sk) {
        const t_skinmedia m = kvl_widget::sk->get_skin_media("keystone", helper_texture_size.utf8_str().data(),
                                                             helper_texture.utf8_str().data());
        if (m.texture)
            return m.texture;
    }
    return kvl_globalmediacache::whitetex;
}

void kvl_keystone2element_blacklevel::save(TiXmlElement& parent)
{
    TiXmlElement holder("holder");
    kvl_keystone2element::save(holder);
    TiXmlElement* node = holder.FirstChildElement(tag);
    if (!node)
        throw std::runtime_error("black level: no node written");
    txml(*node) << tf("edge_smooth", edge_smooth) << tf("opacity", opacity) << tf("power", power)
                << tf("saturation", saturation);
    parent.InsertEndChild(*node);
}

void kvl_keystone2element_blacklevel::load_node(TiXmlElement& node, long offset)
{
    read_finite(node, "edge_smooth", edge_smooth);
    read_finite(node, "opacity", opacity);
    read_finite(node, "power", power);
    read_finite(node, "saturation", saturation);
    // Without the base node the constructor's geometry stays.
    if (TiXmlElement* base = node.FirstChildElement(xml_base_tag))
        kvl_keystone2element::load_node(*base, offset);
}

kvl_wptr<kvl_keystone2element> kvl_keystone2element_blacklevel::duplicate()
{
    try {
        return kvl_keystone2element::duplicate();
    } catch (...) {
        throw std::runtime_error(duplicate_fault);
    }
}

void kvl_keystone2element_blacklevel::element_menu_worker()
{
    kvl_keystone2element::element_menu_worker();
    ImGui::Spacing();
    ImGui::PushItemWidth(panel_item_width * gcs());
    ImGui::DragFloat(label("Level raising", 107).c_str(), &opacity, 0.01f, 0.0f, 1.0f, "%.3f");
    ImGui::DragFloat(label("Upper Range", 108).c_str(), &saturation, 0.01f, 0.0f, 1.0f, "%.3f");
    ImGui::DragFloat(label("Gamma", 109).c_str(), &power, 0.01f, 0.001f, 10.0f, "%.3f");
    ImGui::DragFloat(label("Softborder", 110).c_str(), &edge_smooth, 0.01f, 0.0f, 5.0f, "%.3f");
    ImGui::PopItemWidth();
}
