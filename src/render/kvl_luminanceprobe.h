#pragma once
// The output's brightness, measured on demand: after a request, the next
// render pass draws the track mix into a 16 x 16 probe texture and reads it
// back through two pixel-pack buffers used in turn (so a probe sees the
// pixels of the one before it). Each request adds the luminance of the last
// probe's colour to a short queue and answers with the queue's mean.
// Owned by the output renderer; main (GL) thread only.
#include <GL/glew.h>

#include <cstdint>
#include <deque>

#include "utils/kvl_fbo.h"
#include "utils/kvl_geometry.h"

class kvl_luminanceprobe {
public:
    static constexpr int probe_side = 16;
    static constexpr int probe_bytes = probe_side * probe_side * 4;
    // The sum of blue, green and red over the probe is divided by this, so a
    // white probe reads 0.747: effects have always seen values in 0 .. 0.747.
    static constexpr double probe_divisor = 262144.0;
    static constexpr int64_t default_queue_length = 5;
    // A configured length outside 1 .. max_queue_length is clamped: 0 would
    // divide by zero, a huge one would grow without bound.
    static constexpr int64_t max_queue_length = 1000;

    // The output colour starts as the colour last issued.
    kvl_luminanceprobe();
    ~kvl_luminanceprobe();
    kvl_luminanceprobe(const kvl_luminanceprobe&) = delete;
    kvl_luminanceprobe& operator=(const kvl_luminanceprobe&) = delete;

    // With `framebuffer` bound and `mix` attached to its colour attachment 0:
    // when a request came since the last probe, draws `mix` into the probe
    // texture, reads back and sets the output colour; `mix` is attached again.
    void evaluate(FramebufferObject& framebuffer, GLuint mix);
    // Asks for a probe and answers the queue's mean (see above). The length
    // is read from the configuration at every call.
    float averaged_luminance();
    // The last probe's colour; also asks for a probe.
    glcolor output_color_1x1();

    // The colour of 1024 read-back bytes (blue, green, red, alpha per pixel).
    static glcolor color_of_probe(const unsigned char* bgra);
    // A configured length made safe.
    static size_t clamp_queue_length(int64_t configured);
    // Adds `luminance`, trims the queue to `length` (oldest first) and gives the mean.
    float push_and_average(double luminance, size_t length);

    bool luminance_requested = true;
    glcolor output_color{1, 1, 1, 1};
    std::deque<float> luminance_queue;
    GLuint probe_texture = 0;
    kvl_glpbograbber probe_reader;
};
