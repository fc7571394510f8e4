// Fuzz target of the configuration file reader (kvl_config): the input is the
// user's config.xml when the store is made. An unreadable file is set aside as
// config.xml.bad; a readable one answers the readers the program uses at start
// and the paths and keys of its own first elements, and what the store then
// saves loads again without being set aside.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "utils/kvl_config.h"

namespace {

namespace fs = std::filesystem;

constexpr int max_elements_read = 32;

std::string utf8(const wxString& s)
{
    return std::string(s.utf8_str().data());
}

// Reads every attribute of the first elements below the configuration root
// through the store's own path and key forms.
void read_own_entries(kvl_config& c)
{
    const TiXmlElement root = c.getXMLElement("/");
    int left = max_elements_read;
    for (const TiXmlElement* e = root.FirstChildElement(); e && left > 0;
         e = e->NextSiblingElement(), --left) {
        const std::string path = std::string("/") + e->Value() + "/";
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            c.getLong(path, a->Name(), 7);
            c.getDouble(path, a->Name(), 0.5);
            c.getString(path, a->Name(), "default");
        }
        for (const TiXmlElement* array = e->FirstChildElement(); array; array = array->NextSiblingElement())
            c.getStringArray(path, array->Value(), wxArrayString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    const fs::path dir(utf8(kvl_config::get_current_config_path_system()));
    const fs::path file = dir / "config.xml";
    const fs::path bad = dir / "config.xml.bad";
    std::error_code ec;
    fs::remove(bad, ec);
    kvl_fuzz::write_file(file, data, size);

    {
        kvl_config c;
        if (!fs::exists(bad)) {
            c.getLong("/stability/", "loglevel", 1);
            c.getBool("/io/", "translate_active_to_fixture_mode", false);
            c.getDouble("/performance/", "fps", 60.0);
            c.getString("/osc/sendingreply/", "address", "127.0.0.1");
            c.getStringArray("/recent/", "files", wxArrayString());
            read_own_entries(c);
        }
        c.setString("/fuzz/", "written", "yes");
        kvl_fuzz::expect(c.save(), "the store cannot save");
    }
    fs::remove(bad, ec);
    {
        kvl_config again;
        kvl_fuzz::expect(!fs::exists(bad), "a configuration the store saved does not load again");
        kvl_fuzz::expect(again.getString("/fuzz/", "written", "no") == "yes",
                         "a saved value did not come back");
    }
    fs::remove(file, ec);
    // The event loop's next turn: the log gets the report of an unreadable file
    // from there, and without it the reports would pile up from input to input.
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
    return 0;
}
