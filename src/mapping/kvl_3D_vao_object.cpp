/*
 * Tracks a mesh's GL names, bounding box and distinct vertices. The box grows point by point from
 * empty, and the scale and centring values are worked out from it on demand. A name of 0 means
 * nothing is held, which both the upload and the deletion test.
 */
#include "mapping/kvl_3D_vao_object.h"

#include <algorithm>
#include <limits>

#include "utils/kvl_glstate.h"

kvl_3D_vao_object::kvl_3D_vao_object()
{
    init();
}

kvl_3D_vao_object::~kvl_3D_vao_object()
{
    reset_buffers();
}

void kvl_3D_vao_object::init()
{
    // Zeroes the names without deleting anything; reset_buffers is the one that frees them first.
    vao = vertex_buffer = index_buffer = unique_vertex_buffer = 0;
    no_texcoords = 1;
    clear_bbox();
}

void kvl_3D_vao_object::reset_buffers()
{
    // Without a current context the names went with the context.
    if (kvl_gl_context_current()) {
        if (vao)
            glDeleteVertexArrays(1, &vao);
        GLuint buffers[3] = {vertex_buffer, index_buffer, unique_vertex_buffer};
        for (GLuint b : buffers)
            if (b)
                glDeleteBuffers(1, &b);
    }
    vao = vertex_buffer = index_buffer = unique_vertex_buffer = 0;
}

void kvl_3D_vao_object::clear_bbox()
{
    bbox_valid = false;
    std::fill(bbox_min, bbox_min + 3, 0.0f);
    std::fill(bbox_max, bbox_max + 3, 0.0f);
}

void kvl_3D_vao_object::widen_bbox(float x, float y, float z)
{
    const float p[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        // The first point seeds both corners on all three axes, since bbox_valid turns true only
        // after the loop: x values 2 and 5 give 2..5, not 0..5.
        if (!bbox_valid) {
            bbox_min[i] = bbox_max[i] = p[i];
        } else {
            bbox_min[i] = std::min(bbox_min[i], p[i]);
            bbox_max[i] = std::max(bbox_max[i], p[i]);
        }
    }
    bbox_valid = true;
}

glm::vec3 kvl_3D_vao_object::get_normalizing_scale() const
{
    return glm::vec3(1.0f / (bbox_max[0] - bbox_min[0]), 1.0f / (bbox_max[1] - bbox_min[1]),
                     1.0f / (bbox_max[2] - bbox_min[2]));
}

float kvl_3D_vao_object::get_normalizing_scale_aspect() const
{
    const glm::vec3 s = get_normalizing_scale();
    // The smallest factor belongs to the longest side: sides 2, 4 and 1 give 0.5, 0.25 and 1, so
    // 0.25.
    return std::min(s.x, std::min(s.y, s.z));
}

glm::vec3 kvl_3D_vao_object::get_centering_transform() const
{
    // Centres x and z and leaves y alone: x from 2 to 6 gives -4.
    return glm::vec3(-(bbox_min[0] + bbox_max[0]) / 2.0f, 0.0f, -(bbox_min[2] + bbox_max[2]) / 2.0f);
}

glm::vec3 kvl_3D_vao_object::get_vertex_position3D(unsigned n) const
{
    if (n >= unique_vertices.size())
        return glm::vec3(0.0f);
    const kvl_vertex3D& v = unique_vertices[n];
    return glm::vec3(v.x, v.y, v.z);
}

void kvl_3D_vao_object::upload_unique_vertices()
{
    // A nonzero name counts as uploaded, so a changed list is sent again only after reset_buffers.
    if (unique_vertex_buffer || unique_vertices.empty() || !kvl_gl_context_current())
        return;
    glGenBuffers(1, &unique_vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, unique_vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(unique_vertices.size() * sizeof(kvl_vertex3D)), unique_vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
