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
#include <cctype>
#include <cmath>
#include <cstdlib>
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

// A side of a condition as the parser would read it, when that can be had
// without it: a plain decimal number, or one of the two names bound to it.
kvl_widget::t_cond_side side_of(const std::string& text)
{
    kvl_widget::t_cond_side side;
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    const std::string word = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    side.text = text;
    if (word == "millis") {
        side.kind = kvl_widget::t_cond_side::kind_millis;
        return side;
    }
    if (word == "value") {
        side.kind = kvl_widget::t_cond_side::kind_value;
        return side;
    }
    // Digits with at most one point between digits, after an optional minus.
    size_t at = word.size() > 1 && word[0] == '-' ? 1 : 0;
    const size_t digits_from = at;
    while (at < word.size() && std::isdigit(static_cast<unsigned char>(word[at])))
        ++at;
    bool number = at > digits_from;
    if (number && at < word.size() && word[at] == '.') {
        const size_t fraction_from = ++at;
        while (at < word.size() && std::isdigit(static_cast<unsigned char>(word[at])))
            ++at;
        number = at > fraction_from;
    }
    if (number && at == word.size()) {
        side.kind = kvl_widget::t_cond_side::kind_number;
        side.number = std::strtod(word.c_str(), nullptr);
    }
    return side;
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
    condition_parts parts;
    cb.split = split_condition(std::string_view(condition.utf8_str().data()), parts);
    if (cb.split) {
        cb.op = parts.op;
        cb.left = side_of(parts.left);
        cb.right = side_of(parts.right);
    }
    conditional_callbacks->push_back(std::move(cb));
}

bool kvl_widget::conditional_callback_holds(const t_cond_cb& cb)
{
    if (!cb.split || !condition_parser)
        return false;
    std::string error;
    const auto read = [&](const t_cond_side& side, double& out) {
        switch (side.kind) {
        case t_cond_side::kind_number:
            out = side.number;
            return true;
        case t_cond_side::kind_millis:
            out = kvl_widget::millis_double;
            return true;
        case t_cond_side::kind_value:
            out = value;
            return true;
        case t_cond_side::kind_expression:
            break;
        }
        return kvl_muparser_eval(*condition_parser, side.text, out, error);
    };
    try {
        double left = 0, right = 0;
        if (!read(cb.left, left) || !read(cb.right, right)) {
            const std::string report = "error in kvl_widget::evaluate_conditional_callback: " + error;
            KVL_ERROR(report.c_str());
            return false;
        }
        const std::string& op = cb.op;
        if ((op == "==" || op == ">=" || op == "<=") && std::fabs(left - right) < DBL_EPSILON)
            return true;
        if (op.find('<') != std::string::npos && right > left)
            return true;
        if (op.find('>') != std::string::npos && left > right)
            return true;
    } catch (...) {
    }
    return false;
}

bool kvl_widget::fire_conditional_callback(const t_cond_cb& cb)
{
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
        // Only an entry that fires is copied: its callback may change the list.
        if (!conditional_callback_holds((*conditional_callbacks)[i])) {
            ++i;
            continue;
        }
        const t_cond_cb entry = (*conditional_callbacks)[i];
        if (!fire_conditional_callback(entry)) {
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
