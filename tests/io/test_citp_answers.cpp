// The media-library answers to a console on loopback: GELI on an empty
// library (a crawl, ELUp with flags 3, then ELIn), GEIn before and after the
// browser knows the files, for an unknown library and for particular
// elements, and GETh with text and picture thumbnails decoded back at the
// requested and at a held size.
#include <gtest/gtest.h>

#include <set>

#include "citp_role_fixture.h"


namespace {

using namespace citp_role_test;

// Sets up two folders, A with two files and B with one, before the console greets, so that the
// crawl behind a test's first GELI finds all three. Which folder becomes library 0 and which file
// becomes element 1 is not fixed, so the tests look numbers up by path or compare by name.
class CitpAnswers : public role_fixture {
protected:
    void SetUp() override
    {
        role_fixture::SetUp();
        // A skip in the base SetUp leaves just that function, so it has to be checked here before
        // files are made and the console is opened.
        if (IsSkipped())
            return;
        a = folder("A");
        b = folder("B");
        a1 = file(a, "first.mov");
        a2 = file(a, "second.png");
        b1 = file(b, "b.jpg");
        open_and_greet();
    }
    // Needs a crawl to have filled citp_foldernames. The -2 for "not found" stays clear of -1,
    // which a crawl uses for files lying loose in a base folder without library folders.
    long library_of(const fs::path& dir)
    {
        // The crawler thread changes the same map, so the loop must hold the crawl's own lock.
        std::lock_guard<std::recursive_mutex> l(kvl_iodmx_citp_mediaserver::thread_crawl_footage_library_critsect);
        for (const auto& [n, path] : citp_foldernames)
            if (path == wx(dir))
                return n;
        return -2;
    }
    // Overrides the described size and timing but leaves the pixels that picture() made from the
    // grey value, so a claimed width of 70000 needs no buffer of that size.
    static kvl_io_media_info movie(uint64_t w, uint64_t h, uint64_t frames, uint64_t fps, uint8_t grey)
    {
        kvl_io_media_info m = fake_browser::picture(grey);
        m.width = w;
        m.height = h;
        m.frames = frames;
        m.fps = fps;
        return m;
    }
    // Messages that are not an ELUp are dropped without a word, so a test that must rule out other
    // answers checks the message count as well.
    static std::vector<elup_fields> elups(const std::vector<kc::message>& ms)
    {
        std::vector<elup_fields> out;
        for (const auto& m : ms)
            if (auto e = decode_elup(m))
                out.push_back(*e);
        return out;
    }

    fs::path a, b;
    wxString a1, a2, b1;
};

TEST_F(CitpAnswers, GeliOnAnEmptyLibraryCrawlsSaysSoAndListsEveryLibrary)
{
    const auto answers = ask(kc::msex_message("GELI", {1, 0}));
    ASSERT_EQ(answers.size(), 3u);
    // Each triple is type, library and flags: one ELUp for library 0 and one for library 1, both
    // ahead of the ELIn.
    EXPECT_EQ(elups({answers[0], answers[1]}), (std::vector<elup_fields>{{1, 0, 3}, {1, 1, 3}}));
    const auto elin = decode_elin(answers[2]);
    ASSERT_TRUE(elin.has_value()) << "no well-formed ELIn";
    ASSERT_EQ(elin->size(), 2u);
    std::map<std::u16string, int> by_name;
    for (const elin_library& l : *elin) {
        EXPECT_EQ(l.dmx_min, l.number);
        EXPECT_EQ(l.dmx_max, l.number);
        by_name[l.name] = l.elements;
    }
    // Element 0 counts.
    EXPECT_EQ(by_name, (std::map<std::u16string, int>{{u"A", 3}, {u"B", 2}}));
    // Indexing the list by library number also checks that the ELIn is in number order from 0.
    EXPECT_EQ((*elin)[size_t(library_of(a))].name, u"A");

    // Asked again, the library is known: no crawl, no ELUp.
    const auto again = ask(kc::msex_message("GELI", {1, 0}));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(decode_elin(again[0]).has_value());
    // Effects libraries are not served.
    EXPECT_TRUE(ask(kc::msex_message("GELI", {2, 0})).empty());
}

TEST_F(CitpAnswers, GeinWaitsForTheBrowserThenDescribesEveryElement)
{
    // The crawl has to come first: without it library_of() gives -2, which the cast to uint8_t
    // would turn into library 254.
    ask(kc::msex_message("GELI", {1, 0}));
    const long la = library_of(a);
    // The browser has not read the files yet: the console is told to ask again.
    auto answers = ask(kc::gein(1, uint8_t(la), {}));
    EXPECT_EQ(elups(answers), (std::vector<elup_fields>{{1, int(la), 0}}));
    EXPECT_EQ(answers.size(), 1u) << "nothing partial is sent";
    // The crawl hands its files to the browser too, so the count is a lower bound.
    EXPECT_GE(browser.asked_count(a1), 1u) << "the file was queued for the browser";

    browser.set(a1, movie(1920, 1080, 250, 25, 10));
    // Both 70000 and 500 are too large for their 16-bit and 8-bit fields. A plain cast would wrap
    // them to 4464 and 244, which the checks below tell apart from the held values 65535 and 255.
    browser.set(a2, movie(70000, 300, 1, 500, 10));
    answers = ask(kc::gein(1, uint8_t(la), {}));
    ASSERT_EQ(answers.size(), 1u);
    const auto mein = decode_mein(answers[0]);
    ASSERT_TRUE(mein.has_value()) << "no well-formed MEIn";
    EXPECT_EQ(mein->library, la);
    ASSERT_EQ(mein->elements.size(), 3u);
    const uint64_t now = uint64_t(std::time(nullptr));
    std::map<std::u16string, const mein_element*> by_name;
    for (size_t e = 0; e < 3; ++e) {
        const mein_element& m = mein->elements[e];
        EXPECT_EQ(m.number, int(e));
        EXPECT_EQ(m.dmx_min, int(e));
        EXPECT_EQ(m.dmx_max, int(e));
        // Element 0 has no file behind it, yet its timestamp must be close to the present as well.
        EXPECT_NEAR(double(m.timestamp), double(now), 5.0);
        by_name[m.name] = &m;
    }
    const mein_element& empty = mein->elements[0];
    EXPECT_EQ(empty.name, u"");
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.length, 0u);
    // The name is checked before operator[] is used, which would otherwise insert a null pointer
    // and then follow it.
    ASSERT_TRUE(by_name.count(u"first.mov"));
    EXPECT_EQ(by_name[u"first.mov"]->width, 1920);
    EXPECT_EQ(by_name[u"first.mov"]->height, 1080);
    EXPECT_EQ(by_name[u"first.mov"]->length, 250u);
    EXPECT_EQ(by_name[u"first.mov"]->fps, 25);
    // Sizes past their fields are held to what the fields can say.
    ASSERT_TRUE(by_name.count(u"second.png"));
    EXPECT_EQ(by_name[u"second.png"]->width, 65535);
    EXPECT_EQ(by_name[u"second.png"]->fps, 255);
}

TEST_F(CitpAnswers, GeinForAnUnknownLibraryOrParticularElements)
{
    ask(kc::msex_message("GELI", {1, 0}));
    auto answers = ask(kc::gein(1, 7, {}));
    EXPECT_EQ(elups(answers), (std::vector<elup_fields>{{1, 7, 0}}));
    // The ELUp has flags 0, just as when the browser is not ready, so the log line is what shows
    // that the library was unknown.
    EXPECT_EQ(count_lines("D001: On_Get_Media_Information_Message for unknown library 7"), 1u);

    // With b1 known to the browser, the silence below comes from naming an element and not from
    // waiting for the file.
    browser.set(b1, movie(64, 64, 1, 0, 10));
    answers = ask(kc::gein(1, uint8_t(library_of(b)), {1}));
    EXPECT_TRUE(answers.empty()) << "particular elements get no answer";
    EXPECT_EQ(count_lines(wxString("XXXXXXXXXXXXXXXXXXXXXXXXX") + wxString::Format("%ld", library_of(b))), 1u);
    // Effects elements are not served.
    EXPECT_TRUE(ask(kc::gein(2, 0, {})).empty());
}

TEST_F(CitpAnswers, GethSendsThumbnailsUntilAnElementIsMissing)
{
    ask(kc::msex_message("GELI", {1, 0}));
    const long la = library_of(a);
    browser.set(a1, movie(1920, 1080, 250, 25, 200));
    long e_first = 0;
    {
        std::lock_guard<std::recursive_mutex> l(kvl_iodmx_citp_mediaserver::thread_crawl_footage_library_critsect);
        for (const auto& [n, p] : citp_medialib[la])
            if (p == a1)
                e_first = n;
    }
    ASSERT_GT(e_first, 0);
    // The two files hold numbers 1 and 2 in either order, so 3 minus one gives the other.
    const uint8_t other = uint8_t(3 - e_first);
    // Four elements are asked for and three messages come back: thumbnails for 0 and first.mov,
    // then an ELUp at the missing 9. The valid element after it gets no answer.
    const auto answers = ask(kc::geth("JPEG", 64, 48, 0, 1, uint8_t(la), {0, uint8_t(e_first), 9, other}));
    ASSERT_EQ(answers.size(), 3u);
    const auto none = decode_ethn(answers[0]);
    const auto picture = decode_ethn(answers[1]);
    ASSERT_TRUE(none && picture) << "no well-formed EThn";
    EXPECT_EQ(none->element, 0);
    EXPECT_EQ(picture->element, e_first);
    for (const auto& t : {*none, *picture}) {
        EXPECT_EQ(t.type, 1);
        EXPECT_EQ(t.library, la);
        EXPECT_EQ(t.format, kc::fourcc("JPEG"));
        EXPECT_EQ(t.width, 64);
        EXPECT_EQ(t.height, 48);
        const auto d = decode_jpeg(t.jpeg);
        ASSERT_TRUE(d.has_value()) << "not a JPEG";
        EXPECT_EQ(d->width, 64);
        EXPECT_EQ(d->height, 48);
    }
    EXPECT_NEAR(decode_jpeg(picture->jpeg)->green, 200, 8) << "the browser's thumbnail";
    EXPECT_NEAR(decode_jpeg(none->jpeg)->green, 128, 8) << "a text thumbnail";
    // A single text shows that first.mov was drawn from its pixels and not from a caption.
    EXPECT_EQ(browser.texts, (std::vector<wxString>{"No\nMedia"}));
    EXPECT_EQ(elups({answers[2]}), (std::vector<elup_fields>{{1, int(la), 6}}));

    // A file the browser has nothing of yet shows its extension and number.
    browser.texts.clear();
    EXPECT_EQ(ask(kc::geth("JPEG", 32, 32, 0, 1, uint8_t(la), {other})).size(), 1u);
    // While the browser has no record of the file the part before the slash is empty, for example
    // "/2"; a valid record without pixels turns it into "PNG/2" below.
    EXPECT_EQ(browser.texts, (std::vector<wxString>{wxString::Format("/%d", int(other))}));
    kvl_io_media_info no_pixels;
    no_pixels.valid = true;
    browser.set(a2, no_pixels);
    browser.texts.clear();
    ask(kc::geth("JPEG", 32, 32, 0, 1, uint8_t(la), {other}));
    EXPECT_EQ(browser.texts, (std::vector<wxString>{wxString::Format("PNG/%d", int(other))}));

    // An unknown library.
    EXPECT_EQ(elups(ask(kc::geth("JPEG", 32, 32, 0, 1, 40, {1, 2}))), (std::vector<elup_fields>{{1, 40, 8}}));
}

TEST_F(CitpAnswers, ThumbnailSizesAreHeldAndASideOfZeroGetsNone)
{
    ask(kc::msex_message("GELI", {1, 0}));
    const uint8_t la = uint8_t(library_of(a));
    struct row {
        uint16_t w, h;
        int want_w, want_h; // 0: no EThn
    };
    // Each side is capped at 512 on its own, so 4000 x 65535 becomes 512 x 512 and the proportions
    // are not kept.
    const row rows[] = {{1, 1, 1, 1}, {512, 300, 512, 300}, {4000, 65535, 512, 512}, {0, 64, 0, 0}, {64, 0, 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h);
        // Element 0 gets a text thumbnail, so no file has to be known to the browser for these
        // sizes.
        const auto answers = ask(kc::geth("JPEG", r.w, r.h, 0, 1, la, {0}));
        if (r.want_w == 0) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(answers.size(), 1u);
        const auto t = decode_ethn(answers[0]);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->width, r.want_w);
        EXPECT_EQ(t->height, r.want_h);
        const auto d = decode_jpeg(t->jpeg);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->width, r.want_w);
        EXPECT_EQ(d->height, r.want_h);
        EXPECT_LE(t->jpeg.size(), 65535u);
    }
    EXPECT_TRUE(ask(kc::geth("JPEG", 64, 64, 0, 1, la, {})).empty()) << "no elements, no answer";
}

TEST_F(CitpAnswers, LiveLibrariesShowTheirNumberAsThumbnail)
{
    // The devices must be set before the GELI, because its crawl copies them into the live
    // library.
    browser.set_live({"/dev/video0"});
    folder("live cams");
    ask(kc::msex_message("GELI", {1, 0}));
    const long l = library_of(media.path() / "live cams");
    ASSERT_GE(l, 0);
    browser.texts.clear();
    const auto answers = ask(kc::geth("JPEG", 32, 32, 0, 1, uint8_t(l), {1}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(decode_ethn(answers[0]).has_value());
    EXPECT_EQ(browser.texts, (std::vector<wxString>{"Live / 1"}));
    // GEIn of a live library: empty records, no browser needed.
    const auto mein = decode_mein(ask(kc::gein(1, uint8_t(l), {})).at(0));
    ASSERT_TRUE(mein.has_value());
    // Two records: the empty element 0 and the one device, whose path is not given as a name.
    ASSERT_EQ(mein->elements.size(), 2u);
    EXPECT_EQ(mein->elements[1].name, u"");
}

} // namespace
