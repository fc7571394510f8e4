// Fuzz target of typed-in expressions (the muParser wrapper kvl_muparser):
// the text evaluated on its own, as the formula of a route between two controls
// and as a conditional callback of a control, over a few frames with changing
// values and clock. A route's target keeps a value in 0..1, and a once-only
// condition calls its target at most once.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "io/kvl_route.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_muparser.h"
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

void set_clock(double ms)
{
    kvl_widget::millis_double = ms;
    kvl_widget::millis = static_cast<int64_t>(ms);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    const std::string text = kvl_fuzz::text_of(data, size);
    double r = 0;
    kvl_muparser_eval(text, r);

    kvl_fuzz::widget_scope scope;
    // Routes come from the input mapping's maker, as the application installs it.
    kvl_routebase::maker = kvl_route::maker();
    {
        counting_control source, target, watcher;
        source.store_w(kvl_wptr<kvl_widget>(&target));
        auto* route = dynamic_cast<kvl_route*>(source.getRouteOut(0).get());
        kvl_fuzz::expect(route != nullptr, "no route was made");
        route->setFormula(wxString::FromUTF8(text));
        source.set_conditional_callback(wxString::FromUTF8(text), kvl_wptr<kvl_widget>(&watcher),
                                        condition_id, 1);

        for (double clock : clock_ms) {
            set_clock(clock);
            for (double v : source_values) {
                source.setValue(float(v));
                scope.frame();
                const double t = target.getValue();
                kvl_fuzz::expect(t >= 0.0 && t <= 1.0, "a route left its target's value outside 0..1");
            }
        }
        kvl_fuzz::expect(watcher.condition_calls <= 1, "a once-only condition called its target again");
    }
    kvl_routebase::maker = {};
    set_clock(0);
    return 0;
}
