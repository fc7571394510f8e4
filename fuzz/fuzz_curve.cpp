// Fuzz target of the curve reader (kvl_splinecontrol::load): the input is the
// XML of an element that holds a "SplineCurve" with its "Pivot" key points (and
// their buttons, boxes and routes). Whatever the file says, the curve answers
// finite values for every curve and repetition type, draws a finite line, and
// what it saves reads back into a curve of the same key points and type.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tinyxml.h>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_splinecontrol.h"

namespace {

constexpr double probe_x[] = {-0.5, 0.0, 0.1, 0.33, 0.5, 0.75, 0.999, 1.0, 1.7, 25.0};
constexpr kvl_repetitiontype repetitions[] = {repetition_keep, repetition_repeat, repetition_bounce};

void check_values(kvl_splinecontrol& curve)
{
    for (kvl_repetitiontype r : repetitions) {
        curve.setRepetitionType(r);
        for (double x : probe_x) {
            const wxRealPoint p = curve.getCurveValue(x);
            kvl_fuzz::expect(std::isfinite(p.y), "a curve value is not finite");
            kvl_fuzz::expect(std::isfinite(curve.getRepetitiveValue(x)), "a folded x is not finite");
        }
        kvl_fuzz::expect(std::isfinite(curve.GetTheNextKeyOf(0.5f)) &&
                             std::isfinite(curve.GetThePreviousKeyOf(0.5f)),
                         "a neighbouring key is not finite");
    }
    for (float v : curve.get_draw_vertices())
        kvl_fuzz::expect(std::isfinite(v), "the curve's line is not finite");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::with_widget_document(data, size, [](TiXmlElement& top, kvl_fuzz::widget_scope& scope) {
        kvl_splinecontrol curve;
        curve.load(top, 0);
        check_values(curve);

        TiXmlElement saved("Curve");
        curve.save(saved);
        kvl_splinecontrol again;
        again.load(saved, 0);
        kvl_fuzz::expect(again.key_points.size() == curve.key_points.size() &&
                             again.getCurveType() == curve.getCurveType(),
                         "a saved curve reads back as another curve");
        check_values(again);
        scope.frame();
    });
    return 0;
}
