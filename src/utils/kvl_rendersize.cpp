#include "utils/kvl_rendersize.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"

namespace {

constexpr int64_t default_render_w = 320;
constexpr int64_t default_render_h = 240;

int clamp_size(int64_t v)
{
    return int(std::clamp<int64_t>(v, 1, std::numeric_limits<int>::max()));
}

} // namespace

void kvl_get_render_size(int* width, int* height)
{
    int64_t w = 0, h = 0;
    {
        kvl_singleton_ref<kvl_config> conf;
        if (conf->getBool("/windows/out/", "use_different_rendersize", false)) {
            w = conf->getLong("/windows/out/", "rendersizeX", default_render_w);
            h = conf->getLong("/windows/out/", "rendersizeY", default_render_h);
        } else if (kvl_output_window_size_hook) {
            int ow = 0, oh = 0;
            kvl_output_window_size_hook(&ow, &oh);
            w = ow;
            h = oh;
        } else {
            w = kvl_frameclock::breite;
            h = kvl_frameclock::hoehe;
        }
    }
    if (width)
        *width = clamp_size(w);
    if (height)
        *height = clamp_size(h);
}

void kvl_get_result_size(int* width, int* height)
{
    kvl_get_render_size(width, height);
}

void kvl_get_render_size_texcoordinates(wxRealPoint& extent)
{
    extent = wxRealPoint(1.0, 1.0);
}
