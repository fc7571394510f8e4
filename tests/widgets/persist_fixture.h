#pragma once
// Widgets saved into and loaded from "InnerWidget" elements: the widget's own
// element as save writes it, test XML parsed into elements, attributes in
// their order, and the outgoing routes of a widget.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "widgets/frame_fixture.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_widget.h"

namespace kvl_persisttest {

using attrs = std::vector<std::pair<std::string, std::string>>;

inline attrs attributes_of(const TiXmlElement& e)
{
    attrs out;
    for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next())
        out.emplace_back(a->Name(), a->Value());
    return out;
}

// A runtime id as saved ids are written.
inline std::string six(uint32_t id)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.6d", static_cast<int>(id));
    return buf;
}

class Persist : public kvl_frametest::FrameTest {
protected:
    // The widget's own element with the "InnerWidget" the base appends to it.
    TiXmlElement saved(kvl_widget& w)
    {
        TiXmlElement own("Probe");
        w.save(own);
        return own;
    }
    static TiXmlElement& inner(TiXmlElement& own)
    {
        TiXmlElement* e = own.FirstChildElement("InnerWidget");
        if (!e)
            throw std::runtime_error("no InnerWidget");
        return *e;
    }
    static TiXmlElement parse(const char* xml)
    {
        TiXmlDocument doc;
        doc.Parse(xml);
        if (doc.Error() || !doc.RootElement())
            throw std::runtime_error("bad test XML");
        return *doc.RootElement();
    }
    size_t live_routes_out(kvl_widget* w)
    {
        size_t n = 0;
        for (unsigned i = 0; w->routes_out && i < w->routes_out->size(); ++i)
            n += w->getRouteOut(i).get() != nullptr;
        return n;
    }
};

} // namespace kvl_persisttest
