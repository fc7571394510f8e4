#pragma once
// What the tests of the DMX handler's CITP role share: the role opened on
// 127.0.0.1 at a free port with the scripted console connected (named by a
// PNam, as a console starts), readers of the messages the role sends, and a
// stand-in media browser and preload bank in the input mapping's service
// slots. Test main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "io/kvl_citp_medialib.h"
#include "io/kvl_iobase.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iodmx_citp_mediaserver.h"
#include "support/kvl_test_citp_console.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"

#include <FreeImage.h>

namespace citp_role_test {

namespace kc = kvl_test::citp;
using kc::bytes;
namespace fs = std::filesystem;

inline wxString wx(const fs::path& p)
{
    // The path's bytes are taken as UTF-8 whatever the locale, so names outside ASCII survive the
    // conversion.
    return wxString::FromUTF8(p.string());
}

// Reads a message's body field by field; `ok` goes false past the end.
class reader {
public:
    // Keeps a reference to the bytes, not a copy: the message has to outlive the reader.
    reader(const bytes& b, size_t at) : m_b(b), m_at(at) {}
    uint8_t u8() { return need(1) ? m_b[m_at++] : 0; }
    // The position moves on even when the read fails. That does no harm, since `ok` stays false
    // from then on and later reads return 0 without touching the bytes.
    uint16_t u16()
    {
        const uint16_t v = need(2) ? kc::get16(m_b, m_at) : 0;
        m_at += 2;
        return v;
    }
    uint32_t u32()
    {
        const uint32_t v = need(4) ? kc::get32(m_b, m_at) : 0;
        m_at += 4;
        return v;
    }
    uint64_t u64()
    {
        // The low half is read in a statement of its own, because the operands of | may be
        // evaluated in either order. Halves 1 and 2 on the wire give 0x200000001.
        const uint64_t lo = u32();
        return lo | uint64_t(u32()) << 32;
    }
    std::u16string ucs2()
    {
        std::u16string s;
        // Ends at the terminating zero, which is consumed but not stored, or at the end of the
        // data. A text without its terminator therefore leaves `ok` false.
        for (uint16_t c = u16(); ok && c != 0; c = u16())
            s.push_back(char16_t(c));
        return s;
    }
    std::string ucs1()
    {
        std::string s;
        for (uint8_t c = u8(); ok && c != 0; c = u8())
            s.push_back(char(c));
        return s;
    }
    bytes take(size_t n)
    {
        // A length beyond the remaining bytes yields an empty result and leaves the position where
        // it was, so no partial data comes back.
        if (!need(n))
            return {};
        bytes out(m_b.begin() + long(m_at), m_b.begin() + long(m_at + n));
        m_at += n;
        return out;
    }
    bool at_end() const { return m_at == m_b.size(); }
    bool ok = true;

private:
    bool need(size_t n)
    {
        // Once false, `ok` is never set again, so a decoder can read all its fields and check once
        // at the end.
        ok = ok && m_at + n <= m_b.size();
        return ok;
    }
    const bytes& m_b;
    size_t m_at;
};

// Builds the expected text for comparison with ucs2(). Each byte becomes one unit, without UTF-8
// decoding. The step through uint8_t prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
inline std::u16string u16(const char* s)
{
    std::u16string out;
    for (; *s; ++s)
        out.push_back(char16_t(uint8_t(*s)));
    return out;
}

// The -1 defaults here and in the structs below cannot come from the wire, where the numbers are
// read unsigned, so they mark a field that was not decoded.
struct sinf_fields {
    std::u16string name;
    int major = -1, minor = -1, layers = -1;
    std::vector<std::string> sources;
};
inline std::optional<sinf_fields> decode_sinf(const kc::message& m)
{
    if (!m.is("MSEX", "SInf"))
        return std::nullopt;
    reader r(m.data, kc::msex_header_size);
    sinf_fields f;
    f.name = r.ucs2();
    f.major = r.u8();
    f.minor = r.u8();
    f.layers = r.u8();
    // The count byte just read says how many zero-terminated names follow. If it was itself
    // missing it reads as 0 and the loop is skipped.
    for (int i = 0; i < f.layers; ++i)
        f.sources.push_back(r.ucs1());
    if (!r.ok || !r.at_end())
        return std::nullopt;
    return f;
}

struct lsta_entry {
    int layer = -1, output = -1, library = -1, element = -1;
    std::u16string name;
    uint32_t position = 0, length = 0;
    int fps = -1;
    uint32_t flags = 0;
    // Lets a test compare whole entries, or whole vectors of them, in a single expectation.
    bool operator==(const lsta_entry&) const = default;
};
inline std::optional<std::vector<lsta_entry>> decode_lsta(const kc::message& m)
{
    if (!m.is("MSEX", "LSta"))
        return std::nullopt;
    reader r(m.data, kc::msex_header_size);
    // The leading count byte sizes the vector, so at most 255 entries are made. A count of 2 with
    // one entry in the body runs out of data in the second, and the result is nullopt.
    std::vector<lsta_entry> out(r.u8());
    for (lsta_entry& e : out) {
        e.layer = r.u8();
        e.output = r.u8();
        e.library = r.u8();
        e.element = r.u8();
        e.name = r.ucs2();
        e.position = r.u32();
        e.length = r.u32();
        e.fps = r.u8();
        e.flags = r.u32();
    }
    if (!r.ok || !r.at_end())
        return std::nullopt;
    return out;
}

struct elup_fields {
    int type = -1, library = -1, flags = -1;
    bool operator==(const elup_fields&) const = default;
};
inline std::optional<elup_fields> decode_elup(const kc::message& m)
{
    // The length is fixed, so it is checked up front and the last three bytes, 26 to 28, are
    // indexed directly without a reader.
    if (!m.is("MSEX", "ELUp") || m.data.size() != 29)
        return std::nullopt;
    return elup_fields{m.data[26], m.data[27], m.data[28]};
}

struct elin_library {
    int number = -1, dmx_min = -1, dmx_max = -1;
    std::u16string name;
    int elements = -1;
};
inline std::optional<std::vector<elin_library>> decode_elin(const kc::message& m)
{
    if (!m.is("MSEX", "ELIn"))
        return std::nullopt;
    reader r(m.data, kc::msex_header_size);
    // The body has to start with 1, and the library count follows it. An empty body reads as 0
    // here and is refused too.
    if (r.u8() != 1)
        return std::nullopt;
    std::vector<elin_library> out(r.u8());
    for (elin_library& l : out) {
        l.number = r.u8();
        l.dmx_min = r.u8();
        l.dmx_max = r.u8();
        l.name = r.ucs2();
        l.elements = r.u8();
    }
    if (!r.ok || !r.at_end())
        return std::nullopt;
    return out;
}

struct mein_element {
    int number = -1, dmx_min = -1, dmx_max = -1;
    std::u16string name;
    uint64_t timestamp = 0;
    int width = -1, height = -1;
    uint32_t length = 0;
    int fps = -1;
};
struct mein_fields {
    int library = -1;
    std::vector<mein_element> elements;
};
inline std::optional<mein_fields> decode_mein(const kc::message& m)
{
    if (!m.is("MSEX", "MEIn"))
        return std::nullopt;
    reader r(m.data, kc::msex_header_size);
    mein_fields f;
    f.library = r.u8();
    // The library number comes before the element count, so these two reads must keep their order.
    f.elements.resize(r.u8());
    for (mein_element& e : f.elements) {
        e.number = r.u8();
        e.dmx_min = r.u8();
        e.dmx_max = r.u8();
        e.name = r.ucs2();
        e.timestamp = r.u64();
        e.width = r.u16();
        e.height = r.u16();
        e.length = r.u32();
        e.fps = r.u8();
    }
    if (!r.ok || !r.at_end())
        return std::nullopt;
    return f;
}

struct ethn_fields {
    int type = -1, library = -1, element = -1;
    uint32_t format = 0;
    int width = -1, height = -1;
    bytes jpeg;
};
inline std::optional<ethn_fields> decode_ethn(const kc::message& m)
{
    if (!m.is("MSEX", "EThn"))
        return std::nullopt;
    reader r(m.data, kc::msex_header_size);
    ethn_fields f;
    f.type = r.u8();
    f.library = r.u8();
    f.element = r.u8();
    f.format = r.u32();
    f.width = r.u16();
    f.height = r.u16();
    // The two-byte length in front of the picture decides how much is taken. With the at_end check
    // below, the picture has to be the last thing in the message.
    f.jpeg = r.take(r.u16());
    if (!r.ok || !r.at_end())
        return std::nullopt;
    return f;
}

// A JPEG as a console shows it: its size and the colour at its centre.
struct decoded_jpeg {
    int width = 0, height = 0;
    int red = -1, green = -1, blue = -1;
};
// Gives nullopt when the bytes do not load as a JPEG. When the picture loads but its centre pixel
// cannot be read, the size is set and the colours stay -1.
inline std::optional<decoded_jpeg> decode_jpeg(const bytes& jpeg)
{
    // FreeImage wraps the caller's buffer instead of copying it, so the bytes must stay alive
    // until the memory stream is closed. The cast is there for its non-const parameter; the buffer
    // is just read.
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<uint8_t*>(jpeg.data()), DWORD(jpeg.size()));
    FIBITMAP* dib = mem ? FreeImage_LoadFromMemory(FIF_JPEG, mem, 0) : nullptr;
    std::optional<decoded_jpeg> out;
    if (dib) {
        decoded_jpeg d{int(FreeImage_GetWidth(dib)), int(FreeImage_GetHeight(dib))};
        RGBQUAD c;
        if (FreeImage_GetPixelColor(dib, unsigned(d.width / 2), unsigned(d.height / 2), &c)) {
            d.red = c.rgbRed;
            d.green = c.rgbGreen;
            d.blue = c.rgbBlue;
        }
        out = d;
        // The bitmap and the stream are released separately: the stream exists even if loading
        // failed.
        FreeImage_Unload(dib);
    }
    if (mem)
        FreeImage_CloseMemory(mem);
    return out;
}

// A stand-in media browser: records the tests set, the paths asked about,
// and text thumbnails (a plain grey picture) with the texts asked for.
struct fake_browser {
    // The crawler thread asks too.
    std::mutex lock;
    std::map<wxString, kvl_io_media_info> records;
    // Holds a path once per request, including paths without a record, so asked_count can show
    // whether an answer was asked for again.
    std::vector<wxString> asked;
    std::vector<wxString> texts;
    std::vector<wxString> live_devices;

    size_t asked_count(const wxString& path)
    {
        std::lock_guard<std::mutex> l(lock);
        return size_t(std::count(asked.begin(), asked.end(), path));
    }
    void set_live(const std::vector<wxString>& devices)
    {
        std::lock_guard<std::mutex> l(lock);
        live_devices = devices;
    }
    void set(const wxString& path, const kvl_io_media_info& m)
    {
        std::lock_guard<std::mutex> l(lock);
        records[path] = m;
    }

    // All bytes have the same level, so the picture is grey in any channel order. The default side
    // of 256 makes 256 * 256 * 3 = 196608 bytes. Copies of the info share this one constant
    // buffer.
    static kvl_io_media_info picture(uint8_t level, uint64_t side = 256)
    {
        kvl_io_media_info m;
        m.valid = true;
        m.thumb_width = side;
        m.thumb_height = side;
        m.thumbnail = std::make_shared<const std::vector<uint8_t>>(side * side * 3, level);
        return m;
    }
    // The slots capture `this`, so they must be replaced before the browser is destroyed; the
    // fixture's TearDown does that.
    void install()
    {
        kvl_io_services& s = kvl_iobase::services;
        s.browser_fileinfo = [this](const wxString& path) {
            std::lock_guard<std::mutex> l(lock);
            asked.push_back(path);
            const auto it = records.find(path);
            // An unknown path is answered with a default-made info, and the request is still
            // recorded.
            return it == records.end() ? kvl_io_media_info() : it->second;
        };
        s.browser_text_thumbnail = [this](const wxString& text) {
            std::lock_guard<std::mutex> l(lock);
            texts.push_back(text);
            return picture(128);
        };
        // Takes no lock because it touches none of the shared members. The comparison ignores
        // case: "NOTE.TXT" is ignored as well.
        s.browser_is_ignored = [](const wxString& path) { return path.Lower().EndsWith(".txt"); };
        s.live_media_list = [this] {
            std::lock_guard<std::mutex> l(lock);
            return live_devices;
        };
    }
};

// A fresh home whose DMX handler opens CITP on 127.0.0.1 at a free port, the
// library maps emptied, start-up over; every slot the role reads restored.
class role_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit's event loop (a display)");
        was_starting = kvl_frameclock::startingup.load();
        kvl_frameclock::startingup = 0;
        // Saved before browser.install() overwrites slots, so that TearDown can put the earlier
        // ones back.
        saved_services = kvl_iobase::services;
        clear_library();
        port = kc::free_tcp_port();
        conf->setLong(kvl_iodmx::artnet_section, "open_citp", 1);
        conf->setString(kvl_iodmx::artnet_section, "networkinterface", "127.0.0.1");
        conf->setLong(kvl_iodmx::artnet_section, "citp_tcp_port", port);
        conf->setString(kvl_iodmx_citp_mediaserver::library_section, "media_base_lib_path", wx(media.path()));
        // The handler is not made here, so a test can still change settings or files before
        // open_and_greet builds it.
        browser.install();
    }
    void TearDown() override
    {
        // The handler goes first, while the slots and the browser it may call still exist; the
        // maps and slots are put back after it.
        dmx.reset();
        clear_library();
        kvl_iobase::services = saved_services;
        kvl_frameclock::startingup = was_starting;
        kvl_test::pump_events();
    }
    static void clear_library()
    {
        std::lock_guard<std::recursive_mutex> l(kvl_iodmx_citp_mediaserver::thread_crawl_footage_library_critsect);
        citp_medialib.clear();
        citp_foldernames.clear();
    }
    // Opens the role and names the console to it: the PNam and SInf answers
    // come back (kept in `greeting`).
    void open_and_greet()
    {
        dmx = std::make_unique<kvl_iodmx>();
        // Tests running beside this one make connections of their own: one
        // may have taken the free port meanwhile. Another is tried then.
        for (int tries = 0; tries < 5 && !kvl_iodmx::citp_mediaserver(); ++tries) {
            // The old handler is destroyed before the next is built. Assigning directly would
            // construct the second while the first still lives. With the attempt before the loop,
            // up to six ports are tried.
            dmx.reset();
            port = kc::free_tcp_port();
            conf->setLong(kvl_iodmx::artnet_section, "citp_tcp_port", port);
            dmx = std::make_unique<kvl_iodmx>();
        }
        // A failed ASSERT leaves this function but not the test that called it; a test that must
        // stop there has to check for the failure itself.
        ASSERT_NE(kvl_iodmx::citp_mediaserver(), nullptr);
        ASSERT_TRUE(console.connect(port));
        ASSERT_TRUE(console.send(kc::pinf_message("PNam", name_body("Test Console"))));
        for (int i = 0; i < 2; ++i) {
            auto m = console.receive();
            ASSERT_TRUE(m.has_value());
            greeting.push_back(*m);
        }
    }
    // Whether a caught line contains `part` (lines of other threads flushed first).
    bool logged(const wxString& part)
    {
        wxLog::FlushActive();
        const auto r = log.records();
        return std::any_of(r.begin(), r.end(), [&](const auto& x) { return x.text.Contains(part); });
    }
    size_t count_lines(const wxString& text)
    {
        // Without the flush, lines logged by other threads would still be queued and missing from
        // the count.
        wxLog::FlushActive();
        return log.count(text);
    }
    static bytes name_body(const std::string& name)
    {
        bytes b;
        kc::put_text(b, name);
        return b;
    }
    // The next message of this content type; others on the way are kept.
    std::optional<kc::message> next(const char* type, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // Older messages are searched first, so two of the same type come out in the order they
        // arrived. The match is copied before erase destroys the element.
        for (auto it = pending.begin(); it != pending.end(); ++it)
            if (it->is("MSEX", type)) {
                kc::message m = *it;
                pending.erase(it);
                return m;
            }
        for (;;) {
            // The limit applies to each receive, not to the whole search: other messages arriving
            // in between start the wait anew.
            auto m = console.receive(limit);
            if (!m)
                return std::nullopt;
            if (m->is("MSEX", type))
                return m;
            pending.push_back(*m);
        }
    }
    // Sends a GVSr and reads up to its VSrc: all that the requests before it
    // brought, in order.
    std::vector<kc::message> settle()
    {
        std::vector<kc::message> out;
        // Messages kept back earlier go in front, which keeps the order of arrival and leaves
        // `pending` empty.
        out.swap(pending);
        if (!console.send(kc::gvsr()))
            return out;
        for (;;) {
            auto m = console.receive();
            // The VSrc answer is the end marker and is not returned. A timeout also ends the
            // reading, and what came until then is returned.
            if (!m || m->is("MSEX", "VSrc"))
                return out;
            out.push_back(*m);
        }
    }
    std::vector<kc::message> ask(const bytes& request)
    {
        // An EXPECT, so a failed send is reported and the messages already waiting are still
        // collected. The result may begin with messages from before this request.
        EXPECT_TRUE(console.send(request));
        return settle();
    }
    // Folders and files below the media folder.
    fs::path folder(const std::string& name)
    {
        const fs::path p = media.path() / name;
        // Makes missing parents too and accepts a folder that already exists, so nested names such
        // as "a/b" work.
        fs::create_directories(p);
        return p;
    }
    // The folder must exist already. Writing the same name again replaces the content, and binary
    // mode keeps the bytes as given.
    wxString file(const fs::path& dir, const std::string& name, const std::string& content = "x")
    {
        const fs::path p = dir / name;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return wx(p);
    }
    void crawl()
    {
        // Runs the crawl on the calling thread under the library lock, so the maps are complete
        // when it returns. The base folder is read from the settings at each call, so a test may
        // change it between crawls.
        std::lock_guard<std::recursive_mutex> l(kvl_iodmx_citp_mediaserver::thread_crawl_footage_library_critsect);
        const std::atomic<bool> go_on{false};
        citp_crawl_library(conf->getString(kvl_iodmx_citp_mediaserver::library_section, "media_base_lib_path", ""),
                           go_on);
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir media;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::log_capture log;
    // Declared after `log`, since it is initialised from it; members are destroyed in reverse, so
    // the scope ends before the capture it refers to.
    kvl_test::log_capture::scope log_scope{log, wxLOG_Max};
    kvl_io_services saved_services;
    fake_browser browser;
    uint16_t port = 0;
    uint8_t was_starting = 1;
    std::unique_ptr<kvl_iodmx> dmx;
    kc::console console;
    std::vector<kc::message> greeting;
    std::vector<kc::message> pending;
};

} // namespace citp_role_test
