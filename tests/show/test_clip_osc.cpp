// What a clip answers on its own remote-control address: messages built with
// oscpack and sent over loopback, handed to the clip as the OSC server hands
// them on, replies read by a loopback peer. The "info" reply with and without
// media, "clear" and "clipinfo", strings taken as media paths, a message id
// carried into the reply; the media the DMX library names through "File" and
// "Folder"; a position sent to "Position"; the information text's forms.
#include "show/kvl_clip.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/osc_wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The six arguments after the reply header.
struct info {
    // The -1 defaults cannot occur in a real reply, so a test whose reply never arrived fails its
    // comparison too instead of matching no_media, whose numbers are zeros.
    int64_t frames = -1, width = -1, height = -1, frame_ms = -1;
    std::string cache, path;
    bool operator==(const info&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints both sides of a
// failed EXPECT_EQ with it. Without it a mismatch would show up as raw bytes.
std::ostream& operator<<(std::ostream& o, const info& i)
{
    return o << i.frames << "," << i.width << "," << i.height << "," << i.frame_ms << "," << i.cache << ","
             << i.path;
}

class ClipOsc : public ::testing::Test {
protected:
    // The media cache service is null on purpose: a string taken as a media path then opens
    // nothing, and tests can tell such a message by the media disappearing from the clip.
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get()).set(kvl_widget::mc, nullptr);
        kvl_test::set_frame_clock(1000);
    }
    // The hook is static and one test stores a lambda that refers to its own local vector. Left in
    // place, it would refer to a dead object in the next test.
    void TearDown() override { kvl_clip::media_library_path = nullptr; }

    // Builds a 32 x 16 medium of 25 frames; the "info" reply reports these numbers and gives the
    // name passed here as its path.
    static std::unique_ptr<kvl_test::solid_media> make_media(float frame_ms, mediatype type, const char* name)
    {
        auto m = std::make_unique<kvl_test::solid_media>(32, 16, 25, frame_ms, type);
        wxString n(name);
        m->openVerifyInit(&n);
        return m;
    }

    // Reads the reply's six arguments; the id, when given, comes first.
    info read_info(const std::string& id = std::string())
    {
        info got;
        if (!reply.receive(channel.peer)) {
            ADD_FAILURE() << "no reply";
            return got;
        }
        const osc::ReceivedMessage& r = reply.message();
        auto it = r.ArgumentsBegin();
        // With an id the whole header moves one place to the right, so the id has to be consumed
        // before the two skipped arguments.
        if (!id.empty()) {
            EXPECT_EQ(std::string((it++)->AsString()), id);
        }
        ++it; // request address
        ++it; // frame clock
        // oscpack's AsInt64 and AsString throw when the type tag differs, so this sequence checks
        // the argument types as well as their order.
        got.frames = (it++)->AsInt64();
        got.width = (it++)->AsInt64();
        got.height = (it++)->AsInt64();
        got.frame_ms = (it++)->AsInt64();
        got.cache = (it++)->AsString();
        got.path = (it++)->AsString();
        // Reaching the end exactly proves that nothing follows the path; an argument added to the
        // reply fails here.
        EXPECT_TRUE(it == r.ArgumentsEnd());
        return got;
    }

    // The result is the clip's own verdict on the message. An empty id means the message carries
    // none; a test passing an id must also stream it as the first argument.
    bool handle(kvl_clip& clip, const std::function<void(osc::OutboundPacketStream&)>& args,
                const wxString& id = wxString())
    {
        return clip.osc_handler(wire.send(args), id);
    }

    // Members are destroyed in reverse order, so the services go before the registry one of them
    // points to.
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_oscwire::reply_channel channel;
    kvl_oscwire::osc_reply reply;
    // Tests aim at another target by changing wire.address. The fixture is built anew for each
    // test, so the change does not carry over.
    kvl_oscwire::osc_wire wire{"/kvl/track/1/layer/1/clip"};
};

const info no_media{0, 0, 0, 0, "empty", "empty"};

TEST_F(ClipOsc, InfoReplyForEachKindOfMedia)
{
    struct row {
        const char* what;
        float frame_ms;
        mediatype type;
        uint8_t cache_complete;
        const char* cache;
    };
    const row rows[] = {
        {"movie, frame time cut", 40.9f, mediatype_ffmpeg, 0, "cachecomplete"},
        {"legacy movie, not cached", 40.0f, mediatype_legacy_movie, 0, "notcachecomplete"},
        {"picture folder, cached", 33.3f, mediatype_picturefolder, 1, "cachecomplete"},
        {"picture folder, not cached", 33.3f, mediatype_picturefolder, 0, "notcachecomplete"},
    };
    for (const row& r : rows) {
        auto media = make_media(r.frame_ms, r.type, "/shows/a clip.mov");
        media->cachecomplete = r.cache_complete;
        kvl_clip clip;
        clip.setMedia(media.get(), 1);
        EXPECT_TRUE(handle(clip, [](auto& p) { p << "info"; })) << r.what;
        // The frame time is cut, not rounded: 40.9 becomes 40 and 33.3 becomes 33. The cache word
        // follows cachecomplete for legacy movies and picture folders, while the ffmpeg movie
        // reports "cachecomplete" even with the flag at 0.
        const info want{25, 32, 16, int64_t(r.frame_ms), r.cache, "/shows/a clip.mov"};
        EXPECT_EQ(read_info(), want) << r.what;
        clip.setMedia(nullptr, 1);
    }
    kvl_clip empty;
    EXPECT_TRUE(handle(empty, [](auto& p) { p << "info"; }));
    EXPECT_EQ(read_info(), no_media);
}

TEST_F(ClipOsc, StringCommandsAnswerWithTheInfoReply)
{
    struct row {
        const char* word;
        const char* logged;
    };
    // Without a media cache every path opens nothing: the media goes.
    const row rows[] = {
        {"clear", nullptr},
        {"CLEAR", nullptr},
        {"Clear", nullptr},
        {"INFO", nullptr}, // another case than "info" is a path
        {"/no/such/file.mov", nullptr},
        {"ClipInfo", "IO017: OSC query command clipinfo is deprecated please use info"},
    };
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    for (const row& r : rows) {
        auto media = make_media(40, mediatype_ffmpeg, "m");
        kvl_clip clip;
        clip.setMedia(media.get(), 1);
        // Takes away whatever binding the media logged, so the count of one below belongs to this
        // message alone.
        log.take();
        EXPECT_TRUE(handle(clip, [&](auto& p) { p << r.word; })) << r.word;
        // The deprecated query must leave the media bound and report its 25 frames. The other
        // words end alike, with no media and the reply of an empty clip.
        if (r.logged) {
            EXPECT_EQ(log.count(r.logged), 1u) << r.word;
            EXPECT_EQ(clip.getMedia(), media.get()) << r.word;
            EXPECT_EQ(read_info().frames, 25) << r.word;
        } else {
            EXPECT_EQ(clip.getMedia(), nullptr) << r.word;
            EXPECT_EQ(read_info(), no_media) << r.word;
        }
    }
}

TEST_F(ClipOsc, PreviewWithoutMediaIsAPathAndIdsAreCarried)
{
    kvl_clip clip;
    EXPECT_TRUE(handle(clip, [](auto& p) { p << "preview"; }));
    EXPECT_EQ(read_info(), no_media);

    const wxString id("MSGID7");
    EXPECT_TRUE(handle(
        clip,
        [](auto& p) {
            p << "MSGID7"
              << "clipinfo";
        },
        id));
    EXPECT_EQ(read_info("MSGID7"), no_media);

    // A blob is no command the clip knows.
    const char bytes[4] = {1, 2, 3, 4};
    // osc::Blob keeps a pointer to the bytes and does not copy them, so the array has to live
    // until the message is built.
    EXPECT_FALSE(handle(clip, [&](auto& p) { p << osc::Blob(bytes, 4); }));
}

// A media kind that takes "settext" and a text, as text media do.
class text_media : public kvl_test::solid_media {
public:
    text_media() : solid_media(8, 8, 1, 40, mediatype_text)
    {
        wxString n("text");
        openVerifyInit(&n);
    }
    // Returns 1 when the message was taken and 0 when refused. The end is tested before each
    // dereference, so "settext" without a text is refused and leaves the stored text as it was.
    int osccallback(const osc::ReceivedMessage& m, wxString idstring) override
    {
        auto it = m.ArgumentsBegin();
        if (!idstring.empty())
            ++it;
        if (it == m.ArgumentsEnd() || !it->IsString() || std::string(it->AsString()) != "settext")
            return 0;
        ++it;
        if (it == m.ArgumentsEnd() || !it->IsString())
            return 0;
        text = it->AsString();
        ids.push_back(idstring);
        return 1;
    }
    std::string text;
    std::vector<wxString> ids;
};

TEST_F(ClipOsc, MediaAddressGoesToTheMedia)
{
    auto media = make_media(40, mediatype_ffmpeg, "m");
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    wire.address = "/kvl/track/1/layer/1/clip/media";
    // The base media handles nothing, not even "clear".
    EXPECT_FALSE(handle(clip, [](auto& p) { p << "clear"; }));
    EXPECT_EQ(clip.getMedia(), media.get());
    EXPECT_EQ(channel.handed, 0);

    // What the media answers is the answer, the id handed on with the message.
    text_media text;
    // The medium is declared after the clip and is destroyed before it, so the clip must have let
    // go of it by the end of the test; the message to "MEDIA" below does that.
    clip.setMedia(&text, 1);
    EXPECT_TRUE(handle(
        clip,
        [](auto& p) {
            p << "MSGID3"
              << "settext"
              << "Act two";
        },
        wxString("MSGID3")));
    EXPECT_EQ(text.text, "Act two");
    ASSERT_EQ(text.ids.size(), 1u);
    EXPECT_EQ(text.ids[0], "MSGID3");
    // A refusal by the media is final: the clip does not go on to try "settext" as a path, and the
    // media stays bound.
    EXPECT_FALSE(handle(clip, [](auto& p) { p << "settext"; }));
    EXPECT_EQ(clip.getMedia(), &text);
    // Only an address ending in "media", in that case, goes there.
    wire.address = "/kvl/track/1/layer/1/clip/MEDIA";
    EXPECT_TRUE(handle(clip, [](auto& p) {
        p << "settext"
          << "lost";
    }));
    EXPECT_EQ(text.text, "Act two");
    EXPECT_EQ(clip.getMedia(), nullptr) << "taken as a media path";
    EXPECT_EQ(read_info(), no_media);
    // Neither the accepted nor the refused messages to the media produced a reply from the clip;
    // the single one comes from the message taken as a path.
    EXPECT_EQ(channel.handed, 1);
}

TEST_F(ClipOsc, FileAndFolderLookUpTheLibraryOncePerBurst)
{
    std::vector<std::pair<int, int>> lookups;
    auto media = make_media(40, mediatype_ffmpeg, "m");
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    kvl_clip::media_library_path = [&](int file, int folder) {
        lookups.emplace_back(file, folder);
        return wxString(); // no media server
    };
    // The clock runs from 1000 to 1060 in steps of 20 ms while the value keeps changing, and no
    // lookup happens. The last value is set at 1040 and looked up at 1260, with 5.7 cut to 5.
    for (float v : {3.0f, 4.0f, 5.7f}) {
        clip.file.setValue(v);
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + 20);
        clip.file.before_render_frame();
    }
    EXPECT_TRUE(lookups.empty());
    kvl_test::set_frame_clock(kvl_frameclock::millis_double + 200);
    clip.file.before_render_frame();
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].first, 5);
    // The empty path returned by the hook unbinds the media, and both library indexes fall back to
    // 0.
    EXPECT_EQ(clip.getMedia(), nullptr);
    EXPECT_EQ(clip.library_file_index, 0);
    EXPECT_EQ(clip.library_folder_index, 0);
}

TEST_F(ClipOsc, PositionIsKeptBetweenTheKeyPoints)
{
    auto media = make_media(40, mediatype_ffmpeg, "m");
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    clip.setKeyInValue(0.6f);
    clip.setKeyOutValue(0.8f);
    struct row {
        float sent;
        double want;
    };
    const row rows[] = {{0.5f, 0.6f}, {0.7f, 0.7f}, {0.95f, 0.8f}};
    wire.address = "/kvl/track/1/layer/1/clip/Position";
    for (const row& r : rows) {
        // The message goes straight to the position control, not through the clip's own handler.
        // With key points at 0.6 and 0.8, a sent 0.5 is raised to 0.6 and 0.95 lowered to 0.8,
        // while 0.7 passes.
        EXPECT_TRUE(clip.position_control.osc_handler(wire.send_values(r.sent), wxString())) << r.sent;
        EXPECT_NEAR(clip.get_position(), r.want, 1e-6) << r.sent;
    }
}

TEST_F(ClipOsc, InfoTextForms)
{
    kvl_clip clip;
    const std::vector<std::pair<std::function<void()>, const char*>> rows = {
        {[&] { clip.clip_info(7); }, "0007"},
        {[&] { clip.clip_info(12345); }, "12345"},
        {[&] { clip.clip_info(1.5f); }, "1.500"},
        {[&] { clip.clip_info(wxString("Speed")); }, "Speed"},
    };
    // Integers are padded to four digits but not cut, so 7 gives "0007" and 12345 keeps its five
    // digits. Each call replaces the text of the one before.
    for (const auto& [call, want] : rows) {
        call();
        EXPECT_EQ(clip.getClipInfo(), want);
    }
}

} // namespace
