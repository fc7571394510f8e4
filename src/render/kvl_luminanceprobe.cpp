/*
 * Measures the output's brightness only when somebody has asked for it. The two query methods set
 * a request flag and answer at once from the last probe's colour; a later evaluate call takes the
 * flag, draws the mix into a small texture and replaces that colour. The flag and the colour are
 * all the two sides share, so an answer comes from an earlier pass than its request.
 */
#include "render/kvl_luminanceprobe.h"

#include <algorithm>
#include <cstring>

#include "render/kvl_render_draw.h"
#include "utils/kvl_config.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"

kvl_luminanceprobe::kvl_luminanceprobe()
{
    output_color.read_current();
}

// The probe texture is kept for the run: the pool takes it back when it goes.
kvl_luminanceprobe::~kvl_luminanceprobe() = default;

glcolor kvl_luminanceprobe::color_of_probe(const unsigned char* bgra)
{
    uint64_t sum = 0;
    for (int i = 0; i < probe_bytes; i += 4)
        sum += uint64_t(bgra[i]) + bgra[i + 1] + bgra[i + 2];
    // Alpha is left out of the sum. White gives 256 * 3 * 255 = 195840, and 195840 / 262144 =
    // 0.747.
    const float d = float(double(sum) / probe_divisor);
    return glcolor(d, d, d, 1.0f);
}

size_t kvl_luminanceprobe::clamp_queue_length(int64_t configured)
{
    return size_t(std::clamp<int64_t>(configured, 1, max_queue_length));
}

float kvl_luminanceprobe::push_and_average(double luminance, size_t length)
{
    luminance_queue.push_back(float(luminance));
    // Trimming after the push keeps the newest value as long as length is at least 1, so the
    // divisor below is not zero. With length 3, pushing 0.6 onto 0.1, 0.2, 0.3 drops 0.1 and gives
    // 0.367.
    while (luminance_queue.size() > length)
        luminance_queue.pop_front();
    double sum = 0;
    for (float v : luminance_queue)
        sum += v;
    return float(sum / double(luminance_queue.size()));
}

float kvl_luminanceprobe::averaged_luminance()
{
    luminance_requested = true;
    // The weights add up to 1, so a grey colour yields its own value.
    const double l = 0.299 * output_color.r + 0.587 * output_color.g + 0.114 * output_color.b;
    int64_t configured = default_queue_length;
    {
        kvl_singleton_ref<kvl_config> conf;
        configured =
            conf->getLong("/performance/engine/", "output_luminance_averageing_queue", default_queue_length);
    }
    return push_and_average(l, clamp_queue_length(configured));
}

glcolor kvl_luminanceprobe::output_color_1x1()
{
    luminance_requested = true;
    return output_color;
}

void kvl_luminanceprobe::evaluate(FramebufferObject& framebuffer, GLuint mix)
{
    if (!luminance_requested)
        return;
    // Cleared before the texture is asked for: without a texture the request is dropped, and the
    // old colour stays.
    luminance_requested = false;
    if (!probe_texture) {
        probe_texture = kvl_texturepool::give(probe_side, probe_side, kvl_texturepool::texlifetime_release,
                                              kvl_texturepool::compression_raw, GL_RGBA8);
        probe_reader.init(wxSize(probe_side, probe_side), GL_BGRA);
    }
    if (!probe_texture)
        return;
    framebuffer.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, probe_texture);
    {
        glviewportrestorer viewport;
        kvl_glViewport(0, 0, probe_side, probe_side);
        glClear(GL_COLOR_BUFFER_BIT);
        kvl_draw_texture_over_target(mix);
        unsigned char pixels[probe_bytes];
        if (const unsigned char* mapped = probe_reader.bind_read_map()) {
            std::memcpy(pixels, mapped, sizeof pixels);
            probe_reader.unmap_unbind();
            output_color = color_of_probe(pixels);
        } else {
            probe_reader.unmap_unbind();
        }
    }
    framebuffer.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mix);
}
