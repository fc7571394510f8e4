// Fuzz target of imported IO mapping files (kvl_iobase::openFromFile) with
// their lines' scripts (LZF in Base64): the input is written as the file and
// imported into a MIDI handler, whose table lives in the configuration. A
// refused file keeps the table as it was; a taken one exports, imports again
// (the lines loaded the same, scripts and all) and exports the same bytes,
// and every event on one of its pairs is applied without harm.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>
#include <wx/filename.h>

#include "io/kvl_iomidi.h"
#include "kvl_fuzz_heap_keeper.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "support/kvl_test_midiport.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// A port with no device: opening the system's MIDI for every handler is no
// part of reading a table.
std::unique_ptr<kvl_midiport> no_devices()
{
    return std::make_unique<kvl_test::fake_midiport>(std::make_shared<kvl_test::fake_midiport::state>());
}

std::string printed(const TiXmlElement& e)
{
    TiXmlPrinter p;
    e.Accept(&p);
    return p.CStr();
}

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dir = kvl_fuzz::gui_environment();
    const std::string in = dir + "/input.midimappings";
    const std::string out1 = dir + "/out1.midimappings";
    const std::string out2 = dir + "/out2.midimappings";
    kvl_fuzz::write_file(in, data, size);
    kvl_fuzz::keep_script_heap();
    // Held for the input: the table stays in it from import to export.
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/stability/", "loglevel", 0);
    // Each input starts from an empty table.
    conf->setChildrenToChildrenFrom("/midimappings/config0/", TiXmlElement("empty"));
    kvl_fuzz::widget_scope scope;
    {
        kvl_iomidi midi(no_devices());
        const std::string before = printed(midi.getMap());
        if (!midi.openFromFile(wxFileName(wxString::FromUTF8(in)))) {
            kvl_fuzz::expect(printed(midi.getMap()) == before, "a refused file changed the table");
            return 0;
        }
        std::vector<std::pair<int, int>> pairs;
        const TiXmlElement imported = midi.getMap();
        for (const TiXmlElement* l = imported.FirstChildElement("iomapline"); l;
             l = l->NextSiblingElement("iomapline")) {
            int a = -33, b = -33;
            l->QueryIntAttribute("keyA", &a);
            l->QueryIntAttribute("keyB", &b);
            pairs.emplace_back(a, b);
            t_event e;
            e.value = 1;
            e.kind = t_event::kind_set;
            midi.batchevent(a, b, e);
        }
        kvl_iobase::process_events();
        kvl_fuzz::expect(midi.saveToFile(wxFileName(wxString::FromUTF8(out1))), "the export failed");
        kvl_iomidi again(no_devices());
        kvl_fuzz::expect(again.openFromFile(wxFileName(wxString::FromUTF8(out1))), "an export did not import");
        for (const auto& [a, b] : pairs) {
            const std::vector<t_eventmap> first = midi.lines_of(a, b);
            const std::vector<t_eventmap> second = again.lines_of(a, b);
            bool same = first.size() == second.size();
            for (size_t i = 0; same && i < first.size(); ++i)
                same = first[i].script == second[i].script && first[i].receiver == second[i].receiver &&
                       first[i].type == second[i].type && first[i].delta == second[i].delta &&
                       first[i].time == second[i].time;
            kvl_fuzz::expect(same, "an exported table loads other lines");
        }
        kvl_fuzz::expect(again.saveToFile(wxFileName(wxString::FromUTF8(out2))), "the second export failed");
        kvl_fuzz::expect(bytes_of(out1) == bytes_of(out2), "export and import are not byte-stable");
    }
    return 0;
}
