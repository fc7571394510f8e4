// The layer's slider rows drawn on a real canvas at the size the layer manager
// gives them in a main window of its first size: each slider's name against
// the room its label column really has (the extents the name is cut to), so
// that no name is cut and no two rows read alike ("Translati" twice).
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "show/kvl_layer.h"
#include "show_canvas_fixture.h"
#include "utils/gl_target.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_spinctrl.h"
#include "widgets/kvl_textcache.h"

namespace {

constexpr int W = 800, H = 600;
// A layer unit in the layer manager of a main window of its first size.
constexpr float unit_px = 20;

class LayerLabels : public kvl_test::show_canvas {
protected:
    void SetUp() override
    {
        open_canvas(W, H);
        if (!canvas_ready())
            return;
        target = std::make_unique<kvl_gltest::colour_target>(W, H);
    }
    void TearDown() override
    {
        layer.reset();
        target.reset();
        close_canvas();
    }

    // How far the text's ink reaches in pixels as the text cache sets it at
    // that size: the pen's advances up to the last glyph, and that glyph.
    float text_width(const std::string& s, unsigned size) const
    {
        const t_kvl_bakedfont* font = text->get_baked_font(size);
        if (!font)
            return float(text->get_text_extent(size, s).GetWidth());
        float pen = 0, reach = 0;
        for (unsigned char c : s) {
            const t_kvl_bakedchar& g = font->cdata[c];
            reach = std::max(reach, pen + g.xoff + float(g.x1 - g.x0));
            pen += g.xadvance;
        }
        return reach;
    }
    // What of the text shows in that many pixels.
    std::string shown_in(const std::string& s, unsigned size, float room) const
    {
        std::string out;
        for (char c : s) {
            if (text_width(out + c, size) > room + 0.5f)
                break;
            out += c;
        }
        return out;
    }

    std::unique_ptr<kvl_gltest::colour_target> target;
    std::unique_ptr<kvl_layer> layer;
};

} // namespace

TEST_F(LayerLabels, EverySliderNameStaysWholeInItsLabelColumnAtTheStartSize)
{
    if (!canvas_ready())
        return;
    layer = std::make_unique<kvl_layer>();
    begin_frame(*target, W, H, W, H);
    next_frame();
    {
        glmodelmatrixpusher keep;
        kvl_glScaled(unit_px, unit_px, 1);
        layer->render_widgets();
    }
    ASSERT_EQ(layer->sliders.size(), 6u);
    std::map<std::string, std::string> seen; // what shows -> whose name
    for (kvl_slider_ext* s : layer->sliders) {
        const std::string name = s->name.ToStdString();
        SCOPED_TRACE(name);
        // The slider's picks from left to right: the label area first.
        const t_widget_extents_in_inwcoord* label = nullptr;
        for (const t_widget_extents_in_inwcoord& e : kvl_widget::w_extents)
            if (e.id == s->runtime_id && (!label || e.extents.ordered().x1 < label->extents.ordered().x1))
                label = &e;
        ASSERT_TRUE(label) << "the row was not drawn";
        const BBOX room = label->extents.ordered();
        const unsigned size = kvl_spinctrl::ui_font_size_for_height(room.y2 - room.y1);
        const float needed = text_width(name, size);
        EXPECT_LE(needed, room.x2 - room.x1 + 0.5f)
            << "\"" << name << "\" needs " << needed << " pixels and its label column has " << room.x2 - room.x1;
        const std::string shown = shown_in(name, size, room.x2 - room.x1);
        const auto [other, fresh] = seen.emplace(shown, name);
        EXPECT_TRUE(fresh) << "\"" << name << "\" and \"" << other->second << "\" both read \"" << shown << "\"";
    }
}
