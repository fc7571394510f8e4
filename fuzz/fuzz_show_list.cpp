// Fuzz target of the legacy show list reader (kvl_show_loading::load, behind
// kvlFrame::load_file_internal, on a path that is neither a set nor a packed
// show): the input is the whole file. Whatever it holds, only the seven member
// attributes reach the documents, each at most once and in the table's order,
// and the load answers success only when it opened at least one of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "app/kvl_show_loading.h"
#include "kvl_fuzz_support.h"

namespace {

std::vector<std::pair<int, std::string>> g_opened;

kvl_show_documents::t_opener opener(int order)
{
    return [order](const wxString& path) {
        g_opened.emplace_back(order, path.utf8_string());
        return true;
    };
}

void install_documents()
{
    static const bool done = [] {
        kvl_show_documents& docs = kvl_show_loading_documents();
        docs.set = opener(0);
        docs.preload = opener(1);
        docs.keystone = opener(2);
        docs.playlist = opener(3);
        docs.midi_map = opener(4);
        docs.dmx_map = opener(5);
        docs.keyboard_map = opener(6);
        docs.packed_show = [](const wxString&) {
            kvl_fuzz::expect(false, "a show list was opened as a packed show");
            return false;
        };
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string home = kvl_fuzz::gui_environment();
    const std::string path = home + "/input.kvlshowfile";
    kvl_fuzz::write_file(path, data, size);
    install_documents();
    g_opened.clear();
    const bool ok = kvl_show_loading::load(wxString::FromUTF8(path));
    kvl_fuzz::settle_toolkit();
    int last = -1;
    for (const auto& [order, opened] : g_opened) {
        kvl_fuzz::expect(order > last, "a document opened twice or out of order");
        kvl_fuzz::expect(!opened.empty(), "an empty attribute reached a document");
        last = order;
    }
    kvl_fuzz::expect(ok == !g_opened.empty(), "the answer does not say whether a document opened");
    return 0;
}
