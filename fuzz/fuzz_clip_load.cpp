// Fuzz target of the "Clip" element reader (kvl_clip::load): the input is an
// XML document whose "Clip" elements are read into fresh clips without media,
// advanced over a few frames, saved and read back into other clips. A clip's
// key points and play head stay finite and inside 0..1 whatever the file says.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <tinyxml.h>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "show/kvl_clip.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int max_clips = 8;
constexpr int frames = 3;
constexpr long first_offset = 0;
constexpr long second_offset = 5000;

bool in_unit_range(double v)
{
    return std::isfinite(v) && v >= 0.0 && v <= 1.0;
}

void check(const kvl_clip& c)
{
    kvl_fuzz::expect(in_unit_range(c.getKeyInValue()), "a key-in point outside 0..1");
    kvl_fuzz::expect(in_unit_range(c.getKeyOutValue()), "a key-out point outside 0..1");
    kvl_fuzz::expect(in_unit_range(c.get_position()), "a play head outside 0..1");
}

std::vector<std::unique_ptr<kvl_clip>> load_all(TiXmlElement& top, long offset)
{
    std::vector<std::unique_ptr<kvl_clip>> clips;
    for (TiXmlElement* e = top.FirstChildElement("Clip"); e && int(clips.size()) < max_clips;
         e = e->NextSiblingElement("Clip")) {
        auto c = std::make_unique<kvl_clip>();
        c->load(*e, offset);
        check(*c);
        clips.push_back(std::move(c));
    }
    return clips;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::with_widget_document(data, size, [](TiXmlElement& top, kvl_fuzz::widget_scope& scope) {
        std::vector<std::unique_ptr<kvl_clip>> clips = load_all(top, first_offset);
        for (int i = 0; i < frames; ++i) {
            kvl_widget::millis_double = 40.0 * i;
            kvl_widget::millis = 40 * i;
            scope.frame();
            for (auto& c : clips) {
                c->advance();
                check(*c);
            }
        }
        kvl_widget::millis_double = 0;
        kvl_widget::millis = 0;

        TiXmlElement saved("Clips");
        for (auto& c : clips)
            c->save(saved);
        std::vector<std::unique_ptr<kvl_clip>> again = load_all(saved, second_offset);
        kvl_fuzz::expect(again.size() == clips.size(), "a saved clip did not read back");
    });
    return 0;
}
