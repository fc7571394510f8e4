/*
 * Turns an SVG file into lists of triangle corners and draws them as one vertex array. Loading
 * parses and meshes into locals first, and only then swaps the result in, rebuilds the bounding
 * box and the unique vertices, and tries the upload. That upload needs a current GL context, so
 * each draw tries it again while no vertex array exists. The group member class below passes its
 * path and its XML element on to the same loading and saving code.
 */
#include "mapping/kvl_svg3D_object.h"

#include <tinyxml.h>

#include <cmath>
#include <exception>

#include "mapping/kvl_obj_mesh.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

namespace {
constexpr double default_max_edge = 4.0;
}

kvl_svg3D_object::~kvl_svg3D_object()
{
    reset_buffers();
}

size_t kvl_svg3D_object::corner_count() const
{
    size_t n = 0;
    for (const auto& l : triangle_lists)
        n += l.size();
    return n;
}

int kvl_svg3D_object::load_object(wxString path)
{
    // Stored before the file is read, so a failed load keeps the new path beside the old mesh.
    filename = path;
    std::string bytes, why;
    if (path.empty() || !read_mesh_file(path, bytes, why, kvl_svg_max_file_bytes))
        return 0;
    kvl_svg_image image;
    wxString parse_why;
    if (!kvl_parse_svg_image(bytes, image, parse_why))
        return 0;

    double edge = default_max_edge;
    {
        kvl_singleton_ref<kvl_config> conf;
        edge = conf->getDouble("/keystone/", "widget3D_svg_default_max_edge", default_max_edge);
    }
    // A zero, negative or non-finite setting would give a mesh without a usable scale, so 4.0 is
    // used instead.
    if (!std::isfinite(edge) || edge <= 0)
        edge = default_max_edge;

    kvl_svg_mesh_report report;
    std::vector<std::vector<Vector2d>> lists = kvl_mesh_svg_image(image, edge, report);
    for (const wxString& m : report.messages)
        KVL_INFO(m);

    // A second file replaces the first mesh whole.
    reset_buffers();
    uploaded = false;
    unique_vertices.clear();
    clear_bbox();
    triangle_lists = std::move(lists);
    for (const auto& l : triangle_lists)
        for (const Vector2d& p : l)
            widen_bbox(p.x, p.y, 0.0f);
    std::vector<float> corners;
    corners.reserve(corner_count() * 2);
    for (const auto& l : triangle_lists)
        for (const Vector2d& p : l)
            corners.insert(corners.end(), {p.x, p.y});
    unique_vertices = kvl_unique_vertices(corners, 2);
    // The result is dropped on purpose: without a current context the mesh stays in memory and
    // render() uploads it later.
    upload();
    return 1;
}

bool kvl_svg3D_object::upload()
{
    if (vao)
        return true;
    if (uploaded || corner_count() == 0 || !kvl_gl_context_current())
        return false;
    glGenBuffers(1, &vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(corner_count() * sizeof(Vector2d)), nullptr, GL_STATIC_DRAW);
    // The lists lie end to end in one buffer, so one draw call covers them: with lists of 6 and 3
    // corners the second starts at byte 48.
    GLintptr at = 0;
    for (const auto& l : triangle_lists) {
        const GLsizeiptr n = GLsizeiptr(l.size() * sizeof(Vector2d));
        glBufferSubData(GL_ARRAY_BUFFER, at, n, l.data());
        at += n;
    }
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The vertex array records the buffer bound at this call, so vertex_buffer must still be bound
    // here.
    glVertexPointer(2, GL_FLOAT, 8, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    uploaded = true;
    return true;
}

void kvl_svg3D_object::render()
{
    if (!upload())
        return;
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(corner_count()));
    glBindVertexArray(0);
}

void kvl_svg3D_object::create_unique_vertices_vector()
{
    upload_unique_vertices();
}

void kvl_svg3D_object::save(TiXmlElement& parent)
{
    save_file_element(parent, "SVGObject3D");
}

void kvl_svg3D_object::load(TiXmlElement& element, long)
{
    load_file_element(element, "LS002: Cannot load kvl_svg_object. Possibly corrupted file.");
}

// ---- kvl_3D_selectable_group_member_svg3D ----

kvl_3D_selectable_group_member_svg3D::kvl_3D_selectable_group_member_svg3D(kvl_3D_selectable_group* group,
                                                                           wxString path)
    : kvl_filebased_3D_selectable_group_member(group)
{
    // A failed load is not reported from here; the member then has no triangles and draws nothing.
    kvl_svg3D_object::load_object(path);
}

void kvl_3D_selectable_group_member_svg3D::save(TiXmlElement& parent)
{
    // The qualified call matters: a plain save(e) would come back to this override and recurse
    // without end.
    save_member_element(parent, "SelectableGroupMemberSVGObject3D", [this](TiXmlElement& e) { kvl_svg3D_object::save(e); });
}

void kvl_3D_selectable_group_member_svg3D::load(TiXmlElement& element, long loadoffset)
{
    load_member_element(
        element, loadoffset, "SVGObject3D", [this, loadoffset](TiXmlElement& e) { kvl_svg3D_object::load(e, loadoffset); },
        "LS002: Cannot load kvl_svg_object. Possibly corrupted file.");
}
