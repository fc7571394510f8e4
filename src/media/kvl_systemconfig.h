#pragma once
// Settings that decide where the media core makes folders or which files it
// opens are read from the system configuration only: a show may carry its own
// configuration, and a received show file must not choose those places.
// Any thread (the store has its own lock).
#include <cstdint>
#include <string_view>

#include <wx/string.h>

#include "utils/kvl_config.h"

inline wxString kvl_system_config_string(std::string_view path, std::string_view key, const wxString& def)
{
    kvl_singleton_ref<kvl_config> conf;
    wxString system_value, project_value;
    if (conf->read_config_value_system_vs_project<wxString>(path, key, def, system_value, project_value))
        return system_value;
    return conf->get_value<wxString>(path, key, def);
}

inline int64_t kvl_system_config_long(std::string_view path, std::string_view key, int64_t def)
{
    kvl_singleton_ref<kvl_config> conf;
    int64_t system_value = def, project_value = def;
    if (conf->read_config_value_system_vs_project<int64_t>(path, key, def, system_value, project_value))
        return system_value;
    return conf->getLong(path, key, def);
}
