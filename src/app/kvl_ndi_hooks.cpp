#include "app/kvl_ndi_hooks.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dialogs/kvl_dialogmedia.h"
#include "media/kvl_livecapture.h"
#include "media/kvl_ndiloader.h"
#include "render/kvl_render.h"
#include "utils/kvl_log.h"

namespace {

// Made by the first user: the senders at start when sinks are configured, or
// the discovery thread when finding is switched on.
std::unique_ptr<kvl_ndi_loader> g_loader;
std::mutex g_loader_mutex;

kvl_ndi_loader& loader()
{
    if (!g_loader)
        g_loader = std::make_unique<kvl_ndi_loader>();
    return *g_loader;
}

kvl_ndi_receive_library* receiving_calls()
{
    std::lock_guard<std::mutex> lock(g_loader_mutex);
    kvl_ndi_receive_library* calls = loader().receiver();
    if (!calls)
        KVL_DEBUG("kvl_ndi_hooks", "NDI receiving asked for, no NDI runtime: %s", loader().failure().c_str());
    return calls;
}

std::vector<std::string> configured_sinks()
{
    const std::set<std::string> sinks = kvl_dialogmedia::get_ndi_sinks();
    return {sinks.begin(), sinks.end()};
}

} // namespace

void kvl_install_ndi_hooks()
{
    kvl_render::ndi_sinks_hook = &configured_sinks;
    kvl_livecapture::ndi_runtime_hook = &receiving_calls;
    if (!kvl_dialogmedia::use_ndi_sender())
        return;
    std::lock_guard<std::mutex> lock(g_loader_mutex);
    if (loader().loaded())
        kvl_render::ndi_library = loader().library();
    else
        KVL_DEBUG("kvl_ndi_hooks", "NDI sinks configured, no NDI runtime: %s", loader().failure().c_str());
}

void kvl_clear_ndi_hooks()
{
    kvl_render::ndi_library = nullptr;
    kvl_livecapture::ndi_runtime_hook = nullptr;
    // After the engine went: no receiver or finder is left, so the runtime may shut down.
    std::lock_guard<std::mutex> lock(g_loader_mutex);
    g_loader.reset();
    kvl_render::ndi_sinks_hook = nullptr;
}
