// The black-level element: its program, its draw in the manager's black-level
// pass, its node, duplication and its panel section.
#include "mapping/kvl_keystone2element_blacklevel.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <stdexcept>
#include <string>

#include "mapping/kvl_keystone2element_kindprogram.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_xml.h"

namespace {

constexpr const char* program_name = "kvl_keystone2element_blacklevel::on_first_instance";
constexpr const char* vertex_file = "shaders/keystone_element_blacklevel.vert";
constexpr const char* fragment_file = "shaders/keystone_element_blacklevel.frag";
constexpr float panel_item_width = 75;

// ImGui hides everything from "##" on but hashes it into the widget id, so label("Gamma", 109)
// shows the translated caption and stays distinct even if two captions translate alike.
std::string label(const char* caption, int number)
{
    return (wxGetTranslation(caption) + wxString::Format("##%d", number)).utf8_string();
}

// Holds a reference to the class's static pointer, so make() and drop() here change the same
// shader_blacklevel that draw() dereferences.
kvl_keystone2element_kindprogram program(kvl_keystone2element_blacklevel::shader_blacklevel, program_name,
                                         vertex_file, fragment_file);

} // namespace

kvl_keystone2element_blacklevel::kvl_keystone2element_blacklevel(BBOX position, BBOX uv, int numpivots,
                                                                 int precision)
    : kvl_keystone2element(position, uv, numpivots, precision, kind_blacklevel)
{
    // A virtual call in a constructor resolves to the class under construction, so this yields
    // "Black Level"; the same call in the base constructor could not reach this override.
    keystone_element_name = wxGetTranslation(getElementTypeString());
}

kvl_keystone2element_blacklevel::~kvl_keystone2element_blacklevel() = default;

void kvl_keystone2element_blacklevel::on_first_instance()
{
    program.make();
}

void kvl_keystone2element_blacklevel::on_last_instance()
{
    program.drop();
}

bool kvl_keystone2element_blacklevel::shader_ready()
{
    return program.ready();
}

void kvl_keystone2element_blacklevel::draw()
{
    // Also covers a null shader_blacklevel, which the next line would dereference.
    if (!shader_ready())
        return;
    kvl_glslproxy_enabler on(*shader_blacklevel);
    on << uf<float>{"opacity", opacity} << uf<float>{"edge_smooth", edge_smooth}
       << uf<float>{"saturation", saturation} << uf<float>{"power", power}
       << uf<int>{"KEYSTONE_RESULT_BEFORE_BLACKLEVEL", result_unit}
       // Without it the second sampler would read unit 0, the rectangle texture.
       << uf<int>{"ELEMENT_TEXTURE", element_unit};
    // Has to run while `on` is in scope, so that the base class draws the warped surface with this
    // program and these uniforms.
    kvl_keystone2element::draw();
}

GLuint kvl_keystone2element_blacklevel::get_current_texture()
{
    return helper_texture_or_white();
}

// The base class writes its node into a temporary holder, where it is found again by tag and given
// this kind's four values. A missing node throws before the parent has been touched.
void kvl_keystone2element_blacklevel::save(TiXmlElement& parent)
{
    TiXmlElement holder("holder");
    kvl_keystone2element::save(holder);
    TiXmlElement* node = holder.FirstChildElement(tag);
    if (!node)
        throw std::runtime_error("black level: no node written");
    txml(*node) << tf("edge_smooth", edge_smooth) << tf("opacity", opacity) << tf("power", power)
                << tf("saturation", saturation);
    // TinyXML inserts a clone, so the attributes must be complete by now; later changes to node
    // would be lost with the holder.
    parent.InsertEndChild(*node);
}

// The four values are read from the node itself; the geometry comes from its base child, which
// goes to the base class together with the offset.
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
    return duplicate_or_throw(duplicate_fault);
}

void kvl_keystone2element_blacklevel::element_menu_worker()
{
    kvl_keystone2element::element_menu_worker();
    ImGui::Spacing();
    // Must be matched by the PopItemWidth below, or the width would carry over to whatever is
    // drawn next. With gcs() at 2 the fields are 150 wide.
    ImGui::PushItemWidth(panel_item_width * gcs());
    ImGui::DragFloat(label("Level raising", 107).c_str(), &opacity, 0.01f, 0.0f, 1.0f, "%.3f");
    ImGui::DragFloat(label("Upper Range", 108).c_str(), &saturation, 0.01f, 0.0f, 1.0f, "%.3f");
    // The drag range starts at 0.001 rather than at 0 as for the other three.
    ImGui::DragFloat(label("Gamma", 109).c_str(), &power, 0.01f, 0.001f, 10.0f, "%.3f");
    ImGui::DragFloat(label("Softborder", 110).c_str(), &edge_smooth, 0.01f, 0.0f, 5.0f, "%.3f");
    ImGui::PopItemWidth();
}
