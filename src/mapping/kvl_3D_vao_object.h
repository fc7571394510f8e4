#pragma once
// The GL side of one 3D mesh: its vertex-array object and buffers, its list of
// distinct vertices (whose index is the vertex id everywhere in the 3D
// mapping) and its bounding box. The meshes fill it; the names stay 0 until a
// draw with a current GL context uploads. Owned by the mesh object that
// derives from it; main thread only.
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "utils/kvl_xml.h"

class kvl_3D_vao_object {
public:
    kvl_3D_vao_object();
    virtual ~kvl_3D_vao_object();
    kvl_3D_vao_object(const kvl_3D_vao_object&) = delete;
    kvl_3D_vao_object& operator=(const kvl_3D_vao_object&) = delete;

    // Fills unique_vertices (when empty) and uploads the unique-vertex buffer
    // (when a GL context is current).
    virtual void create_unique_vertices_vector() = 0;

    // Names 0, no_texcoords 1, box empty; the vertex list stays.
    void init();
    // Deletes the GL objects (when a context is current) and sets the names to 0.
    void reset_buffers();

    glm::vec3 get_normalizing_scale() const;
    float get_normalizing_scale_aspect() const;
    glm::vec3 get_centering_transform() const;
    // (0, 0, 0) for an index outside the list.
    glm::vec3 get_vertex_position3D(unsigned n) const;

    // The box starts empty at every load and takes the mesh's points; an
    // empty box reads as all zeros.
    void clear_bbox();
    void widen_bbox(float x, float y, float z);
    bool bbox_is_empty() const { return !bbox_valid; }

    GLuint vao = 0;
    GLuint vertex_buffer = 0;
    GLuint index_buffer = 0;
    GLuint unique_vertex_buffer = 0;
    int32_t no_texcoords = 1;
    std::vector<kvl_vertex3D> unique_vertices;
    float bbox_min[3] = {0, 0, 0};
    float bbox_max[3] = {0, 0, 0};

protected:
    // Uploads unique_vertices into unique_vertex_buffer when a context is current.
    void upload_unique_vertices();

private:
    bool bbox_valid = false;
};
