// The per-frame step of the widget base: the running value generator, the
// outgoing routes and the conditional callbacks. The registry calls it on every
// widget of its before-render set before anything is drawn.
#include "widgets/kvl_widget.h"

#include "utils/kvl_log.h"
#include "utils/kvl_muparser.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widgetregistry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>

namespace {

float to_float(double d)
{
    // A finite double beyond float's range has no float value; take the nearest.
    if (std::isfinite(d))
        d = std::clamp(d, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
    return static_cast<float>(d);
}

struct condition_parts {
    std::string left, op, right;
};

// Splits "left op right" at the last operator that has text on both sides,
// taking "==", ">=" and "<=" before a lone "<" or ">": "millis >= 10000" is
// ">=" with "10000", not ">" with "= 10000". "!=" and a lone "=" are no
// operators; a text without one gives false.
bool split_condition(std::string_view text, condition_parts& out)
{
    const size_t n = text.size();
    for (size_t p = n >= 2 ? n - 2 : 0; p >= 1; --p) {
        const std::string_view two = text.substr(p, 2);
        if (p + 2 < n && (two == "==" || two == ">=" || two == "<=")) {
            out = {std::string(text.substr(0, p)), std::string(two), std::string(text.substr(p + 2))};
            return true;
        }
        if (text[p] == '<' || text[p] == '>') {
            out = {std::string(text.substr(0, p)), std::string(1, text[p]), std::string(text.substr(p + 1))};
            return true;
        }
    }
    return false;
}

} // namespace

kvl_valuegenerator* kvl_widget::getValueGenerator()
{
    if (!value_generator) {
        value_generator =
            kvl_lazy_ptr<kvl_valuegenerator>(new kvl_valuegenerator, [](kvl_valuegenerator* g) { delete g; });
        if (mr)
            mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
    }
    return value_generator.get();
}

void kvl_widget::set_conditional_callback(wxString condition, kvl_wptr<kvl_widget> target, int id,
                                          unsigned char once)
{
    if (!conditional_callbacks) {
        conditional_callbacks = std::make_unique<foreach_vector<t_cond_cb>>();
        if (mr)
            mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
        // A route keeps its formula parser in the same member; it gets the two
        // names added rather than losing its formula.
        if (!condition_parser)
            condition_parser = kvl_lazy_ptr<mu::Parser>(kvl_muparser_new(), &kvl_muparser_free);
        std::string error;
        kvl_muparser_define_var(*condition_parser, "value", &value, error);
        kvl_muparser_define_var(*condition_parser, "millis", &kvl_widget::millis_double, error);
    }
    t_cond_cb cb;
    cb.id = id;
    cb.target = target;
    cb.condition = condition;
    cb.once = once;
    conditional_callbacks->push_back(cb);
}

bool kvl_widget::evaluate_conditional_callback(t_cond_cb cb)
{
    condition_parts parts;
    if (!split_condition(std::string_view(cb.condition.utf8_str().data()), parts))
        return false;
    if (!condition_parser)
        return false;

    bool holds = false;
    try {
        double left = 0, right = 0;
        std::string error;
        if (!kvl_muparser_eval(*condition_parser, parts.left, left, error) ||
            !kvl_muparser_eval(*condition_parser, parts.right, right, error)) {
            const std::string report = "error in kvl_widget::evaluate_conditional_callback: " + error;
            KVL_ERROR(report.c_str());
            return false;
        }
        const std::string& op = parts.op;
        if ((op == "==" || op == ">=" || op == "<=") && std::fabs(left - right) < DBL_EPSILON)
            holds = true;
        else if (op.find('<') != std::string::npos && right > left)
            holds = true;
        else if (op.find('>') != std::string::npos && left > right)
            holds = true;
    } catch (...) {
        return false;
    }
    if (!holds)
        return false;

    if (kvl_widget* t = cb.target.get()) {
        KVL_CALLBACK call;
        call.id = static_cast<float>(cb.id);
        call.value = 0;
        call.spare = 0;
        call.kind = kvl_cb::condition_holds;
        t->callback(call);
    }
    return cb.once != 0;
}

void kvl_widget::before_render_frame()
{
    if (value_generator && value_generator->behaviour != vg_do_nothing)
        setValue(to_float(value_generator->evaluate()));

    // Lists are read again at every step: a target's setValue or a callback may
    // add or remove routes and conditions, or drop the whole list.
    // The entry is read in place, not copied: a copied handle costs a lock and
    // its owner's list update per route and frame, and keeps nothing alive.
    for (size_t i = 0; routes_out && i < routes_out->size(); ++i) {
        // An entry of a route that is already gone is passed over, so it does not
        // hold back the routes and conditions after it.
        if (kvl_routebase* route = (*routes_out)[i].get())
            route->evaluate();
    }

    // Each test either moves on or removes an entry, so without additions the
    // pass makes one test per entry. Entries that callbacks add wait for the
    // next frame: a callback that adds a condition that holds at once cannot
    // keep the frame from ending.
    size_t tests_left = conditional_callbacks ? conditional_callbacks->size() : 0;
    for (size_t i = 0; tests_left > 0 && conditional_callbacks && i < conditional_callbacks->size();
         --tests_left) {
        const t_cond_cb entry = (*conditional_callbacks)[i];
        if (!evaluate_conditional_callback(entry)) {
            ++i;
            continue;
        }
        if (!conditional_callbacks)
            break;
        // Remove the entry that fired: still at i unless the callback changed
        // the list, else its first equal.
        auto same = [&entry](const t_cond_cb& c) {
            return c.id == entry.id && c.target == entry.target && c.condition == entry.condition &&
                   c.once == entry.once;
        };
        auto& list = *conditional_callbacks;
        if (i < list.size() && same(list[i])) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            auto it = std::find_if(list.begin(), list.end(), same);
            if (it != list.end()) {
                if (static_cast<size_t>(it - list.begin()) < i)
                    --i;
                list.erase(it);
            }
        }
    }
}
