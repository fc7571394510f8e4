#pragma once
// A cached media kind for tests of the frame-cache threads: a picture folder
// stand-in (type 1, a pooled media like the picture folder) whose loadFrame
// fills a frame with raw BGRA pixels made from the frame number, or read from
// the numbered PNG files "img_0000.png", "img_0001.png", … beside its name
// when `from_png_files` is set, synchronously on the calling thread, as the
// picture folder does. Failures can be injected per frame (a throwing load), a
// load can be held until released, and block modification times can be set.
// With `checks_cache_on_open` its open checks the cache blocks as the picture
// folder's does: a compression manager queues the missing ones with the media
// cache's compressor, and a declined compression fails the open.
// Header-only; only programs that link the media core include it. Any thread
// may load frames; the journal and the controls are locked. Opening and
// loadFrameIntoTexture run on the main thread; without a current GL context
// (tests of the threads alone) the shared upload buffer is not sized.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include <wx/filename.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_compressionmanager.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_pooledmedia.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glstate.h"

// After the toolkit's headers: FreeImage's own Windows types would make the
// toolkit take this for Windows.
#include <FreeImage.h>

namespace kvl_test {

class raw_media : public kvl_pooledmedia {
public:
    raw_media(uint32_t w, uint32_t h, uint32_t frames, float frame_ms = 40.f, bool is_lossless = false,
              mediatype type = mediatype_picturefolder)
        : m_w(w), m_h(h), m_frames(frames), m_ms(frame_ms), m_lossless(is_lossless), m_type(type)
    {
    }

    mediatype getType() override { return m_type; }
    // The name is a path whose folder gets the media's cache folder.
    bool openVerifyInit(void* name) override
    {
        setFileName(wxFileName(*static_cast<const wxString*>(name)));
        if (!setDimensions(m_w, m_h, m_frames, m_ms, 1))
            return false;
        lossless = m_lossless ? 1 : 0;
        if (checks_cache_on_open) {
            kvl_compressionmanager check(this, kvl_globalmediacache::p_CT);
            if (!check.accepted) {
                errortext = "User Canceled";
                return false;
            }
        }
        return true;
    }
    // The pooled buffer needs GL; the threads' tests run without a context.
    bool setDimensions(unsigned w, unsigned h, unsigned frames, float frame_ms, uint8_t alpha_on) override
    {
        if (!kvl_gl_context_current())
            return kvl_cached_media::setDimensions(w, h, frames, frame_ms, alpha_on);
        return kvl_pooledmedia::setDimensions(w, h, frames, frame_ms, alpha_on);
    }
    using kvl_pooledmedia::setDimensions;
    // As the picture folder: the frame is loaded first (it has one already
    // once its block is bound), then uploaded through the shared buffer.
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override
    {
        if (!io)
            return;
        loadFrame(*io < 0 ? 0 : *io, 0);
        kvl_pooledmedia::loadFrameIntoTexture(io, widget, offset);
    }
    void loadFrame(int frame, int) override
    {
        {
            std::unique_lock<std::mutex> lock(m);
            loads.push_back(frame);
            changed.notify_all();
            if (throw_at.count(frame))
                throw std::runtime_error("injected load failure");
            changed.wait(lock, [&] { return !hold_at.count(frame); });
        }
        {
            std::lock_guard<std::mutex> lock(m);
            if (empty_at.count(frame))
                return;
        }
        kvl_cachedmediaframe* f = getFrame(unsigned(frame));
        if (f && f->getFormat() == frameformat_none) {
            const std::vector<uint8_t> px = pixels(frame);
            if (px.empty())
                throw std::runtime_error("picture unreadable");
            f->setData(px.data(), unsigned(px.size()), frameformat_bgra);
        }
    }
    long get_media_modification_time(long frame) override
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = block_times.find(frame / 50 * 50);
        return it == block_times.end() ? 0 : it->second;
    }

    // Frame f's BGRA pixels: those of its PNG file with `from_png_files` (none
    // when it does not read as a picture of the media's size), else a pattern
    // no two frames share, or with `solid` one colour per frame.
    std::vector<uint8_t> pixels(int frame) const
    {
        if (from_png_files)
            return png_pixels(frame);
        std::vector<uint8_t> px(size_t(m_w) * m_h * 4);
        for (size_t i = 0; solid && i < px.size(); i += 4) {
            px[i] = uint8_t(30 + frame);      // blue
            px[i + 1] = uint8_t(120);         // green
            px[i + 2] = uint8_t(220 - frame); // red
            px[i + 3] = 255;
        }
        for (size_t i = 0; !solid && i < px.size(); i += 4) {
            const size_t p = i / 4;
            px[i] = uint8_t(frame * 7 + p);
            px[i + 1] = uint8_t(frame * 13 + p / m_w * 3);
            px[i + 2] = uint8_t(255 - frame);
            px[i + 3] = uint8_t(200 + frame % 50);
        }
        return px;
    }

    std::vector<int> journal()
    {
        std::lock_guard<std::mutex> lock(m);
        return loads;
    }
    void fail_at(int frame)
    {
        std::lock_guard<std::mutex> lock(m);
        throw_at.insert(frame);
    }
    // The frame's load gives no data.
    void leave_empty(int frame)
    {
        std::lock_guard<std::mutex> lock(m);
        empty_at.insert(frame);
    }
    void hold(int frame)
    {
        std::lock_guard<std::mutex> lock(m);
        hold_at.insert(frame);
    }
    void release(int frame)
    {
        std::lock_guard<std::mutex> lock(m);
        hold_at.erase(frame);
        changed.notify_all();
    }
    // Waits until frame was asked for; false after the timeout.
    bool wait_for_load(int frame, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m);
        return changed.wait_for(lock, timeout, [&] {
            for (int f : loads)
                if (f == frame)
                    return true;
            return false;
        });
    }
    void set_block_time(long blockstart, long time)
    {
        std::lock_guard<std::mutex> lock(m);
        block_times[blockstart] = time;
    }

    bool solid = false;
    bool from_png_files = false;
    bool checks_cache_on_open = false;

    static wxString png_name(int frame) { return wxString::Format("img_%04d.png", frame); }

private:
    // Rows top first, as the frames hold them.
    std::vector<uint8_t> png_pixels(int frame) const
    {
        wxFileName file(sourcefile);
        file.SetFullName(png_name(frame));
        std::vector<uint8_t> px;
        FIBITMAP* b = FreeImage_Load(FIF_PNG, file.GetFullPath().utf8_string().c_str(), 0);
        FIBITMAP* b32 = b ? FreeImage_ConvertTo32Bits(b) : nullptr;
        if (b32 && FreeImage_GetWidth(b32) == m_w && FreeImage_GetHeight(b32) == m_h) {
            px.resize(size_t(m_w) * m_h * 4);
            for (uint32_t y = 0; y < m_h; ++y)
                std::memcpy(&px[size_t(y) * m_w * 4], FreeImage_GetScanLine(b32, int(m_h - 1 - y)),
                            size_t(m_w) * 4);
        }
        if (b32)
            FreeImage_Unload(b32);
        if (b)
            FreeImage_Unload(b);
        return px;
    }

    uint32_t m_w, m_h, m_frames;
    float m_ms;
    bool m_lossless;
    mediatype m_type;
    std::mutex m;
    std::condition_variable changed;
    std::vector<int> loads;
    std::set<int> throw_at;
    std::set<int> hold_at;
    std::set<int> empty_at;
    std::map<long, long> block_times;
};

} // namespace kvl_test
