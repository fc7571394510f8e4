#include "io/kvl_route.h"

#include "utils/kvl_log.h"
#include "utils/kvl_muparser.h"
#include "widgets/kvl_widgetregistry.h"

#include <tinyxml.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace {
const char* const default_formula = "1.0 * x";
}

kvl_route::kvl_route(kvl_wptr<kvl_widget> s, kvl_wptr<kvl_widget> t) : source(s), target(t)
{
    make_parser();
}

kvl_route::kvl_route(kvl_wptr<kvl_widget> s, unsigned int saved_id, long load_offset)
    : source(s), pending(true), pending_id(saved_id), pending_offset(load_offset)
{
    make_parser();
}

void kvl_route::make_parser()
{
    condition_parser = kvl_lazy_ptr<mu::Parser>(kvl_muparser_new(), &kvl_muparser_free);
    std::string error;
    kvl_muparser_define_var(*condition_parser, "x", &x, error);
    kvl_muparser_define_var(*condition_parser, "millis", &kvl_widget::millis_double, error);
    formula = default_formula;
    double r;
    kvl_muparser_eval(*condition_parser, default_formula, r, error);
}

kvl_route::~kvl_route()
{
    // Whichever end is still there drops its entry, so no list keeps a handle
    // that only reads empty.
    try {
        kvl_wptr<kvl_route> self(this);
        if (kvl_widget* t = target.get())
            t->release_w(self);
        if (kvl_widget* s = source.get())
            s->release_w(self);
    } catch (...) {
    }
}

void kvl_route::deleteFromsender()
{
    kvl_wptr<kvl_route> self(this);
    if (kvl_widget* t = target.get())
        t->release_w(self);
    if (mr)
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(self));
}

void kvl_route::deleteFromreceiver()
{
    kvl_wptr<kvl_route> self(this);
    if (kvl_widget* s = source.get())
        s->release_w(self);
    if (mr)
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(self));
}

bool kvl_route::resolve_target()
{
    if (!pending)
        return target.get() != nullptr;
    if (!mr)
        return false;
    kvl_wptr<kvl_widget> t = mr->getWidget(static_cast<uint32_t>(pending_id), pending_offset);
    if (!t)
        return false; // not loaded (yet); asked again next time
    pending = false;
    target = t;
    t->appendRoute(kvl_wptr<kvl_route>(this), true);
    return true;
}

void kvl_route::evaluate()
{
    if (!resolve_target())
        return;
    kvl_wptr<kvl_widget> s = source, t = target;
    if (!s || !t || !condition_parser)
        return;
    x = s->getValue();
    double r;
    std::string error;
    if (!kvl_muparser_eval(*condition_parser, r, error))
        return; // the formula parsed when it was set; nothing sensible to send
    // A finite double beyond float's range has no float value; take the nearest.
    if (std::isfinite(r))
        r = std::clamp(r, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
    t->setValue(static_cast<float>(r));
}

void kvl_route::save(TiXmlElement& parent)
{
    // A target still given by saved id is named by what it is now, if it is
    // there; the old document's id would mean nothing in the new one.
    resolve_target();
    TiXmlElement e("Route");
    e.SetAttribute("Function", formula.utf8_str().data());
    if (kvl_widget* s = source.get())
        e.SetAttribute("from_id", s->getSerializableName().utf8_str().data());
    if (kvl_widget* t = target.get())
        e.SetAttribute("to_id", t->getSerializableName().utf8_str().data());
    parent.InsertEndChild(e);
}

void kvl_route::setFormula(wxString f)
{
    if (!condition_parser)
        make_parser();
    const std::string text(f.utf8_str().data());
    double r;
    std::string error;
    if (kvl_muparser_eval(*condition_parser, text, r, error)) {
        formula = f;
        return;
    }
    const std::string report = "route formula \"" + text + "\" does not parse, keeping \"" +
                               std::string(formula.utf8_str().data()) + "\": " + error;
    KVL_ERROR(report.c_str());
    kvl_muparser_eval(*condition_parser, std::string(formula.utf8_str().data()), r, error);
}

kvl_route_maker kvl_route::maker()
{
    kvl_route_maker m;
    m.between = [](kvl_wptr<kvl_widget> s, kvl_wptr<kvl_widget> t) -> kvl_routebase* {
        return new kvl_route(s, t);
    };
    m.to_saved_id = [](kvl_wptr<kvl_widget> s, unsigned int saved_id, long load_offset) -> kvl_routebase* {
        return new kvl_route(s, saved_id, load_offset);
    };
    return m;
}
