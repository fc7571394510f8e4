// Fuzz target of the PJLink cell's projector list: the input is the list
// text. The promises: nothing crashes; the join of the entries holds no
// empty entry and splits back into the non-empty entries in their order;
// an entry that the Go accepts is a dotted address or a host name's form
// (no blank, no comma, at most 253 bytes).
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "playlist/kvl_playlistitem_pjlink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const wxString list = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    const wxArrayString entries = kvl_playlistitem_pjlink::string2array(list);
    wxArrayString kept;
    for (const wxString& e : entries) {
        kvl_fuzz::expect(e.Find(',') == wxNOT_FOUND, "an entry holds a comma");
        if (!e.empty())
            kept.Add(e);
        if (kvl_playlistitem_pjlink::is_host_form(e)) {
            const std::string s = e.utf8_string();
            kvl_fuzz::expect(!s.empty() && s.size() <= 253 && s.find(' ') == std::string::npos,
                             "an entry of no host form passed");
        }
    }
    const wxString joined = kvl_playlistitem_pjlink::array2string(entries);
    const wxArrayString again = kvl_playlistitem_pjlink::string2array(joined);
    kvl_fuzz::expect(again == kept, "the joined list split into other entries");
    kvl_fuzz::expect(kvl_playlistitem_pjlink::array2string(again) == joined, "a second join differs");
    return 0;
}
