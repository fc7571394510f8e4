// Persistence of the widget base ("InnerWidget": saved id, box, routes), adding
// routes between widgets, and static names.
#include "utils/kvl_log.h"
#include "widgets/kvl_widget.h"

#include "utils/kvl_xml.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_widgetregistry.h"

#include <tinyxml.h>
#include <wx/log.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// ------------------------------------------------------------ static names

wxString kvl_widget::getSerializableName() const
{
    if (!static_name.empty())
        return static_name;
    return wxString::Format("%.6d", static_cast<int>(runtime_id));
}

void kvl_widget::setStatic(wxString name)
{
    static_name = name;
    if (mr)
        mr->storeStaticWidget(kvl_wptr<kvl_widget>(this), name);
}

wxString kvl_widget::getStaticname() const
{
    return static_name;
}

bool kvl_widget::isStatic() const
{
    return !static_name.empty();
}

// ------------------------------------------------------------------ routes

void kvl_widget::store_w(kvl_wptr<kvl_widget> target)
{
    kvl_widget* t = target.get();
    if (!t)
        return;
    if (routes_out) {
        for (const auto& r : *routes_out) {
            kvl_routebase* route = r.get();
            if (route && route->route_target() == t) {
                KVL_DEBUG("kvl_widget", "cowardly refusing to add duplicate route");
                return;
            }
        }
    }
    kvl_routebase* route = kvl_routebase::make(kvl_wptr<kvl_widget>(this), target);
    if (!route)
        return;
    kvl_wptr<kvl_routebase> h(route);
    appendRoute(h, false);
    t->appendRoute(h, true);
    if (mr)
        mr->render_trav_last(kvl_wptr<kvl_widget>(h));
    KVL_DEBUG("kvl_widget", "appended route");
}

void kvl_widget::store_w(unsigned int saved_id, long offset)
{
    kvl_routebase* route = kvl_routebase::make(kvl_wptr<kvl_widget>(this), saved_id, offset);
    if (!route)
        return;
    kvl_wptr<kvl_routebase> h(route);
    appendRoute(h, false);
    // On the render list, so the registry's reset deletes it like the others.
    if (mr)
        mr->render_trav_last(kvl_wptr<kvl_widget>(h));
}

// ------------------------------------------------------------- persistence

void kvl_widget::save(TiXmlElement& parent)
{
    TiXmlElement e("InnerWidget");
    e.SetAttribute("id", wxString::Format("%.6d", static_cast<int>(runtime_id)).utf8_str().data());
    // Only what differs from the default box (0, 0, 1, 1).
    auto put = [&e](const char* name, float v) {
        double d = v;
        txml(e) << tf(name, d);
    };
    if (!fp_eq(box.x1, 0.0f))
        put("bboxx1", box.x1);
    if (!fp_eq(box.x2 - 1.0f, 0.0f))
        put("bboxx2", box.x2);
    if (!fp_eq(box.y1, 0.0f))
        put("bboxy1", box.y1);
    if (!fp_eq(box.y2 - 1.0f, 0.0f))
        put("bboxy2", box.y2);

    for (size_t i = 0; routes_out && i < routes_out->size(); ++i) {
        kvl_wptr<kvl_routebase> r = (*routes_out)[i];
        if (kvl_routebase* route = r.get())
            route->save(e);
    }
    // Routes from static widgets are kept here too: the static end may belong to
    // no document that is saved along with this one.
    for (size_t i = 0; routes_in && i < routes_in->size(); ++i) {
        kvl_wptr<kvl_routebase> r = (*routes_in)[i];
        kvl_routebase* route = r.get();
        if (!route)
            continue;
        kvl_widget* s = route->route_source();
        if (s && s->isStatic())
            route->save(e);
    }
    parent.InsertEndChild(e);
}

namespace {

// A route that load would make and that already exists: a route from a static
// widget is saved with both its ends, and loading both must not double it.
bool route_exists(kvl_widget& from, kvl_widget* to, unsigned int to_saved_id, long offset, bool by_saved_id)
{
    kvl_widget* by_key = nullptr;
    if (by_saved_id && kvl_widget::mr)
        by_key = kvl_widget::mr->getWidget(static_cast<uint32_t>(to_saved_id), offset).get();
    if (!from.routes_out)
        return false;
    for (const auto& h : *from.routes_out) {
        kvl_routebase* r = h.get();
        if (!r)
            continue;
        if (by_saved_id && r->is_pending_for(to_saved_id, offset))
            return true;
        kvl_widget* t = r->route_target();
        if (t && (t == to || (by_key && t == by_key)))
            return true;
    }
    return false;
}

} // namespace

void kvl_widget::load(TiXmlElement& e, long offset)
{
    load_offset = offset;

    auto get = [&e](const char* name, float& coordinate) {
        double d = coordinate;
        txml(e) >> tf(name, d);
        // Beyond float's range a double has no float value; such a box is nonsense
        // anyway, so the coordinate stays.
        if (std::fabs(d) <= FLT_MAX)
            coordinate = static_cast<float>(d);
    };
    get("bboxx1", box.x1);
    get("bboxx2", box.x2);
    get("bboxy1", box.y1);
    get("bboxy2", box.y2);

    double id = 0;
    txml(e) >> tf("id", id);
    // An id that is no whole number of 32 bits counts as missing.
    const unsigned int saved_id =
        (id >= 0 && id < 4294967296.0) ? static_cast<unsigned int>(std::trunc(id)) : 0u;
    if (mr)
        mr->reg_widget_loadtimeid(kvl_wptr<kvl_widget>(this), saved_id, offset);

    for (TiXmlElement* re = e.FirstChildElement("Route"); re; re = re->NextSiblingElement("Route")) {
        const char* from = re->Attribute("from_id");
        const char* to = re->Attribute("to_id");
        const char* function = re->Attribute("Function");

        // The element belongs to the route's source when "from_id" is a saved id
        // or our own static name; otherwise it names a static source and we are
        // the target.
        unsigned int from_saved = 0;
        kvl_widget* source = nullptr;
        if (kvl_widgetregistry::parse_saved_id(from, from_saved)) {
            source = this;
        } else if (from && *from) {
            const wxString name = wxString::FromUTF8(from);
            if (isStatic() && name == static_name)
                source = this;
            else if (mr)
                source = mr->getStaticWidget(name).get();
        }
        if (!source)
            continue; // its static source is not there: dropped

        unsigned int to_saved = 0;
        kvl_widget* target = nullptr;
        bool by_saved_id = false;
        if (source != this) {
            target = this;
        } else if (kvl_widgetregistry::parse_saved_id(to, to_saved)) {
            by_saved_id = true; // found when the route first evaluates
        } else if (to && *to) {
            // A static target is saved under its name, not an id.
            const wxString name = wxString::FromUTF8(to);
            if (isStatic() && name == static_name)
                target = this;
            else if (mr)
                target = mr->getStaticWidget(name).get();
            if (!target)
                continue;
        } else {
            continue; // saved without a target: it had none
        }

        if (by_saved_id ? route_exists(*this, nullptr, to_saved, offset, true)
                        : route_exists(*source, target, saved_id, offset, target == this))
            continue;

        kvl_routebase* route = nullptr;
        if (by_saved_id) {
            route = kvl_routebase::make(kvl_wptr<kvl_widget>(this), to_saved, offset);
            if (!route)
                continue;
            appendRoute(kvl_wptr<kvl_routebase>(route), false);
        } else {
            route = kvl_routebase::make(kvl_wptr<kvl_widget>(source), kvl_wptr<kvl_widget>(target));
            if (!route)
                continue;
            kvl_wptr<kvl_routebase> h(route);
            source->appendRoute(h, false);
            target->appendRoute(h, true);
        }
        route->setFormula(function ? wxString::FromUTF8(function) : wxString());
        if (mr)
            mr->render_trav_last(kvl_wptr<kvl_widget>(route));
    }
}
