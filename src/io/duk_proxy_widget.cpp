/*
 * Lets a script read, set and animate one widget through a handle that may empty at any time. The
 * free functions convert between script values and C++ types, and the methods fetch the widget
 * pointer anew on each call. When the widget is gone, reads return a fallback and writes do
 * nothing, so a script can keep its proxy without checking first.
 */
#include "io/duk_proxy_widget.h"

#include <cmath>
#include <string>

#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widget.h"

const kvl_duk::class_info duk_proxy_widget::info{"duk_proxy_widget"};

namespace {

using namespace kvl_duk;

duk_proxy_widget& self(duk_context* ctx)
{
    return this_as<duk_proxy_widget>(ctx, duk_proxy_widget::info);
}

duk_ret_t js_isvalid(duk_context* ctx)
{
    duk_push_boolean(ctx, self(ctx).isvalid());
    return 1;
}

duk_ret_t get_value(duk_context* ctx)
{
    duk_push_number(ctx, self(ctx).getValue());
    return 1;
}

duk_ret_t set_value(duk_context* ctx)
{
    auto& w = self(ctx);
    w.setValue(float(arg_number(ctx, 0)));
    return 0;
}

duk_ret_t js_animate(duk_context* ctx)
{
    auto& w = self(ctx);
    const double start = arg_number(ctx, 0), end = arg_number(ctx, 1), duration = arg_number(ctx, 2),
                 step = arg_number(ctx, 3);
    const int behaviour = arg_int(ctx, 4);
    w.animate(start, end, duration, step, behaviour);
    return 0;
}

duk_ret_t get_string_value(duk_context* ctx)
{
    const std::string text = to_utf8(self(ctx).getStringValue());
    push_string(ctx, text);
    return 1;
}

duk_ret_t set_string_value(duk_context* ctx)
{
    auto& w = self(ctx);
    w.setStringValue(arg_wx(ctx, 0));
    return 0;
}

} // namespace

void duk_proxy_widget::register_class(duk_context* heap)
{
    // No constructor is given: scripts get these objects from `kvl.widget`, which attaches the
    // native proxy.
    define_class(heap, info, nullptr);
    add_method(heap, info, "isvalid", &guarded<&js_isvalid>, 0);
    add_method(heap, info, "getValue", &guarded<&get_value>, 0);
    add_method(heap, info, "setValue", &guarded<&set_value>, 1);
    add_method(heap, info, "animate", &guarded<&js_animate>, 5);
    add_method(heap, info, "getStringValue", &guarded<&get_string_value>, 0);
    add_method(heap, info, "setStringValue", &guarded<&set_string_value>, 1);
}

bool duk_proxy_widget::isvalid() const
{
    return widget.get() != nullptr;
}

float duk_proxy_widget::getValue() const
{
    kvl_widget* w = widget.get();
    // A script can't tell this -1 from a widget whose value is -1; isvalid() makes the difference
    // clear.
    return w ? w->getValue() : -1.0f;
}

void duk_proxy_widget::setValue(float x) const
{
    // A value that is no number changes nothing.
    if (kvl_widget* w = widget.get(); w && std::isfinite(x))
        w->setValue(x);
}

void duk_proxy_widget::animate(double start, double end, double duration, double step, int behaviour) const
{
    kvl_widget* w = widget.get();
    // A single NaN or infinity drops the whole call, leaving the value generator as it was.
    if (!w || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(duration) || !std::isfinite(step))
        return;
    // The current millisecond clock goes in with the script's numbers. The leading :: is needed
    // because the parameter hides the type of the same name.
    w->getValueGenerator()->charge(double(kvl_widget::millis.load()), start, end, duration, step,
                                   ::behaviour(behaviour));
}

wxString duk_proxy_widget::getStringValue() const
{
    kvl_widget* w = widget.get();
    // An empty string can mean a widget that is gone or one whose text is empty.
    return w ? w->getStringValue() : wxString();
}

void duk_proxy_widget::setStringValue(const wxString& text) const
{
    if (kvl_widget* w = widget.get())
        w->setStringValue(text);
}

void duk_proxy_widget::setWidgetRealValue(double x) const
{
    // Unlike setValue(), this keeps double precision up to the widget.
    if (kvl_widget* w = widget.get(); w && std::isfinite(x))
        w->setRealValue(x, true);
}
