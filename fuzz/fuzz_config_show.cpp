// Fuzz target of the configuration a show file carries (kvl_config::
// set_projectfile): an input that starts like a zip archive is the show file
// itself; any other input is the text of the "config.xml" entry of a show made
// around it. Whatever the show holds, the store ends up with a project tree or
// none, answers the system-versus-project reads, and its system tree is never
// changed by the show.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <wx/filename.h>
#include <wx/string.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "kvl_fuzz_support.h"
#include "utils/kvl_config.h"

namespace {

namespace fs = std::filesystem;

// A show with an entry before the configuration, as the program writes them.
// Stored, not compressed: setting up the compressor was most of an input's
// time, and the reader's part is the same for both.
void write_show(const std::string& path, const uint8_t* data, size_t size)
{
    wxFFileOutputStream file(wxString::FromUTF8(path));
    wxZipOutputStream zip(file);
    for (const char* name : {"show.xml", "config.xml"}) {
        auto* entry = new wxZipEntry(name);
        entry->SetMethod(wxZIP_METHOD_STORE);
        zip.PutNextEntry(entry);
        if (name[0] == 's') {
            const char show[] = "<KorvalithShow/>";
            zip.Write(show, sizeof(show) - 1);
        } else {
            zip.Write(data, size);
        }
    }
    if (!zip.Close() || !file.Close())
        kvl_fuzz::fail("cannot write the show file");
}

void read_both(kvl_config& c)
{
    int64_t sl = 0, pl = 0;
    double sd = 0, pd = 0;
    wxString ss, ps;
    const bool project = c.has_project_config();
    kvl_fuzz::expect(c.read_config_value_system_vs_project<int64_t>("/layers/", "count", 4, sl, pl) ==
                         project,
                     "a project read disagrees with has_project_config");
    c.read_config_value_system_vs_project<double>("/performance/", "fps", 60.0, sd, pd);
    c.read_config_value_system_vs_project<wxString>("/render/", "mode", "default", ss, ps);
    kvl_fuzz::expect(!project || (sl == 4 && sd == 60.0 && ss == "default"),
                     "the show changed a value of the system tree");
    c.set_current_root(1);
    c.getLong("/stability/", "loglevel", 1);
    c.getString("/osc/sendingreply/", "address", "127.0.0.1");
    c.getStringArray("/recent/", "files", wxArrayString());
    c.set_current_root(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvl_fuzz::environment() + "/fuzz-show.kvl";
    const bool archive = size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
    if (archive)
        kvl_fuzz::write_file(path, data, size);
    else
        write_show(path, data, size);

    {
        kvl_config c;
        c.set_projectfile(wxFileName(wxString::FromUTF8(path)));
        read_both(c);
        // A second show replaces the first; a show without one leaves none.
        static const std::string plain = [] {
            const std::string made = kvl_fuzz::environment() + "/fuzz-plain-show.kvl";
            write_show(made, reinterpret_cast<const uint8_t*>("<x/>"), 4);
            return made;
        }();
        kvl_fuzz::expect(c.set_projectfile(wxFileName(wxString::FromUTF8(plain))) && !c.has_project_config(),
                         "a show without a configuration left a project tree");
    }
    std::error_code ec;
    fs::remove(path, ec);
    return 0;
}
