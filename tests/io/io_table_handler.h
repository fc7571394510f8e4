#pragma once
// A bare input handler for tests that change a mapping table through its
// users (IO map facets, drops): it starts from an empty table and reads the
// lines back as the configuration holds them. It keeps the configuration
// alive for its own life, so that what was written stays. Test thread only.
#include <cstddef>

#include <tinyxml.h>

#include "io/kvl_iobase.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace kvl_test {

struct holds_configuration {
    kvl_singleton_ref<kvl_config> conf;
};

class table_handler : private holds_configuration, public kvl_iobase {
public:
    explicit table_handler(const wxString& name = "tablecheck") : kvl_iobase(name, t_event::source_keyboard)
    {
        TiXmlElement empty("empty");
        reload(empty);
    }
    wxString get_name_of_handler() override { return "Tablecheck"; }
    wxString eventToString(int, int) override { return {}; }
    void stringToEvent(const wxString&, int*, int*) override {}

    // Appends a line from the pair to the receiver, with the script (as a
    // line's attribute text) when one is given, and loads the table.
    void add_line(int a, int b, const char* receiver, const wxString& script = wxString())
    {
        TiXmlElement map = getMap();
        TiXmlElement l("iomapline");
        l.SetAttribute("keyA", a);
        l.SetAttribute("keyB", b);
        l.SetAttribute("receiver", receiver);
        if (!script.empty())
            l.SetAttribute("script", script2xmlentry(script).utf8_str().data());
        map.InsertEndChild(l);
        reload(map);
    }
    // The lines of the table in the configuration, in order.
    size_t line_count()
    {
        size_t n = 0;
        const TiXmlElement map = getMap();
        for (const TiXmlElement* l = map.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline"))
            ++n;
        return n;
    }
    // A copy of line n; an element without attributes past the end.
    TiXmlElement line(size_t n)
    {
        const TiXmlElement map = getMap();
        const TiXmlElement* l = map.FirstChildElement("iomapline");
        for (; l && n > 0; --n)
            l = l->NextSiblingElement("iomapline");
        return l ? *l : TiXmlElement("iomapline");
    }
};

} // namespace kvl_test
