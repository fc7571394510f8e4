/*
 * Reads mesh files into memory under a size cap, writes and reads the XML elements of file-based
 * 3D objects, and supplies their unique vertices for drawing and picking. Paths are converted on
 * the way into the XML and converted back before load_object gets them. Both vertex passes first
 * ask for the unique vertex list and do nothing more if there is no buffer. Errors while loading a
 * file or a selection are logged and go no further.
 */
#include "mapping/kvl_filebased_3D_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <exception>

#include <tinyxml.h>

#include "show/kvl_clip.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_log.h"
#include "utils/kvl_glstate.h"

namespace {
constexpr float vertex_pick_point_size = 12;
}

wxString kvl_filebased_3D_object::stored_path(const wxString& path)
{
    return kvl_clip::stored_media_path(path);
}

wxString kvl_filebased_3D_object::opened_path(const wxString& stored)
{
    return kvl_clip::opened_media_path(stored);
}

// On success bytes holds the whole file; on failure it is empty and why holds the reason. A file
// of exactly max_bytes is accepted.
bool kvl_filebased_3D_object::read_mesh_file(const wxString& path, std::string& bytes, std::string& why,
                                             size_t max_bytes)
{
    bytes.clear();
    // Without blocking: opening a pipe would wait for a writer; anything
    // that is not a regular file is refused right after.
    const int fd = ::open(path.utf8_string().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ENOENT ? "does not exist" : std::strerror(errno);
        return false;
    }
    // Asks the open descriptor and not the path, so the check concerns the very file that is read,
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return false;
    }
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        ::close(fd);
        why = too_large;
        return false;
    }
    // Straight into one buffer of the file's size: growing it piece by piece
    // copies a large mesh file several times over. A file that grows while
    // it is read still stops at the cap.
    size_t have = 0;
    // The spare byte lets the end be seen without growing: a 1000-byte file gets 1001, the first
    // read can fill 1000 and the next returns 0.
    bytes.resize(size_t(st.st_size) + 1);
    for (;;) {
        if (have == bytes.size()) {
            if (bytes.size() > max_bytes) {
                ::close(fd);
                bytes.clear();
                why = too_large;
                return false;
            }
            // Reached only if the file has grown. Doubling stops one byte above the cap, so with a
            // cap of 1500 the buffer goes from 1001 to 1501, and filling that proves the file too
            // large.
            bytes.resize(std::min(max_bytes + 1, bytes.size() * 2));
        }
        // A read may return fewer bytes than asked. The room left is never zero here, so a result
        // of 0 can only mean the end of the file.
        const ssize_t n = ::read(fd, &bytes[have], bytes.size() - have);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal interrupted the read before any data came; trying again loses nothing.
            if (errno == EINTR)
                continue;
            why = std::strerror(errno);
            ::close(fd);
            bytes.clear();
            return false;
        }
        have += size_t(n);
    }
    ::close(fd);
    if (have > max_bytes) {
        bytes.clear();
        why = too_large;
        return false;
    }
    bytes.resize(have);
    return true;
}

void kvl_filebased_3D_selectable_group_member::render_vertex()
{
    kvl_3D_selectable_object::render_vertex();
    create_unique_vertices_vector();
    if (!unique_vertex_buffer)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, unique_vertex_buffer);
    // With a buffer bound, the null pointer means offset 0 in that buffer; 12 bytes is one vertex
    // of three floats.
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
    // The point size is global GL state, so it goes back to GL's default of 1 for later drawing.
    glPointSize(1);
}

size_t kvl_filebased_3D_selectable_group_member::vertex_id_limit() const
{
    // The list is filled on demand by the vertex passes, so an empty one sets no limit instead of
    // a limit of zero.
    return unique_vertices.empty() ? SIZE_MAX : unique_vertices.size();
}

void kvl_filebased_3D_object::save_file_element(TiXmlElement& parent, const char* element_name)
{
    TiXmlElement e(element_name);
    e.SetAttribute("filename", stored_path(filename).utf8_string());
    parent.InsertEndChild(e);
}

void kvl_filebased_3D_object::load_file_element(TiXmlElement& element, const char* failure_text)
{
    try {
        const char* name = element.Attribute("filename");
        // An element without a filename leaves the object as it is.
        if (!name)
            return;
        load_object(opened_path(kvl_from_utf8(name)));
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(failure_text);
    }
}

void kvl_filebased_3D_selectable_group_member::save_member_element(
    TiXmlElement& parent, const char* element_name, const std::function<void(TiXmlElement&)>& save_mesh)
{
    TiXmlElement e(element_name);
    kvl_3D_selectable_object::save(e);
    // TinyXML inserts a copy of the element, so everything must be in e before InsertEndChild.
    save_mesh(e);
    parent.InsertEndChild(e);
}

void kvl_filebased_3D_selectable_group_member::load_member_element(
    TiXmlElement& element, long loadoffset, const char* mesh_element,
    const std::function<void(TiXmlElement&)>& load_mesh, const char* failure_text)
{
    // A missing mesh element does not stop the selection from loading. The call stands outside the
    // try, so load_mesh has to deal with its own exceptions or they reach the caller.
    if (TiXmlElement* mesh = element.FirstChildElement(mesh_element))
        load_mesh(*mesh);
    try {
        if (TiXmlElement* sel = element.FirstChildElement("SelectableObject3D"))
            kvl_3D_selectable_object::load(*sel, loadoffset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(failure_text);
    }
}
