// The DMX handler's CITP media-server role: opening and closing the master
// node (PLoc announcer), the console peer and the media server, the frame-end
// step (layer status, stream frames) and the media-library lookups.
#include <wx/socket.h>

#include <memory>

#include "citp/CITP_MasterNode.h"
#include "citp/CITP_Peer.h"
#include "io/kvl_citp_thumbnail.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iodmx_citp_mediaserver.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// One set per process, whichever handler made them.
std::unique_ptr<CITP_MasterNode> citp_masternode;
std::unique_ptr<CITP_Peer> citp_peer;
std::unique_ptr<kvl_iodmx_citp_mediaserver> citp_server;
std::vector<CITP_Mediaserver::t_citp_videosource> vsa;

constexpr const char* running = "Running";
constexpr int64_t default_port = 60000;
constexpr int64_t default_framerate = 30;
constexpr int64_t default_stream_width = 320;
constexpr int64_t default_stream_height = 240;
constexpr int64_t highest_port = 65535;

// The server goes before its peer, the peer before the announcer.
void delete_role()
{
    citp_server.reset();
    citp_peer.reset();
    citp_masternode.reset();
}

// One frame of a requested stream from the source's preview; a JPEG too large
// for the frame's message is made again at half the size.
void send_stream_frame(kvl_iodmx_citp_mediaserver& server, const CITP_Mediaserver::t_citp_videosource& source)
{
    const uint16_t id = uint16_t(source.streamIdentifier);
    kvl_wptr<kvl_widget> widget;
    {
        kvl_singleton_ref<kvl_widgetresolver> resolver;
        widget = resolver->lookup(source.address);
    }
    auto* preview = dynamic_cast<kvl_previewable*>(widget.get());
    if (!preview)
        return;
    for (wxSize size = server.getVideoStreamPreferredSize(id); size.x > 0; size = kvl_citp_thumbnail::halved(size)) {
        preview->make_preview(size, 0);
        unsigned char* data = nullptr;
        uint32_t length = 0;
        if (!preview->preview_generate_jpeg_blob(&data, &length) || !data)
            return;
        if (length <= kvl_citp_thumbnail::max_jpeg_bytes) {
            server.sendJpegToStream(id, reinterpret_cast<const char*>(data), long(length), size);
            return;
        }
    }
    KVL_INFO_ONCE(wxString(kvl_iodmx::frame_too_large_text) + source.name);
}

} // namespace

kvl_iodmx_citp_mediaserver* kvl_iodmx::citp_mediaserver()
{
    return citp_server.get();
}

std::vector<CITP_Mediaserver::t_citp_videosource> kvl_iodmx::citp_videosources()
{
    return vsa;
}

bool kvl_iodmx::citp_init()
{
    bool open = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        open = conf->getBool(artnet_section, "open_citp", false);
    }
    return open ? citp_init_network() : true;
}

bool kvl_iodmx::citp_init_network()
{
    delete_role();
    int64_t port = 0, width = 0, height = 0;
    wxString name, interface;
    {
        kvl_singleton_ref<kvl_config> conf;
        port = conf->getLong(artnet_section, "citp_tcp_port", default_port);
        name = conf->getString(artnet_section, "citp_name", kvl_iodmx_citp_mediaserver::default_name);
        interface = conf->getString(artnet_section, "networkinterface", default_networkinterface);
    }
    if (port < 1 || port > highest_port) {
        KVL_ERROR((wxString("kvl_iodmx::citp_init failed: ") + wxString::Format("TCP port %lld out of range", (long long)port))
                      .utf8_str());
        return false;
    }
    citp_masternode = std::make_unique<CITP_MasterNode>();
    wxString error;
    if (!citp_masternode->createPeerInformationSocket(name, running, interface, long(port), error)) {
        KVL_ERROR((wxString("kvl_iodmx::citp_init failed: ") + error).utf8_str());
        return false;
    }
    wxIPV4address at;
    at.Hostname(interface);
    at.Service(uint16_t(port));
    citp_peer = std::make_unique<CITP_Peer>(at, uint16_t(port), name, running);
    // A port another program holds opens nothing: the role is not there.
    if (!citp_peer->isListening()) {
        citp_peer.reset();
        citp_masternode.reset();
        KVL_ERROR((wxString("kvl_iodmx::citp_init failed: ") +
                   wxString::Format("TCP port %lld cannot be listened on (in use?)", (long long)port))
                      .utf8_str());
        return false;
    }
    {
        kvl_singleton_ref<kvl_config> conf;
        width = conf->getLong(artnet_section, "citp_videostream_preferred_width", default_stream_width);
        height = conf->getLong(artnet_section, "citp_videostream_preferred_height", default_stream_height);
    }
    citp_server = std::make_unique<kvl_iodmx_citp_mediaserver>(this, citp_peer.get());
    vsa.clear();
    vsa.push_back({"Render", "/kvl/render", width, height, 0});
    vsa.push_back({"Track 1", "/kvl/track/1", width, height, 1});
    citp_server->setAvailableVideoSources(vsa);
    KVL_INFO(wxString("CITP: Success open ") + wxString::Format("on Port %ld", long(port)) + " as " + name);
    return true;
}

bool kvl_iodmx::citp_close()
{
    delete_role();
    return true;
}

bool kvl_iodmx::citp_on_frame_end()
{
    kvl_iodmx_citp_mediaserver* server = citp_server.get();
    if (!server)
        return true;
    // Whatever a preview or a lookup throws stays here: the later handlers'
    // frame end must run.
    try {
        int64_t framerate = default_framerate;
        {
            kvl_singleton_ref<kvl_config> conf;
            framerate = conf->getLong("/performance/", "framerate", default_framerate);
        }
        if (kvl_frameclock::framecounter % kvl_iodmx_citp_mediaserver::lsta_period(framerate) == 0)
            server->On_Send_LSta();
        for (const CITP_Mediaserver::t_citp_videosource& source : vsa)
            if (server->isVideoStreamRequested(uint16_t(source.streamIdentifier)))
                send_stream_frame(*server, source);
    } catch (const std::exception& e) {
        wxLogDebug("kvl_iodmx::citp_on_frame_end: %s", e.what());
    } catch (...) {
        wxLogDebug("kvl_iodmx::citp_on_frame_end: an exception of unknown type");
    }
    return true;
}

bool kvl_iodmx::citp_rebuild_citp_medialib()
{
    return citp_server ? citp_server->rebuild_citp_medialib() : false;
}

wxString kvl_iodmx::get_media_base_library_path(int file, int folder)
{
    if (!citp_server) {
        // Every File or Folder value asks: once is enough for the operator.
        KVL_INFO_ONCE(no_media_server_line);
        return wxString();
    }
    return citp_server->get_media_base_library_path(file, folder);
}
