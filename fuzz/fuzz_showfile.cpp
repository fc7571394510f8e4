// Fuzz target of the show file reader (kvl_showfile::open): the input is the
// file. A refused file leaves every document and the base folder as they
// were; an accepted one gave every present document an entry of its kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/string.h>

#include "documents/kvl_showfile.h"
#include "kvl_fuzz_support.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_filesaveable.h"

namespace {

// Parses the file it is handed a second time, against its own root element name, and counts the
// calls, so the target sees both what the reader passed on and whether it passed on anything.
class probe_document : public kvl_filesaveable {
public:
    probe_document(const char* kind, const char* wildcard, const char* root)
        : kvl_filesaveable(kind, wildcard, "fuzz"), root_name(root)
    {
    }
    bool saveToFile(wxFileName) override { return false; }
    bool openFromFile(wxFileName file) override
    {
        TiXmlDocument doc;
        wxString why;
        const bool ok = kvl_read_xml_document(file.GetFullPath(), doc, root_name, why);
        kvl_fuzz::expect(ok, "the show file handed a document an entry it had not checked");
        ++opens;
        return ok;
    }
    // Keeps the pointer, not a copy; the string literals passed below outlive the probes.
    const char* root_name;
    int opens = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The path is built on the first input only; later inputs write to the same path.
    static const std::string file = kvl_fuzz::environment() + "/input.kvl";
    kvl_fuzz::write_file(file, data, size);
    // The probes are made anew for each input, so opens starts at 0 and a count above 0 comes from
    // this input.
    probe_document set("set", "*.kvt", "KorvalithSet_V2_0");
    probe_document preload("preload", "*.kvlpreload", "korvalith_preload_file");
    probe_document playlist("playlist", "*.kvlplaylist", "korvalith_playlist_file");
    probe_document keystone("keystone2", "*.kvlkeystone2", "KorvalithKeystone2File");
    const std::vector<kvl_filesaveable*> documents{&set, &preload, &playlist, &keystone};
    wxString base = "/unchanged";
    bool steps_ran = false;
    const bool ok = kvl_showfile::open(wxFileName(wxString::FromUTF8(file)), documents, base,
                                       {[&](const wxFileName&) { steps_ran = true; }}, size_t(1) << 20);
    // The unchanged state is checked only for a refusal before the step ran: with ok false and
    // steps_ran true, nothing is compared here. Entries of an accepted show are checked inside
    // openFromFile.
    if (!ok && !steps_ran) {
        kvl_fuzz::expect(base == "/unchanged", "a refused show moved the base folder");
        for (const probe_document* d : {&set, &preload, &playlist, &keystone})
            kvl_fuzz::expect(d->opens == 0, "a refused show opened a document");
    }
    return 0;
}
