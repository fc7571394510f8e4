#include "io/kvl_osc.h"

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widget.h"

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/ip/UdpSocket.h>

#include <stdexcept>
#include <string>

bool kvl_osc::is_arg_numeric(const osc::ReceivedMessageArgumentIterator& it)
{
    return kvl_oscreply::is_arg_numeric(it);
}

double kvl_osc::get_arg_as_double(const osc::ReceivedMessageArgumentIterator& it)
{
    return kvl_oscreply::get_arg_as_double(it);
}

osc::uint64 kvl_osc::getKVLOSCTime()
{
    return kvl_oscreply::time_tag();
}

int64_t kvl_osc::getKVLOSCTimeAsLong()
{
    return kvl_oscreply::time_as_long();
}

int kvl_osc::getIPMTUSIZE()
{
    return kvl_oscreply::packet_size();
}

void kvl_osc::sendoscreply(const osc::OutboundPacketStream& p)
{
    if (kvl_widget::shuttingdown.load(std::memory_order_relaxed))
        return;
    std::string address;
    int64_t port;
    {
        kvl_singleton_ref<kvl_config> conf;
        if (!conf->getBool("/osc/", "sendingreply", false))
            return;
        address = conf->getString("/osc/sendingreply/", "address", "10.0.0.2").utf8_str().data();
        port = conf->getLong("/osc/sendingreply/", "port", 7002);
    }
    if (port <= 0 || port > 65535)
        return;
    try {
        UdpTransmitSocket socket(IpEndpointName(address.c_str(), static_cast<int>(port)));
        socket.Send(p.Data(), p.Size());
    } catch (const std::runtime_error& e) {
        const std::string text = std::string("kvl_osc::sendCore failed: ") + e.what();
        KVL_ERROR(text.c_str());
    } catch (...) {
    }
}

namespace {

// Replies of widgets go out through whichever server is the engine's now.
class server_reply_sink : public kvl_oscreply_sink {
public:
    bool available() const override { return kvl_widget::osc != nullptr; }
    void send(const osc::OutboundPacketStream& p) override
    {
        if (kvl_osc* server = kvl_widget::osc)
            server->sendoscreply(p);
    }
};

} // namespace

kvl_oscreply_sink& kvl_osc::widget_reply_sink()
{
    static server_reply_sink sink;
    return sink;
}
