#pragma once
// What every input handler (DMX, MIDI, keyboard, timer, TUIO) is as a
// document: its mapping table, exported to and imported from files
// "*.<handler>mappings" (document kind "settings_<handler>mappings"), so that
// a show file carries the tables. Until the mapping core is built the table
// is only kept: an import's first element is held as read and exported
// unchanged; a fresh handler holds an empty "config0" table.
//
// Owned by the engine with its handler; main thread only (dialogs,
// configuration).
#include <memory>

#include <tinyxml.h>
#include <wx/filename.h>
#include <wx/string.h>

#include "widgets/kvl_filesaveable.h"

class kvl_iomappingfile : public kvl_filesaveable {
public:
    // name: the handler's name ("dmx", "midi", "keyboard", "timer", "tuio").
    explicit kvl_iomappingfile(const wxString& name);
    ~kvl_iomappingfile() override;

    // Writes the declaration and a copy of the current table whole; false,
    // the old file kept, when it could not be written.
    bool saveToFile(wxFileName file) override;
    // Takes the first element of the file, whatever its name, as the current
    // table. A file that can't be read or holds no element: IO011, false, the
    // table unchanged.
    bool openFromFile(wxFileName file) override;

    const TiXmlElement& getMap() const { return *m_table; }
    // Replaces the current table by a copy of the element.
    void setMap(const TiXmlElement& element) { m_table = std::make_unique<TiXmlElement>(element); }
    // The handler name followed by "mappings".
    const wxString& mappings_name() const { return m_mappings_name; }

    static constexpr const char* open_failed_text =
        "IO011: Could not open mappings - file, possibly malformed xml";

private:
    wxString m_mappings_name;
    std::unique_ptr<TiXmlElement> m_table;
};
