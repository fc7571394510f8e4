#include "io/kvl_iobase.h"

#include "utils/kvl_log.h"

#include <wx/tokenzr.h>

#include <algorithm>
#include <cmath>

namespace {

std::vector<kvl_iobase*>& registry()
{
    static std::vector<kvl_iobase*> r;
    return r;
}

void report(const wxString& text)
{
    KVL_ERROR(text.utf8_str());
}

void run_one(const wxString& piece)
{
    wxArrayString words;
    wxStringTokenizer tok(piece, " \t\r\n", wxTOKEN_STRTOK);
    while (tok.HasMoreTokens())
        words.Add(tok.GetNextToken());
    if (words.size() < 2) {
        report("simulate event: not enough arguments");
        return;
    }
    double value = 0;
    if (words.size() > 2 && (!words[2].ToCDouble(&value) || !std::isfinite(value))) {
        report("simulate event: cannot read value");
        return;
    }
    kvl_iobase::t_simulated_mode mode = kvl_iobase::simulated_set;
    if (words.size() > 3) {
        if (words[3].IsSameAs("Increment", false))
            mode = kvl_iobase::simulated_increment;
        else if (words[3].IsSameAs("Decrement", false))
            mode = kvl_iobase::simulated_decrement;
    }
    const auto& all = registry();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](kvl_iobase* h) { return h->getName().IsSameAs(words[0], false); });
    if (it == all.end()) {
        report("simulate event: cannot read receiver " + words[0]);
        return;
    }
    wxString key1, key2;
    if (!(*it)->read_simulated_event(words[1], key1, key2)) {
        report("simulate event: cannot read event, copy/paste from I/O panel");
        return;
    }
    (*it)->queue_simulated_event(key1, key2, value, mode);
}

int recreations = 0;

} // namespace

void kvl_iobase::js_global_recreate_and_set_kvl_object()
{
    ++recreations;
}

int kvl_iobase::js_recreations()
{
    return recreations;
}

kvl_iobase::kvl_iobase(const wxString& name) : m_name(name)
{
    registry().push_back(this);
}

kvl_iobase::~kvl_iobase()
{
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

const std::vector<kvl_iobase*>& kvl_iobase::handlers()
{
    return registry();
}

void kvl_iobase::process_events()
{
    // A copy: a handler's step may make or end another handler.
    const std::vector<kvl_iobase*> now = registry();
    for (kvl_iobase* h : now)
        if (std::find(registry().begin(), registry().end(), h) != registry().end())
            h->on_frame_end();
}

void kvl_iobase::simulate_event(const wxString& commands)
{
    if (commands.Strip(wxString::both).IsEmpty())
        return;
    wxStringTokenizer pieces(commands, ",", wxTOKEN_RET_EMPTY_ALL);
    while (pieces.HasMoreTokens())
        run_one(pieces.GetNextToken().Strip(wxString::both));
}
