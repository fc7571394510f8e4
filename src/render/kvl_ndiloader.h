#pragma once
// Loads the NDI runtime with dlopen and fills a kvl_ndi_library table with
// calls into it: a sender per name (no groups, clocked video and audio), our
// own copy of the library's video frame description, and the asynchronous
// video send. No library, or one that lacks an entry point, leaves the table
// incomplete: the renderer then makes no sender. Owned by the application
// for the run (loaded before the engine starts, closed after it went); main
// thread only.
#include <string>

#include "render/kvl_ndilibrary.h"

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
    // What dlopen or dlsym said when loading failed; empty otherwise.
    const std::string& failure() const { return failure_text; }

private:
    void* handle = nullptr;
    bool initialised = false;
    kvl_ndi_library table;
    std::string failure_text;
};
