/*
 * Gives two audio-layer slots lambdas that look up their handler at call time, so handlers may
 * come and go while installed.
 */
#include "app/kvl_audio_hooks.h"

#include "audio/kvl_linksunten.h"
#include "audio/kvl_sequence_container.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_osc.h"
#include "widgets/kvl_widget.h"

void kvl_install_audio_hooks()
{
    kvl_linksunten::master_address_hook = [] {
        // One load into a local, so test and use see the same pointer.
        const kvl_osc* server = kvl_widget::osc.load();
        return server ? server->get_broadcast_master_ip_string() : wxString();
    };
    kvl_sequence_container::motorfader_hook = [](const wxString& receiver, float value) {
        if (kvl_widget::io_mid)
            kvl_widget::io_mid->send_value_to_io_through_receiver_string(receiver, value);
    };
}

void kvl_clear_audio_hooks()
{
    kvl_linksunten::master_address_hook = nullptr;
    kvl_sequence_container::motorfader_hook = nullptr;
}
