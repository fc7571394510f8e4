#pragma once
// Pixel grabbers on a real GL context over a render result of four known
// quarters (the uncorrected mix; the corrected result is another colour, so
// a grabber reading the wrong one shows), with a DMX handler published that
// records what the grabbers send. frame() runs one before-render step as the
// frame loop does, with the clock far enough on that the colour correction's
// damping reaches every target at once. Main thread only.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/dmx_output_fixture.h"
#include "mapping/keystone_fixture.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "support/kvl_test_texturepool.h"
#include "render/kvl_render.h"

namespace kvl_keystone_test {

class grabber_fixture : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        pool = std::make_unique<kvl_test::texture_pool>();
        render = std::make_unique<kvl_render>();
        services.set(kvl_widget::rm, render.get());
        render->uncorrected_result = quarters();
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        render->corrected_result = solid(grey);
        out = std::make_unique<kvl_test::dmx_output>();
        ks->clear_elements();
    }
    void TearDown() override
    {
        if (render) {
            // The fixture deletes the textures.
            render->uncorrected_result = 0;
            render->corrected_result = 0;
        }
        out.reset();
        render.reset();
        if (ks)
            ks->clear_elements();
        pool.reset();
        keystone_fixture::TearDown();
    }

    template <class T> T* add_grabber()
    {
        T* g = kvl_keystone2element::adopt<T>();
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(g));
        return g;
    }
    // The rectangle from (x0, y0) to (x1, y1) of the result.
    static void place(kvl_keystone2grabber& g, double x0, double y0, double x1, double y1)
    {
        g.set_translation_xy(0, 0);
        g.pivots[0]->set_translation_xy(float(x0), float(y0));
        g.pivots[3]->set_translation_xy(float(x1), float(y1));
        g.sync_to_square();
    }
    void frame()
    {
        kvl_widget::millis += 100000;
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
        ks->before_render_frame();
    }
    // The arrays queued since the last call, emptied.
    std::vector<std::vector<uint8_t>> sent()
    {
        std::vector<std::vector<uint8_t>> arrays;
        for (const t_artnet_chunk& c : out->dmx->artnet_queue_copy())
            arrays.push_back(c.data);
        out->dmx->artnet_on_frame_end();
        return arrays;
    }
    static std::vector<uint8_t> rgb_of(std::initializer_list<kvl_test::rgba> colours)
    {
        std::vector<uint8_t> v;
        for (const kvl_test::rgba& c : colours)
            v.insert(v.end(), {c.r, c.g, c.b});
        return v;
    }

    std::unique_ptr<kvl_test::texture_pool> pool;
    std::unique_ptr<kvl_render> render;
    std::unique_ptr<kvl_test::dmx_output> out;
};

} // namespace kvl_keystone_test
