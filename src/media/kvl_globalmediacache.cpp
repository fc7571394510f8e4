/*
 * Opens media files and capture devices, keeps them in a registry by path, and runs the pool of GL
 * textures they draw into. openMedia settles the path, looks in p_smartmedia and otherwise has
 * open_new create and open the object; reloadMedia swaps an object under its key. At the end of a
 * frame the textures lent for that frame return to the pool, and checkMem unloads cached frame
 * blocks when memory runs high. smartmedia_critsect guards the registry and, where locks nest, is
 * taken before smartmedia_erase_critsect and loadprotocol_critsect. The texture pool takes no lock
 * and calls GL directly, so it belongs to the GL thread.
 */
#include "media/kvl_globalmediacache.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <system_error>

#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/thread.h>

#include "media/kvl_cached_pic.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_cachedpicturefolder.h"
#include "media/kvl_cachedrichtext.h"
#include "media/kvl_cachedtext.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_ffmpegmedia.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_livecapture.h"
#include "media/kvl_media_hap.h"
#include "media/kvl_mediaclasspdf.h"
#include "media/kvl_operator_request.h"
#include "media/kvl_systemconfig.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_rendersize.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

wxDEFINE_EVENT(kvl_wxevent_mediaupdate, wxCommandEvent);

namespace {

// The system's own frame codes that hold four-byte BGRA pixels.
constexpr uint32_t frameformat_lzf_bgra = 0xFF00;
constexpr uint32_t frameformat_sliced_bgra = 0xFF10;
const char* const unknown_media_error = "ME016: Unknown media or unknown error";

bool ext_is(const wxFileName& f, const char* ext)
{
    return f.GetExt().CmpNoCase(ext) == 0;
}

// The name parts of two paths (no folder, no extension), lower case.
int compare_by_lowercase_name(const wxString& a, const wxString& b)
{
    // Folder and extension play no part, so "b/Intro.mov" and "a/intro.png" compare as equal.
    return wxFileName(a).GetName().Lower().Cmp(wxFileName(b).GetName().Lower());
}

void add_sorted(wxArrayString& list, const wxString& entry)
{
    list.Add(entry);
    list.Sort(compare_by_lowercase_name);
}

void report_error(const wxString& text)
{
    KVL_ERROR(text.utf8_str().data());
}

void report_cannot_open(const wxString& path, const wxString& why)
{
    report_error("Cannot open " + path + "\n\n" + (why.empty() ? wxString(unknown_media_error) : why));
}

} // namespace

// ================================================================ pool

long kvl_globalmediacache::tex_proxy::getMemory() const
{
    // The size is worked out from the stored shape, not asked of GL. delete_texture subtracts what
    // giveTexture added, so the shape must not change while the texture lives, or texmemory
    // drifts. A raw 1920x1080 texture counts 6,220,800 bytes as GL_RGB and 8,294,400 as GL_RGBA; a
    // raw format not listed counts 0.
    switch (compression) {
    case compression_dxt1:
        return long(
            mesa_compressed_texture_size(int(width), int(height), 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    case compression_dxt5:
        return long(
            mesa_compressed_texture_size(int(width), int(height), 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    case compression_raw:
        break;
    }
    const uint32_t pixels = width * height;
    switch (internalformat) {
    case GL_RGB:
    case GL_BGR:
        return long(uint32_t(pixels * 3u));
    case GL_RGBA:
    case GL_RGBA8:
    case GL_BGRA:
        return long(uint32_t(pixels * 4u));
    default:
        return 0;
    }
}

GLuint kvl_globalmediacache::hand_out(uint32_t width, uint32_t height, texlifetime lifetime,
                                      compressiontype compression, uint32_t internalformat)
{
    return giveTexture(width, height, lifetime, compression, internalformat);
}

void kvl_globalmediacache::take_back(GLuint* name)
{
    release_texture(name);
}

GLuint kvl_globalmediacache::giveTexture(uint32_t width, uint32_t height, texlifetime lifetime,
                                         compressiontype compression, uint32_t internalformat)
{
    // A free texture is reused only when size, compression and internal format all match. It comes
    // back with its old pixels and its old filter and wrap settings, so the caller has to fill it.
    for (auto it = freetextures.begin(); it != freetextures.end(); ++it) {
        tex_proxy* p = it->second;
        if (p->width == width && p->height == height && p->compression == compression &&
            p->internalformat == internalformat) {
            p->lifetime = lifetime;
            usedtextures.emplace(it->first, p);
            freetextures.erase(it);
            return p->name;
        }
    }
    auto p = std::make_unique<tex_proxy>();
    p->width = width;
    p->height = height;
    p->lifetime = lifetime;
    p->compression = compression;
    p->internalformat = internalformat;
    p->created = long(kvl_frameclock::millis);
    p->name = makeTexture(wxSize(int(width), int(height)), compression, internalformat);
    const GLuint name = p->name;
    texmemory += p->getMemory();
    usedtextures.emplace(name, p.get());
    // createdtextures owns the record; usedtextures and freetextures only point to it. A texture
    // is in one of those two at a time, and moving it between them costs no GL call.
    createdtextures.emplace(name, std::move(p));
    return name;
}

// Returns a texture to the pool and zeroes the caller's variable. Nothing is deleted in GL;
// purge_freetextures does that later.
void kvl_globalmediacache::release_texture(GLuint* name)
{
    if (!name || *name == 0)
        return;
    // A name the pool did not create is left alone, and so is the caller's variable.
    if (createdtextures.find(*name) == createdtextures.end())
        return;
    // The shared black texture stays in use whoever gives it back, otherwise giveTexture could
    // lend it out to be drawn over. A name that is already free is not found in usedtextures, so
    // it is not moved twice.
    if (*name != blacktex) {
        auto it = usedtextures.find(*name);
        if (it != usedtextures.end()) {
            it->second->lifetime = texlifetime_unlock;
            freetextures.emplace(it->first, it->second);
            usedtextures.erase(it);
        }
    }
    *name = 0;
}

bool kvl_globalmediacache::set_texture_lifetime(GLuint name, texlifetime lifetime)
{
    // Only a texture in use has a lifetime to change. The black texture is refused, because a
    // shorter lifetime would let releaseTex put it back among the free ones.
    auto it = usedtextures.find(name);
    if (it == usedtextures.end() || name == blacktex)
        return false;
    it->second->lifetime = lifetime;
    return true;
}

void kvl_globalmediacache::releaseTex(texlifetime lifetime)
{
    // Moves every used texture of this lifetime to the free ones. erase hands back the next
    // iterator, which keeps the loop valid while entries leave the map.
    for (auto it = usedtextures.begin(); it != usedtextures.end();) {
        if (it->second->lifetime == lifetime) {
            freetextures.emplace(it->first, it->second);
            it = usedtextures.erase(it);
        } else {
            ++it;
        }
    }
}

void kvl_globalmediacache::onUnlock()
{
    releaseTex(texlifetime_unlock);
}

void kvl_globalmediacache::delete_texture(std::map<GLuint, std::unique_ptr<tex_proxy>>::iterator it)
{
    // The size has to be subtracted before the erase, which destroys the record. The used and free
    // maps are not touched here, so the caller must drop its own entries that point to this
    // record.
    texmemory -= it->second->getMemory();
    GLuint n = it->first;
    glDeleteTextures(1, &n);
    createdtextures.erase(it);
}

void kvl_globalmediacache::purge_freetextures()
{
    for (auto& [name, p] : freetextures) {
        auto it = createdtextures.find(name);
        if (it != createdtextures.end())
            delete_texture(it);
    }
    freetextures.clear();
}

void kvl_globalmediacache::cleartexturepool()
{
    // Deletes used textures as well, so no name handed out earlier is valid afterwards. The names
    // of the fixed textures are zeroed with them, since GL may give those numbers to new textures.
    while (!createdtextures.empty())
        delete_texture(createdtextures.begin());
    usedtextures.clear();
    freetextures.clear();
    texmemory = 0;
    blacktex = blacktex_transparent = whitetex = whitetex_transparent = chessboard_tex = 0;
}

bool kvl_globalmediacache::hasTextureInternalFormat(GLuint name, uint32_t format)
{
    auto it = createdtextures.find(name);
    if (it == createdtextures.end())
        return false;
    // These two codes name a way of storing frames, not a GL format; both hold BGRA pixels and so
    // match a texture made for GL_BGRA.
    if (format == frameformat_lzf_bgra || format == frameformat_sliced_bgra)
        format = GL_BGRA;
    return it->second->internalformat == format;
}

wxSize kvl_globalmediacache::getTexSizeCached(GLenum target, GLuint name)
{
    auto it = createdtextures.find(name);
    if (it != createdtextures.end())
        return wxSize(int(it->second->width), int(it->second->height));
    // Only a texture from outside the pool gets this far. Asking GL can stall the pipeline, hence
    // the log line, and it needs the texture bound, so both earlier bindings are read first and
    // put back after.
    KVL_DEBUG("kvl_globalmediacache", "performance warning: get texture size via OpenGL");
    GLint bound2d = 0, boundrect = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound2d);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &boundrect);
    glBindTexture(target, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound2d));
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(boundrect));
    return wxSize(w, h);
}

// Copies a texture in one of two ways. The test and the compressed copy read whatever is bound to
// GL_TEXTURE_2D, so the caller must have source bound there; only the uncompressed way uses the
// source name. Either way destination is left bound.
void kvl_globalmediacache::copy_texture(GLuint source, GLuint destination, const wxRect& rect)
{
    GLint compressed = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    if (compressed) {
        GLint format = 0, size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        // The blocks pass through a pixel buffer and need not travel through client memory. While
        // the buffer is bound, the null pointers below mean offset 0 in it. It must be unbound
        // again, or later pixel transfers would take their pointers for offsets too.
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, size, nullptr, GL_STREAM_COPY);
        glGetCompressedTexImage(GL_TEXTURE_2D, 0, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        glBindTexture(GL_TEXTURE_2D, destination);
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GLenum(format),
                                  size, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
        return;
    }
    if (!copy_fbo)
        return;
    copy_fbo->Bind();
    {
        glreadbufferrestorer read(GL_COLOR_ATTACHMENT0);
        copy_fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
        glBindTexture(GL_TEXTURE_2D, destination);
        // Reads from the framebuffer's attachment, which is source, and defines the destination's
        // level 0 anew as GL_RGBA in the size of rect.
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rect.x, rect.y, rect.width, rect.height, 0);
    }
    copy_fbo->Unbind();
}

void kvl_globalmediacache::blacken_texture(GLuint* name)
{
    // Does nothing during shutdown or without the framebuffer object.
    if (kvl_frameclock::shuttingdown || !name || !copy_fbo)
        return;
    copy_fbo->Bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    copy_fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *name, 0);
    const wxSize size = getTexSizeCached(GL_TEXTURE_2D, *name);
    {
        // The viewport is set to the texture's size for the clear and put back at the end of this
        // block. The clear takes the GL clear colour that is current.
        glviewportrestorer viewport;
        kvl_glViewport(0, 0, size.GetWidth(), size.GetHeight());
        glClear(GL_COLOR_BUFFER_BIT);
    }
    copy_fbo->Unbind();
}

// Fills the pool ahead of use. All textures are requested before any is returned, so equal
// requests cannot share one: three tracks end up with three render-size textures. The frame end
// then moves them to the free ones, where giveTexture finds them.
void kvl_globalmediacache::prepare_textures(std::vector<t_texture> requests)
{
    const int tracks = track_count_hook ? std::max(0, track_count_hook()) : 0;
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    for (int i = 0; i < tracks; ++i)
        requests.push_back({uint32_t(w), uint32_t(h), GL_RGBA8, compression_raw});
    for (const t_texture& r : requests)
        giveTexture(r.width, r.height, texlifetime_frame, compressiontype(r.compression), r.internalformat);
    on_frame_end_globalmediacache();
}

void kvl_globalmediacache::onResize()
{
    // Textures of the old size are of no more use. Those with unlock and frame lifetimes are
    // returned first, because the purge deletes only free textures; the ones held until their
    // release survive.
    releaseTex(texlifetime_unlock);
    on_frame_end_globalmediacache();
    purge_freetextures();
}

GLuint kvl_globalmediacache::makeTexture(wxSize size, compressiontype compression, uint32_t internalformat)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // There is only level 0. With GL's default minifying filter, which wants mipmaps, the texture
    // would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const int w = size.GetWidth(), h = size.GetHeight();
    switch (compression) {
    case compression_dxt1:
        glCompressedTexImage2D(
            GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, w, h, 0,
            GLsizei(mesa_compressed_texture_size(w, h, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT)), nullptr);
        break;
    case compression_dxt5:
        glCompressedTexImage2D(
            GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, w, h, 0,
            GLsizei(mesa_compressed_texture_size(w, h, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)), nullptr);
        break;
    case compression_raw: {
        // GL_BGRA and GL_BGR are pixel formats, never storage formats.
        const bool rgb = internalformat == GL_RGB || internalformat == GL_BGR;
        // The null pointer reserves storage without filling it, so the content is undefined until
        // the first upload or draw.
        glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGB : GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        break;
    }
    }
    return name;
}

GLuint kvl_globalmediacache::fill_fixed(int w, int h, uint32_t internalformat, GLenum format,
                                        const unsigned char* px)
{
    // texlifetime_release keeps the texture out of the two bulk returns, at unlock and at frame
    // end. It is left bound on return, and the constructor relies on that to set filters.
    GLuint t = giveTexture(uint32_t(w), uint32_t(h), texlifetime_release, compression_raw, internalformat);
    glBindTexture(GL_TEXTURE_2D, t);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows in px are packed without padding, while the usual alignment of 4 would expect a 3-byte
    // RGB row to be padded. The setting is global GL state, so the earlier value is put back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, px);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return t;
}

// ================================================================ lifetime

kvl_globalmediacache::kvl_globalmediacache()
    : kvl_filesaveable("Footage", "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*",
                       _("Open Media"))
{
    // Sets texmemory and the fixed texture names to 0 before the first texture is made.
    cleartexturepool();
    copy_fbo = std::make_unique<FramebufferObject>();
    get_gl_max_texture_size();
    // Asked here, on the GL thread at engine start, and kept for the run.
    kvl_media_hap::note_gl_support();

    const unsigned char white[4] = {255, 255, 255, 255};
    const unsigned char white_transparent[4] = {255, 255, 255, 0};
    blacktex = fill_fixed(1, 1, GL_RGB, GL_RGB, black_pixel);
    blacktex_transparent = fill_fixed(1, 1, GL_RGBA, GL_RGBA, transparent_pixel);
    whitetex = fill_fixed(1, 1, GL_RGBA, GL_RGBA, white);
    whitetex_transparent = fill_fixed(1, 1, GL_RGBA, GL_RGBA, white_transparent);
    // These calls act on the texture that fill_fixed bound last, so they must follow it directly.
    // Nearest filtering with repeat turns the 2x2 texture below into a chessboard with sharp edges
    // when it is tiled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    chessboard_tex = fill_fixed(2, 2, GL_RGBA, GL_RGBA, chessboard_pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);

    // Installed once the fixed textures exist and before any device is opened, so that media
    // opened below find a working pool.
    kvl_texturepool::install(this);
    kvl_pictureopener::install(this);

    std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
    FreeImage_Initialise(TRUE);
    medialist_text.Add(_("New text"));
    kvl_combo::updateChoices();
    medialist_richtext.Add(_("New Richtext"));
    kvl_combo::updateChoices();
    medialist_richtext.Add(_("Edit Richtext"));
    kvl_combo::updateChoices();

    // Finding NDI sources starts with the engine, once the configuration exists.
    kvl_livecapture::ndi_start_discovery();
    bool open_live = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        open_live = conf->getBool("/media/live/", "open", true);
    }
    if (open_live) {
        const wxArrayString found = kvl_livecapture::getLiveDevices();
        for (const wxString& n : found)
            livedevice_names.Add(n);
        for (const wxString& n : livedevice_names)
            if (live_device_may_open(n))
                openCaptureDevice(n);
    }
    // The own output is opened even when the setting keeps the other live devices closed.
    openCaptureDevice(kvl_livecapture::own_output_name);

    instance = this;
    lasttimememorychecked = 0;
    // The workers start last, when the registry, the pool and the instance pointer are in place.
    p_CT = new kvl_compressthread();
    p_CT->Run(compressor_priority);
    KVL_DEBUG("kvl_globalmediacache", "%s", "kvl_queueingcacheloader warning: cache warmup disabled");
    p_QL = new kvl_queueingcacheloader();
    p_QL->Run(loader_priority);
}

kvl_globalmediacache::~kvl_globalmediacache()
{
    // The threads go first: nothing they use may be deleted under them.
    delete p_CT;
    p_CT = nullptr;
    delete p_QL;
    p_QL = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
        kvl_cachedmediaframe::unloadallmemfiles();
        {
            std::lock_guard<std::recursive_mutex> protocol(loadprotocol_critsect);
            loadprotocol.clear();
        }
        // The media go before FreeImage, the texture pool and the framebuffer object, so that
        // their destructors still find these in place.
        purge_media(purge_all);
        // Objects replaced by a reload are no longer in the registry, so purge_media does not
        // reach them.
        for (kvl_cached_media* m : retired_media) {
            forget_media(m);
            delete m;
        }
        retired_media.clear();
        kvl_livecapture::ndi_shutdown_ndi();
        FreeImage_DeInitialise();
        kvl_cachedtext::drop_shared_state();
        cleartexturepool();
        copy_fbo.reset();
    }
    kvl_pictureopener::uninstall(this);
    kvl_texturepool::uninstall(this);
    instance = nullptr;
}

bool kvl_globalmediacache::live_device_may_open(const wxString& name)
{
    kvl_singleton_ref<kvl_config> conf;
    // With "ignoreunknown" on, which is the default, a device opens only when its own section says
    // "known"; a device without an entry reads as "unknown" and stays closed. The own output
    // always passes.
    if (!conf->getBool("/media/live/", "ignoreunknown", true) || name == kvl_livecapture::own_output_name)
        return true;
    const wxString section = "/media/live/" + kvl_livecapture::section_key(name);
    return conf->getString(std::string(section.utf8_str()), "opening_state", "unknown") == "known";
}

// ================================================================ factory

int kvl_globalmediacache::kvl_getMediatype(const wxFileName& file)
{
    // The first match wins, so the order matters: tests on the name come before the HAP and FFmpeg
    // probes, and a text file is never probed as a movie. An .avi that FFmpeg accepts is
    // mediatype_ffmpeg; the extension test near the end catches only those it turned down.
    const wxString full = file.GetFullPath();
    if (full.empty())
        return mediatype_unknown;
    // The format is told by the extension; the name goes over as UTF-8.
    if (FreeImage_GetFIFFromFilename(full.utf8_str().data()) != FIF_UNKNOWN)
        return mediatype_picture;
    const wxString name = file.GetName();
    if (ext_is(file, "kvlbridge"))
        return mediatype_bridge;
    if (ext_is(file, "kvltext") || name.StartsWith("(kvl_text)"))
        return mediatype_text;
    if (ext_is(file, "kvlrichtext") || name.StartsWith("(kvl_richtext)"))
        return mediatype_richtext;
    if (ext_is(file, "swf"))
        return mediatype_flash;
    if (ext_is(file, "pdf"))
        return mediatype_pdf;
    if (kvl_media_hap::is_hap_file(full))
        return mediatype_hap;
    if (kvl_ffmpegmedia::is_ffmpeg_media(full))
        return mediatype_ffmpeg;
    if (ext_is(file, "avi") || ext_is(file, "mpg") || ext_is(file, "mpeg"))
        return mediatype_legacy_movie;
    return mediatype_unknown;
}

kvl_cached_media* kvl_globalmediacache::create_kind(int type, const wxFileName& normalised)
{
    // Makes an unopened object that the caller owns. Null stands for the types without a class
    // here, such as flash, bridge and the legacy movies, and makes open_new go on to the text
    // prompts or report an error.
    switch (type) {
    case mediatype_picture:
        if (kvl_cachedpicturefolder::isPictureFolder(normalised.GetFullPath()))
            return new kvl_cachedpicturefolder();
        return new kvl_cached_pic();
    case mediatype_ffmpeg:
        return new kvl_ffmpegmedia();
    case mediatype_text:
        return new kvl_cachedtext();
    case mediatype_richtext:
        return new kvl_cachedrichtext();
    case mediatype_hap:
        return new kvl_media_hap();
    case mediatype_pdf:
        return new kvl_mediaclasspdf();
    default:
        return nullptr;
    }
}

// Creates and opens a media without registering it: the caller owns the result. path may be
// rewritten, to the text's made-up name or to the replacement file, and is then the key to
// register. Null means that nothing was opened and nothing is left to free.
kvl_cached_media* kvl_globalmediacache::open_new(wxString& path, const wxFileName& normalised, bool replaced,
                                                 uint8_t internal)
{
    const wxString full = normalised.GetFullPath();
    // A folder, pipe or device is no media file, and probing a pipe would wait
    // for a writer.
    std::error_code ec;
    const std::filesystem::path fs_full(kvl_path_bytes(full));
    // A path that does not exist passes, because names such as "New text" stand for no file.
    if (std::filesystem::exists(fs_full, ec) && !std::filesystem::is_regular_file(fs_full, ec)) {
        report_cannot_open(path, unknown_media_error);
        return nullptr;
    }

    const bool new_text = path == _("New text");
    const bool new_richtext = path == _("New Richtext") || path == _("New Richtext Do Not Show Dialog");
    // The text prompts are the operator's: remote input never opens them.
    const bool may_prompt = kvl_operator_request::may_ask();

    // A made-up text name is no path: a "/" in the text names no folder.
    const int type = path.StartsWith(kvl_cachedtext::name_prefix)       ? int(mediatype_text)
                     : path.StartsWith(kvl_cachedrichtext::name_prefix) ? int(mediatype_richtext)
                                                                        : kvl_getMediatype(normalised);
    kvl_cached_media* media = nullptr;
    if (type == mediatype_flash) {
        report_cannot_open(path, wxString());
        return nullptr;
    }
    media = create_kind(type, normalised);
    if (!media) {
        // getMediaText hands back the name to register, or a fixed marker when there is no text.
        // The marker ends the open without an error message.
        if (new_text && may_prompt) {
            auto* text = new kvl_cachedtext();
            path = text->getMediaText(path);
            media = text;
            if (path == "(kvl_no_text)") {
                delete media;
                return nullptr;
            }
        } else if (new_richtext && (may_prompt || path == _("New Richtext Do Not Show Dialog"))) {
            // The hidden editor asks nothing: copies of a rich text open it from anywhere.
            auto* text = new kvl_cachedrichtext();
            path = text->getMediaText(path);
            media = text;
            if (path == "(kvl_no_richtext)") {
                delete media;
                return nullptr;
            }
        } else {
            if (wxThread::IsMain())
                report_error("Error: Cannot open this media type: " + path);
            return nullptr;
        }
    }

    if (replaced)
        path = full;
    media->internal = internal;
    media->opening = 1;
    bool ok = false;
    // An exception from opening counts as a failed open and its text becomes the reason shown, so
    // the object is still deleted below.
    try {
        ok = media->openVerifyInit(&path);
    } catch (const std::exception& e) {
        media->errortext = wxString::FromUTF8(e.what());
    }
    if (!ok) {
        report_cannot_open(path, media->errortext);
        // Opening may already have queued work under this pointer, so that is dropped before the
        // delete.
        forget_media(media);
        delete media;
        return nullptr;
    }
    media->opening = 0;
    return media;
}

void kvl_globalmediacache::list_media(const wxString& key, kvl_cached_media* media)
{
    add_sorted(medialist_all, key);
    // Asked of the opened object, not of the file name: a picture that turned out to be a picture
    // folder is listed among the movies. Text, rich text and HAP media appear only in the full
    // list.
    const mediatype t = media->getType();
    if (t == mediatype_picturefolder || t == mediatype_ffmpeg || t == mediatype_pdf)
        add_sorted(medialist_movies, key);
    else if (t == mediatype_picture)
        add_sorted(medialist_pictures, key);
    kvl_combo::updateChoices();
}

// Returns the registered media for a path, opening it on first use. The registry owns the result.
// Null means that the path is "null", was refused or could not be opened. A media opened with
// internal set is registered but appears in no list.
kvl_cached_media* kvl_globalmediacache::openMedia(wxString path, uint8_t internal, uint8_t reload)
{
    if (path.CmpNoCase("null") == 0)
        return nullptr;
    // Made-up text names may contain slashes and dots, so they skip the search for a replacement
    // and the file test.
    const bool text_name =
        path.StartsWith(kvl_cachedtext::name_prefix) || path.StartsWith(kvl_cachedrichtext::name_prefix);
    // Done before the lock is taken, so that a folder dialog does not hold up other threads that
    // need the registry.
    const bool replaced = !text_name && checkFilePath(path);
    wxFileName file(path);
    if (!text_name && file.HasExt() && file.GetPath(wxPATH_GET_VOLUME).Contains("..") && !file.FileExists()) {
        report_error("ME009: File does not exist: " + path);
        return nullptr;
    }
    file.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                   wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    const wxString full = file.GetFullPath();

    // Held from the lookup to the registration, so two threads asking for the same path cannot
    // both open it.
    std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
    if (!reload) {
        // The spelling given is tried first, then the normalised full path, so a relative name
        // finds a media registered by its absolute one.
        auto it = p_smartmedia.find(path);
        if (it == p_smartmedia.end())
            it = p_smartmedia.find(full);
        if (it != p_smartmedia.end())
            return it->second;
    } else {
        return reloadMedia(path);
    }
    kvl_cached_media* media = open_new(path, file, replaced, internal);
    if (!media)
        return nullptr;
    p_smartmedia[path] = media;
    if (!internal)
        list_media(path, media);
    return media;
}

// Tries to find a missing file in another folder. True only when path was rewritten; in every
// other case it is left as it was, also when the file is still missing. Off the main thread, or
// with the setting off (its default), nothing is searched.
bool kvl_globalmediacache::checkFilePath(wxString& path)
{
    const wxFileName file(path);
    const bool sane = check_file_path_sanity(path);
    const bool needs_search = !sane || (file.IsOk() && file.HasExt() && !file.FileExists());
    if (!needs_search || !wxThread::IsMain())
        return false;
    {
        kvl_singleton_ref<kvl_config> conf;
        if (!conf->getBool("/media/general/", "check_and_ask_for_alternative_path", false))
            return false;
    }
    const wxString folder = file.GetPath(wxPATH_GET_VOLUME);
    const wxString name = file.GetFullName();
    // One answer serves a whole folder: once "/old" is replaced by "/new" for a.mov, "/old/b.mov"
    // becomes "/new/b.mov" without a dialog if it exists there. If not, the operator is asked
    // again.
    auto known = replacement_dirs.find(folder);
    if (known != replacement_dirs.end()) {
        const wxFileName candidate(known->second, name);
        if (candidate.FileExists()) {
            path = candidate.GetFullPath();
            return true;
        }
    }
    // Remote and automated opens never wait for an operator's answer.
    if (!kvl_operator_request::may_ask())
        return false;
    wxDirDialog chooser(kvl_get_main_frame_as_window_ptr(), _("Replacement path for") + " " + name, folder);
    if (chooser.ShowModal() != wxID_OK)
        return false;
    const wxFileName candidate(chooser.GetPath(), name);
    // A folder is remembered only if it holds the wanted file, so a wrong choice does not affect
    // later files.
    if (!candidate.FileExists())
        return false;
    replacement_dirs[folder] = chooser.GetPath();
    path = candidate.GetFullPath();
    return true;
}

// Opens the file again and swaps the new object in under the same key. On any failure the old
// object stays registered and is returned, so clips are not left without a media. Null only when
// the path is not registered. Off the main thread, or for a media that cannot be reloaded, the old
// object comes back unchanged.
kvl_cached_media* kvl_globalmediacache::reloadMedia(wxString path, uint8_t)
{
    std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
    auto it = p_smartmedia.find(path);
    if (it == p_smartmedia.end())
        return nullptr;
    kvl_cached_media* old = it->second;
    if (!wxThread::IsMain() || !old->can_reload())
        return old;
    // The workers wait while the object is replaced; each pauses between its
    // passes, never holding a media of the registry.
    struct t_pause_workers {
        t_pause_workers()
        {
            if (p_CT)
                p_CT->Pause();
            if (p_QL)
                p_QL->Pause();
        }
        // As a destructor it resumes the workers on every way out, early returns and exceptions
        // included.
        ~t_pause_workers()
        {
            if (p_QL)
                p_QL->Resume();
            if (p_CT)
                p_CT->Resume();
        }
        t_pause_workers(const t_pause_workers&) = delete;
        t_pause_workers& operator=(const t_pause_workers&) = delete;
    } paused;

    wxFileName file(path);
    file.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                   wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    wxString open_path = path;
    kvl_cached_media* fresh = open_new(open_path, file, false, old->internal);
    if (!fresh)
        return old; // the open failure is reported; clips keep the old object
    // Clips and lists were set up for the old kind, so a file that now opens as something else is
    // dropped.
    if (fresh->getType() != old->getType()) {
        report_error("Cannot open " + path + "\n\n" + "the file no longer opens as the same kind of media");
        forget_media(fresh);
        delete fresh;
        return old;
    }
    std::lock_guard<std::recursive_mutex> erase_lock(smartmedia_erase_critsect);
    // Clips still point at the old object: it stays alive until each is rebound.
    std::vector<kvl_wptr<kvl_clip>> counted;
    {
        // The clips are copied so that the rebinding below runs without clipmutex and does not
        // walk a list that may change under it.
        std::lock_guard<std::recursive_mutex> clips_lock(old->clipmutex);
        counted.assign(old->clips.begin(), old->clips.end());
    }
    fresh->take_clips_from(*old);
    // The registry points to the new object before the clips are rebound, so a lookup made by the
    // hook finds the new one.
    it->second = fresh;
    bool all_rebound = static_cast<bool>(rebind_clip_hook);
    for (const kvl_wptr<kvl_clip>& c : counted) {
        kvl_wptr<kvl_clip> clip = c;
        if (clip.get() && rebind_clip_hook)
            rebind_clip_hook(*clip, old, fresh);
    }
    // Without a hook the clips still point to the old object. It is then parked until the
    // destructor instead of being deleted under them.
    if (all_rebound || counted.empty()) {
        forget_media(old);
        delete old;
    } else {
        retired_media.push_back(old);
    }
    return fresh;
}

// True means that nothing is registered under this path any more, also when nothing was before.
// False means that a clip still counts on the media or that something threw.
bool kvl_globalmediacache::delete_media_if_not_used_by_clips(wxString path)
{
    try {
        checkFilePath(path);
        std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
        auto it = p_smartmedia.find(path);
        if (it == p_smartmedia.end())
            return true;
        // Held across the count test and the delete, so that code taking the same lock cannot get
        // in between them.
        std::lock_guard<std::recursive_mutex> erase_lock(smartmedia_erase_critsect);
        if (it->second->getClipRefcount() >= 1)
            return false;
        kvl_cached_media* media = it->second;
        // Its pending work is let go first: when that throws, the media stays
        // registered and whole instead of leaving the registry undeleted.
        forget_media(media);
        p_smartmedia.erase(it);
        delete media;
        return true;
    } catch (...) {
        // The caller must keep the cache and the settings: nothing was proven unused.
        KVL_INFO(wxString("ERR in delete_media_if_not_used_by_clips"));
        return false;
    }
}

void kvl_globalmediacache::purge_media(t_purge_media mode)
{
    std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
    std::lock_guard<std::recursive_mutex> erase_lock(smartmedia_erase_critsect);
    // Deletes without asking for clip counts, unlike delete_media_if_not_used_by_clips, so the
    // caller must know that no clip will touch these media again.
    for (auto it = p_smartmedia.begin(); it != p_smartmedia.end();) {
        const mediatype t = it->second->getType();
        const bool keep = mode == purge_keep_live_flash_richtext &&
                          (t == mediatype_flash || t == mediatype_live || t == mediatype_richtext);
        if (keep) {
            ++it;
            continue;
        }
        forget_media(it->second);
        delete it->second;
        it = p_smartmedia.erase(it);
    }
}

// Opens a live device and registers it under the name it gives itself. True also when it is open
// already, so it can be called again for the same device at each frame end. False after a failure,
// which is reported and not thrown.
bool kvl_globalmediacache::openCaptureDevice(const wxString& name)
{
    std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
    const wxString key = kvl_livecapture::device_key(name);
    if (p_smartmedia.count(key))
        return true;
    try {
        auto media = std::make_unique<kvl_livecapture>();
        // A copy, because openVerifyInit takes a pointer it may write through and name is const.
        wxString source = name;
        if (!media->openVerifyInit(&source)) {
            wxString text = "not opening " + name + " ";
            if (!media->errortext.empty())
                text += " / " + media->errortext;
            report_error(text);
            return false;
        }
        const wxString registered = media->sourcefile.GetFullPath();
        // The unique_ptr frees the device on every earlier way out; from here on the registry owns
        // it.
        p_smartmedia[registered] = media.release();
        medialist_all.Add(registered);
        add_sorted(medialist_live, registered);
        kvl_combo::updateChoices();
        return true;
    } catch (...) {
        KVL_INFO("ME001:Cannot open live device " + name);
        return false;
    }
}

void kvl_globalmediacache::openMediafiles(const wxArrayString& paths, const wxPoint&)
{
    // Files dropped on the window or chosen in the open dialog: the operator's.
    kvl_operator_request asked;
    // An empty list asks for an empty clip. Otherwise the files go to the first widget under the
    // mouse, or to the editor when there is none. The position argument is not used; the mouse is
    // asked instead.
    if (paths.empty()) {
        if (editor_hooks.create_empty_clip)
            editor_hooks.create_empty_clip();
        return;
    }
    // The set drops duplicate paths and puts the rest in order.
    const std::set<wxString> files(paths.begin(), paths.end());
    if (kvl_widget::mr) {
        const wxPoint p = getMousePositionInWindowsPixels_KVL_Point();
        ZEIGERSTATUS zs;
        zs.x = p.x;
        zs.y = p.y;
        zs.state = -2;
        zs.button = -1;
        const std::deque<uint32_t> ids = kvl_widget::get_widgetids_under_cursor(zs);
        if (!ids.empty()) {
            kvl_wptr<kvl_widget> w = kvl_widget::mr->getWidget(int(ids.front()));
            if (w.get())
                w->on_drop_files(files);
            // Returns even if the widget has gone in the meantime, so files meant for a widget do
            // not land in the editor.
            return;
        }
    }
    if (editor_hooks.drop_files)
        editor_hooks.drop_files(files);
}

bool kvl_globalmediacache::openFromFiles(wxArrayString files)
{
    openMediafiles(files, wxPoint(0, 0));
    return true;
}

wxString kvl_globalmediacache::get_default_media()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getString("/windows/misc/", "defaultclip", default_clip_path);
}

void kvl_globalmediacache::openMedia()
{
    const wxString clip = get_default_media();
    wxArrayString paths;
    // A default clip that does not exist leaves the list empty, and openMediafiles then creates an
    // empty clip.
    if (wxFileName(clip).FileExists())
        paths.Add(clip);
    openMediafiles(paths, wxPoint(0, 0));
}

void kvl_globalmediacache::signal_livemedia_update_event()
{
    // Not kept across calls: a canvas that went must never be posted to.
    wxEvtHandler* target = livemedia_update_target.load();
    // QueueEvent may be called from any thread and takes over the event, so there is nothing to
    // delete here.
    if (target)
        target->QueueEvent(new wxCommandEvent(kvl_wxevent_mediaupdate, -1));
}

// ================================================================ skin pictures

kvl_cached_media* kvl_globalmediacache::open_picture(const wxString& path)
{
    // Opened as internal, so it stays out of the media lists, and without reload, so a picture
    // that is already open is shared.
    return openMedia(path, 1, 0);
}

kvl_pictureopener::t_picturestate kvl_globalmediacache::picture_state(kvl_cached_media* picture)
{
    // Null and media of another class, such as a picture folder, give null here and count as
    // failed, so a caller waiting for "ready" does not wait for ever.
    auto* pic = dynamic_cast<kvl_cached_pic*>(picture);
    if (!pic)
        return picture_failed;
    switch (pic->poll()) {
    case kvl_cached_pic::ready:
        return picture_ready;
    case kvl_cached_pic::failed:
        return picture_failed;
    case kvl_cached_pic::loading:
        break;
    }
    return picture_loading;
}

kvl_pictureopener::t_picturestate kvl_globalmediacache::wait_for_picture(kvl_cached_media* picture)
{
    if (auto* pic = dynamic_cast<kvl_cached_pic*>(picture))
        pic->wait();
    return picture_state(picture);
}

uint32_t kvl_globalmediacache::picture_width(kvl_cached_media* picture)
{
    return picture ? picture->width : 0;
}

uint32_t kvl_globalmediacache::picture_height(kvl_cached_media* picture)
{
    return picture ? picture->height : 0;
}

uint32_t kvl_globalmediacache::picture_texture(kvl_cached_media* picture)
{
    // Always gives something to draw: without a picture it is the pool's black texture. Otherwise
    // frame 0 is loaded for no widget in particular.
    if (!picture)
        return kvl_texturepool::black();
    int io = 0;
    picture->loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
    return uint32_t(io);
}

void kvl_globalmediacache::close_picture(kvl_cached_media* picture)
{
    std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
    for (auto& [path, media] : p_smartmedia)
        if (media == picture) {
            const wxString key = path;
            delete_media_if_not_used_by_clips(key);
            // Has to leave the loop at once, because the call above may have erased the entry the
            // loop stands on. A picture that a clip still counts on stays open.
            return;
        }
}

// ================================================================ threads and memory

void kvl_globalmediacache::forget_media(kvl_cached_media* media)
{
    if (!media)
        return;
    if (p_CT)
        p_CT->remove_request_compressing(media);
    std::lock_guard<std::recursive_mutex> protocol(loadprotocol_critsect);
    loadprotocol.erase(media);
}

void kvl_globalmediacache::reset_memory_governor()
{
    // Both the budget and the free memory at start are taken anew by the next getMemoryState, so
    // changed settings take effect.
    memory_budget = 0;
    free_memory_at_start = -1;
    lasttimememorychecked = 0;
}

kvl_globalmediacache::t_memorystate kvl_globalmediacache::load_level(double in_use, double budget)
{
    // No budget: anything in use is too much.
    if (!(budget > 0) || !std::isfinite(budget))
        return in_use > 0 ? memory_double : memory_below_half;
    // The level counts half budgets, rounded down: 384 MB of a 512 MB budget gives 2 * 384 / 512 =
    // 1.5, so level 1, and the full budget gives 2. Above 4, twice the budget, memory_double is
    // returned directly, which also keeps the cast in range.
    const double r = 2.0 * in_use / budget;
    if (!std::isfinite(r) || r > 4)
        return r < 0 ? memory_below_half : memory_double;
    if (r < 0)
        return memory_below_half;
    return t_memorystate(int(r));
}

void kvl_globalmediacache::getMemoryState(t_memorystate& level, double& budget, long& in_use)
{
    // Measured once, before the cache has filled up; measured later, a relative budget would
    // shrink as the cache itself grows. A negative reading, as from a failed query, counts as 0.
    if (free_memory_at_start < 0) {
        const int64_t free = memory_seam.free_physical_memory ? memory_seam.free_physical_memory()
                                                              : int64_t(wxGetFreeMemory().GetValue());
        free_memory_at_start = std::max<int64_t>(free, 0);
    }
    // A budget of 0 is read again on every call.
    if (std::fabs(memory_budget) < DBL_EPSILON) {
        kvl_singleton_ref<kvl_config> conf;
        // A fixed amount is in megabytes: 512 gives 536,870,912 bytes. A relative one is a
        // percentage: 75 with 8 GB free at start gives 6 GB.
        if (conf->getString("/memory/", "scheme", "fixed") == "fixed")
            memory_budget = double(conf->getLong("/memory/fixed/", "amount", 512)) * 1048576.0;
        else
            memory_budget = double(conf->getLong("/memory/relative/", "amount", 75)) *
                            (double(free_memory_at_start) * 0.01);
    }
    // Counts the allocated frame memory and the pool's textures, the two things this class can
    // free.
    const int64_t used = memory_seam.memory_in_use
                             ? memory_seam.memory_in_use()
                             : kvl_cachedmediaframe::get_malloced() + int64_t(texmemory);
    budget = memory_budget;
    in_use = long(used);
    level = load_level(double(used), memory_budget);
}

// Frees memory in stages, at most once per interval: old heap blocks at every check, then, from
// half the budget on, raw frames and the blocks of media without clips. Blocks of media in use go
// only when use is above the full budget.
void kvl_globalmediacache::checkMem()
{
    const int64_t now = kvl_frameclock::millis.load();
    if (now - lasttimememorychecked < memory_check_interval_ms)
        return;
    lasttimememorychecked = now;

    if (memory_seam.purge_heap) {
        memory_seam.purge_heap(heap_purge_age_ms);
    } else {
        kvl_singleton_ref<kvl_heapmanager> heap;
        heap->purgeHeapCache(heap_purge_age_ms);
    }
    t_memorystate level = memory_below_half;
    double budget = 0;
    long in_use = 0;
    getMemoryState(level, budget, in_use);
    if (level == memory_below_half)
        return;
    const long limit = long(std::min(budget, double(std::numeric_limits<long>::max())));
    if (memory_seam.free_raw_frames)
        memory_seam.free_raw_frames(limit);
    else
        kvl_cachedmediaframe::checkrgbframes(limit);
    auto unload = [](kvl_cached_media* media, long blockstart) {
        if (memory_seam.unload_block)
            memory_seam.unload_block(media, blockstart);
        else
            kvl_cachedmediaframe::unloadmemfile(media, blockstart);
    };

    std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
    std::vector<kvl_cached_media*> candidates;
    for (auto& [path, media] : p_smartmedia) {
        if (!media || media->getType() > mediatype_unassigned)
            continue;
        if (media->getClipRefcount() > 0) {
            candidates.push_back(media);
            continue;
        }
        // No clip plays it: every loaded block goes.
        std::lock_guard<std::recursive_mutex> protocol(loadprotocol_critsect);
        auto it = loadprotocol.find(media);
        if (it == loadprotocol.end())
            continue;
        // Moved out and then cleared, because a list is in an unspecified state after a move. The
        // media keeps its entry with no records.
        const std::list<tloadproto> records = std::move(it->second);
        it->second.clear();
        for (const tloadproto& r : records)
            unload(media, r.firstframe);
    }
    // Both factors are widened before they are multiplied, as the size of a long clip can exceed
    // 32 bits.
    auto total = [](kvl_cached_media* m) { return uint64_t(m->framecount) * uint64_t(m->compsize); };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](kvl_cached_media* a, kvl_cached_media* b) { return total(a) > total(b); });

    // Negative below the full budget: with 300 MB in use of 512 it is -212 MB and no media in use
    // loses a block. With 600 MB it is 88 MB, which two blocks of 50 MB cover. The largest media
    // come first, so fewer of them are touched.
    double excess = double(in_use) - budget;
    for (kvl_cached_media* media : candidates) {
        if (!(excess > 0))
            break;
        {
            std::lock_guard<std::recursive_mutex> protocol(loadprotocol_critsect);
            if (!loadprotocol.count(media))
                continue;
        }
        std::list<int> named;
        // The clips name the frames they will need soon. loadprotocol_critsect is not held during
        // the call, so the records are looked up again afterwards; they may have changed or gone.
        kvl_clip_prediction::ask_clips(*media, named, -1);
        // When no clip names a frame, nothing tells which blocks are needed, so the media keeps
        // them all.
        if (named.empty())
            continue;
        std::set<int64_t> needed;
        for (int index : named)
            needed.insert(kvl_framecache::block_start(media->getLooped(float(index))));
        // Indexes are looped into the media and rounded to their block, the key of the load
        // records: a looped frame 123 protects the block at 100.
        std::lock_guard<std::recursive_mutex> protocol(loadprotocol_critsect);
        auto it = loadprotocol.find(media);
        if (it == loadprotocol.end())
            continue;
        std::list<tloadproto> records = std::move(it->second);
        it->second.clear();
        // Every record is looked at, even once the excess is covered.
        for (const tloadproto& r : records) {
            if (needed.count(r.firstframe)) {
                it->second.push_back(r);
                continue;
            }
            unload(media, r.firstframe);
            excess -= double(r.bytes);
        }
    }
}

void kvl_globalmediacache::on_frame_end_globalmediacache()
{
    t_memorystate level = memory_below_half;
    double budget = 0;
    long in_use = 0;
    getMemoryState(level, budget, in_use);
    // Only textures left free by earlier frames are deleted here, so even with memory short the
    // current frame's textures can be reused in the next one.
    if (level > memory_half)
        purge_freetextures();
    // After the purge: the textures returned now stay for the next frame.
    releaseTex(texlifetime_frame);
    {
        std::lock_guard<std::recursive_mutex> lock(smartmedia_critsect);
        for (auto& [path, media] : p_smartmedia)
            media->on_frame_end_globalmediacache();
        // Runs after the loop over the registry, because opening a device adds an entry to it.
        // instance is null until the constructor is nearly done, so no sources are looked for
        // before that.
        if (kvl_frameclock::framecounter >= ndi_first_frame && instance) {
            const wxArrayString names =
                memory_seam.ndi_sources ? memory_seam.ndi_sources() : kvl_livecapture::ndi_find_streams();
            for (const wxString& name : names) {
                if (instance->livedevice_names.Index(name, true) == wxNOT_FOUND)
                    instance->livedevice_names.Add(name);
                // A source that failed once is not tried again, otherwise each frame would repeat
                // the attempt and its error message.
                if (failed_live_devices.count(name))
                    continue;
                if (live_device_may_open(name) && !instance->openCaptureDevice(name))
                    failed_live_devices.insert(name);
            }
        }
    }
    // Sent after the registry lock is released, so whatever the status sets off does not run under
    // it.
    kvl_compressthread::send_pending_status();
}
