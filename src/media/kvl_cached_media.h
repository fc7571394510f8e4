#pragma once
// The media base: what every media kind shares (source and cache folder, image
// size, frame count and duration, storage flags, the per-frame objects, the
// clips that use the media and the clips reset when its content is replaced),
// and the class-wide services around media files (per-file codec choice, the
// frame-cache folder rule). The global media cache owns every media object.
//
// Threads: made, opened, deleted and asked for textures on the main thread.
// getRGBSize/getRGBASize and getFrame (under mediamutex), getClipRefcount (under clipmutex)
// and buildCachepath may be called from worker threads; the atomic flags and
// sizes below may be read on any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "widgets/kvl_ptr.h"

class TiXmlElement;
class kvl_cachedmediaframe;
class kvl_clip;
class kvl_widget;
namespace osc {
class ReceivedMessage;
}

// The media kinds as getType and the type detection number them.
enum mediatype : int {
    mediatype_legacy_movie = 0, // avi, mpg, mpeg not played by FFmpeg: detection result only
    mediatype_picturefolder = 1,
    mediatype_unassigned = 2,
    mediatype_picture = 3,
    mediatype_flash = 4, // detection result only
    mediatype_live = 5,
    mediatype_ffmpeg = 6,
    mediatype_text = 7,
    mediatype_richtext = 8,
    mediatype_bridge = 9, // detection result only
    mediatype_hap = 10,
    mediatype_pdf = 11,
    mediatype_unknown = 12,
};

class kvl_cached_media {
public:
    kvl_cached_media();
    // Deletes the frame objects, last first.
    virtual ~kvl_cached_media();
    kvl_cached_media(const kvl_cached_media&) = delete;
    kvl_cached_media& operator=(const kvl_cached_media&) = delete;

    // ---- virtual operations with their base behaviour
    virtual void save(TiXmlElement& element);
    virtual void load(TiXmlElement& element, long offset);
    virtual kvl_cached_media* clone();
    virtual int osccallback(const osc::ReceivedMessage& message, wxString idstring);
    virtual mediatype getType() = 0;
    // The argument points at the source's name (a wxString). The kind opens and
    // checks the source, calls setFileName and setDimensions and answers whether
    // the media is usable; on failure errortext says why.
    virtual bool openVerifyInit(void* name) = 0;
    virtual void loadFrame(int frame, int priority);
    // In: *io the frame number (already wrapped by getLooped); out: *io the GL
    // texture to bind.
    virtual void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) = 0;
    virtual void onRefcount(long clips);
    virtual void setClipRefcount(uint8_t on, kvl_wptr<kvl_clip> clip);
    virtual void on_frame_end_globalmediacache();
    virtual void setSpeed(kvl_wptr<kvl_widget> clip, double* speed);
    virtual void seekToFrame(kvl_wptr<kvl_widget> clip, long frame, double* position);
    virtual double getFrameIndex(kvl_wptr<kvl_widget> clip);
    virtual bool ready_for_playback(kvl_wptr<kvl_widget> clip);
    virtual wxRealPoint getMediaTranslationFactorXY(float a, float b);
    virtual wxString getHardwareAccelerationString(kvl_wptr<kvl_widget> clip);
    virtual void setAlpha(uint8_t on);
    virtual void setSliced(uint8_t on);
    virtual void setLossless(uint8_t on);
    virtual bool isAlpha();
    virtual bool isSliced();
    virtual bool isLossless();
    virtual bool is_remote_synchronizable();
    virtual bool is_editable();
    virtual bool can_select_layer_and_track();
    virtual bool can_do_slomo();
    virtual bool is_YUV420_Media();
    virtual bool want_expandfx_before_mutliframe_fx();
    virtual wxString getDefaultFX();
    virtual wxString getDefaultSlomoFX();
    // The size its texture holds a frame at: its own unless it keeps its
    // frames smaller (a still scaled at load to what the output shows).
    virtual wxSize held_size();
    // The frame object min(frame, n - 1), all n made on the first call; null
    // when the media has no frames.
    virtual kvl_cachedmediaframe* getFrame(unsigned frame);
    virtual void notify_mouse_state(float x, float y, int state);
    virtual void load(kvl_wptr<kvl_widget> clip);
    virtual void unload(kvl_wptr<kvl_widget> clip);
    virtual void preload();
    virtual int get_preload_count();
    virtual bool can_preload();
    virtual bool can_reload();
    virtual wxString getDisplayName();
    virtual void setCachecomplete(uint8_t on);
    virtual long get_media_modification_time(long frame);
    virtual bool canPlayAudio();
    virtual bool setDimensions(wxSize size, unsigned frames, float frame_ms, uint8_t alpha);
    // False and nothing stored for 0 frames.
    virtual bool setDimensions(unsigned w, unsigned h, unsigned frames, float frame_ms, uint8_t alpha);

    // ---- non-virtual operations
    void setCompsize();
    // The frame position wrapped into the media as a floored modulo: -1 gives
    // the last frame, -15 on 10 frames 5; NaN, infinity and no frames give 0.
    unsigned getLooped(float frame) const;
    unsigned getRGBSize();
    unsigned getRGBASize();
    void clearFramecontents();
    long getClipRefcount();
    // Stores the source; for types 0 and 1 also derives and creates (0700) the
    // frame-cache folder.
    void setFileName(const wxFileName& file);
    void addToResetList(uint8_t on, kvl_wptr<kvl_clip> clip);
    // Resets every clip of the reset list through reset_clip_hook; emptied
    // handles are dropped on the way.
    void resetclips();

    // Moves the clips and the reset list of `from` to this media (a reload
    // that replaced the object); `from` keeps none afterwards.
    void take_clips_from(kvl_cached_media& from);

    // ---- class-wide
    // The per-file codec choice ("internal", "external" or "unknown") and the
    // file's configuration key; records the file's "filename" as a side effect.
    static void get_external_internal_via_config(const wxFileName& file, wxString& choice, wxString& key);
    static void set_external_internal_via_config(const wxFileName& file, const wxString& choice);
    static bool is_internal_cached_media(const wxFileName& file);
    // The frame-cache folder of a source (with a trailing separator).
    static wxFileName buildCachepath(const wxFileName& source, mediatype type);
    // DXT size of one w x h frame: DXT5 when alpha, else DXT1 (saturating).
    static uint32_t dxt_size(uint32_t w, uint32_t h, bool alpha);

    // How the clip layer resets a clip's sliders; installed by the clip's
    // owner. Without it resetclips only drops emptied handles.
    static inline std::function<void(kvl_clip&)> reset_clip_hook;

    // ---- members
    wxString errortext;
    // Flags and sizes the worker threads read while the main thread (opening)
    // or the cache reader (a block's header) writes them: atomic, so each
    // read sees a whole value.
    std::atomic<uint8_t> opening{0};
    std::vector<kvl_cachedmediaframe*> frames; // owned
    std::recursive_mutex mediamutex;
    uint8_t internal = 0;
    std::atomic<uint8_t> alpha{0};
    std::atomic<uint8_t> lossless{0};
    std::atomic<uint8_t> sliced{0};
    wxString videocodec;
    wxString audiocodec;
    wxString pixelformat;
    uint32_t videobitrate = 0, audiobitrate = 0;
    uint32_t audiochannels = 0, audiosamplerate = 0;
    wxFileName sourcefile;
    wxFileName cachepath;
    std::atomic<uint8_t> cachecomplete{0}; // set by the compressor
    uint32_t width = 0, height = 0;
    uint32_t framecount = 0;
    std::atomic<float> frameduration{0};
    std::atomic<uint32_t> compsize{0};
    std::set<kvl_wptr<kvl_clip>> resetlist;
    std::set<kvl_wptr<kvl_clip>> clips;
    std::recursive_mutex clipmutex;
};
