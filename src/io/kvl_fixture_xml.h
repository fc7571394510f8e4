#pragma once
// Attribute reading and writing shared by the fixture file's elements: texts
// are UTF-8 whatever the C locale, numbers decimal; a missing or non-numeric
// number leaves its field. Any thread.
#include <cstdint>

#include <wx/string.h>

class TiXmlElement;

namespace kvl_fixture_xml {

// The attribute's text, empty when missing.
wxString text(const TiXmlElement& e, const char* name);
void set_text(TiXmlElement& e, const char* name, const wxString& v);
// The field takes the attribute when it is a decimal int32.
void number(const TiXmlElement& e, const char* name, int32_t& field);
// The field takes "not 0" of the attribute when it is a decimal int32.
void flag(const TiXmlElement& e, const char* name, bool& field);

} // namespace kvl_fixture_xml
