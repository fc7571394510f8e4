// Fuzz target of the widget tree reader: the input is an XML document whose
// top-level elements are saved controls ("InnerWidget" with its box and
// "Route" children, "Button", "Slider", "Choice2", "ColorPicker", "Pivot",
// "ColorMatrixControl", and "Curve" holding a "SplineCurve"). Each is read into
// a fresh control of its kind (kvl_widget::load and the controls' own loads),
// a few frames run the routes it made, and what the controls then save is a
// document that reads back into another set of controls.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/arrstr.h>

#include "kvl_fuzz_plain_control.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_colormatrix_control.h"
#include "widgets/kvl_colorpicker.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_splinecontrol.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int max_controls = 16;
constexpr int frames = 3;
constexpr long first_offset = 0;
constexpr long second_offset = 5000;

using kvl_fuzz::plain_control;

const wxArrayString& choice_items()
{
    static const wxArrayString items = [] {
        wxArrayString a;
        a.Add("one");
        a.Add("two");
        a.Add("three");
        return a;
    }();
    return items;
}

// The element each control saves as, and a fresh control of that kind ("Curve"
// holds the curve's own "SplineCurve").
struct control_kind {
    const char* element;
    std::function<std::unique_ptr<kvl_widget>()> make;
};

const std::vector<control_kind>& control_kinds()
{
    static const std::vector<control_kind> kinds = {
        {"InnerWidget", [] { return std::make_unique<plain_control>(); }},
        {"Button", [] { return std::make_unique<kvl_button>(); }},
        {"Slider", [] { return std::make_unique<kvl_slider>(); }},
        {"Choice2",
         [] {
             auto c = std::make_unique<kvl_combo>();
             c->setItemArray(&choice_items());
             return c;
         }},
        {"ColorPicker", [] { return std::make_unique<kvl_colorpicker>(); }},
        {"Pivot", [] { return std::make_unique<kvl_pivot>(); }},
        {"ColorMatrixControl", [] { return std::make_unique<kvl_colormatrix_control>(); }},
        {"Curve", [] { return std::make_unique<kvl_splinecontrol>(); }},
    };
    return kinds;
}

// A fresh control for a saved element's name; null for names that are none.
std::unique_ptr<kvl_widget> control_for(const char* name)
{
    for (const control_kind& k : control_kinds())
        if (std::strcmp(name, k.element) == 0)
            return k.make();
    return nullptr;
}

// Reads every known top-level element of the document into a control of its own.
std::vector<std::unique_ptr<kvl_widget>> load_all(TiXmlElement& top, long offset)
{
    std::vector<std::unique_ptr<kvl_widget>> controls;
    for (TiXmlElement* e = top.FirstChildElement(); e && int(controls.size()) < max_controls;
         e = e->NextSiblingElement()) {
        std::unique_ptr<kvl_widget> w = control_for(e->Value());
        if (!w)
            continue;
        w->load(*e, offset);
        controls.push_back(std::move(w));
    }
    return controls;
}

void run_frames(kvl_fuzz::widget_scope& scope)
{
    for (int i = 0; i < frames; ++i) {
        kvl_widget::millis_double = 40.0 * i;
        kvl_widget::millis = 40 * i;
        scope.frame();
    }
    kvl_widget::millis_double = 0;
    kvl_widget::millis = 0;
}

// The document the controls save: each saves as the element it was read from,
// the curve inside its own "Curve".
std::string save_all(const std::vector<std::unique_ptr<kvl_widget>>& controls)
{
    TiXmlDocument doc;
    TiXmlElement top("Widgets");
    for (const auto& w : controls) {
        if (dynamic_cast<kvl_splinecontrol*>(w.get())) {
            TiXmlElement curve("Curve");
            w->save(curve);
            top.InsertEndChild(curve);
        } else {
            w->save(top);
        }
    }
    doc.InsertEndChild(top);
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.Str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::with_widget_document(data, size, [](TiXmlElement& top, kvl_fuzz::widget_scope& scope) {
        // A static control, as routes from and to static names find them.
        plain_control fixed;
        fixed.setStatic("/kvl/test/static");

        std::string saved;
        {
            const auto controls = load_all(top, first_offset);
            run_frames(scope);
            saved = save_all(controls);
        }
        TiXmlDocument again;
        again.Parse(saved.c_str(), nullptr, TIXML_ENCODING_UTF8);
        kvl_fuzz::expect(!again.Error() && again.RootElement(), "what the controls saved does not parse");
        {
            const auto controls = load_all(*again.RootElement(), second_offset);
            run_frames(scope);
        }
        scope.frame();
    });
    return 0;
}
