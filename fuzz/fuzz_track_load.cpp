// Fuzz target of the "Track" element reader (kvl_track::load): the input is an
// XML document whose "Track" elements are read into the tracks of a fresh
// track manager (three tracks), saved and read back. A track's value and fader
// stay finite and inside 0..1, the wipe-mode index inside the list and the
// crossfade pair at most two tracks, whatever the file says.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <tinyxml.h>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int track_count = 3;
constexpr int max_elements = 16;

bool in_unit_range(double v)
{
    return std::isfinite(v) && v >= 0.0 && v <= 1.0;
}

void check(kvl_trackmanager& m)
{
    kvl_fuzz::expect(m.crossfade_pair.size() <= 2, "a crossfade pair of more than two tracks");
    for (int i = 0; i < m.getMaxTrackCount(); ++i) {
        kvl_track& t = *m.getTrack(unsigned(i));
        kvl_fuzz::expect(in_unit_range(t.getValue()), "a track value outside 0..1");
        kvl_fuzz::expect(in_unit_range(t.getSliderValue()), "a fader outside 0..1");
        const int mode = t.getWipemodeIntVal();
        kvl_fuzz::expect(mode >= 0 && (mode == 0 || size_t(mode) < t.wipemode_names.size()),
                         "a wipe-mode index outside the list");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::with_widget_document(data, size, [](TiXmlElement& top, kvl_fuzz::widget_scope&) {
        {
            kvl_singleton_ref<kvl_config> cfg;
            cfg->setLong("/windows/misc/", "track_count", track_count);
        }
        kvl_trackmanager* saved = kvl_widget::tr;
        {
            auto manager = std::make_unique<kvl_trackmanager>();
            int n = 0;
            for (TiXmlElement* e = top.FirstChildElement("Track"); e && n < max_elements;
                 e = e->NextSiblingElement("Track"), ++n)
                manager->getTrack(unsigned(n % track_count))->load(*e, 0);
            check(*manager);
            TiXmlElement again("Tracks");
            for (int i = 0; i < track_count; ++i)
                manager->getTrack(unsigned(i))->save(again);
            n = 0;
            for (TiXmlElement* e = again.FirstChildElement("Track"); e;
                 e = e->NextSiblingElement("Track"), ++n)
                manager->getTrack(unsigned((n + 1) % track_count))->load(*e, 5000);
            check(*manager);
        }
        kvl_widget::tr = saved;
    });
    return 0;
}
