/*
 * Implements what cached media have in common: the list of frame objects, picture and compressed
 * sizes, the clips using the medium, and the choice of its cache folder. setDimensions has to
 * supply the frame count before getFrame, which builds the list once and keeps it until
 * clearFramecontents. setFileName picks the cache folder through buildCachepath, which follows the
 * configured scheme. The clip set is worked on under clipmutex, the making of frames under
 * mediamutex. Many of the remaining methods are neutral defaults that do nothing or return a fixed
 * answer.
 */
#include "media/kvl_cached_media.h"

#include <cmath>
#include <limits>

#include <wx/dirdlg.h>
#include <wx/thread.h>

#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_operator_request.h"
#include "media/kvl_systemconfig.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"

namespace {

const char* const filecache_section = "/filecache/";
const char* const filesettings_section = "/media/mediafilesettings/";
const char* const codec_choice_key = "internal_externalcodec";
const char* const default_relpath = "cache";

// The cache schemes of `/filecache/` `usecache`.
enum t_cachescheme : int64_t { scheme_nocache = 0, scheme_relative = 1, scheme_absolute = 2 };

// Drops emptied handles: an emptied handle would move within the set's order.
void drop_empty(std::set<kvl_wptr<kvl_clip>>& s)
{
    // erase returns the following element, so the loop steps forward by hand only when it keeps
    // one.
    for (auto it = s.begin(); it != s.end();)
        it = it->get() ? std::next(it) : s.erase(it);
}

// `/filecache/` `relpath` when it is a relative path that stays below the
// media's folder; the default otherwise (reported once per value).
wxString safe_relpath()
{
    // An empty value, an absolute path, a leading slash or a path that fails the sanity check all
    // lead to the default, so the result can be appended to the source folder as it is.
    const wxString rel = kvl_system_config_string(filecache_section, "relpath", default_relpath);
    if (!rel.empty() && !wxFileName(rel).IsAbsolute() && !rel.StartsWith("/") && check_file_path_sanity(rel))
        return rel;
    KVL_INFO_ONCE("Cache folder setting /filecache/ relpath refused, using \"cache\": " + rel);
    return default_relpath;
}

// Callers append names directly to the result, so it must end in exactly the separator they need;
// a path that already has one is unchanged.
wxString with_separator(wxString s)
{
    if (!s.EndsWith(wxFileName::GetPathSeparator()))
        s += wxFileName::GetPathSeparator();
    return s;
}

// The absolute cache folder of the absolute and no-cache schemes.
wxString absolute_base()
{
    // The configured folder is created if need be, and only when that fails does the code below
    // look for a substitute.
    const wxString configured = kvl_system_config_string(
        filecache_section, std::string(default_abs_cachepath_tag().utf8_str()), default_abs_cachepath());
    if (kvl_paths_detail::make_private_dirs(configured))
        return with_separator(configured);
    wxString text = "The previous cachepath '" + configured + "' does not exist anymore.";
    // Without an operator to ask, a modal dialog would block the program. The default folder
    // serves this call only: the setting is not changed, so the next call tries the configured
    // folder again.
    if (!kvl_operator_request::may_ask()) {
        text += " / cannot handle under remote control. serve default path. performance warning";
        KVL_ERROR(text.utf8_str().data());
        return with_separator(default_abs_cachepath());
    }
    text += " Please Choose another one.";
    wxDirDialog chooser(nullptr, text);
    // A chosen folder is stored in the configuration; a cancelled dialog stores nothing and the
    // configured path is returned.
    if (chooser.ShowModal() == wxID_OK) {
        const wxString chosen = with_separator(chooser.GetPath());
        kvl_singleton_ref<kvl_config> conf;
        conf->setString(filecache_section, default_abs_cachepath_tag(), chosen);
        return chosen;
    }
    return with_separator(configured);
}

} // namespace

kvl_cached_media::kvl_cached_media() = default;

kvl_cached_media::~kvl_cached_media()
{
    clearFramecontents();
}

void kvl_cached_media::save(TiXmlElement&) {}
void kvl_cached_media::load(TiXmlElement&, long) {}
kvl_cached_media* kvl_cached_media::clone()
{
    return nullptr;
}
int kvl_cached_media::osccallback(const osc::ReceivedMessage&, wxString)
{
    return 0;
}
void kvl_cached_media::loadFrame(int, int) {}
void kvl_cached_media::onRefcount(long) {}

// Registers or removes one clip and reports the new number of distinct clips. Adding the same clip
// twice counts once, since clips is a set. An empty handle changes no registration, but the
// pruning and the report still happen.
void kvl_cached_media::setClipRefcount(uint8_t on, kvl_wptr<kvl_clip> clip)
{
    std::lock_guard<std::recursive_mutex> lock(clipmutex);
    drop_empty(clips);
    if (clip.get()) {
        if (on)
            clips.insert(clip);
        else
            clips.erase(clip);
    }
    // Called with clipmutex held; the mutex is recursive, so a handler may call getClipRefcount on
    // the same thread.
    onRefcount(long(clips.size()));
}

void kvl_cached_media::on_frame_end_globalmediacache() {}
void kvl_cached_media::setSpeed(kvl_wptr<kvl_widget>, double*) {}
void kvl_cached_media::seekToFrame(kvl_wptr<kvl_widget>, long, double*) {}
double kvl_cached_media::getFrameIndex(kvl_wptr<kvl_widget>)
{
    return 0;
}
bool kvl_cached_media::ready_for_playback(kvl_wptr<kvl_widget>)
{
    return true;
}
wxRealPoint kvl_cached_media::getMediaTranslationFactorXY(float, float)
{
    return wxRealPoint(1.0, 1.0);
}
wxString kvl_cached_media::getHardwareAccelerationString(kvl_wptr<kvl_widget>)
{
    return wxString();
}
void kvl_cached_media::setAlpha(uint8_t on)
{
    // The compressed size depends on alpha, so it is computed again with every change of the flag.
    alpha = on;
    setCompsize();
}
void kvl_cached_media::setSliced(uint8_t on)
{
    sliced = on;
}
void kvl_cached_media::setLossless(uint8_t on)
{
    lossless = on;
}
bool kvl_cached_media::isAlpha()
{
    return alpha != 0;
}
bool kvl_cached_media::isSliced()
{
    return sliced != 0;
}
bool kvl_cached_media::isLossless()
{
    return lossless != 0;
}
bool kvl_cached_media::is_remote_synchronizable()
{
    return false;
}
bool kvl_cached_media::is_editable()
{
    return false;
}
bool kvl_cached_media::can_select_layer_and_track()
{
    return true;
}
bool kvl_cached_media::can_do_slomo()
{
    return false;
}
bool kvl_cached_media::is_YUV420_Media()
{
    return false;
}
bool kvl_cached_media::want_expandfx_before_mutliframe_fx()
{
    return false;
}
wxString kvl_cached_media::getDefaultFX()
{
    return "0-No-Effect";
}
wxString kvl_cached_media::getDefaultSlomoFX()
{
    return "sys_SlowMotion";
}
wxSize kvl_cached_media::held_size()
{
    return wxSize(int(width), int(height));
}

kvl_cachedmediaframe* kvl_cached_media::getFrame(unsigned frame)
{
    // The compressor and the cache loader ask too: the frames are made once.
    std::lock_guard<std::recursive_mutex> lock(mediamutex);
    // All frame objects are made on the first request, numbered 0 to framecount - 1. This object
    // owns them through raw pointers. With a framecount of 0 the list stays empty and the caller
    // gets null.
    if (frames.empty()) {
        frames.reserve(framecount);
        for (uint32_t i = 0; i < framecount; ++i)
            frames.push_back(new kvl_cachedmediaframe(this, int32_t(i)));
    }
    if (frames.empty())
        return nullptr;
    // An index past the end yields the last frame: of 10 frames, a request for 12 returns number
    // 9. Looping is not done here; getLooped does that.
    return frames[std::min<size_t>(frame, frames.size() - 1)];
}

void kvl_cached_media::notify_mouse_state(float, float, int) {}
void kvl_cached_media::load(kvl_wptr<kvl_widget>) {}
void kvl_cached_media::unload(kvl_wptr<kvl_widget>) {}
void kvl_cached_media::preload() {}
int kvl_cached_media::get_preload_count()
{
    return 0;
}
bool kvl_cached_media::can_preload()
{
    return false;
}
bool kvl_cached_media::can_reload()
{
    return false;
}
wxString kvl_cached_media::getDisplayName()
{
    return sourcefile.GetFullName();
}
void kvl_cached_media::setCachecomplete(uint8_t on)
{
    cachecomplete = on;
}
long kvl_cached_media::get_media_modification_time(long)
{
    return 0;
}
bool kvl_cached_media::canPlayAudio()
{
    return false;
}

bool kvl_cached_media::setDimensions(wxSize size, unsigned frames_, float frame_ms, uint8_t alpha_)
{
    // Negative sides, such as the -1 of wxDefaultSize, become 0; converted straight to unsigned
    // they would be huge.
    return setDimensions(unsigned(std::max(0, size.GetWidth())), unsigned(std::max(0, size.GetHeight())),
                         frames_, frame_ms, alpha_);
}

bool kvl_cached_media::setDimensions(unsigned w, unsigned h, unsigned frames_, float frame_ms, uint8_t alpha_)
{
    // Refused before anything is assigned, so a call with no frames leaves the earlier dimensions
    // intact.
    if (frames_ == 0)
        return false;
    width = w;
    height = h;
    framecount = frames_;
    alpha = alpha_;
    frameduration = frame_ms;
    // Must follow the assignments of width, height and alpha, which it reads.
    setCompsize();
    // A single frame has no rate to check, and a duration that is zero, negative or not finite
    // gives none either.
    if (frames_ > 1 && std::isfinite(frame_ms) && frame_ms > 0)
        check_media_framerate(frame_ms, sourcefile);
    return true;
}

// Bytes of a picture in 4 x 4 blocks, with each side rounded up to a multiple of 4. A 5 x 5
// picture is stored as 8 x 8, so 64 bytes with alpha and 32 without. An empty picture still counts
// as one block, 16 or 8 bytes.
uint32_t kvl_cached_media::dxt_size(uint32_t w, uint32_t h, bool with_alpha)
{
    const uint64_t w4 = (uint64_t(w) + 3) / 4 * 4;
    const uint64_t h4 = (uint64_t(h) + 3) / 4 * 4;
    const uint64_t p = w4 * h4;
    const uint64_t bytes = with_alpha ? std::max<uint64_t>(p, 16) : std::max<uint64_t>(p / 2, 8);
    // The arithmetic is 64-bit, and a result too large for the return type is capped instead of
    // wrapping to a small size.
    return uint32_t(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

void kvl_cached_media::setCompsize()
{
    compsize = dxt_size(width, height, alpha != 0);
}

unsigned kvl_cached_media::getLooped(float frame) const
{
    if (framecount == 0 || !std::isfinite(frame))
        return 0;
    // A floored modulo: fmod of whole numbers is exact in double precision, and
    // unlike a cast to an integer type it holds for every finite float.
    const double n = double(framecount);
    // With 10 frames, 12.7 is floored to 12 and gives 2; -1 leaves a remainder of -1 and becomes
    // 9. -10 leaves a negative zero, which skips the addition and converts to 0.
    double r = std::fmod(std::floor(double(frame)), n);
    if (r < 0)
        r += n;
    const unsigned out = unsigned(r);
    return out < framecount ? out : 0;
}

unsigned kvl_cached_media::getRGBSize()
{
    std::lock_guard<std::recursive_mutex> lock(mediamutex);
    return width * height * 3;
}

unsigned kvl_cached_media::getRGBASize()
{
    std::lock_guard<std::recursive_mutex> lock(mediamutex);
    return width * height * 4;
}

void kvl_cached_media::clearFramecontents()
{
    // Open cache files point at these frames: they go first.
    kvl_cachedmediaframe::unloadmemfiles(this);
    // Leaves the list empty, which makes the next getFrame build new frames from the framecount of
    // that moment.
    while (!frames.empty()) {
        delete frames.back();
        frames.pop_back();
    }
}

long kvl_cached_media::getClipRefcount()
{
    std::lock_guard<std::recursive_mutex> lock(clipmutex);
    // Clips that have gone away empty their handles without unregistering, so they are dropped
    // before counting.
    drop_empty(clips);
    return long(clips.size());
}

void kvl_cached_media::setFileName(const wxFileName& file)
{
    sourcefile = file;
    // The test relies on the order of the mediatype values: types after mediatype_picturefolder
    // get no cache folder, and cachepath keeps its previous value.
    const mediatype t = getType();
    if (t > mediatype_picturefolder)
        return;
    cachepath = buildCachepath(file, t);
    kvl_paths_detail::make_private_dirs(cachepath.GetPath());
}

void kvl_cached_media::addToResetList(uint8_t on, kvl_wptr<kvl_clip> clip)
{
    drop_empty(resetlist);
    if (!clip.get())
        return;
    if (on)
        resetlist.insert(clip);
    else
        resetlist.erase(clip);
}

void kvl_cached_media::resetclips()
{
    drop_empty(resetlist);
    // Copies: a reset may register or unregister clips.
    const std::vector<kvl_wptr<kvl_clip>> list(resetlist.begin(), resetlist.end());
    for (const kvl_wptr<kvl_clip>& c : list) {
        // The handle is tested again right before use, because a reset earlier in this loop may
        // have ended this clip. Without an installed hook nothing is reset.
        kvl_wptr<kvl_clip> clip = c;
        if (clip.get() && reset_clip_hook)
            reset_clip_hook(*clip);
    }
}

// Moves both registrations to this medium, as when it takes the place of another. Clips known to
// both are merged by the sets. Only this medium's onRefcount is told; the emptied one gets no
// call.
void kvl_cached_media::take_clips_from(kvl_cached_media& from)
{
    // Taking from itself would end in clearing its own sets and lose every clip.
    if (&from == this)
        return;
    // Both mutexes are taken together without deadlock, even if another thread moves clips the
    // opposite way.
    std::scoped_lock lock(clipmutex, from.clipmutex);
    drop_empty(from.clips);
    drop_empty(from.resetlist);
    clips.insert(from.clips.begin(), from.clips.end());
    resetlist.insert(from.resetlist.begin(), from.resetlist.end());
    from.clips.clear();
    from.resetlist.clear();
    onRefcount(long(clips.size()));
}

void kvl_cached_media::get_external_internal_via_config(const wxFileName& file, wxString& choice,
                                                        wxString& key)
{
    kvl_singleton_ref<kvl_config> conf;
    key = kvl_config::make_ascii7bit_config_key(file.GetLongPath());
    const wxString section = filesettings_section + key;
    // Even a lookup writes the file name into the section, so the section records which file its
    // derived key belongs to. The choice reads "unknown" until one has been stored.
    conf->setString(section, "filename", file.GetLongPath());
    choice = conf->getString(std::string(section.utf8_str()), codec_choice_key, "unknown");
}

void kvl_cached_media::set_external_internal_via_config(const wxFileName& file, const wxString& choice)
{
    kvl_singleton_ref<kvl_config> conf;
    const wxString key = kvl_config::make_ascii7bit_config_key(file.GetLongPath());
    const wxString section = filesettings_section + key;
    conf->setString(section, "filename", file.GetLongPath());
    conf->setString(section, codec_choice_key, choice);
}

bool kvl_cached_media::is_internal_cached_media(const wxFileName& file)
{
    // Only a stored "internal" counts; "unknown" and any other text give false.
    wxString choice, key;
    get_external_internal_via_config(file, choice, key);
    return choice == "internal";
}

wxFileName kvl_cached_media::buildCachepath(const wxFileName& source, mediatype type)
{
    const int64_t usecache = kvl_system_config_long(filecache_section, "usecache", scheme_relative);
    wxString base;
    // Picture folders are cached beside their source whatever the scheme. The no-cache scheme
    // still gets a folder, the same as the absolute one. That branch may open the folder chooser.
    if (type == mediatype_picturefolder || usecache == scheme_relative)
        base = with_separator(source.GetPathWithSep() + safe_relpath());
    else if (usecache == scheme_nocache || usecache == scheme_absolute)
        base = absolute_base();
    // These two types get a folder of their own, named from file name and extension without the
    // dot: /m/a.mov with the relative scheme and "cache" gives /m/cache/amov/. Other types use the
    // base folder itself.
    if (type == mediatype_legacy_movie || type == mediatype_picturefolder)
        return wxFileName::DirName(base + source.GetName() + source.GetExt());
    return wxFileName::DirName(base);
}
