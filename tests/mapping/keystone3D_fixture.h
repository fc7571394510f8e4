#pragma once
// The 3D projection element on the keystone fixture's GL context: OBJ files
// written for the test (a plane of two big triangles facing the projector,
// after any number of small triangles outside its view), an element showing
// such a plane through a projector straight in front of it, and the element's
// textures read back. Main thread only.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "keystone_fixture.h"
#include "keystone_xml_text.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_rendersize.h"

namespace kvl_keystone3D_test {

// An OBJ of `hidden` tiny triangles far outside the view, then two triangles
// of the plane z = 0 from (-4, -4) to (4, 4): first the lower-left half, then
// the upper-right half. Every triangle has texture coordinates.
inline std::string plane_obj(int hidden)
{
    std::string s;
    for (int i = 0; i < hidden; ++i) {
        const float x = 100.0f + float(i % 100) * 0.01f;
        s += "v " + std::to_string(x) + " 100 0\nv " + std::to_string(x + 0.001f) + " 100 0\nv " +
             std::to_string(x) + " 100.001 0\n";
    }
    s += "v -4 -4 0\nv 4 -4 0\nv 4 4 0\nv -4 4 0\n";
    s += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    for (int i = 0; i < hidden; ++i) {
        const int b = 3 * i + 1;
        s +=
            "f " + std::to_string(b) + "/1 " + std::to_string(b + 1) + "/2 " + std::to_string(b + 2) + "/3\n";
    }
    const int p = 3 * hidden + 1;
    const auto v = [&](int k, int t) { return std::to_string(p + k) + "/" + std::to_string(t); };
    s += "f " + v(0, 1) + " " + v(1, 2) + " " + v(3, 4) + "\n";
    s += "f " + v(1, 2) + " " + v(2, 3) + " " + v(3, 4) + "\n";
    return s;
}

inline std::string write_file(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file) << text;
    return file.string();
}

class element_3D_fixture : public kvl_keystone_test::keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        saved_position_hook = kvl_output_window_position_hook;
        kvl_output_window_position_hook = nullptr;
    }
    void TearDown() override
    {
        if (gl) {
            kvl_output_window_position_hook = saved_position_hook;
            // The elements give their textures back; the pool's names belong
            // to this context and go with it.
            ks.reset();
            kvl_globalmediacache::cleartexturepool();
        }
        kvl_3D_selectable_object::selected_id.clear();
        keystone_fixture::TearDown();
    }

    // A listed element over the whole output at w x h, showing the plane with
    // `hidden` triangles before it, the projector 3 units in front of it.
    kvl_keystone2element_3D* plane_element(int hidden = 0)
    {
        auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
        const std::string obj =
            write_file(dir.path() / ("plane" + std::to_string(hidden) + ".obj"), plane_obj(hidden));
        e->init(wxRect(0, 0, w, h), wxRect(0, 0, w, h), wxString::FromUTF8(obj));
        e->projector_camera.set_camera_translation(glm::vec3(0, 0, 3));
        e->projector_camera.set_target_translation(glm::vec3(0, 0, 0));
        e->projector_camera.set_camera_upvector(glm::vec3(0, 1, 0));
        e->projector_camera.set_fov(60);
        e->projector_camera.set_aspect(float(w) / float(h));
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }

    // One frame of the element; its output texture read back, rows bottom-up.
    std::vector<uint8_t> output_of(kvl_keystone2element_3D& e)
    {
        e.before_draw_and_render();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return kvl_test::read_texture(e.output_texture, e.render_rect.width, e.render_rect.height);
    }

    static std::string xml_of(kvl_keystone2element& e)
    {
        TiXmlElement parent("parent");
        e.save(parent);
        TiXmlPrinter printer;
        parent.Accept(&printer);
        // Widget ids are given out at run time: only their pattern counts.
        return kvl_keystone_test::renumbered_ids(printer.CStr());
    }
    // A new element read from the first child of `text`'s root.
    kvl_keystone2element_3D* loaded(const std::string& text)
    {
        TiXmlDocument doc;
        doc.Parse(text.c_str());
        EXPECT_FALSE(doc.Error()) << text;
        auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
        if (TiXmlElement* node = doc.RootElement() ? doc.RootElement()->FirstChildElement() : nullptr)
            e->load_node(*node, 0);
        return e;
    }

    kvl_test::temp_dir dir;
    bool (*saved_position_hook)(int*, int*) = nullptr;
};

} // namespace kvl_keystone3D_test
