#pragma once
// The keystone fixture for the element kinds: a white texture as the media
// cache's, and the keystone framebuffer's texture read back (before the mask
// pass, alpha included). Main thread only.
#include <tinyxml.h>

#include "keystone_fixture.h"
#include "keystone_xml_text.h"
#include "media/kvl_globalmediacache.h"

namespace kvl_keystone_test {

class kind_fixture : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        ks->clear_elements();
        saved_white = kvl_globalmediacache::whitetex;
        const float white[3] = {1, 1, 1};
        kvl_globalmediacache::whitetex = solid(white);
    }
    void TearDown() override
    {
        if (gl)
            kvl_globalmediacache::whitetex = saved_white;
        keystone_fixture::TearDown();
    }

    // An opaque or translucent w x h texture of one colour.
    GLuint colour(kvl_test::rgba c)
    {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            px[i] = c.r, px[i + 1] = c.g, px[i + 2] = c.b, px[i + 3] = c.a;
        return keep(kvl_test::rgba_texture(w, h, px));
    }
    // The keystone framebuffer after the element pass, rows bottom-up.
    std::vector<uint8_t> element_pass()
    {
        pass();
        std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
        FramebufferObject fbo;
        fbo.Bind();
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, ks->keystone_texture);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        fbo.Unbind();
        return out;
    }
    template <class T> T* listed(T* e, wxRealPoint at = wxRealPoint(0.5, 0.5))
    {
        e->set_translation_xy(float(at.x), float(at.y));
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }
    static std::string text_of(const TiXmlElement& e)
    {
        TiXmlPrinter p;
        e.Accept(&p);
        return renumbered_ids(p.Str());
    }
    static void expect_near(kvl_test::rgba got, kvl_test::rgba want, int tolerance = 2)
    {
        EXPECT_NEAR(got.r, want.r, tolerance);
        EXPECT_NEAR(got.g, want.g, tolerance);
        EXPECT_NEAR(got.b, want.b, tolerance);
        EXPECT_NEAR(got.a, want.a, tolerance);
    }

    GLuint saved_white = 0;
};

} // namespace kvl_keystone_test
