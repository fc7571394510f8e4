// The widget base: life cycle, box, value and range, names and children,
// callbacks, copy and paste, OSC entry and route-list bookkeeping. Drawing and
// pointer handling live in kvl_widget_scene.cpp and kvl_widget_pointer.cpp.
// The service pointers and frame clock are inline statics of the header, so
// code that only reads them links without this library.
#include "widgets/kvl_widget.h"

#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_widgetregistry.h"

#include <wx/log.h>
#include <wx/regex.h>
#include <wx/translation.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

// Runs before the constructors of derived classes, so a virtual call made during registration
// reaches the base versions only. Without a registry it throws, and no widget comes into being.
kvl_widget::kvl_widget()
{
    // Registration is the last step: from here on the widget is reachable by id.
    if (!mr)
        throw std::logic_error("kvl_widget: no widget registry yet");
    runtime_id = mr->register_widget(this);
}

// Detaches the widget from everything that refers to it: first the routes, then its own helpers
// and children list, and the registry last. The derived parts are already destroyed, so virtual
// calls made from here on end in this class.
kvl_widget::~kvl_widget()
{
    // The route walks go over copies: a route that ends here as well as starts
    // here takes itself off our own lists while we walk them.
    if (routes_out) {
        const foreach_vector<kvl_wptr<kvl_routebase>> walk(*routes_out);
        for (const auto& r : walk) {
            if (kvl_routebase* route = r.get()) {
                // An exception must not leave a destructor, as that would terminate the program.
                // Catching it for each route also lets the remaining routes be detached.
                try {
                    route->deleteFromsender();
                } catch (...) {
                }
            }
        }
    }
    if (routes_in) {
        const foreach_vector<kvl_wptr<kvl_routebase>> walk(*routes_in);
        for (const auto& r : walk) {
            if (kvl_routebase* route = r.get()) {
                try {
                    route->deleteFromreceiver();
                } catch (...) {
                }
            }
        }
    }
    // Only after both walks, because a route being detached may still look itself up in these
    // lists.
    routes_out.reset();
    routes_in.reset();
    value_generator.reset();
    clear_conditional_callbacks();
    children.reset();

    if (strong_count > 0) {
        // An id freed here is handed out again; its next owner must not inherit
        // our place in the active-widget set.
        pushedwidgets.erase(runtime_id);
        if (mr) {
            try {
                mr->unregister_widget(kvl_wptr<kvl_widget>(this));
            } catch (...) {
            }
        }
    }
}

// ---------------------------------------------------------------- box

void kvl_widget::set_w(float w)
{
    box.x2 = w;
}

void kvl_widget::set_h(float h)
{
    box.y2 = h;
}

float kvl_widget::get_w()
{
    return box.x2 - box.x1;
}

float kvl_widget::get_h()
{
    return box.y2 - box.y1;
}

void kvl_widget::set_box(BBOX b)
{
    box = b;
}

void kvl_widget::move_your_w(float f, float o)
{
    // f is a share of the width and o a fixed offset: with a width of 200, f = 0.5 and o = 10 the
    // origin moves by 110.
    kvl_glTranslated(get_w() * f + o, 0, 0);
}

void kvl_widget::move_your_h(float f, float o)
{
    kvl_glTranslated(0, get_w() * f + o, 0);
}

// ------------------------------------------------------- simple virtuals

void kvl_widget::leave_active_bbox() {}

bool kvl_widget::is_active_bbox()
{
    return false;
}

bool kvl_widget::has_focus()
{
    return focus != 0;
}

void kvl_widget::set_enabled(unsigned char e)
{
    enabled = e;
}

bool kvl_widget::on_drop_files(const std::set<wxString>& files)
{
    // Handlers can be chained; a chain that comes back to a widget already
    // forwarding would recurse until the stack runs out.
    static std::vector<const kvl_widget*> forwarding;
    kvl_wptr<kvl_widget> h = drop_handler;
    kvl_widget* handler = h.get();
    // If A forwards to B and B's handler is A again, A is found in the list and B answers false,
    // which ends the chain.
    if (!handler || std::find(forwarding.begin(), forwarding.end(), handler) != forwarding.end() ||
        handler == this)
        return false;
    forwarding.push_back(this);
    bool answer = false;
    try {
        answer = handler->on_drop_files(files);
    } catch (...) {
        // The list is static and outlives the call. An entry left behind by an exception would
        // keep this widget from being accepted as a handler later on.
        forwarding.pop_back();
        throw;
    }
    forwarding.pop_back();
    return answer;
}

void kvl_widget::set_drop_handler(kvl_wptr<kvl_widget> h)
{
    drop_handler = h;
}

bool kvl_widget::is_copy_action_ok()
{
    if (!mr)
        return false;
    kvl_wptr<kvl_widget> copied = mr->copied_widget;
    kvl_widget* c = copied.get();
    // False when nothing was copied or the copied widget is gone, when it is this widget itself,
    // and when the types differ.
    return c && c != this && c->getType() == getType();
}

bool kvl_widget::on_paste()
{
    if (!is_copy_action_ok())
        return false;
    kvl_wptr<kvl_widget> copied = mr->copied_widget;
    // Only the value is carried over; limits, reset value and tooltip stay as they are. The value
    // is the normalised one, so between widgets with different limits the real values differ.
    setValue(copied->getValue());
    return true;
}

bool kvl_widget::on_copy()
{
    return true;
}

bool kvl_widget::on_cut()
{
    return true;
}

void kvl_widget::signal_do_render_during_drag(unsigned char d)
{
    do_render_during_drag = d;
}

void kvl_widget::callback(KVL_CALLBACK) {}

void kvl_widget::set_callback(kvl_wptr<kvl_widget> target, int id)
{
    callback_target = target;
    callback_id = id;
}

void kvl_widget::tell_target(float value, float kind)
{
    // A copy: the target may let go of this widget while it is told.
    kvl_wptr<kvl_widget> t = callback_target;
    // The id travels as a float, which holds whole numbers exactly only up to 16777216; larger ids
    // may arrive rounded.
    if (t)
        t->callback(KVL_CALLBACK{float(callback_id), value, 0, kind});
}

bool kvl_widget::has_conditional_callbacks()
{
    return conditional_callbacks && !conditional_callbacks->empty();
}

void kvl_widget::widget_undo() {}

void kvl_widget::widget_redo() {}

bool kvl_widget::confirm_under_cursor(ZEIGERSTATUS&)
{
    return true;
}

// ------------------------------------------------------ names, children

void kvl_widget::set_tooltip(wxString text)
{
    // These kinds keep the text exactly as given, while the others store its translation. The
    // tooltip also serves as string value and as child name, so getChild(name) compares with the
    // stored, possibly translated text.
    switch (getType()) {
    case kvl_wt::button:
    case kvl_wt::slider:
    case kvl_wt::choice:
    case kvl_wt::combo:
    case kvl_wt::ioreceiver_widget:
        tooltip = text;
        break;
    default:
        // An empty text stays empty (a catalogue maps "" to its header).
        tooltip = text.empty() ? text : wxString(wxGetTranslation(text));
        break;
    }
}

wxString kvl_widget::get_tooltip() const
{
    return tooltip;
}

void kvl_widget::setParent(kvl_wptr<kvl_widget> p)
{
    parent = p;
}

kvl_wptr<kvl_widget> kvl_widget::getParent()
{
    return parent;
}

void kvl_widget::addChild(wxString name, kvl_widget& child)
{
    child.set_tooltip(name);
    if (!children)
        children = std::make_unique<foreach_vector<kvl_wptr<kvl_widget>>>();
    // The list holds handles and does not keep the child alive. An entry whose child is gone reads
    // empty, which is why the lookup by name tests each one.
    children->push_back(kvl_wptr<kvl_widget>(&child));
    child.setParent(kvl_wptr<kvl_widget>(this));
}

kvl_wptr<kvl_widget> kvl_widget::getChild(unsigned int n) const
{
    if (!children || n >= children->size())
        return {};
    // The index counts entries, those of deleted children included, so the result may be an empty
    // handle even for an index within range.
    return (*children)[n];
}

kvl_wptr<kvl_widget> kvl_widget::getChild(const wxString& name) const
{
    if (!children)
        return {};
    for (const auto& c : *children) {
        kvl_widget* w = c.get();
        if (!w)
            continue; // a child that is gone
        const wxString tip = w->get_tooltip();
        // Only the part before the first colon counts as the name, or the whole text if there is
        // none. A tooltip "Gain: left" is found as "gain", and the first match in the order of
        // adding wins.
        const wxString part = tip.BeforeFirst(':');
        if (part.length() == name.length() && part.CmpNoCase(name) == 0)
            return c;
    }
    return {};
}

// ------------------------------------------------------- value, range

float kvl_widget::getValue() const
{
    return static_cast<float>(value);
}

wxString kvl_widget::getStringValue() const
{
    return tooltip;
}

float kvl_widget::getResetValue() const
{
    return reset_value;
}

void kvl_widget::setValue(float v)
{
    // NaN has to be tested first: it compares false with everything, so it would pass both range
    // checks and be stored in the last branch.
    if (std::isnan(v)) {
        KVL_DEBUG("kvl_widget", "NaN in kvl_widget::setValue");
        value = 0;
    } else if (v < 0) {
        value = 0;
    } else if (v > 1) {
        value = 1;
    } else {
        value = v;
    }
}

void kvl_widget::setValue(const t_event& e)
{
    // Goes through the float version, so a class that overrides only that one handles events as
    // well.
    setValue(e.value);
}

void kvl_widget::setResetValue(float v)
{
    // Stored without a range check; resetToBaseValue() passes it through setValue(), where the
    // base version clamps it to 0 to 1.
    reset_value = v;
}

void kvl_widget::resetToBaseValue()
{
    setValue(reset_value);
}

void kvl_widget::setStringValue(wxString s)
{
    set_tooltip(s);
}

void kvl_widget::setLimit(wxRealPoint limits)
{
    // The limits may come in either order: (10, -10) is kept as -10 to 10. The other methods rely
    // on limit_min not being above limit_max, std::clamp in setRealValue() above all.
    limit_min = std::min(limits.x, limits.y);
    limit_max = std::max(limits.x, limits.y);
}

void kvl_widget::getLimit(wxRealPoint& out) const
{
    out = wxRealPoint(limit_min, limit_max);
}

wxRealPoint kvl_widget::getLimit() const
{
    return wxRealPoint(limit_min, limit_max);
}

float kvl_widget::getLimitRange() const
{
    return static_cast<float>(limit_max - limit_min);
}

float kvl_widget::getRealValue()
{
    // Maps the normalised value onto the limits: with limits -10 to 10 a value of 0.75 gives -10 +
    // 20 * 0.75 = 5. setRealValue() is the way back.
    return static_cast<float>(limit_min + static_cast<float>(limit_max - limit_min) * value);
}

void kvl_widget::setRealValue(double r, unsigned char through_virtual)
{
    // A NaN skips the clamp and travels on to setValue(), where the base version turns it into 0.
    // For other input the clamp keeps the result within 0 to 1: with limits -10 to 10, 30 becomes
    // 10 and is stored as 1.
    if (!std::isnan(r))
        r = std::clamp(r, limit_min, limit_max);
    const float range = static_cast<float>(limit_max - limit_min);
    // An empty range has no normalised value; the NaN lands as 0 in setValue.
    const double n = range == 0.0f ? std::numeric_limits<double>::quiet_NaN()
                                   : (r - limit_min) / static_cast<double>(range);
    const float v = static_cast<float>(n);
    // A zero flag calls the base setter directly, past any override, so a derived class can store
    // the value without its own reaction to a change.
    if (through_virtual)
        setValue(v);
    else
        kvl_widget::setValue(v);
}

// ------------------------------------------------------------- OSC

bool kvl_widget::osc_handler(const osc::ReceivedMessage& m, wxString idstring)
{
    if (m.ArgumentCount() == 0)
        return false;
    auto it = m.ArgumentsBegin();
    // With an idstring the first argument is taken up by the id, and the command or value is the
    // second. A message that holds nothing more is logged and reported as not handled.
    if (!idstring.empty()) {
        ++it;
        if (it == m.ArgumentsEnd()) {
            KVL_INFO("IO018: OSC message received with idstring but no command");
            return false;
        }
    }
    // The type is tested first because AsStringUnchecked() does not check that the argument is a
    // string.
    if (it->IsString() && std::strcmp(it->AsStringUnchecked(), "info") == 0) {
        ostreampacket_ready_for_reply reply(m, idstring);
        osc_handle_query_info(reply);
        reply.finish();
        return true;
    }
    return osccallback(m, idstring);
}

void kvl_widget::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    // Replies with the normalised value, not with the one scaled to the limits.
    reply << getValue();
}

std::optional<double> kvl_widget::osc_value_argument(const osc::ReceivedMessage& m, const wxString& idstring)
{
    auto it = m.ArgumentsBegin();
    // The end is tested before stepping, so a message without arguments gives no value instead of
    // running past its last argument.
    if (!idstring.empty() && it != m.ArgumentsEnd())
        ++it;
    if (it == m.ArgumentsEnd() || !kvl_oscreply::is_arg_numeric(it))
        return std::nullopt;
    return kvl_oscreply::get_arg_as_double(it);
}

bool kvl_widget::osc_value_is_nonfinite(const osc::ReceivedMessage& m, const wxString& idstring)
{
    // A missing or non-numeric argument gives false here, so false does not mean that there is a
    // usable number.
    const std::optional<double> d = osc_value_argument(m, idstring);
    return d && !std::isfinite(*d);
}

bool kvl_widget::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    const std::optional<double> arg = osc_value_argument(m, idstring);
    if (!arg)
        return false;
    // Converting a double outside float's range is undefined behaviour, hence the clamp, which
    // also turns infinities into the largest float of their sign. 1e300 therefore reaches the base
    // setValue() as FLT_MAX and is stored as 1, while a NaN passes unclamped and is stored as 0.
    double d = *arg;
    // A double beyond float's range has no float value; take the nearest.
    if (!std::isnan(d))
        d = std::clamp(d, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
    t_event e;
    e.value = static_cast<float>(d);
    e.raw = e.value;
    e.kind = t_event::kind_set;
    e.source = t_event::source_osc;
    // The event overload is called so that overrides can see that the value came in over OSC.
    setValue(e);
    return true;
}

// ------------------------------------------------ routes and conditions

void kvl_widget::appendRoute(kvl_wptr<kvl_routebase> r, bool incoming)
{
    // Has to be a reference: the list is created on first use, and the new one must end up in the
    // member itself.
    auto& list = incoming ? routes_in : routes_out;
    if (!list)
        list = std::make_unique<foreach_vector<kvl_wptr<kvl_routebase>>>();
    list->push_back(r);
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
}

void kvl_widget::release_w(kvl_wptr<kvl_routebase> r)
{
    // Both lists are searched, as a route may start and end at the same widget. At most one entry
    // goes from each, so a route appended twice to one list needs two calls.
    for (auto* list : {routes_in.get(), routes_out.get()}) {
        if (!list)
            continue;
        auto it = std::find(list->begin(), list->end(), r);
        if (it != list->end())
            list->erase(it);
    }
}

kvl_wptr<kvl_routebase> kvl_widget::getRouteIn(unsigned int n)
{
    // An empty result can mean an index past the end or a route deleted since, because dead
    // entries keep their place in the list.
    if (!routes_in || n >= routes_in->size())
        return {};
    return (*routes_in)[n];
}

kvl_wptr<kvl_routebase> kvl_widget::getRouteOut(unsigned int n)
{
    if (!routes_out || n >= routes_out->size())
        return {};
    return (*routes_out)[n];
}

bool kvl_widget::has_routes() const
{
    // Entries of deleted routes read empty and do not count.
    for (const auto* list : {routes_out.get(), routes_in.get()})
        if (list)
            for (const auto& r : *list)
                if (r.get())
                    return true;
    return false;
}

void kvl_widget::clear_conditional_callbacks()
{
    // May be called repeatedly and with nothing set. A missing list counts as no callbacks in
    // has_conditional_callbacks().
    conditional_callbacks.reset();
    condition_parser.reset();
    condition_regex.reset();
}
