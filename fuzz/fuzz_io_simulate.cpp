// Fuzz target of simulated input texts and the keyboard's text form
// (kvl_iobase::simulate_event, kvl_iokeyboard::stringToEvent): the input is
// the text of one "/kvl/io/simulate" message, run against a keyboard and a
// MIDI handler with a line from "(shift+)A" to a slider, and drained for a
// few frames. The promises: nothing crashes or hangs, no queue grows beyond
// its bound, the slider's value stays finite within 0..1, and every key text
// reads back to the key pair of its own text form. The handlers, the table
// and the slider are the run's, made once; each input starts with no event
// queued and the slider at 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <tinyxml.h>

#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_slider.h"

namespace {

constexpr int frames = 4;
constexpr const char* slider_address = "/kvl/fuzz/slider";

struct rig {
    kvl_slider slider;
    kvl_iokeyboard keyboard;
    kvl_iomidi midi;
};

rig& the_rig()
{
    static rig* const made = [] {
        kvl_fuzz::widget_scope::for_process();
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/stability/", "loglevel", 0);
        }
        auto* r = new rig;
        r->slider.setStatic(slider_address);
        TiXmlElement table("config0");
        kvl_fuzz::add_map_line(table, 1, 'A', slider_address);
        r->keyboard.reload(table);
        return r;
    }();
    return *made;
}

// The events the last input left are applied, and the slider goes back to 0.
void reset(rig& r)
{
    for (int64_t i = 0; i <= r.keyboard.max_queue() && r.keyboard.queued(1, 'A') > 0; ++i)
        kvl_iobase::process_events();
    kvl_fuzz::expect(r.keyboard.queued(1, 'A') == 0, "the queue did not empty");
    r.slider.setValue(0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    rig& r = the_rig();
    reset(r);
    kvl_iokeyboard& keyboard = r.keyboard;
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);

    kvl_iobase::simulate_event(text);
    kvl_fuzz::expect(keyboard.queued(1, 'A') <= size_t(keyboard.max_queue()), "a queue grew past its bound");
    for (int i = 0; i < frames; ++i)
        kvl_iobase::process_events();
    const float v = r.slider.getValue();
    kvl_fuzz::expect(std::isfinite(v) && v >= 0 && v <= 1, "the slider left 0..1");

    // The text form: what a text reads as, written and read again, is the same pair.
    int a = -33, b = -33;
    keyboard.stringToEvent(text, &a, &b);
    kvl_fuzz::expect(a >= 0 && a <= 3, "a modifier set outside 0..3");
    int a2 = -33, b2 = -33;
    keyboard.stringToEvent(keyboard.eventToString(a, b), &a2, &b2);
    kvl_fuzz::expect(a2 == a && b2 == b, "a key text did not read back to its pair");
    kvl_fuzz::widget_scope::for_process().end_input();
    return 0;
}
