#pragma once
// The CITP media server of the DMX handler's CITP role: answers a console's
// name with PNam and SInf (the layer table), sends the layer status (LSta) of
// the editor's preload places, serves the media library (ELIn, MEIn, EThn and
// ELUp, kvl_citp_medialib.h) and runs the library's crawler thread, which
// renumbers the footage folder every 2.5 s (none while starting up).
//
// Owned by kvl_iodmx (kvl_iodmx_citp.cpp), which deletes it before its peer.
// Threads: everything but Entry runs on the main thread (the peer's socket
// events and the handler's frame end); the crawl lock below guards the
// library for both, and anyone who empties the folders the crawl reads (the
// cache clearing) takes it too. The destructor stops and joins the crawler.
#include <atomic>
#include <cstdint>
#include <mutex>

#include <wx/mstream.h>

#include <wx/string.h>
#include <wx/thread.h>

#include "citp/CITP_Headers.h"
#include "citp/CITP_Mediaserver.h"

class kvl_iodmx;
class CITP_Peer;

#pragma pack(push, 1)
// The library-update message: header space, then its three fields.
struct CITP_MSEX_10_ELUp {
    CITP_MSEX_Header MSEXHeader{};
    uint8_t LibraryType = 1;
    uint8_t LibraryNumber = 0;
    uint8_t UpdateFlags = 0;
};
#pragma pack(pop)
static_assert(sizeof(CITP_MSEX_10_ELUp) == 29);

class kvl_iodmx_citp_mediaserver : public CITP_Mediaserver, public wxThread {
public:
    static inline std::recursive_mutex thread_crawl_footage_library_critsect;

    // The configuration the role reads and its defaults.
    static constexpr const char* section = "/io/dmx/artnet/";
    static constexpr const char* library_section = "/windows/misc/preload/";
    static constexpr const char* default_name = "Korvalith Mediaserver";
    static constexpr int64_t default_layercount = 8;
    static constexpr int64_t default_channels_per_layer = 20;
    static constexpr int64_t default_channels_cue = 8;
    static constexpr int64_t default_channels_master = 16;
    static constexpr int64_t default_channels_track = 3;
    static constexpr int64_t default_channels_mapping_soft = 64;
    static constexpr int64_t max_layercount = 255;
    static constexpr int ultra_blocks = 5;
    static constexpr const char* product_version = "6.0.10";
    static constexpr const char* dmx_source_prefix = "ArtNet/0/0/";
    static constexpr const char* no_visual = "No visual";

    // The crawler's pace.
    static constexpr int tick_ms = 250;
    static constexpr int crawl_every_ms = 2500;
    static constexpr const char* no_folders_text =
        "IO016: CITP media library folder has no folders. Check for correct library set up with one level sub "
        "folders and media files inside the sub folders.";
    static constexpr const char* unknown_library_text = "D001: On_Get_Media_Information_Message for unknown library ";
    static constexpr const char* particular_elements_text = "XXXXXXXXXXXXXXXXXXXXXXXXX";

    // Library types and the update flags the server sends.
    static constexpr uint8_t library_media = 1;
    static constexpr uint8_t elup_crawled = 3;
    static constexpr uint8_t elup_not_ready = 0;
    static constexpr uint8_t elup_no_library = 8;
    static constexpr uint8_t elup_no_element = 6;
    // Thumbnail sides a console may ask for.
    static constexpr int max_thumbnail_side = 512;

    // Registers with the peer and starts the crawler at the lowest priority.
    kvl_iodmx_citp_mediaserver(kvl_iodmx* owner, CITP_Peer* peer);
    ~kvl_iodmx_citp_mediaserver() override;

    void On_Get_Media_Library_Information_Message(unsigned char count, const unsigned char* numbers) override;
    void On_Get_Effects_Library_Information_Message(unsigned char, const unsigned char*) override {}
    void On_Get_Media_Information_Message(unsigned char library, unsigned char count,
                                          const unsigned char* numbers) override;
    void On_Get_Effects_Information_Message(unsigned char, unsigned char, const unsigned char*) override {}
    void On_Get_Element_Thumbnail_Message(const CITP_MSEX_10_GETh* message) override;
    void On_Receive_PNam_Message(const CITP_PINF_PNam* message) override;
    void On_Send_LSta() override;

    // Empties the library (the folder names stay); the next crawl fills it.
    bool rebuild_citp_medialib();
    // One crawl of `media_base_lib_path`; the caller holds the crawl lock.
    void thread_crawl_footage_library();
    // The element's media path in the library; empty when the library lacks
    // it or no base folder is set.
    wxString get_media_base_library_path(int element, int library);

    void send_elup(CITP_MSEX_10_ELUp message);
    void send_elup_general();

    // The LSta period in frames at this frame rate: a quarter second, at least 1.
    static int64_t lsta_period(int64_t framerate);
    // MediaFPS of a frame duration: 0 for none, at most 255.
    static uint8_t media_fps(double frame_duration_ms);
    // Whether IO016 was said in this run.
    static bool told_no_folders() { return s_told_no_folders.load(); }

protected:
    ExitCode Entry() override;

private:
    void send(wxMemoryOutputStream& stream);
    bool send_thumbnail(const CITP_MSEX_10_GETh& request, uint8_t element, const wxString& path, int width,
                        int height);

    kvl_iodmx* m_owner; // not owned
    std::atomic<bool> m_stop{false};
    bool m_started = false;

    static inline std::atomic<int64_t> s_ticks{0};
    static inline std::atomic<bool> s_told_no_folders{false};
};
