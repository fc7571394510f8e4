#pragma once
// Loads the NDI runtime with dlopen and fills two tables with calls into it:
// the senders' (a sender per name, no groups, clocked video and audio; our own
// copy of the library's video frame description; the asynchronous video send)
// and the live sources' finding and receiving entry points. A missing library
// leaves both incomplete, a missing entry point the table it belongs to: the
// renderer then makes no sender, the live sources find nothing. The library is
// initialised once it has what either table needs, and shut down
// (NDIlib_destroy) when the loader goes. Owned by the application for the run,
// closed after the engine went; built and destroyed on the main thread.
#include <string>

#include "media/kvl_ndilibrary.h"

class kvl_ndi_loader {
public:
    // The runtime's file name, searched as dlopen searches.
    static constexpr const char* default_library = "libndi.so.5";
    // The folder the NDI runtime installer names in the environment.
    static constexpr const char* runtime_dir_variable = "NDI_RUNTIME_DIR_V5";

    // Tries `path`; empty: the runtime folder from the environment, then the
    // default name. Initialises the library once it has every entry point.
    explicit kvl_ndi_loader(const std::string& path = {});
    // Deinitialises and closes the library.
    ~kvl_ndi_loader();
    kvl_ndi_loader(const kvl_ndi_loader&) = delete;
    kvl_ndi_loader& operator=(const kvl_ndi_loader&) = delete;

    bool loaded() const { return table.complete(); }
    // Complete only when loaded.
    kvl_ndi_library* library() { return loaded() ? &table : nullptr; }
    // The finding and receiving calls; null when the library lacks them.
    kvl_ndi_receive_library* receiver() { return receive_table.complete() ? &receive_table : nullptr; }
    // What dlopen or dlsym said when loading failed; empty otherwise.
    const std::string& failure() const { return failure_text; }

private:
    void* handle = nullptr;
    bool initialised = false;
    kvl_ndi_library table;
    kvl_ndi_receive_library receive_table;
    std::string failure_text;
};
