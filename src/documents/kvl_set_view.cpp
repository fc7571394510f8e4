// The set as the editor's Set tab shows it: the transport buttons along the
// bottom edge and above them a clipped grid of patch cells that scrolls
// vertically. The grid's height is measured while it is drawn, so the
// scrollbar follows the content one frame late. After a patch was played from
// the set the view scrolls it into sight until the pointer moves over the set.
// Main thread only, during the render pass and pointer events.
#include <algorithm>

#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "utils/kvl_glstate.h"

namespace {
const glcolor background(0.15f, 0.15f, 0.15f, 1);
const glcolor scrollbar_white(1, 1, 1, 1);
const glcolor transport_grey(0.45f, 0.45f, 0.45f, 1);
constexpr float depth_step = 1e-4f;
// Pixel sizes of the view.
constexpr float margin_px = 10;
constexpr float transport_button_px = 50;
constexpr float transport_advance_px = 60;
constexpr float strip_gap_px = 20; // between the transport strip and the grid
// A cell's pixel size per unit of its box, per cell unit.
constexpr float cell_per_unit = 0.125f;
constexpr float autoscroll_step = 0.05f;

void step_forward(float& depth)
{
    kvl_glTranslated(0, 0, depth_step);
    depth += depth_step;
}
} // namespace

kvl_set::t_view_layout kvl_set::view_layout(float w)
{
    return {(w - 40) / 3, (w - 50) * 0.25f, 0.125f * (w - 90)};
}

float kvl_set::visible_share(float visible, float content)
{
    // Nothing to scroll: the whole bar.
    if (!(content > 0) || !(visible > 0))
        return 1;
    return visible / content;
}

void kvl_set::render()
{
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    float depth = 0;
    background.set_color();
    kvl_widget::render();
    step_forward(depth);

    const BBOX e = extents.ordered();
    const float W = e.x2 - e.x1;
    const float H = e.y2 - e.y1;
    const t_view_layout l = view_layout(W);
    const float visible = H - (l.strip + strip_gap_px);
    // The grid's height as the last frame measured it; the bar shows it now.
    const float content = content_sum + content_max;
    scrollbar.set_percentage_of_visible_area(visible_share(visible, content));
    {
        glmodelmatrixpusher bar;
        scrollbar.set_box(box);
        kvl_glTranslated(box.x2, 0, 0);
        scrollbar_white.set_color();
        scrollbar.render();
    }
    step_forward(depth);
    if (!(W > 0) || !(H > 0)) {
        kvl_glTranslated(0, 0, -depth);
        return;
    }

    // Pixels from here on, the origin at the set's lower left corner.
    kvl_glTranslated(box.x1, box.y1, 0);
    kvl_glScaled((box.x2 - box.x1) / W, (box.y2 - box.y1) / H, 1);

    {
        glmodelmatrixpusher row;
        kvl_glTranslated(0, margin_px, 0);
        for (const kvl_wptr<kvl_button>& b : buttons) {
            if (kvl_button* button = b.get()) {
                button->set_box(BBOX(0, 0, transport_button_px, transport_button_px));
                transport_grey.set_color();
                button->render();
            }
            kvl_glTranslated(transport_advance_px, 0, 0);
        }
    }

    {
        glscissorrestorer clip(BBOX(e.x1, e.y1 + l.strip + strip_gap_px,
                                    e.x2 - (kvl_scrollbar::thickness_px * gcs() + margin_px), e.y2));
        glmodelmatrixpusher grid;
        // A grid that fits stays at the top whatever the bar holds.
        const float hidden = std::max(0.0f, content - visible);
        kvl_glTranslated(margin_px, (H - margin_px) + (1 - scrollbar.getValue()) * hidden, 0);
        content_sum = 0;
        content_max = 0;
        float r = l.first_row;
        float x = 0;
        for (size_t i = 0; i < patches.size(); ++i) {
            kvl_patch* p = patches[i].get();
            if (!p)
                continue;
            const BBOX b = p->frame_box();
            const float bw = b.x2 - b.x1, bh = b.y2 - b.y1;
            const float wc = bw * cell_per_unit * l.unit;
            const float hc = bh * cell_per_unit * l.unit;
            if (x == 0) {
                kvl_glTranslated(0, -(r + margin_px), 0);
                content_sum += r + margin_px;
                content_max = std::max(content_max, r + margin_px);
                r = 0;
            }
            r = std::max(r, hc);
            if (bw > 0 && bh > 0) {
                glmodelmatrixpusher cell;
                kvl_glScaled(wc / bw, hc / bh, 1);
                p->render_active(p == last_activated.get());
            }
            // The next cell beside this one while it fits, else a new row.
            kvl_patch* n = nullptr;
            for (size_t j = i + 1; j < patches.size() && !n; ++j)
                n = patches[j].get();
            if (!n)
                break;
            const BBOX nb = n->frame_box();
            const float wn = (nb.x2 - nb.x1) * cell_per_unit * l.unit;
            if (x + margin_px + wc + wn < W) {
                kvl_glTranslated(margin_px + wc, 0, 0);
                x += margin_px + wc;
            } else {
                kvl_glTranslated(-x, 0, 0);
                x = 0;
            }
        }
    }

    if (autoscroll_flag && last_activated && !buttons.empty() && buttons.front()) {
        BBOX a = last_activated->getExtents().ordered();
        a.grow(margin_px);
        const BBOX bt = buttons.front()->getExtents().ordered();
        if (bt.y2 > a.y1)
            scrollbar.setValue(scrollbar.getValue() - autoscroll_step);
        if (a.y2 > e.y2)
            scrollbar.setValue(scrollbar.getValue() + autoscroll_step);
    }
    kvl_glTranslated(0, 0, -depth);
}

void kvl_set::pointer_callback(ZEIGERSTATUS& zs)
{
    if (zs.state == kvl_zs::hover || zs.state == kvl_zs::drag)
        autoscroll_flag = false;
}
