#include "app/kvl_ndi_hooks.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "render/kvl_ndiloader.h"
#include "render/kvl_render.h"
#include "ui/wx/kvl_dialogmedia.h"
#include "utils/kvl_log.h"

namespace {

std::unique_ptr<kvl_ndi_loader> g_loader;

std::vector<std::string> configured_sinks()
{
    const std::set<std::string> sinks = kvl_dialogmedia::get_ndi_sinks();
    return {sinks.begin(), sinks.end()};
}

} // namespace

void kvl_install_ndi_hooks()
{
    kvl_render::ndi_sinks_hook = &configured_sinks;
    if (!kvl_dialogmedia::use_ndi_sender())
        return;
    g_loader = std::make_unique<kvl_ndi_loader>();
    if (g_loader->loaded())
        kvl_render::ndi_library = g_loader->library();
    else
        KVL_DEBUG("kvl_ndi_hooks", "NDI sinks configured, no NDI runtime: %s", g_loader->failure().c_str());
}

void kvl_clear_ndi_hooks()
{
    kvl_render::ndi_library = nullptr;
    g_loader.reset();
    kvl_render::ndi_sinks_hook = nullptr;
}
