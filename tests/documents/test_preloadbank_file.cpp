// The preload file: what the writer puts in it, what the reader queues and how
// it grows the bank, and every kind of bad file refused with its message while
// the bank stays exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "documents/kvl_preloadbank.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

namespace fs = std::filesystem;

// Progress updates the reader made, through the foundation's forwarders.
int gauge_updates = 0;
std::vector<wxString> progress_lines;

// Gives each test a bank of 15 places and a temporary folder for its files. A test writes a file
// by hand or through savePreload and reads it with loadPreload or openFromFile. Reading only
// queues the clipdescription elements in loadmap by place; check_loadmap then serves them into the
// clips, one per call. The progress counters are globals, so SetUp resets them before it installs
// the sink.
class PreloadFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get()).set(kvl_widget::tr, nullptr);
        conf->setBool("/io/", "translate_active_to_fixture_mode", false);
        ASSERT_TRUE(media.openVerifyInit(&media_name));
        bank = std::make_unique<kvl_preloadbank>();
        bank->init(wxSize(3, 5)); // 15 places in 10 columns: one full row
        gauge_updates = 0;
        progress_lines.clear();
        kvl_progress_sink sink;
        sink.gauge_mayor = [](double) { ++gauge_updates; };
        sink.message_mayor = [](const wxString& t) { progress_lines.push_back(t); };
        // Installed after the bank's init, so that the counters start with what the test itself
        // reads.
        set_progress_sink(sink);
    }
    void TearDown() override
    {
        set_progress_sink({});
        bank.reset();
        registry->clear_widgets_marked_for_deletion();
        services.restore();
    }

    wxString path(const char* name) const { return wxString::FromUTF8((dir.path() / name).string()); }
    wxString write(const char* name, const std::string& text) const
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps line ends as given on every platform.
        std::ofstream(dir.path() / name, std::ios::binary) << text;
        return path(name);
    }
    // A preload file with empty entries at these places.
    wxString file_with_places(const char* name, const std::vector<long long>& at) const
    {
        std::string text = "<korvalith_preload_file version=\"4010\">\n";
        // Places are written as given, neither sorted nor checked, so that values such as -5 reach
        // the reader.
        for (long long p : at)
            text += "    <clipdescription place=\"" + std::to_string(p) + "\" />\n";
        return write(name, text + "</korvalith_preload_file>\n");
    }
    std::vector<int> queued() const
    {
        std::vector<int> out;
        for (const auto& [place, item] : bank->loadmap)
            out.push_back(place);
        return out;
    }
    // Both texts have to be in the same message; two messages with one each do not count.
    bool logged(kvl_test::log_capture& log, const wxString& a, const wxString& b = wxString()) const
    {
        bool found = false;
        for (const wxString& t : log.take_texts())
            found = found || (t.Contains(a) && t.Contains(b));
        return found;
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_test::solid_media media{8, 8, 100, 10};
    wxString media_name{"/shows/a/solid.mov"};
    std::unique_ptr<kvl_preloadbank> bank;
};

} // namespace

TEST_F(PreloadFile, WritesOneEntryPerPlaceWithMediaInPlaceOrder)
{
    // Filled as 5, then 2, so that the order 2, 5 in the file can only come from the places.
    bank->getPreload(5)->setMedia(&media, 1);
    bank->getPreload(2)->setMedia(&media, 1);
    ASSERT_TRUE(bank->savePreload(path("a.kvlpreload")));

    const std::string bytes = kvl_test::file_bytes(dir.path() / "a.kvlpreload");
    EXPECT_EQ(bytes.rfind("<korvalith_preload_file version=\"4010\">", 0), 0u) << "no declaration first";
    TiXmlDocument doc;
    doc.Parse(bytes.c_str());
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    std::vector<int> at;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        EXPECT_STREQ(e->Value(), "clipdescription");
        // Stays -1 if the attribute is missing, which is no valid place.
        int p = -1;
        EXPECT_EQ(e->QueryIntAttribute("place", &p), TIXML_SUCCESS);
        at.push_back(p);
        EXPECT_NE(e->FirstChildElement("Clip"), nullptr);
        EXPECT_NE(e->FirstChildElement("Layer"), nullptr);
    }
    EXPECT_EQ(at, (std::vector<int>{2, 5}));

    // Read back: the places are cleared, the two queued.
    bank->loadmap[9].path = "/media/earlier.png";
    ASSERT_TRUE(bank->openFromFile(wxFileName(path("a.kvlpreload"))));
    // Reading adds to the queue: place 9, queued before, is still there. Places 2 and 5 have no
    // media yet, as their elements wait for check_loadmap.
    EXPECT_EQ(queued(), (std::vector<int>{2, 5, 9}));
    EXPECT_EQ(bank->getPreload(2)->getMedia(), nullptr);
    EXPECT_EQ(bank->getPreload(5)->getMedia(), nullptr);
    EXPECT_EQ(bank->file_version, 4010);
    EXPECT_EQ(bank->loadmap.at(9).path, wxString("/media/earlier.png"));
}

// Read over a bank whose every place is taken, the file's preloads come into
// exactly their places as the frames serve them, and every other place ends
// empty; an element served goes with its entry.
TEST_F(PreloadFile, AFileReadOverAFullBankFillsExactlyItsPlaces)
{
    bank->getPreload(2)->setMedia(&media, 1);
    bank->getPreload(2)->setName("two");
    bank->getPreload(5)->setMedia(&media, 1);
    bank->getPreload(5)->setName("five");
    ASSERT_TRUE(bank->savePreload(path("a.kvlpreload")));
    // Every place, 2 and 5 included, gets other contents after the save, so anything found later
    // under the old names must come from the file.
    for (unsigned i = 0; i < bank->getPreloadCount(); ++i) {
        bank->getPreload(i)->setMedia(&media, 1);
        bank->getPreload(i)->setName("before");
    }

    ASSERT_TRUE(bank->openFromFile(wxFileName(path("a.kvlpreload"))));
    ASSERT_EQ(queued(), (std::vector<int>{2, 5}));
    // The queued elements stay linked in the parsed document, so this raw pointer holds only while
    // one of them is queued. It is read again after place 2 is served, when place 5 still waits,
    // and not after the second call.
    const TiXmlNode* file_root = bank->loadmap.at(2).element->Parent();
    ASSERT_NE(file_root, nullptr) << "queued inside the file's document";
    bank->check_loadmap();
    EXPECT_EQ(queued(), (std::vector<int>{5}));
    EXPECT_EQ(file_root->FirstChildElement(), bank->loadmap.at(5).element.get()) << "the served one went";
    bank->check_loadmap();
    EXPECT_TRUE(bank->loadmap.empty());

    for (unsigned i = 0; i < bank->getPreloadCount(); ++i) {
        wxString name;
        // Places 2 and 5 are told by their names alone, because no media is opened here and
        // getMedia could not show that they were loaded.
        const bool named = bank->getPreload(i)->getName(name);
        if (i == 2 || i == 5) {
            EXPECT_EQ(name, i == 2 ? "two" : "five") << i;
        } else {
            EXPECT_FALSE(named) << i << " holds " << name;
            EXPECT_EQ(bank->getPreload(i)->getMedia(), nullptr) << i;
        }
    }
}

// Whatever a place is doing when the bank is saved, the file holds it as the
// operator left it: loaded; a stored preload still queued, as read; served
// with a medium that could not be opened (nothing opens media here), with
// its path, media element and settings as read; a media file still queued,
// the settings kept or reset as its import will leave them. A place whose
// medium is missing is not free for the next drop until it is cleared.
TEST_F(PreloadFile, ASaveWritesEveryPlaceAsTheOperatorLeftIt)
{
    ASSERT_TRUE(bank->loadPreload(write(
        "r.kvlpreload", "<korvalith_preload_file version=\"4010\">"
                        "<clipdescription place=\"3\" comment=\"late\" layer_placement_index=\"3\">"
                        "<Clip movie=\"/drive/late.mov\"><media><MediaText Text=\"kept\"/></media>"
                        "<slider_speed><Slider value=\"0.7\"/></slider_speed></Clip></clipdescription>"
                        "<clipdescription place=\"5\" comment=\"queued\" track_placement_index=\"2\">"
                        "<Clip movie=\"/shows/a/q.mov\"><slider_speed><Slider value=\"0.8\"/></slider_speed>"
                        "</Clip></clipdescription></korvalith_preload_file>")));
    // Serves the lowest place only, so 3 is loaded with its medium missing and 5 is still waiting
    // as read.
    bank->check_loadmap();
    ASSERT_EQ(queued(), (std::vector<int>{5}));
    kvl_preloadclip& kept = *bank->getPreload(1);
    // This place has a medium and a changed speed, and a new file is queued over it with
    // setmedia_keep. The save must pair the queued path with the speed of 0.9 already set.
    kept.setMedia(&media, 1);
    kept.speed.setValue(0.9f);
    bank->loadmap[1].path = "/media/new.mov";
    bank->loadmap[1].behaviour = setmedia_keep;
    bank->getPreload(2)->setMedia(&media, 1);
    bank->getPreload(2)->speed.setValue(0.6f);
    // The behaviour is left at its default, and the entry is expected to be saved as a bare path
    // without settings.
    bank->loadmap[7].path = "/media/fresh.mov";
    ASSERT_TRUE(bank->savePreload(path("s.kvlpreload")));

    // place: medium, name, placement (track/layer), speed and media text; an
    // empty name or text: none written; speed -1: none written.
    struct t_place {
        std::string movie, comment, placement;
        double speed = -1;
        std::string text;
    };
    const auto read = [&](const char* name) {
        std::map<int, t_place> out;
        TiXmlDocument doc;
        doc.Parse(kvl_test::file_bytes(dir.path() / name).c_str());
        for (TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
            // The handle passes a missing child on as null, so the chained lookups below need no
            // check at each step.
            TiXmlHandle clip(e->FirstChildElement("Clip"));
            t_place p;
            const auto text = [](const TiXmlElement* x, const char* a) {
                return x && x->Attribute(a) ? std::string(x->Attribute(a)) : std::string();
            };
            p.movie = text(clip.ToElement(), "movie");
            p.comment = text(e, "comment");
            // Place 5 is still queued with only a track in its element, so it reads "2/". Place 3
            // was read with only a layer but has been served since, and the clip writes both:
            // "0/3". Place 7 has neither and reads "/".
            p.placement = text(e, "track_placement_index") + "/" + text(e, "layer_placement_index");
            if (const TiXmlElement* s =
                    clip.FirstChildElement("slider_speed").FirstChildElement().ToElement())
                s->QueryDoubleAttribute("value", &p.speed);
            // The slider holds a float, so 0.9 may be written as something like 0.89999998.
            // Rounding to three decimals gives 0.9 again for an exact comparison, and leaves the
            // -1 of a missing speed alone.
            p.speed = std::round(p.speed * 1000) / 1000;
            p.text = text(clip.FirstChildElement("media").FirstChildElement("MediaText").ToElement(), "Text");
            int place = -1;
            e->QueryIntAttribute("place", &place);
            out[place] = p;
        }
        return out;
    };
    const std::string solid = media.getDisplayName().utf8_string();
    const std::map<int, t_place> expected{
        {1, {"/media/new.mov", "", "0/0", 0.9, ""}},
        {2, {"/shows/a/solid.mov", solid, "0/0", 0.6, ""}},
        {3, {"/drive/late.mov", "late", "0/3", 0.7, "kept"}},
        {5, {"/shows/a/q.mov", "queued", "2/", 0.8, ""}},
        {7, {"/media/fresh.mov", "", "/", -1, ""}},
    };
    const std::map<int, t_place> saved = read("s.kvlpreload");
    // Catches places written in excess, which the loop over the expected ones would not visit.
    EXPECT_EQ(saved.size(), expected.size());
    for (const auto& [place, want] : expected) {
        SCOPED_TRACE("place " + std::to_string(place));
        const auto got = saved.find(place);
        ASSERT_NE(got, saved.end()) << "not saved";
        EXPECT_EQ(got->second.movie, want.movie);
        EXPECT_EQ(got->second.comment, want.comment);
        EXPECT_EQ(got->second.placement, want.placement);
        EXPECT_EQ(got->second.speed, want.speed);
        EXPECT_EQ(got->second.text, want.text);
    }

    // With place 0 taken, 0 to 2 have media, 3 keeps its missing medium and 5 and 7 are queued,
    // which leaves 4 as the first free one.
    bank->getPreload(0)->setMedia(&media, 1);
    EXPECT_EQ(bank->get_first_free_preeload_or_append_free_place()->place_index, 4u)
        << "the missing medium holds its place";
    // Setting no media is what clears a place, the remembered missing medium included.
    bank->getPreload(3)->setMedia(nullptr, 1);
    EXPECT_EQ(bank->get_first_free_preeload_or_append_free_place()->place_index, 3u);
    ASSERT_TRUE(bank->savePreload(path("t.kvlpreload")));
    EXPECT_EQ(read("t.kvlpreload").count(3), 0u) << "a cleared place is written no more";
}

TEST_F(PreloadFile, AFailedWriteReportsAndReturnsFalse)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    bank->getPreload(0)->setMedia(&media, 1);
    // The folder does not exist; savePreload has to report that and must not create it.
    EXPECT_FALSE(bank->savePreload(path("missing-folder/a.kvlpreload")));
    EXPECT_TRUE(logged(log, "Could not save preload"));
    EXPECT_FALSE(fs::exists(dir.path() / "missing-folder"));
}

TEST_F(PreloadFile, ReaderGrowsTheBankToWhatTheFileNeeds)
{
    // The reader needs the largest place + 1 and compares that with the full rows, not with the 15
    // places: at 10 columns one full row holds 10. Place 7 needs 8 and fits. Place 11 needs 12,
    // which is under 15 but over 10, so the bank grows to two rows, 20 places. Place 30 needs 31
    // and gets four rows, 40.
    const struct {
        const char* what;
        std::vector<long long> places;
        size_t count;
    } rows[] = {
        {"fits the full rows", {0, 1, 7}, 15},
        {"last place plus one", {0, 1, 2}, 15},
        {"needs 12: two full rows of 10", {0, 11}, 20},
        {"the largest place counts, not the last", {30, 2}, 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Back to 15 places, as a row that grew the bank would hide whether the next one does.
        bank->init(wxSize(3, 5));
        bank->loadmap.clear();
        ASSERT_TRUE(bank->loadPreload(file_with_places("g.kvlpreload", row.places)));
        EXPECT_EQ(bank->getPreloadCount(), row.count);
        std::vector<int> expected(row.places.begin(), row.places.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(queued(), expected);
    }
}

TEST_F(PreloadFile, PlacesOutsideTheBoundAreSkippedWithAnError)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    ASSERT_TRUE(bank->loadPreload(file_with_places("h.kvlpreload", {1, 20000, 2147483647LL, -5, 3})));
    EXPECT_EQ(queued(), (std::vector<int>{1, 3}));
    // Refused places do not count towards the size. The largest one accepted is 3, so nothing
    // grows; 2147483647 in particular must be refused before 1 is added to it, which would
    // overflow an int.
    EXPECT_EQ(bank->getPreloadCount(), 15u);
    const std::vector<wxString> texts = log.take_texts();
    for (const char* place : {"20000", "2147483647", "-5"}) {
        bool found = false;
        for (const wxString& t : texts)
            found = found || (t.Contains("out of range") && t.Contains(place));
        EXPECT_TRUE(found) << place;
    }
}

TEST_F(PreloadFile, AnEntryWithoutPlaceTakesThePlaceBeforeIt)
{
    // The place carries over from entry to entry and starts at 0. The first entry therefore goes
    // to 0, the second sets 4, and the third inherits 4.
    const wxString p = write("n.kvlpreload", "<korvalith_preload_file version=\"4005\">"
                                             "<clipdescription comment=\"first\"/>"
                                             "<clipdescription place=\"4\" comment=\"a\"/>"
                                             "<clipdescription comment=\"b\"/></korvalith_preload_file>");
    ASSERT_TRUE(bank->loadPreload(p));
    EXPECT_EQ(queued(), (std::vector<int>{0, 4}));
    EXPECT_STREQ(bank->loadmap.at(4).element->Attribute("comment"), "b") << "the later entry replaces";
    EXPECT_EQ(bank->file_version, 4005);
}

TEST_F(PreloadFile, BadFilesAreRefusedAndTheBankStaysAsItWas)
{
    // 400 elements opened and never closed, to make the parser go deep.
    std::string deep = "<korvalith_preload_file>";
    for (int i = 0; i < 400; ++i)
        deep += "<a>";
    const std::string good = "<korvalith_preload_file version=\"4010\"><clipdescription place=\"1\">"
                             "<Clip name=\"x\"/></clipdescription></korvalith_preload_file>";
    const struct {
        const char* what;
        const char* name;
        std::string text; // none: the file is not written
        bool exists;
    } rows[] = {
        {"missing", "missing.kvlpreload", "", false},
        {"empty", "empty.kvlpreload", "", true},
        {"not XML", "text.kvlpreload", "this is no preload file", true},
        {"foreign root", "set.kvlpreload",
         "<KorvalithSet_V2_0><clipdescription place=\"1\"/></KorvalithSet_V2_0>", true},
        {"truncated", "cut.kvlpreload", good.substr(0, good.size() / 2), true},
        {"deep nesting", "deep.kvlpreload", deep, true},
    };
    // Places, queue and file version each get a value that a partial read would change: a medium,
    // an entry at 3 and the version 77.
    bank->getPreload(0)->setMedia(&media, 1);
    bank->loadmap[3].path = "/media/queued.png";
    bank->file_version = 77;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        const wxString p = row.exists ? write(row.name, row.text) : path(row.name);
        EXPECT_FALSE(bank->openFromFile(wxFileName(p)));
        EXPECT_TRUE(logged(log, "Could not load preload: " + p));
        EXPECT_EQ(bank->getPreloadCount(), 15u);
        // The places may be cleared only once the file has proved good; clearing them before
        // parsing would lose this medium on a bad file.
        EXPECT_EQ(bank->getPreload(0)->getMedia(), &media);
        EXPECT_EQ(queued(), (std::vector<int>{3}));
        EXPECT_EQ(bank->file_version, 77);
    }
}

TEST_F(PreloadFile, ProgressFollowsEveryEntryOfAShortFileAndAboutTwentyStepsOfALongOne)
{
    std::vector<long long> short_file, long_file;
    for (int i = 0; i < 19; ++i)
        short_file.push_back(i);
    for (int i = 0; i < 40; ++i)
        long_file.push_back(i);
    ASSERT_TRUE(bank->loadPreload(file_with_places("s.kvlpreload", short_file)));
    // 19 entries are fewer than the twenty steps, so each one reports.
    EXPECT_EQ(gauge_updates, 19);
    // The line is made before the entry's own place is read and shows the one carried over. The
    // first entry shows the starting 0, and the last one, with place 18, shows 17.
    EXPECT_EQ(progress_lines.front(), wxString("Preload 0"));
    EXPECT_EQ(progress_lines.back(), wxString("Preload 17"));

    // Set back so that the long file is counted alone.
    gauge_updates = 0;
    // Here 40 entries over twenty steps make a step of 2. Entry 0 reports on the starting 0, and
    // entries 1, 3 and so on up to 39 follow the even places 0 to 38: 1 + 20 = 21.
    ASSERT_TRUE(bank->loadPreload(file_with_places("l.kvlpreload", long_file)));
    // The first entry, then every one after an even place.
    EXPECT_EQ(gauge_updates, 21);
}
