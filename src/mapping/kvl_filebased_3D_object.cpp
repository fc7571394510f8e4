#include "mapping/kvl_filebased_3D_object.h"

#include <sys/stat.h>

#include "show/kvl_clip.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_wholefile.h"

namespace {
constexpr float vertex_pick_point_size = 12;
}

wxString kvl_filebased_3D_object::stored_path(const wxString& path)
{
    return kvl_clip::getMediaSavePath ? kvl_clip::getMediaSavePath(path) : path;
}

wxString kvl_filebased_3D_object::opened_path(const wxString& stored)
{
    return kvl_clip::getMediaOpenPath ? kvl_clip::getMediaOpenPath(stored) : stored;
}

bool kvl_filebased_3D_object::read_mesh_file(const wxString& path, std::string& bytes, std::string& why,
                                             size_t max_bytes)
{
    const std::string p = path.utf8_string();
    // Only regular files: opening a pipe or a device would wait or read forever.
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        why = "does not exist";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    return kvl_read_whole_file(p, bytes, why, max_bytes);
}

void kvl_filebased_3D_selectable_group_member::render_vertex()
{
    kvl_3D_selectable_object::render_vertex();
    create_unique_vertices_vector();
    if (!unique_vertex_buffer)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, unique_vertex_buffer);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    // The pointer keeps the buffer for the points drawn by id next.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void kvl_filebased_3D_selectable_group_member::render_vertex_select()
{
    create_unique_vertices_vector();
    if (!unique_vertex_buffer)
        return;
    glautorestorer smooth(GL_POINT_SMOOTH, 0);
    glPointSize(vertex_pick_point_size);
    glBindBuffer(GL_ARRAY_BUFFER, unique_vertex_buffer);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glDrawArrays(GL_POINTS, 0, GLsizei(unique_vertices.size()));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPointSize(1);
}

size_t kvl_filebased_3D_selectable_group_member::vertex_id_limit() const
{
    return unique_vertices.empty() ? SIZE_MAX : unique_vertices.size();
}
