#pragma once
// The media settings form's queries of the virtual video sink list, which need
// no form: the list lives in the configuration ("/media/live" virtual_senders),
// one entry per widget address, "address;ndi;;" for one sent as NDI. The form
// itself (its grid and handlers) joins this class when it is built. Any
// thread: each query takes the configuration store, whose lock guards it.
#include <set>
#include <string>

#include <wx/string.h>

class kvl_dialogmedia {
public:
    static constexpr const char* senders_section = "/media/live";
    static constexpr const char* senders_key = "virtual_senders";

    // The addresses (the text before the first ";", as UTF-8) of the valid
    // entries that contain `kind` anywhere, each once, sorted by byte value. An
    // entry is valid with at least one character before three semicolons.
    static std::set<std::string> get_virtual_sinks_worker(const wxString& kind);
    // The entries marked "ndi": one NDI sender each, named by its address.
    static std::set<std::string> get_ndi_sinks();
    static bool use_ndi_sender();
    // No Spout on this platform.
    static std::set<std::string> get_spout_sinks() { return {}; }
    static bool use_spout_sender() { return false; }
};
