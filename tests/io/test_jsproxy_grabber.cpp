// Scripts read pixel grabbers through `kvl.grabber`: the element found by its
// exact name in the keystone's order, its grab size and its read-back pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "dialogs/kvl_IOdialog.h"
#include "io/js_test_fixture.h"
#include "mapping/keystone_fixture.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "render/kvl_render.h"
#include "support/kvl_test_texturepool.h"

namespace {

class ScriptGrabber : public kvl_keystone_test::keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        saved = kvl_iobase::services;
        // As the application installs them, on the test's keystone.
        kvl_iobase::services.keystone_element = [this](const wxString& n) { return ks->resolve_keystone_element(n); };
        kvl_iobase::services.grab_size = [](kvl_keystone2element& e) { return e.get_grabsize(); };
        kvl_iobase::services.grab_data = [](kvl_keystone2element& e, unsigned char* b) { e.get_data(b); };
        handler = std::make_unique<kvl_test::script_handler>();
        kvl_iobase::js_start_compiling();
    }
    void TearDown() override
    {
        if (gl) {
            handler.reset();
            kvl_iobase::services = saved;
        }
        keystone_fixture::TearDown();
    }
    template <class T> T* add(const char* name)
    {
        T* e = kvl_keystone2element::adopt<T>();
        e->keystone_element_name = name;
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }
    wxString run(const wxString& script)
    {
        const size_t mark = kvl_IOdialog::js_console_text().length();
        handler->add_script(90, 90, "[no receiver]", script);
        const wxString out = kvl_IOdialog::js_console_text().Mid(mark);
        TiXmlElement empty("empty");
        handler->reload(empty);
        return out;
    }
    kvl_io_services saved;
    std::unique_ptr<kvl_test::script_handler> handler;
};

TEST_F(ScriptGrabber, ReadsTheNamedGrabbersSizeAndPixels)
{
    if (!gl)
        return;
    // The grabbers read the lower left quarter of the mix back.
    kvl_test::texture_pool pool;
    kvl_render render;
    services.set(kvl_widget::rm, &render);
    render.uncorrected_result = quarters();
    auto* art = add<kvl_keystone2grabber_artnet>("Wall");
    ASSERT_TRUE(art->init());
    art->keystone_element_name = "Wall";
    art->set_translation_xy(0.25f, 0.25f);
    add<kvl_keystone2grabber_dmx>("wall");
    for (int frame = 0; frame < 2; ++frame) {
        kvl_widget::millis += 100000;
        art->before_draw_and_render();
        pool.end_lifetime(kvl_texturepool::texlifetime_frame);
    }
    render.uncorrected_result = 0;
    EXPECT_EQ(run("var g = kvl.grabber('Wall'); var d = g.getData();"
                  "print_console(g.isvalid()); print_console(g.getGrabSizeX() + 'x' + g.getGrabSizeY());"
                  "print_console(d.length + ' ' + d[0] + ' ' + d[1] + ' ' + d[1023])"),
              "[true]\n16x16\n1024 200 30 255\n");
    // Case counts: the other grabber, which has read nothing yet, gives zeros.
    EXPECT_EQ(run("var g = kvl.grabber('wall'); var d = g.getData(1, 2);"
                  "print_console(d.length + ' ' + d.reduce(function (a, b) { return a + b; }, 0))"),
              "4 0\n");
}

TEST_F(ScriptGrabber, AnElementThatGrabsNothingOrNoElementGivesNoPixels)
{
    if (!gl)
        return;
    auto* screen = kvl_keystone2element::adopt<kvl_keystone2element>(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1),
                                                                     2, 8, kvl_keystone2element::kind_element);
    screen->keystone_element_name = "Screen";
    ks->elements.push_back(kvl_wptr<kvl_keystone2element>(screen));
    EXPECT_EQ(run("var g = kvl.grabber('Screen');"
                  "print_console(g.isvalid() + ' ' + g.getGrabSizeX() + ' ' + g.getGrabSizeY() + ' ' + g.getData().length)"),
              "true 0 0 0\n");
    EXPECT_EQ(run("var g = kvl.grabber('nobody');"
                  "print_console(g.isvalid() + ' ' + g.getGrabSizeX() + ' ' + g.getData().length)"),
              "false 0 0\n");
    // A grabber proxy whose element goes turns invalid.
    auto* art = add<kvl_keystone2grabber_artnet>("Gone");
    handler->add_script(1, 1, "[no receiver]",
                        "var g = kvl.grabber('Gone'); function on_always() { print_console(g.isvalid()); }");
    size_t mark = kvl_IOdialog::js_console_text().length();
    kvl_iobase::process_events();
    EXPECT_EQ(kvl_IOdialog::js_console_text().Mid(mark), "[true]\n");
    ks->elements.pop_back();
    kvl_keystone2::created_keystone_elements.erase(
        std::find_if(kvl_keystone2::created_keystone_elements.begin(), kvl_keystone2::created_keystone_elements.end(),
                     [&](const auto& p) { return p.get() == art; }));
    mark = kvl_IOdialog::js_console_text().length();
    kvl_iobase::process_events();
    EXPECT_EQ(kvl_IOdialog::js_console_text().Mid(mark), "[false]\n");
}

} // namespace
