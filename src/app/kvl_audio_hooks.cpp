#include "app/kvl_audio_hooks.h"

#include "audio/kvl_linksunten.h"
#include "io/kvl_osc.h"
#include "widgets/kvl_widget.h"

void kvl_install_audio_hooks()
{
    kvl_linksunten::master_address_hook = [] {
        const kvl_osc* server = kvl_widget::osc.load();
        return server ? server->get_broadcast_master_ip_string() : wxString();
    };
}

void kvl_clear_audio_hooks()
{
    kvl_linksunten::master_address_hook = nullptr;
}
