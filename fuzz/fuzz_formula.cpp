// Fuzz target of typed-in expressions (the muParser wrapper kvl_muparser):
// the text evaluated on its own, as the formula of a route between two controls
// (with the route's own functions: ceil, mod, clamp and the input lookups
// midi, keyboard, dmx and wii, read from handlers with last values) and as a
// conditional callback of a control, over a few frames with changing values
// and clock, running and paused. A route's target keeps a finite value in
// 0..1, its formula is the text or the default one, delta never falls unless
// the formula writes it, a paused route leaves its target alone, the route
// saves its formula as UTF-8, and a once-only condition calls its target at
// most once.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

#include <tinyxml.h>

#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_route.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_muparser.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int condition_id = 7;
constexpr double source_values[] = {0.0, 0.25, 1.0};
constexpr double clock_ms[] = {0.0, 500.0, 10000.0};

// A control that counts the calls of the conditions it is the target of.
class counting_control : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
    void callback(KVL_CALLBACK cb) override
    {
        if (cb.id_number() == condition_id)
            ++condition_calls;
    }
    int condition_calls = 0;
};

t_event set_to(float v)
{
    t_event e{};
    e.value = v;
    e.raw = v;
    e.kind = t_event::kind_set;
    return e;
}

// The handlers the input functions read, made once with last values on a
// few key pairs and kept for the whole run.
struct input_handlers {
    kvl_iomidi midi;
    kvl_iokeyboard keys;
    kvl_iodmx dmx;
};

input_handlers& inputs()
{
    static input_handlers* h = [] {
        auto* made = new input_handlers;
        made->midi.batchevent(1, 7, set_to(0.25f));
        made->keys.batchevent(65, 0, set_to(0.5f));
        made->dmx.batchevent(0, 12, set_to(0.75f));
        return made;
    }();
    return *h;
}

// Whether the text assigns ("delta=0", "x=1"): a formula may write the
// variables it is bound to, and delta is then what the formula left.
KVL_FUZZ_NOT_COVERED bool assigns(const std::string& text)
{
    constexpr std::string_view comparing = "=<>!";
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '=' && (i == 0 || comparing.find(text[i - 1]) == std::string_view::npos) &&
            (i + 1 == text.size() || text[i + 1] != '='))
            return true;
    return false;
}

void set_clock(double ms)
{
    kvl_widget::millis_double = ms;
    kvl_widget::millis = static_cast<int64_t>(ms);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    static const bool quiet = [] {
        // A formula that does not parse is reported at every frame; stored as
        // the last error, each report changes the configuration and empties
        // its cache, which costs more than the formula. Reports stay on
        // standard error.
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong("/stability/", "loglevel", 0);
        return true;
    }();
    (void)quiet;
    const std::string text = kvl_fuzz::text_of(data, size);
    double r = 0;
    kvl_muparser_eval(text, r);

    kvl_fuzz::widget_scope scope;
    // Routes come from the input mapping's maker, as the application installs it.
    kvl_routebase::maker = kvl_route::maker();
    {
        input_handlers& in = inputs();
        kvl_widget::io_mid = &in.midi;
        kvl_widget::io_key = &in.keys;
        kvl_widget::io_dmx = &in.dmx;
        kvl_iobase::process_events(); // the first time, the last values arrive

        counting_control source, target, watcher;
        source.store_w(kvl_wptr<kvl_widget>(&target));
        auto* route = dynamic_cast<kvl_route*>(source.getRouteOut(0).get());
        kvl_fuzz::expect(route != nullptr, "no route was made");
        const wxString formula = wxString::FromUTF8(text);
        route->setFormula(formula);
        kvl_fuzz::expect(route->getFormula() == formula || route->getFormula() == kvl_route::default_formula,
                         "a route's formula is neither the text nor the default one");
        source.set_conditional_callback(formula, kvl_wptr<kvl_widget>(&watcher), condition_id, 1);

        const bool written = assigns(text);
        for (bool running : {true, false}) {
            route->set_running(running);
            for (double clock : clock_ms) {
                set_clock(clock);
                for (double v : source_values) {
                    source.setValue(float(v));
                    const double before = target.getValue();
                    const double delta_before = route->get_delta();
                    scope.frame();
                    const double t = target.getValue();
                    kvl_fuzz::expect(std::isfinite(t) && t >= 0.0 && t <= 1.0,
                                     "a route left its target's value outside 0..1");
                    kvl_fuzz::expect(running || t == before, "a paused route changed its target");
                    kvl_fuzz::expect(written || route->get_delta() >= delta_before, "delta fell");
                }
            }
        }
        kvl_fuzz::expect(watcher.condition_calls <= 1, "a once-only condition called its target again");

        TiXmlElement parent("Probe");
        route->save(parent);
        const TiXmlElement* saved = parent.FirstChildElement("Route");
        kvl_fuzz::expect(saved && saved->Attribute("Function") &&
                             wxString::FromUTF8(saved->Attribute("Function")) == route->getFormula(),
                         "a route saved another formula than its own");

        kvl_widget::io_mid = nullptr;
        kvl_widget::io_key = nullptr;
        kvl_widget::io_dmx = nullptr;
    }
    kvl_routebase::maker = {};
    set_clock(0);
    return 0;
}
