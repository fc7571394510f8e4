#include "ui/wx/kvl_dialogmedia.h"

#include <regex>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

std::set<std::string> kvl_dialogmedia::get_virtual_sinks_worker(const wxString& kind)
{
    static const std::regex valid("(.+);(.*);(.*);", std::regex::extended);
    wxArrayString entries;
    {
        kvl_singleton_ref<kvl_config> conf;
        entries = conf->getStringArray(senders_section, senders_key, wxArrayString());
    }
    const std::string wanted = kind.utf8_string();
    std::set<std::string> sinks;
    for (const wxString& entry : entries) {
        const std::string text = entry.utf8_string();
        if (!std::regex_search(text, valid) || text.find(wanted) == std::string::npos)
            continue;
        sinks.insert(text.substr(0, text.find(';')));
    }
    return sinks;
}

std::set<std::string> kvl_dialogmedia::get_ndi_sinks()
{
    return get_virtual_sinks_worker("ndi");
}

bool kvl_dialogmedia::use_ndi_sender()
{
    return !get_ndi_sinks().empty();
}
