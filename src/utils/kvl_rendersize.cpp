/*
 * Answers size queries through a chain of fallbacks. The render size comes from its own configured
 * pair when that is switched on, else from the output size, which the hook supplies or, failing
 * that, the configuration. The result size and the wxSize forms go through the render size, so a
 * change there reaches them too.
 */
#include "utils/kvl_rendersize.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "utils/kvl_config.h"
#include "utils/kvl_window_defaults.h"

namespace {

constexpr int64_t default_render_w = kvl_window_defaults::render_width;
constexpr int64_t default_render_h = kvl_window_defaults::render_height;
constexpr int64_t default_out_w = kvl_window_defaults::out_width;
constexpr int64_t default_out_h = kvl_window_defaults::out_height;

// Bounds the 64-bit value before narrowing it: 0 or -5 gives 1, and 3000000000 gives 2147483647
// instead of wrapping.
int clamp_size(int64_t v)
{
    return int(std::clamp<int64_t>(v, 1, std::numeric_limits<int>::max()));
}

} // namespace

void kvl_get_out_win_size(int* width, int* height)
{
    int w = 0, h = 0;
    // Whatever a hook that answers false left in w and h is overwritten from the configuration.
    if (!kvl_output_window_size_hook || !kvl_output_window_size_hook(&w, &h)) {
        kvl_singleton_ref<kvl_config> conf;
        w = int(conf->getLong("/windows/out/", "sizeX", default_out_w));
        h = int(conf->getLong("/windows/out/", "sizeY", default_out_h));
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void kvl_get_render_size(int* width, int* height)
{
    int64_t w = 0, h = 0;
    bool own_size = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        own_size = conf->getBool("/windows/out/", "use_different_rendersize", false);
        if (own_size) {
            w = conf->getLong("/windows/out/", "rendersizeX", default_render_w);
            h = conf->getLong("/windows/out/", "rendersizeY", default_render_h);
        }
    }
    if (!own_size) {
        int ow = 0, oh = 0;
        kvl_get_out_win_size(&ow, &oh);
        w = ow;
        h = oh;
    }
    // Either pointer may be null when the caller wants one side only.
    if (width)
        *width = clamp_size(w);
    if (height)
        *height = clamp_size(h);
}

void kvl_get_result_size(int* width, int* height)
{
    kvl_get_render_size(width, height);
}

wxSize kvl_render_size()
{
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    return wxSize(w, h);
}

wxSize kvl_result_size()
{
    int w = 1, h = 1;
    kvl_get_result_size(&w, &h);
    return wxSize(w, h);
}

void kvl_get_render_size_texcoordinates(wxRealPoint& extent)
{
    extent = wxRealPoint(1.0, 1.0);
}
