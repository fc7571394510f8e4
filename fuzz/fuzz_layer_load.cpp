// Fuzz target of the "Layer" element reader (kvl_layer::load): the input is an
// XML document whose "Clip" elements are read into fresh clips and whose
// "Layer" elements are then read into fresh layers, in the same pass, so that a
// layer finds its clip by id the way a show loads. Each clip gets a stand-in
// media whose size comes from a small table (0 wide and 0 high among them).
// After a few frames the layers are saved and read back into other pairs. A
// layer's controls and its texture matrix stay finite whatever the file says.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <tinyxml.h>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "media/kvl_cached_media.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layer_transform.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int max_elements = 8;
constexpr int frames = 3;
constexpr long first_offset = 0;
constexpr long second_offset = 5000;
constexpr unsigned media_frames = 10;
constexpr float media_frame_ms = 1000.0f / 30.0f; // the engine rate: no quality warning

struct t_size {
    unsigned w, h;
};
// The media sizes the clips get in turn: ordinary, degenerate and large.
constexpr t_size media_sizes[] = {{640, 480}, {0, 480}, {640, 0}, {1, 1}, {4096, 2160}};

// A media of a given size without a source or frames: the layer reads only its
// size and its translation factors.
class sized_media : public kvl_cached_media {
public:
    explicit sized_media(t_size s) { setDimensions(s.w, s.h, media_frames, media_frame_ms, 0); }
    mediatype getType() override { return mediatype_picture; }
    bool openVerifyInit(void*) override { return false; }
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long) override
    {
        if (io)
            *io = 0;
    }
};

struct t_pair_set {
    std::vector<std::unique_ptr<sized_media>> media;
    std::vector<std::unique_ptr<kvl_clip>> clips;
    // Declared last: the layers go before their clips.
    std::vector<std::unique_ptr<kvl_layer>> layers;

    ~t_pair_set() { layers.clear(); }
};

void check(kvl_layer& l)
{
    kvl_fuzz::expect(std::isfinite(l.getOpacity()), "an opacity that is no finite number");
    kvl_fuzz::expect(std::isfinite(l.getScale()) && l.getScale() > 0, "a scale that is not positive");
    kvl_fuzz::expect(std::isfinite(l.getScaleRatio()) && l.getScaleRatio() > 0,
                     "a scale ratio that is not positive");
    const float r = l.getRotation();
    kvl_fuzz::expect(std::isfinite(r) && r >= -180.0f && r <= 180.0f, "a rotation outside -180..180");
    const glm::mat4 m = kvl_layer_texture_matrix(l.transform_input());
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i)
            kvl_fuzz::expect(std::isfinite(m[c][i]), "a texture matrix entry that is no finite number");
}

void load_all(TiXmlElement& top, long offset, t_pair_set& set)
{
    for (TiXmlElement* e = top.FirstChildElement("Clip"); e && int(set.clips.size()) < max_elements;
         e = e->NextSiblingElement("Clip")) {
        auto c = std::make_unique<kvl_clip>();
        c->load(*e, offset);
        const t_size s = media_sizes[set.clips.size() % std::size(media_sizes)];
        set.media.push_back(std::make_unique<sized_media>(s));
        c->setMedia(set.media.back().get(), 1);
        set.clips.push_back(std::move(c));
    }
    for (TiXmlElement* e = top.FirstChildElement("Layer"); e && int(set.layers.size()) < max_elements;
         e = e->NextSiblingElement("Layer")) {
        auto l = std::make_unique<kvl_layer>();
        l->load(*e, offset);
        check(*l);
        set.layers.push_back(std::move(l));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::with_widget_document(data, size, [](TiXmlElement& top, kvl_fuzz::widget_scope& scope) {
        t_pair_set first;
        load_all(top, first_offset, first);
        for (int i = 0; i < frames; ++i) {
            kvl_widget::millis_double = 40.0 * i;
            kvl_widget::millis = 40 * i;
            scope.frame();
            for (auto& l : first.layers)
                check(*l);
        }
        kvl_widget::millis_double = 0;
        kvl_widget::millis = 0;

        TiXmlElement saved("Track");
        size_t with_clip = 0;
        for (auto& l : first.layers) {
            if (l->getClip())
                ++with_clip;
            l->save(saved);
        }
        t_pair_set again;
        load_all(saved, second_offset, again);
        kvl_fuzz::expect(again.layers.size() == std::min<size_t>(with_clip, max_elements),
                         "a saved layer did not read back");
        for (size_t i = 0; i < again.layers.size(); ++i)
            kvl_fuzz::expect(bool(again.layers[i]->getClip()), "a saved layer lost its clip");
    });
    return 0;
}
