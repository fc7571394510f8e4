/*
 * Holds one XML element as the table, writes it out under a fresh declaration, and replaces it
 * only after a file has been read and a root element found in it.
 */
#include "kvl_iomappingfile.h"

#include <wx/intl.h>

#include "utils/kvl_log.h"
#include "utils/kvl_xml_document.h"

kvl_iomappingfile::kvl_iomappingfile(const wxString& name)
    : kvl_filesaveable("settings_" + name + "mappings", "*." + name + "mappings", _("Select a Filename")),
      m_mappings_name(name + "mappings"), m_table(std::make_unique<TiXmlElement>("config0"))
{
}

kvl_iomappingfile::~kvl_iomappingfile() = default;

bool kvl_iomappingfile::saveToFile(wxFileName file)
{
    TiXmlDocument doc;
    // The texts are UTF-8 whatever the locale, and the file says so.
    doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "no"));
    doc.InsertEndChild(*m_table);
    return write_whole_xml_file(file, doc);
}

bool kvl_iomappingfile::openFromFile(wxFileName file)
{
    TiXmlDocument doc;
    wxString why;
    const TiXmlElement* first = nullptr;
    if (kvl_read_xml_document(file.GetFullPath(), doc, nullptr, why))
        first = doc.RootElement();
    if (!first) {
        KVL_ERROR(open_failed_text);
        return false;
    }
    // The root belongs to doc, which ends with this method, so the table needs its own copy.
    m_table = std::make_unique<TiXmlElement>(*first);
    return true;
}
