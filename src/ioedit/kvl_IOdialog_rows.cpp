/*
 * Turns event-map rows into XML lines and back. Reading takes a table's lines one after the other
 * through a single converter, which starts from a default row and overwrites what the line holds.
 * Writing handles one row at a time, and the caller gathers the lines.
 */
#include "ioedit/kvl_IOdialog_rows.h"

#include <algorithm>
#include <cmath>

#include "dialogs/kvl_IOdialog.h"

namespace {

wxString text_of(const char* raw)
{
    if (!raw || !*raw)
        return {};
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8. As raw is not empty here,
    // an empty result means just that, and Latin-1 has a character for every byte.
    const wxString utf8 = wxString::FromUTF8(raw);
    return utf8.empty() ? wxString(raw, wxConvISO8859_1) : utf8;
}

double finite_or_zero(const TiXmlElement& e, const char* name)
{
    double v = 0;
    if (e.QueryDoubleAttribute(name, &v) != TIXML_SUCCESS || !std::isfinite(v))
        return 0;
    return v;
}

} // namespace

t_eventmap kvl_iomap_row_from_element(const TiXmlElement& line)
{
    t_eventmap row;
    int v = 0;
    if (line.QueryIntAttribute("keyA", &v) == TIXML_SUCCESS)
        row.keyA = v;
    if (line.QueryIntAttribute("keyB", &v) == TIXML_SUCCESS)
        row.keyB = v;
    // A type of -1 becomes 0, and one above most_type becomes most_type.
    if (line.QueryIntAttribute("type", &v) == TIXML_SUCCESS)
        row.type = std::clamp(v, 0, kvl_IOdialog::most_type);
    row.delta = finite_or_zero(line, "delta");
    row.time = finite_or_zero(line, "time");
    row.receiver = text_of(line.Attribute("receiver"));
    if (const char* script = line.Attribute("script"))
        row.script = kvl_iobase::xmlentry2script(script);
    return row;
}

std::vector<std::unique_ptr<t_eventmap>> kvl_iomap_rows_from_element(const TiXmlElement& map)
{
    std::vector<std::unique_ptr<t_eventmap>> rows;
    for (const TiXmlElement* l = map.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline"))
        rows.push_back(std::make_unique<t_eventmap>(kvl_iomap_row_from_element(*l)));
    return rows;
}

TiXmlElement kvl_iomap_element_of_row(const t_eventmap& row)
{
    TiXmlElement l("iomapline");
    l.SetAttribute("keyA", row.keyA);
    l.SetAttribute("keyB", row.keyB);
    l.SetAttribute("receiver", row.receiver.utf8_string().c_str());
    // An empty script writes no attribute, and reading such a line leaves the default script.
    if (!row.script.empty())
        l.SetAttribute("script", kvl_iobase::script2xmlentry(row.script).utf8_string().c_str());
    l.SetDoubleAttribute("delta", row.delta);
    l.SetDoubleAttribute("time", row.time);
    l.SetAttribute("type", row.type);
    return l;
}
