// Fuzz target of the readers of the 3D placements in keystone files: the
// translation handle ("ObjectHandle3D"), the object with handle
// ("FilebasedObjectWithHandle3D") and the projector camera
// ("Filebased3DCamera"). The input is an XML text whose root, or any child
// of the root, is one of them. Whatever it holds, what is read gives finite
// transforms with scales above zero and rotations that turn, a field of view
// within 1..120 degrees and finite camera matrices; a camera saved and read
// back is the same camera.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include <glm/glm.hpp>

#include "kvl_fuzz_support.h"
#include "mapping/kvl_filebased_3D_object_with_handle.h"
#include "mapping/kvl_widget3D_camera.h"
#include "mapping/kvl_widget3D_translation_handle.h"

namespace {

bool finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

bool finite(const glm::vec4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

void check(const kvl_widget3D_translation_handle& h)
{
    kvl_fuzz::expect(finite(h.translation) && finite(h.scale) && finite(h.rotation), "a transform that is no number");
    for (int i = 0; i < 3; ++i)
        kvl_fuzz::expect(h.scale[i] >= kvl_widget3D_translation_handle::scale_min, "a scale at or below zero");
    kvl_fuzz::expect(std::fabs(glm::determinant(glm::mat3(h.rotation))) > 1e-6f, "a rotation that does not turn");
}

void check(const kvl_widget3D_camera& c)
{
    check(c.body_handle);
    check(c.target_handle);
    kvl_fuzz::expect(c.fov >= kvl_widget3D_camera::fov_min && c.fov <= kvl_widget3D_camera::fov_max,
                     "a field of view out of range");
    glm::mat4 p, v;
    c.get_modelview_matrix(p, v);
    kvl_fuzz::expect(finite(p) && finite(v), "camera matrices that are no numbers");
}

void read(TiXmlElement& e)
{
    const char* name = e.Value();
    if (!std::strcmp(name, "ObjectHandle3D")) {
        kvl_widget3D_translation_handle h;
        h.load(e, 0);
        check(h);
    } else if (!std::strcmp(name, "FilebasedObjectWithHandle3D")) {
        kvl_filebased_3D_object_with_handle o;
        o.load(e, 0);
        check(o);
        kvl_fuzz::expect(finite(o.handle_offset) && finite(o.get_mesh_to_world_matrix()),
                         "an object placement that is no number");
        for (const auto& [id, v] : o.get_selected_vertex_map(vertex_map_world))
            kvl_fuzz::expect(std::isfinite(v.position3D.x) && std::isfinite(v.position3D.y) &&
                                 std::isfinite(v.position3D.z) && std::isfinite(v.p2D_x) && std::isfinite(v.p2D_y),
                             "a calibration vertex that is no number");
    } else if (!std::strcmp(name, "Filebased3DCamera")) {
        kvl_widget3D_camera c;
        c.load(e, 0);
        check(c);
        // Saved values are rounded, and read values held to their ranges,
        // once: from the first read-back on, saving writes the same text.
        TiXmlElement first("root"), second("root"), third("root");
        c.save(first);
        kvl_widget3D_camera again, once_more;
        again.load(*first.FirstChildElement("Filebased3DCamera"), 0);
        check(again);
        again.save(second);
        once_more.load(*second.FirstChildElement("Filebased3DCamera"), 0);
        once_more.save(third);
        TiXmlPrinter a, b;
        second.Accept(&a);
        third.Accept(&b);
        kvl_fuzz::expect(std::string(a.CStr()) == b.CStr(), "a saved camera reads back as another");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    TiXmlDocument doc;
    TiXmlElement* root = kvl_fuzz::parse_xml(data, size, doc);
    if (!root)
        return 0;
    read(*root);
    for (TiXmlElement* c = root->FirstChildElement(); c; c = c->NextSiblingElement())
        read(*c);
    return 0;
}
