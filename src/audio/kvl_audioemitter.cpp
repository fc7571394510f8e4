#include "audio/kvl_audioemitter.h"

#include <soundtouch/SoundTouch.h>

#include "audio/kvl_audiomanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {
constexpr unsigned long most_stretched_channels = 2;
}

kvl_audioemitter::kvl_audioemitter(unsigned long rate, unsigned long count)
    : samplerate(rate), channels(count)
{
    bool time_scale = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        time_scale = conf->getBool("/audiomanager/clips/", "use_audio_time_scale", true);
    }
    if (time_scale && channels > 0 && channels <= most_stretched_channels && samplerate > 0) {
        stretcher = std::make_unique<soundtouch::SoundTouch>();
        stretcher->setSampleRate(static_cast<unsigned>(samplerate));
        stretcher->setChannels(static_cast<unsigned>(channels));
    }
}

kvl_audioemitter::~kvl_audioemitter() = default;

void kvl_audioemitter::sendAudio(float tempo, int channel, unsigned long bytes, const int16_t* samples,
                                 float fade)
{
    level.store(fade);
    if (bytes > max_block_bytes || channels == 0 || !samples || channel < 0)
        return;
    const kvl_audiomanager* engine = kvl_widget::aud;
    if (!engine || engine->getSamplerate(0) == 0)
        return;
    if (stretcher)
        stretcher->setTempo(2.0 - double(tempo));
    // An open stream takes the frames here once the engine's channel buffers exist.
    sent_blocks.fetch_add(1);
}

void kvl_audioemitter::signoff()
{
    signed_off.store(true);
    if (kvl_widget::aud)
        kvl_widget::aud->emitter_signoff(this);
}

void kvl_audioemitter::usage_reference_count_add()
{
    usage.fetch_add(1);
}

void kvl_audioemitter::usage_reference_count_decrease()
{
    if (usage.fetch_sub(1) == 1)
        delete this;
}
