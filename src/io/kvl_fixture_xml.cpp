/*
 * Reads and writes single TinyXML attributes, converting texts between wxString and UTF-8. The two
 * number readers parse into a local int first, so that a failed query cannot touch the caller's
 * field.
 */
#include "io/kvl_fixture_xml.h"

#include <tinyxml.h>

namespace kvl_fixture_xml {

wxString text(const TiXmlElement& e, const char* name)
{
    const char* v = e.Attribute(name);
    return v ? wxString::FromUTF8(v) : wxString();
}

void set_text(TiXmlElement& e, const char* name, const wxString& v)
{
    e.SetAttribute(name, v.utf8_string());
}

void number(const TiXmlElement& e, const char* name, int32_t& field)
{
    int v = 0;
    if (e.QueryIntAttribute(name, &v) == TIXML_SUCCESS)
        field = v;
}

void flag(const TiXmlElement& e, const char* name, bool& field)
{
    int v = 0;
    if (e.QueryIntAttribute(name, &v) == TIXML_SUCCESS)
        field = v != 0;
}

} // namespace kvl_fixture_xml
