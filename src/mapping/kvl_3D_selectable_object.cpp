/*
 * Finds the object, vertex or facet under the pointer by drawing ids as colours and reading one
 * pixel back, and draws the objects with their chosen vertices. Objects enter themselves in a
 * shared table by id. A selection pass has to be drawn first; then the matching update method
 * reads the pixel through pick_in_mode, which notes the id for its mode. Programs and pixel
 * grabber are shared too, and are made by the first pass that has a context.
 */
#include "mapping/kvl_3D_selectable_object.h"

#include <tinyxml.h>

#include <wx/string.h>

#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_picking.h"

namespace {

const glcolor body_fill(1, 1, 1, 0.8f);
const glcolor wire_outline(0, 0, 0, 1);
const glcolor vertex_positioned(0, 1, 0, 1);
const glcolor vertex_unpositioned(0.6f, 0, 0, 1);
const glcolor vertex_active(1, 161.0f / 255.0f, 0, 1);
constexpr float vertex_line_width = 8;
constexpr float selected_point_size = 15;
constexpr float active_point_size = 12;

// Ids must reach the target byte for byte: no blending, smoothing or
// multisampling may mix a colour with its neighbours or the background.
class exact_colour_pass {
public:
    exact_colour_pass()
        : blend(GL_BLEND, 0), point(GL_POINT_SMOOTH, 0), line(GL_LINE_SMOOTH, 0), polygon(GL_POLYGON_SMOOTH, 0),
          multisample(GL_MULTISAMPLE, 0), dither(GL_DITHER, 0)
    {
    }
    exact_colour_pass(const exact_colour_pass&) = delete;
    exact_colour_pass& operator=(const exact_colour_pass&) = delete;

private:
    // Members, so that the states stay set for as long as the pass object lives.
    glautorestorer blend, point, line, polygon, multisample, dither;
};

void set_uniform_colour(kvl_glslproxy* p, const char* name, const glcolor& c)
{
    // A location of -1 means that the program has no such active uniform, and nothing is set.
    const int32_t loc = p->getUniformLocation(name);
    if (loc != -1)
        glUniform4f(loc, c.r, c.g, c.b, c.a);
}

} // namespace

// ---- t_selected_vertex ----

void t_selected_vertex::save(TiXmlElement& parent) const
{
    TiXmlElement e("SelectedVertex");
    e.SetAttribute("id", id);
    e.SetAttribute("is_positioned", is_positioned ? 1 : 0);
    e.SetDoubleAttribute("p2D_x", p2D_x);
    e.SetDoubleAttribute("p2D_y", p2D_y);
    position3D.save(e);
    parent.InsertEndChild(e);
}

void t_selected_vertex::load(TiXmlElement& element, long loadoffset)
{
    // Missing or unreadable attributes leave the id and the 2D position as they were, and a
    // coordinate must also be finite.
    int v = 0;
    if (element.QueryIntAttribute("id", &v) == TIXML_SUCCESS)
        id = v;
    // Reset, so that a missing attribute reads as not positioned instead of taking over the id
    // read just before.
    v = 0;
    element.QueryIntAttribute("is_positioned", &v);
    is_positioned = v > 0;
    double d = 0;
    if (element.QueryDoubleAttribute("p2D_x", &d) == TIXML_SUCCESS && std::isfinite(d))
        p2D_x = d;
    d = 0;
    if (element.QueryDoubleAttribute("p2D_y", &d) == TIXML_SUCCESS && std::isfinite(d))
        p2D_y = d;
    // The first child element is taken as the position, whatever its name. Without a child the
    // position is the default one, not the one held before.
    position3D = kvl_vertex3D();
    if (const TiXmlElement* c = element.FirstChildElement())
        position3D.load(*c, loadoffset);
}

// ---- kvl_3D_selectable_object ----

kvl_3D_selectable_object::kvl_3D_selectable_object() : id(unsigned(constructed_counter))
{
    // The id is the key by which a pick finds the object again. It has to fit into the three
    // colour bytes that pick_in_mode reads.
    selectable_objects[id] = this;
}

// Leaves no dead pointer in the table: a pick that still holds this id finds nothing afterwards.
kvl_3D_selectable_object::~kvl_3D_selectable_object()
{
    selectable_objects.erase(id);
}

void kvl_3D_selectable_object::on_first_instance()
{
    // The programs need a context: they are made by the first pass that has one.
    ensure_programs();
}

void kvl_3D_selectable_object::on_last_instance()
{
    delete selection_shader_object;
    delete selection_shader_vertex;
    delete selection_shader_facet;
    delete render_shader_facet;
    delete pixel_grabber;
    // The pointers must become null, because ensure_programs takes a set pixel_grabber as the sign
    // that the programs exist and would leave deleted ones in use.
    selection_shader_object = selection_shader_vertex = selection_shader_facet = render_shader_facet = nullptr;
    pixel_grabber = nullptr;
}

bool kvl_3D_selectable_object::ensure_programs()
{
    // The grabber is made last, so once it is set the four programs have been made too. Without a
    // current context nothing is made, and a later pass tries again.
    if (pixel_grabber)
        return true;
    if (!kvl_gl_context_current())
        return false;
    struct program {
        // A reference to the shared pointer, so that the loop below fills the class's own members.
        kvl_glslproxy*& member;
        const char* kind;
        const char* label;
    };
    const program programs[] = {
        {selection_shader_object, "object_select", "kvl_3D_selectable_object selection_shader_object"},
        {selection_shader_vertex, "vertex_select", "kvl_3D_selectable_object selection_shader_vertex"},
        {selection_shader_facet, "facet_select", "kvl_3D_selectable_object selection_shader_facet"},
        {render_shader_facet, "facet_render", "kvl_3D_selectable_object render_shader_facet"},
    };
    for (const program& p : programs) {
        p.member = new kvl_glslproxy();
        // The kind "vertex_select" gives shaders/keystone3D_vertex_select.vert and the .frag of
        // the same name.
        const wxString base = wxString("shaders/keystone3D_") + p.kind;
        p.member->compileProgramFromResourcePath(p.label, base + ".vert", base + ".frag");
    }
    pixel_grabber = new kvl_glpbograbber();
    pixel_grabber->init(wxSize(1, 1), GL_RGBA);
    return true;
}

// Draws the object twice, first filled in the given colour and then as black wire.
void kvl_3D_selectable_object::render_outlined_body(float line_width, glcolor colour)
{
    colour.set_color();
    {
        glautorestorer offset(GL_POLYGON_OFFSET_FILL, 1);
        // A negative offset brings the faces slightly nearer in depth than the same geometry drawn
        // without one, so they win over it.
        glPolygonOffset(-4, -4);
        render();
    }
    glautorestorer smooth(GL_LINE_SMOOTH, 1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(line_width);
    wire_outline.set_color();
    render();
    // Polygon mode and line width are global to the context, so they are set back for whatever is
    // drawn next.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1);
}

void kvl_3D_selectable_object::render_vertex()
{
    render_outlined_body(vertex_line_width, body_fill);
}

void kvl_3D_selectable_object::render_vertex_selected_and_active()
{
    // Points by id need a vertex array on a buffer; client memory would be
    // read at whatever address the pointer holds.
    GLint array_buffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BUFFER_BINDING, &array_buffer);
    if (array_buffer == 0)
        return;
    glautorestorer smooth(GL_POINT_SMOOTH, 1);
    // Without the depth test the markers of vertices behind the body show as well.
    glautorestorer depth(GL_DEPTH_TEST, 0);
    // An id is the index of its vertex in the buffer, and each one below the limit is drawn as a
    // single point.
    const size_t limit = vertex_id_limit();
    glPointSize(selected_point_size);
    for (const auto& [vid, v] : selected_vertices) {
        if (vid >= limit)
            continue;
        (v.is_positioned ? vertex_positioned : vertex_unpositioned).set_color();
        glDrawArrays(GL_POINTS, GLint(vid), 1);
    }
    // The active vertex is drawn last and smaller, 12 over 15, so that the colour telling whether
    // it is positioned stays visible as a rim.
    glPointSize(active_point_size);
    vertex_active.set_color();
    if (valid_vertex_selected() && get_selected_vertex_id() < limit)
        glDrawArrays(GL_POINTS, GLint(get_selected_vertex_id()), 1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPointSize(1);
}

void kvl_3D_selectable_object::render_facet(unsigned edge_size)
{
    // The body is drawn even when the programs cannot be made; only the facet overlay needs them.
    render_outlined_body(vertex_line_width, body_fill);
    if (!ensure_programs())
        return;
    glautorestorer offset(GL_POLYGON_OFFSET_FILL, 1);
    // Twice the offset of the body just drawn, so that the overlay on the same faces is not hidden
    // by it.
    glPolygonOffset(-8, -8);
    render_shader_facet->bindProgram(1);
    const int32_t edge = render_shader_facet->getUniformLocation("lookup_texture_edge_size");
    if (edge != -1)
        glUniform1i(edge, GLint(edge_size));
    const int32_t cur = render_shader_facet->getUniformLocation("current_selected_primitive_id");
    if (cur != -1)
        glUniform1i(cur, GLint(int32_t(get_selected_facet_id())));
    render();
    render_shader_facet->bindProgram(0);
}

void kvl_3D_selectable_object::selection_render()
{
    if (!ensure_programs())
        return;
    // A named object lasts to the end of the method; an unnamed temporary would end before
    // anything is drawn.
    exact_colour_pass exact;
    selection_shader_object->bindProgram(1);
    set_uniform_colour(selection_shader_object, "picking_color",
                       kvl_object_selection_render_helper::object_id_color(int(id)));
    render();
    selection_shader_object->bindProgram(0);
}

// Unlike selection_render it sets no colour for the whole object, as each facet needs an id of its
// own; the drawing is left to render_facet_select.
void kvl_3D_selectable_object::selection_render_facet()
{
    if (!ensure_programs())
        return;
    exact_colour_pass exact;
    selection_shader_facet->bindProgram(1);
    render_facet_select();
    selection_shader_facet->bindProgram(0);
}

void kvl_3D_selectable_object::selection_render_vertex()
{
    if (!ensure_programs())
        return;
    exact_colour_pass exact;
    selection_shader_vertex->bindProgram(1);
    render_vertex_select();
    selection_shader_vertex->bindProgram(0);
}

// The element is written even when no vertex is selected.
void kvl_3D_selectable_object::save(TiXmlElement& parent)
{
    TiXmlElement e("SelectableObject3D");
    for (const auto& entry : selected_vertices)
        entry.second.save(e);
    parent.InsertEndChild(e);
}

void kvl_3D_selectable_object::load(TiXmlElement& element, long loadoffset)
{
    const size_t limit = vertex_id_limit();
    size_t dropped = 0;
    for (TiXmlElement* c = element.FirstChildElement("SelectedVertex"); c;
         c = c->NextSiblingElement("SelectedVertex")) {
        t_selected_vertex v;
        v.load(*c, loadoffset);
        // An id the mesh does not have (its file changed, or a hand edit)
        // would index past the vertex buffers.
        if (v.id < 0 || size_t(v.id) >= limit) {
            ++dropped;
            continue;
        }
        // Vertices held before the load stay. An entry with the same id is replaced, so of two
        // lines with one id the later wins.
        selected_vertices[unsigned(v.id)] = v;
    }
    if (dropped)
        KVL_INFO(wxString::Format("M018: %zu selected vertices name no vertex of the object and are dropped.",
                                  dropped));
}

void kvl_3D_selectable_object::toggle_selected_vertex()
{
    if (!valid_vertex_selected())
        return;
    const unsigned n = get_selected_vertex_id();
    const auto it = selected_vertices.find(n);
    if (it != selected_vertices.end()) {
        selected_vertices.erase(it);
        // The removed vertex is no longer the picked one either: 0 is also what pick_in_mode notes
        // when it reads nothing.
        selected_id[selectionmode_vertex] = 0;
        return;
    }
    // The new entry has only its id set; map2D_selected_vertex supplies the positions and marks it
    // as positioned.
    t_selected_vertex v;
    v.id = int(n);
    selected_vertices[n] = v;
}

void kvl_3D_selectable_object::map2D_selected_vertex(unsigned vid, wxRealPoint p2D, kvl_vertex3D position3D)
{
    // The index operator makes the entry if there is none, so mapping a vertex also selects it,
    // and mapping it again overwrites its positions.
    t_selected_vertex& v = selected_vertices[vid];
    v.id = int(vid);
    v.p2D_x = p2D.x;
    v.p2D_y = p2D.y;
    v.position3D = position3D;
    v.is_positioned = true;
}

unsigned kvl_3D_selectable_object::pick_in_mode(wxPoint p, t_selectionmode mode)
{
    unsigned value = 0;
    float vp[4] = {0, 0, 0, 0};
    kvl_getCurrentViewport(vp);
    // A pointer that left the picture reads nothing, not whatever lies there.
    const bool inside = p.x >= 0 && p.y >= 0 && float(p.x) < vp[2] && float(p.y) < vp[3];
    if (inside && ensure_programs()) {
        // p counts from the corner of the viewport, so the viewport's origin is added: an origin
        // of 100, 50 and a p of 10, 20 read the pixel at 110, 70.
        const unsigned char* px = pixel_grabber->bind_read_map(wxPoint(int(vp[0]) + p.x, int(vp[1]) + p.y));
        if (px) {
            // The colour bytes form one number with red lowest, and alpha is ignored: 44, 1, 0
            // gives 44 + 256 = 300.
            value = unsigned(px[0]) + 256u * unsigned(px[1]) + 65536u * unsigned(px[2]);
            pixel_grabber->unmap_unbind();
        } else {
            // When nothing was mapped, unmap_unbind is not called and the buffer is unbound here;
            // while one stays bound, later pixel reads go into it instead of client memory.
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
    }
    // Stored in every case, so a pointer outside the picture replaces the old pick by 0.
    selected_id[mode] = value;
    return value;
}

void kvl_3D_selectable_object::update_selected_id(wxPoint p)
{
    // Has to be read before pick_in_mode overwrites the stored id.
    const unsigned previous = get_selected_id();
    const unsigned current = pick_in_mode(p, selectionmode_object);
    if (current == previous)
        return;
    // The old object is told before the new one. If both belong to one group, it gives the focus
    // back and then takes it again; the other order would leave it without the focus.
    if (const auto it = selectable_objects.find(previous); it != selectable_objects.end())
        it->second->on_deselection();
    if (current != 0)
        if (const auto it = selectable_objects.find(current); it != selectable_objects.end())
            it->second->on_selection();
}

void kvl_3D_selectable_object::update_selected_id(const BBOX& box)
{
    update_selected_id(kvl_object_selection_render_helper::get_warped_pickpoint(box));
}

// Vertex and facet picks only note the id; the selection callbacks belong to object picks.
void kvl_3D_selectable_object::update_selected_vertex_id(const BBOX& box)
{
    pick_in_mode(kvl_object_selection_render_helper::get_warped_pickpoint(box), selectionmode_vertex);
}

void kvl_3D_selectable_object::update_selected_facet_id(const BBOX& box)
{
    pick_in_mode(kvl_object_selection_render_helper::get_warped_pickpoint(box), selectionmode_facet);
}

void kvl_3D_selectable_object::clear_picks()
{
    // The object is looked up by the stored id, so it has to be told before the clearing, which
    // drops the picks of all modes.
    if (kvl_3D_selectable_object* o = get_selected_object())
        o->on_deselection();
    selected_id.clear();
}

kvl_3D_selectable_object* kvl_3D_selectable_object::get_selected_object()
{
    const auto it = selectable_objects.find(get_selected_id());
    return it == selectable_objects.end() ? nullptr : it->second;
}
