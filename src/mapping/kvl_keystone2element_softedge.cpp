// The soft-edge element: its program, the multiplying draw, its node (with
// the old flat form of earlier files), duplication and its panel section.
#include "mapping/kvl_keystone2element_softedge.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <stdexcept>
#include <string>

#include "mapping/kvl_keystone2element_kindprogram.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml.h"

namespace {

// Draws a warped patch that darkens what is already in the frame buffer instead of covering it.
// All instances share one program: the instance hooks make and drop it, and both draw paths ask
// shader_ready() before they dereference it. Each draw then sends the instance's fade fields as
// uniforms and sets multiplying blend factors through scope objects that end with the call. The
// panel edits those same fields, and save and load carry them as additions to what the base class
// stores.
constexpr const char* program_name = "on_first_instance";
constexpr const char* vertex_file = "shaders/keystone_element_softedge_draw.vert";
constexpr const char* fragment_file = "shaders/keystone_element_softedge_draw.frag";
const BBOX plain_uv(0, 0, 1, 1);
// First and third values are swapped against plain_uv, so u runs from 1 down to 0 across the patch
// while v still runs from 0 to 1.
const BBOX mirrored_uv(1, 0, 0, 1);
constexpr float panel_item_width = 75;

// ImGui hides everything from ## on but hashes the whole string, so captions that translate to the
// same word keep separate ids. Untranslated, label("Noise", 148) gives "Noise##148".
std::string label(const char* caption, int number)
{
    return (wxGetTranslation(caption) + wxString::Format("##%d", number)).utf8_string();
}

kvl_keystone2element_kindprogram program(kvl_keystone2element_softedge::shader_softedge_draw, program_name,
                                         vertex_file, fragment_file);

} // namespace

// With ovl at 0.1 the patch spans x from -0.05 to 0.05 and y from -0.5 to 0.5. ovl is read here,
// so a later change affects only elements built afterwards.
kvl_keystone2element_softedge::kvl_keystone2element_softedge()
    : kvl_keystone2element_softedge(BBOX(-ovl / 2, -0.5f, ovl / 2, 0.5f), plain_uv, 2, 2, 0)
{
}

kvl_keystone2element_softedge::kvl_keystone2element_softedge(BBOX position, BBOX uv, int numpivots,
                                                             int precision, unsigned char vertical)
    : kvl_keystone2element(position, uv, numpivots, precision, kind_softedge), softedge_vertical(vertical != 0)
{
    init_softedge();
}

kvl_keystone2element_softedge::~kvl_keystone2element_softedge() = default;

void kvl_keystone2element_softedge::init_softedge()
{
    // Runs inside the constructor, where the virtual call resolves to this class's own override.
    // The name is translated once, at that moment.
    keystone_element_name = wxGetTranslation(getElementTypeString());
}

void kvl_keystone2element_softedge::on_first_instance()
{
    program.make();
}

void kvl_keystone2element_softedge::on_last_instance()
{
    program.drop();
}

bool kvl_keystone2element_softedge::shader_ready()
{
    return program.ready();
}

kvl_glslproxy_enabler& kvl_keystone2element_softedge::shader_set_uniforms(kvl_glslproxy_enabler& e)
{
    // The enabler must already hold this program. The flag travels as a float, 1.0 or 0.0.
    e << uf<float>{"soft_gamma_bw", soft_gamma_bw} << uf<float>{"soft_intensity_noise", soft_intensity_noise}
      << uf<float>{"red_shift", red_shift} << uf<float>{"green_shift", green_shift}
      << uf<float>{"blue_shift", blue_shift} << uf<float>{"softedge_vertical", softedge_vertical ? 1.0f : 0.0f};
    return e;
}

void kvl_keystone2element_softedge::draw()
{
    if (!shader_ready())
        return;
    kvl_glslproxy_enabler on(*shader_softedge_draw);
    shader_set_uniforms(on);
    // The pass draws its elements unblended: the multiply needs blending on.
    glautorestorer blend(GL_BLEND, 1);
    kvl_glblendequationseparate_scope equation(GL_FUNC_ADD, GL_FUNC_ADD);
    // Result is source times destination: a fragment of 0.5 over 0.8 leaves 0.4, and white leaves
    // the picture unchanged. Alpha is multiplied the same way.
    kvl_glblendfuncseparate_scope factors(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
    kvl_keystone2element::draw();
}

void kvl_keystone2element_softedge::render_textures()
{
    if (!shader_ready() || inumpivots < min_pivots || int(pivots.size()) < inumpivots * inumpivots)
        return;
    // This path does not pass through update_mesh_vbo(), which clamps the field itself, so a local
    // copy is clamped and iprecision stays as it is.
    const int p = std::clamp(iprecision, min_precision, max_precision);
    glautorestorer multisample(GL_MULTISAMPLE, 1);
    kvl_glslproxy_enabler on(*shader_softedge_draw);
    shader_set_uniforms(on);
    glautorestorer blend(GL_BLEND, 1);
    kvl_glblendequationseparate_scope equation(GL_FUNC_ADD, GL_FUNC_ADD);
    kvl_glblendfuncseparate_scope factors(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
    glautorestorer colors(GL_MAP2_COLOR_4, 1);
    // Evaluates p x p cells from GL's current evaluator maps and grid, which have to be set before
    // this call.
    glEvalMesh2(GL_FILL, 0, p, 0, p);
}

GLuint kvl_keystone2element_softedge::get_current_texture()
{
    return helper_texture_or_white();
}

void kvl_keystone2element_softedge::save(TiXmlElement& parent)
{
    // The base writes this kind's node with the base node inside it.
    TiXmlElement holder("holder");
    // Saving into a temporary holder lets the fade values be added before the parent sees the
    // node. If no node appears, the throw leaves the parent untouched.
    kvl_keystone2element::save(holder);
    TiXmlElement* node = holder.FirstChildElement(tag);
    if (!node)
        throw std::runtime_error("soft edge: no node written");
    int vertical = softedge_vertical ? 1 : 0;
    txml(*node) << tf("soft_gamma_bw", soft_gamma_bw) << tf("soft_intensity_noise", soft_intensity_noise)
                << tf("red_shift", red_shift) << tf("green_shift", green_shift) << tf("blue_shift", blue_shift)
                << tf("softedge_vertical", vertical);
    // TinyXML inserts a copy, so the holder may go out of scope afterwards.
    parent.InsertEndChild(*node);
}

void kvl_keystone2element_softedge::load_node(TiXmlElement& node, long offset)
{
    read_finite(node, "soft_gamma_bw", soft_gamma_bw);
    read_finite(node, "soft_intensity_noise", soft_intensity_noise);
    read_finite(node, "red_shift", red_shift);
    read_finite(node, "green_shift", green_shift);
    read_finite(node, "blue_shift", blue_shift);
    // Files before the flag was stored read as horizontal.
    int vertical = 0;
    softedge_vertical = node.QueryIntAttribute("softedge_vertical", &vertical) == TIXML_SUCCESS && vertical != 0;

    load_base_of_kind_node(node, offset, old_file_notice);

    const char* type_text = node.Attribute("type");
    long type = 0;
    // The whole text must parse as a decimal number. 5 selects the plain box, 6 the mirrored one,
    // and another number keeps the box already there; initPivots(1) follows in all three cases.
    // Coming after the base load, the choice replaces what that left in uv_box.
    if (type_text && wxString::FromUTF8(type_text).ToLong(&type, 10)) {
        if (type == old_type_plain)
            uv_box = plain_uv;
        else if (type == old_type_mirrored)
            uv_box = mirrored_uv;
        initPivots(1);
    }
}

kvl_wptr<kvl_keystone2element> kvl_keystone2element_softedge::duplicate()
{
    return duplicate_or_throw(duplicate_fault);
}

void kvl_keystone2element_softedge::element_menu_worker()
{
    kvl_keystone2element::element_menu_worker();
    ImGui::PushItemWidth(panel_item_width * gcs());
    ImGui::DragFloat(label("Gamma", 147).c_str(), &soft_gamma_bw, 0.1f, 0.8f, 10.0f, "%.2f");
    ImGui::DragFloat(label("Noise", 148).c_str(), &soft_intensity_noise, 0.01f, 0.0f, 0.1f, "%.3f");
    // At 0.001 per pixel, the full range of 0.25 takes a drag of 250 pixels. The gains are plain
    // uniforms, so the next draw picks them up without a mesh rebuild.
    ImGui::DragFloat(label("Red Gain", 149).c_str(), &red_shift, 0.001f, 0.0f, 0.25f, "%.3f");
    ImGui::DragFloat(label("Green Gain", 150).c_str(), &green_shift, 0.001f, 0.0f, 0.25f, "%.3f");
    ImGui::DragFloat(label("Blue Gain", 151).c_str(), &blue_shift, 0.001f, 0.0f, 0.25f, "%.3f");
    ImGui::PopItemWidth();
}
