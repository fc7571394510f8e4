#pragma once
// The global media cache (service pointer `mc`): the one texture pool of the
// process and the registry through which the system opens media, one shared
// object per source path.
//
// Texture pool: textures handed out by exact description (size, compression,
// requested internal format) for an effect pass, a frame or until released;
// the fixed textures; one framebuffer for copies and clears; sizes answered
// without GL. Main thread only, with the GL context current; not locked.
//
// Registry and factory: openMedia decides the kind from the path, creates,
// opens and registers it; paths of moved files are repaired, live devices are
// opened by name, media are deleted only when no clip counts them. The
// registry and the media lists are guarded by smartmedia_critsect; deleting
// takes smartmedia_erase_critsect after it. Questions to the operator (folder
// chooser, codec choice, text prompts) are asked only inside a
// kvl_operator_request on the main thread.
//
// Threads and memory: the cache starts the compressor (p_CT) and the cache
// loader (p_QL), pauses them around a reload and stops and joins them first
// when it goes. The memory governor (getMemoryState, checkMem) and the
// end-of-frame step run on the main thread at the end of every frame; the load
// records the cache reader leaves are guarded by loadprotocol_critsect, taken
// after smartmedia_critsect.
//
// The cache is the installed texture pool and picture opener while it lives:
// the foundation and the widget library reach it only through those seams.
#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_medialoader.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_pictureopener.h"

class kvl_compressthread;

// The event that makes the main canvas draw a frame at once.
wxDECLARE_EVENT(kvl_wxevent_mediaupdate, wxCommandEvent);

class kvl_globalmediacache final : public kvl_texturepool, public kvl_pictureopener, public kvl_filesaveable {
public:
    struct tex_proxy {
        uint32_t width = 0;
        uint32_t height = 0;
        long created = 0;
        texlifetime lifetime = texlifetime_unlock;
        compressiontype compression = compression_raw;
        uint32_t internalformat = GL_RGBA8;
        uint32_t name = 0;

        // Bytes of GL storage as the pool counts them.
        long getMemory() const;
    };

    // One request of prepare_textures.
    struct t_texture {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t internalformat = GL_RGBA8;
        uint32_t compression = compression_raw;
    };

    enum t_purge_media : int { purge_all = 0, purge_keep_live_flash_richtext = 1 };

    // What the show layer above does with opened files; installed by the
    // editor. Without them a drop that hits no widget does nothing.
    struct t_editor_hooks {
        std::function<void(const std::set<wxString>& paths)> drop_files;
        std::function<void()> create_empty_clip;
    };

    // Clears the pool, makes the copy framebuffer and the fixed textures (the
    // GL context is current), registers the system's own output and installs
    // the cache as texture pool and picture opener.
    kvl_globalmediacache();
    // Deletes every media, then every pool texture.
    ~kvl_globalmediacache() override;
    kvl_globalmediacache(const kvl_globalmediacache&) = delete;
    kvl_globalmediacache& operator=(const kvl_globalmediacache&) = delete;

    // ---- the pool interface
    GLuint hand_out(uint32_t width, uint32_t height, texlifetime lifetime, compressiontype compression,
                    uint32_t internalformat) override;
    void take_back(GLuint* name) override;
    GLuint black_texture() const override { return blacktex; }
    GLuint transparent_black_texture() const override { return blacktex_transparent; }
    GLuint chessboard_texture() const override { return chessboard_tex; }

    // ---- the picture opener interface (the skin's pictures)
    kvl_cached_media* open_picture(const wxString& path) override;
    t_picturestate picture_state(kvl_cached_media* picture) override;
    t_picturestate wait_for_picture(kvl_cached_media* picture) override;
    uint32_t picture_width(kvl_cached_media* picture) override;
    uint32_t picture_height(kvl_cached_media* picture) override;
    uint32_t picture_texture(kvl_cached_media* picture) override;
    void close_picture(kvl_cached_media* picture) override;

    // ---- texture pool
    // A free texture of exactly this description, else a new one (left bound
    // to GL_TEXTURE_2D). The content is undefined.
    static GLuint giveTexture(uint32_t width, uint32_t height, texlifetime lifetime,
                              compressiontype compression, uint32_t internalformat);
    // Gives a pool texture back and sets the holder's name to 0. The black
    // texture stays in use for good; a name the pool did not make is left as is.
    static void release_texture(GLuint* name);
    // A texture in use keeps its name under another lifetime (a frame's
    // texture its holder now keeps until release, or the other way round);
    // false, and nothing changed, for a name that is not in use.
    static bool set_texture_lifetime(GLuint name, texlifetime lifetime);
    // Every texture in use with this lifetime goes back to the free pool.
    static void releaseTex(texlifetime lifetime);
    // The end of an effect pass: releaseTex(texlifetime_unlock).
    static void onUnlock();
    // Deletes every free texture.
    static void purge_freetextures();
    // Deletes every pool texture, in use or free, the fixed ones too.
    static void cleartexturepool();
    // Whether a pool texture was requested with that format (0xFF00 and 0xFF10
    // count as GL_BGRA); false for other textures.
    static bool hasTextureInternalFormat(GLuint name, uint32_t format);
    // The recorded size of a pool texture; other textures are asked of GL on
    // every call, the 2D and rectangle bindings left as they were.
    static wxSize getTexSizeCached(GLenum target, GLuint name);
    // Copies the source into the destination; the path follows whether the
    // texture bound to GL_TEXTURE_2D now (the source) is compressed. Leaves the
    // destination bound.
    static void copy_texture(GLuint source, GLuint destination, const wxRect& rect);
    // Clears the texture to the current clear colour; nothing while shutting down.
    static void blacken_texture(GLuint* name);
    // Makes textures of these descriptions (and one render-size texture per
    // track) and returns them to the free pool for the next frames.
    static void prepare_textures(std::vector<t_texture> requests);
    // Drops every texture of a pass or a frame and every free texture: the
    // old render size is gone. Textures held until release survive.
    static void onResize();
    // The end-of-frame step: purges the free pool from the full budget on,
    // returns the frame's textures, runs every media's end-of-frame hook, opens
    // NDI sources that appeared (from frame 201 on) and sends the compressor's
    // queued status replies.
    static void on_frame_end_globalmediacache();

    static inline std::map<GLuint, std::unique_ptr<tex_proxy>> createdtextures;
    static inline std::map<GLuint, tex_proxy*> usedtextures;
    static inline std::map<GLuint, tex_proxy*> freetextures;
    static inline long texmemory = 0;
    static inline std::unique_ptr<FramebufferObject> copy_fbo;
    static inline GLuint blacktex = 0;
    static inline GLuint blacktex_transparent = 0;
    static inline GLuint whitetex = 0;
    static inline GLuint whitetex_transparent = 0;
    static inline GLuint chessboard_tex = 0;
    // The number of tracks prepare_textures makes render-size textures for;
    // installed by the track manager.
    static inline std::function<int()> track_count_hook;

    // ---- registry and factory
    // The shared media object of the path, or null (reported).
    kvl_cached_media* openMedia(wxString path, uint8_t internal, uint8_t reload);
    static int kvl_getMediatype(const wxFileName& file);
    // Repairs the path of a moved file from a remembered or chosen replacement
    // folder; true when the path was replaced.
    bool checkFilePath(wxString& path);
    // A kind that can reload is opened anew into a new object that takes over
    // the registration, the clips and the reset list; when the file no longer
    // opens, or opens as another kind, the old object stays and the failure is
    // reported. Null when nothing is registered under the path.
    kvl_cached_media* reloadMedia(wxString path, uint8_t unused = 0);
    // True when no media remains registered under the path afterwards; false
    // while a clip counts the media, and when deleting failed.
    bool delete_media_if_not_used_by_clips(wxString path);
    void purge_media(t_purge_media mode);
    bool openCaptureDevice(const wxString& name);
    void openMediafiles(const wxArrayString& paths, const wxPoint& point);
    bool openFromFiles(wxArrayString files) override;
    // The default of /windows/misc/ defaultclip, for every reader and the
    // settings that show it: the resource folder as spelled on disk.
    static constexpr const char* default_clip_path = "./footage/22_WalkingMan_Outline_Loop_.avi";
    // Opens the default clip, or an empty clip when its file is missing.
    void openMedia();
    static wxString get_default_media();
    // Asks the main canvas to draw a frame now; any thread.
    static void signal_livemedia_update_event();

    static inline std::map<wxString, kvl_cached_media*> p_smartmedia;
    static inline std::recursive_mutex smartmedia_critsect;
    static inline std::recursive_mutex smartmedia_erase_critsect;
    static inline std::recursive_mutex loadprotocol_critsect;
    // Objects replaced by a reload while clips may still point at them; kept
    // until the clip layer rebinds its clips or the cache goes.
    static inline std::vector<kvl_cached_media*> retired_media;
    // Rebinds a clip from the replaced media object to its successor; installed
    // by the clip layer. The replaced object is deleted once every clip that
    // counted it was rebound.
    static inline std::function<void(kvl_clip& clip, kvl_cached_media* from, kvl_cached_media* to)>
        rebind_clip_hook;
    static inline t_editor_hooks editor_hooks;
    // The main canvas's event handler; the application sets it (and clears
    // it before the canvas goes). Read at every signal, from any thread.
    static inline std::atomic<wxEvtHandler*> livemedia_update_target{nullptr};

    wxArrayString medialist_all;
    wxArrayString medialist_movies;
    wxArrayString medialist_live;
    wxArrayString medialist_flash;
    wxArrayString medialist_pictures;
    wxArrayString medialist_text;
    wxArrayString medialist_richtext;
    wxArrayString livedevice_names;
    std::map<wxString, wxString> replacement_dirs;

    // Whether the live-device opening rule lets the named device open.
    static bool live_device_may_open(const wxString& name);

    // ---- worker threads
    // Null outside the cache's lifetime. Owned by the cache.
    static inline kvl_compressthread* p_CT = nullptr;
    static inline kvl_queueingcacheloader* p_QL = nullptr;
    static constexpr int compressor_priority = 10;
    static constexpr int loader_priority = 20;
    // Takes the media off the compressor's schedule (waiting for a block of it
    // in work) and forgets its load records; every deletion calls it first.
    static void forget_media(kvl_cached_media* media);

    // ---- memory governor, main thread
    // The load level: floor(2 x in use / budget) within 0..4.
    enum t_memorystate : int {
        memory_below_half = 0,
        memory_half = 1,
        memory_full = 2,
        memory_one_and_half = 3,
        memory_double = 4,
    };
    // What the governor measures and what it frees with; tests replace them.
    // Empty members take the real platform and frame calls.
    struct t_memory_seam {
        std::function<int64_t()> free_physical_memory; // bytes, read once per run
        std::function<int64_t()> memory_in_use;        // bytes of frames, cache files and textures
        std::function<void(int64_t age_ms)> purge_heap;
        std::function<void(long limit)> free_raw_frames;
        std::function<void(kvl_cached_media* media, long blockstart)> unload_block;
        std::function<wxArrayString()> ndi_sources;
    };
    static inline t_memory_seam memory_seam;

    static void getMemoryState(t_memorystate& level, double& budget, long& in_use);
    static t_memorystate load_level(double in_use, double budget);
    // The memory governor; does its work at most once per 1000 ms of frame clock.
    static void checkMem();
    // Forgets the budget and the free memory at start (a new run; tests).
    static void reset_memory_governor();

    static constexpr int64_t memory_check_interval_ms = 1000;
    static constexpr int64_t heap_purge_age_ms = 3000;
    static constexpr int64_t ndi_first_frame = 201;
    static inline double memory_budget = 0;
    static inline int64_t free_memory_at_start = -1;
    static inline int64_t lasttimememorychecked = 0;
    // NDI names whose opening failed; never tried again in this run.
    static inline std::set<wxString> failed_live_devices;
    // Load records of the blocks the cache reader bound, per media.
    static inline std::map<kvl_cached_media*, std::list<tloadproto>> loadprotocol;

private:
    // The cache while it lives (the frame-end step opens NDI sources with it).
    static inline kvl_globalmediacache* instance = nullptr;

    static GLuint makeTexture(wxSize size, compressiontype compression, uint32_t internalformat);
    static GLuint fill_fixed(int w, int h, uint32_t internalformat, GLenum format, const unsigned char* px);
    static void delete_texture(std::map<GLuint, std::unique_ptr<tex_proxy>>::iterator it);

    // A new object of the kind the type names, or null when none exists.
    static kvl_cached_media* create_kind(int type, const wxFileName& normalised);
    // Creates and opens the media for the path; null (reported) on failure.
    kvl_cached_media* open_new(wxString& path, const wxFileName& normalised, bool replaced, uint8_t internal);
    void list_media(const wxString& key, kvl_cached_media* media);
};
