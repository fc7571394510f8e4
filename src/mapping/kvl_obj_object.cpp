/*
 * Turns OBJ bytes into an immutable parse result, copies it into the object and moves the mesh
 * into GL buffers once a context is current. load_object clears the old state before reading, then
 * leaves the new mesh in pending; upload consumes it, and render retries the upload at each draw
 * until it succeeds. The group member class wraps the same loading and saving in its own XML
 * element.
 */
#include "mapping/kvl_obj_object.h"

#include <tinyxml.h>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "utils/kvl_convert.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"

namespace {

// What reading gave for a file's bytes, on which alone it depends.
struct parsed_file {
    // Set only for results that enter the cache, where the whole contents are the key.
    std::string bytes;
    bool ok = false;
    kvl_obj_mesh mesh;
    kvl_obj_report report;
    std::vector<kvl_vertex3D> unique_vertices;
};

// The last few small files read, by their bytes: every translation handle
// reads the same part files, and a mapping makes one per camera and object.
constexpr size_t cached_files = 8;
constexpr size_t max_cached_bytes = 256 * 1024;

// Guards the deque only; the entries are const once inside and are read without the lock.
std::mutex cache_mutex;
std::deque<std::shared_ptr<const parsed_file>> cache;

// Refused files are cached too, so reading one again gives the same report without a parse. The
// lock is not held while parsing: two simultaneous misses would each add an entry, which costs
// only a slot.
std::shared_ptr<const parsed_file> parse(std::string bytes)
{
    const bool cacheable = bytes.size() <= max_cached_bytes;
    if (cacheable) {
        const std::lock_guard<std::mutex> lock(cache_mutex);
        for (const auto& entry : cache)
            if (entry->bytes == bytes)
                return entry;
    }
    auto made = std::make_shared<parsed_file>();
    made->ok = kvl_parse_obj_mesh(bytes, made->mesh, made->report);
    if (made->ok)
        made->unique_vertices = kvl_unique_vertices(made->mesh.distinct_positions);
    if (cacheable) {
        made->bytes = std::move(bytes);
        const std::lock_guard<std::mutex> lock(cache_mutex);
        cache.push_front(made);
        // Eviction goes by insertion, as a hit does not move its entry forward: the ninth file
        // pushes out the first. Whoever still holds the evicted result keeps it alive.
        if (cache.size() > cached_files)
            cache.pop_back();
    }
    return made;
}

} // namespace

kvl_obj_object::~kvl_obj_object()
{
    reset_buffers();
}

size_t kvl_obj_object::triangle_count() const
{
    size_t n = 0;
    // Counted from the shapes because upload() empties pending.
    for (const kvl_obj_shape_range& s : shapes)
        n += s.index_count / 3;
    return n;
}

// Returns 1 for a usable mesh, even if it is not uploaded yet, and 0 for an empty path, an
// unreadable file or a refused mesh. After a 0 the previous mesh is gone, but filename holds the
// new path.
int kvl_obj_object::load_object(wxString path)
{
    filename = path;
    // upload() returns early while vao is set, so the old buffers must go first.
    reset_buffers();
    shapes.clear();
    pending = kvl_obj_mesh();
    unique_vertices.clear();
    no_texcoords = 1;
    clear_bbox();
    if (filename.empty())
        return 0;

    std::string bytes, why;
    if (!read_mesh_file(filename, bytes, why, kvl_obj_max_file_bytes)) {
        // Compares the reason text literally, so it depends on read_mesh_file's exact wording.
        if (why == "does not exist")
            KVL_INFO("ME005: OBJ load issue, file " + filename + " does not exist");
        else
            KVL_INFO("ME005: OBJ load issue, file " + filename + ": " + wxString::FromUTF8(why));
        return 0;
    }
    const std::shared_ptr<const parsed_file> parsed = parse(std::move(bytes));
    const kvl_obj_mesh& mesh = parsed->mesh;
    const kvl_obj_report& report = parsed->report;
    const bool ok = parsed->ok;
    const wxString loader_text = kvl_from_utf8(report.loader_text.data(), report.loader_text.size());
    if (!loader_text.empty())
        KVL_INFO("ME005: OBJ load issue" + loader_text);
    if (report.dropped_faces)
        KVL_INFO(wxString::Format("ME005: OBJ load issue, %zu faces with too few corners or unknown indices dropped",
                                  report.dropped_faces));
    if (!ok) {
        KVL_INFO("ME005: OBJ load issue, file " + filename + ": " + wxString::FromUTF8(report.refused));
        return 0;
    }
    if (mesh.shapes.size() > 1)
        KVL_INFO("ME006: OBJ has more than one shape. This my lead to problems when selecting faces or vertices. "
                 "Please export object as one OBJ shape." +
                 loader_text);

    // Vertices that no accepted face uses are absent from positions and do not widen the box.
    for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3)
        widen_bbox(mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]);
    if (!mesh.texcoords.empty())
        no_texcoords = 0;
    unique_vertices = parsed->unique_vertices;
    shapes = mesh.shapes;
    // A copy, since the parse result may serve other objects and upload() empties pending.
    pending = mesh;
    upload();
    return 1;
}

bool kvl_obj_object::upload()
{
    if (vao)
        return true;
    if (pending.indices.empty() || !kvl_gl_context_current())
        return false;
    // One buffer holds three blocks in a row. Four vertices with normals and texture coordinates
    // give P = 48, N = 48 and T = 32 bytes, so normals start at 48 and texture coordinates at 96.
    const GLsizeiptr P = GLsizeiptr(pending.positions.size() * sizeof(float));
    const GLsizeiptr N = GLsizeiptr(pending.normals.size() * sizeof(float));
    const GLsizeiptr T = GLsizeiptr(pending.texcoords.size() * sizeof(float));

    glGenBuffers(1, &vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, P + N + T, nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, P, pending.positions.data());
    if (N)
        glBufferSubData(GL_ARRAY_BUFFER, P, N, pending.normals.data());
    if (T)
        glBufferSubData(GL_ARRAY_BUFFER, P + N, T, pending.texcoords.data());

    glGenBuffers(1, &index_buffer);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // The vertex array records this binding, so it must be bound before the index buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(pending.indices.size() * sizeof(uint32_t)),
                 pending.indices.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    if (N) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 12, reinterpret_cast<const void*>(P));
    }
    if (T) {
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 8, reinterpret_cast<const void*>(P + N));
    }
    // Unbound first; clearing the index buffer binding while the vertex array is bound would
    // remove it from the array.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    pending = kvl_obj_mesh();
    return true;
}

void kvl_obj_object::render()
{
    if (!upload())
        return;
    glBindVertexArray(vao);
    // Indices restart at 0 in each shape, so first_vertex is added by the draw call. A shape with
    // first_index 36 starts at byte 144.
    for (const kvl_obj_shape_range& s : shapes)
        glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(s.index_count), GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(size_t(s.first_index) * sizeof(uint32_t)),
                                 GLint(s.first_vertex));
    glBindVertexArray(0);
}

void kvl_obj_object::create_unique_vertices_vector()
{
    upload_unique_vertices();
}

void kvl_obj_object::save(TiXmlElement& parent)
{
    save_file_element(parent, "OBJObject3D");
}

void kvl_obj_object::load(TiXmlElement& element, long)
{
    load_file_element(element, "LS002: Cannot load kvl_obj_object. Possibly corrupted file.");
}

// ---- kvl_3D_selectable_group_member_obj ----

kvl_3D_selectable_group_member_obj::kvl_3D_selectable_group_member_obj(kvl_3D_selectable_group* group, wxString path)
    : kvl_filebased_3D_selectable_group_member(group)
{
    if (!path.empty())
        kvl_obj_object::load_object(path);
}

void kvl_3D_selectable_group_member_obj::save(TiXmlElement& parent)
{
    // The qualified call matters: a plain save(e) would enter this override again.
    save_member_element(parent, "SelectableGroupMemberOBJObject3D", [this](TiXmlElement& e) { kvl_obj_object::save(e); });
}

void kvl_3D_selectable_group_member_obj::load(TiXmlElement& element, long loadoffset)
{
    load_member_element(
        element, loadoffset, "OBJObject3D", [this, loadoffset](TiXmlElement& e) { kvl_obj_object::load(e, loadoffset); },
        "LS002: Cannot load kvl_obj_object. Possibly corrupted file.");
}
