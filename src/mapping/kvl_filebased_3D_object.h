#pragma once
// A mesh read from a file (OBJ or SVG), and that mesh as a member of a
// selection group. The member draws its body outlined and its distinct
// vertices as points, by vertex id, for drawing and for the vertex pass.
// Meshes are parsed without GL; their buffers are uploaded at the first draw
// with a current context. Main thread only.
#include <cstddef>
#include <functional>
#include <string>

#include <wx/string.h>

#include "mapping/kvl_3D_selectable_group_member.h"
#include "mapping/kvl_3D_vao_object.h"

class TiXmlElement;

class kvl_filebased_3D_object : public kvl_3D_vao_object {
public:
    kvl_filebased_3D_object() = default;
    ~kvl_filebased_3D_object() override = default;

    virtual wxString get_filename() const { return filename; }
    // Replaces the mesh with the file's; 1 when it gave a mesh, else 0.
    virtual int load_object(wxString path) = 0;

    // The form a path is stored in a show (relative to the show's folder
    // where the editor says so) and back.
    static wxString stored_path(const wxString& path);
    static wxString opened_path(const wxString& stored);
    // The file's bytes under `max_bytes`; false with the reason.
    static bool read_mesh_file(const wxString& path, std::string& bytes, std::string& why, size_t max_bytes);

    wxString filename;

protected:
    // The show's element of this kind: its name and the file it names.
    void save_file_element(TiXmlElement& parent, const char* element_name);
    // Loads the file the element names; a failure is reported with its
    // reason, or with `failure_text` when there is none.
    void load_file_element(TiXmlElement& element, const char* failure_text);
};

class kvl_filebased_3D_selectable_group_member : public kvl_3D_selectable_group_member,
                                                 public virtual kvl_filebased_3D_object {
public:
    explicit kvl_filebased_3D_selectable_group_member(kvl_3D_selectable_group* group)
        : kvl_3D_selectable_group_member(group)
    {
    }
    ~kvl_filebased_3D_selectable_group_member() override = default;

    // The outlined body, then the unique-vertex buffer bound as the vertex
    // array so that the selected and picked vertices can be drawn by id.
    void render_vertex() override;
    // Every distinct vertex as a 12-pixel point; point i carries vertex id i.
    void render_vertex_select() override;
    // Unknown until the mesh has its vertex list.
    size_t vertex_id_limit() const override;

protected:
    // The member's element of this kind: the selection, then the mesh's own
    // element saved by `save_mesh`; read back in the other order, the mesh
    // first so that the stored vertex ids are checked against it.
    void save_member_element(TiXmlElement& parent, const char* element_name,
                             const std::function<void(TiXmlElement&)>& save_mesh);
    void load_member_element(TiXmlElement& element, long loadoffset, const char* mesh_element,
                             const std::function<void(TiXmlElement&)>& load_mesh, const char* failure_text);
};
