// The preload bank with real pictures through the media cache: files dropped
// on the bank fill consecutive places one per frame, a saved bank reads back
// into a new bank (as after a restart) with the same places, and saving what
// was read gives the same file but for the widgets' runtime ids.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "documents/kvl_preloadbank.h"
#include "movie_gl_fixture.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"

namespace {

namespace fs = std::filesystem;
using kvl_test::test_picture;

class PreloadBankGL : public kvl_test::movie_gl_fixture {
protected:
    void SetUp() override
    {
        movie_gl_fixture::SetUp();
        if (!gl)
            return;
        service_pointers.set(kvl_widget::mc, cache.get()).set(kvl_widget::tr, nullptr);
        conf->setBool("/io/", "translate_active_to_fixture_mode", false);
        bank = std::make_unique<kvl_preloadbank>();
        bank->init(wxSize(3, 5));
    }
    void TearDown() override
    {
        bank.reset();
        if (registry)
            registry->clear_widgets_marked_for_deletion();
        movie_gl_fixture::TearDown();
    }
    // The pictures copied into the test's folder under names that sort as given.
    std::set<wxString> pictures(std::initializer_list<test_picture> which)
    {
        std::set<wxString> out;
        int i = 0;
        for (test_picture p : which) {
            std::string why;
            const fs::path from = kvl_test::picture_file(p, &why);
            EXPECT_FALSE(from.empty()) << why;
            const fs::path to = dir.path() / ("pic" + std::to_string(i++) + from.extension().string());
            fs::copy_file(from, to);
            out.insert(wxString::FromUTF8(to.string()));
        }
        return out;
    }
    wxString media_path(unsigned place)
    {
        kvl_cached_media* m = bank->getPreload(place)->getMedia();
        return m ? m->sourcefile.GetFullPath() : wxString();
    }
    // The file with the widgets' runtime ids ("id", "clipid") blanked: they
    // name widgets within one file and differ from run to run by design.
    static std::string without_ids(const fs::path& file)
    {
        TiXmlDocument doc;
        doc.Parse(kvl_test::file_bytes(file).c_str());
        std::vector<TiXmlElement*> todo;
        if (doc.RootElement())
            todo.push_back(doc.RootElement());
        while (!todo.empty()) {
            TiXmlElement* e = todo.back();
            todo.pop_back();
            for (const char* id : {"id", "clipid"})
                if (e->Attribute(id))
                    e->SetAttribute(id, "-");
            for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
                todo.push_back(c);
        }
        TiXmlPrinter printer;
        doc.Accept(&printer);
        return printer.Str();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            next_frame();
            bank->before_render_frame();
        }
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    std::unique_ptr<kvl_preloadbank> bank;
};

} // namespace

TEST_F(PreloadBankGL, DroppedFilesFillConsecutivePlacesOnePerFrame)
{
    if (!gl)
        return;
    const std::set<wxString> files =
        pictures({test_picture::red_png, test_picture::green_png, test_picture::blue_png});
    ASSERT_TRUE(bank->on_drop_files(files));
    ASSERT_EQ(bank->getPreloadCount(), 19u);
    const std::vector<wxString> in_order(files.begin(), files.end());
    for (unsigned served = 1; served <= 3; ++served) {
        frames(1);
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(media_path(15 + k), k < served ? in_order[k] : wxString()) << served << " " << k;
    }
    EXPECT_TRUE(bank->loadmap.empty());
}

TEST_F(PreloadBankGL, ASavedBankReadsBackAfterARestartAndSavesTheSameBytes)
{
    if (!gl)
        return;
    const std::set<wxString> files = pictures({test_picture::red_png, test_picture::quadrants_png});
    const std::vector<wxString> in_order(files.begin(), files.end());
    bank->getPreload(2)->setMedia(in_order[0], setmedia_reset);
    bank->getPreload(7)->setMedia(in_order[1], setmedia_reset);
    bank->getPreload(7)->setName("quadrants");
    ASSERT_FALSE(media_path(2).empty());
    frames(2);
    const auto save = [&](const char* name) {
        const fs::path p = dir.path() / name;
        EXPECT_TRUE(bank->savePreload(wxString::FromUTF8(p.string())));
        return p;
    };
    const auto open = [&](const fs::path& p) {
        ASSERT_TRUE(bank->openFromFile(wxFileName(wxString::FromUTF8(p.string()))));
        frames(2);
    };
    // A preload read from a file holds its template layer's media size, which
    // binding a media alone leaves at 0: compare from the first reading on.
    open(save("bound.kvlpreload"));
    const fs::path first = save("first.kvlpreload");

    // Read back into the same bank: the same widgets write the same bytes.
    open(first);
    EXPECT_EQ(kvl_test::file_bytes(save("again.kvlpreload")), kvl_test::file_bytes(first));

    // A new start: a new bank reads the file and serves it.
    bank.reset();
    registry->clear_widgets_marked_for_deletion();
    bank = std::make_unique<kvl_preloadbank>();
    bank->init(wxSize(3, 5));
    open(first);
    EXPECT_EQ(media_path(2), in_order[0]);
    EXPECT_EQ(media_path(7), in_order[1]);
    EXPECT_EQ(media_path(3), wxString());
    wxString name;
    ASSERT_TRUE(bank->getPreload(7)->getName(name));
    EXPECT_EQ(name, wxString("quadrants"));

    const fs::path second = save("second.kvlpreload");
    ASSERT_FALSE(without_ids(first).empty());
    EXPECT_EQ(without_ids(second), without_ids(first));
}

// The IO map above the grid starts minimised to its header strip: the grid
// takes the rest of the bank's area, so the places are there to see and click.
TEST_F(PreloadBankGL, TheGridTakesTheAreaTheIOMapLeaves)
{
    if (!gl)
        GTEST_SKIP() << "no GL";
    kvl_glViewport(0, 0, 1280, 720);
    set_projection_matrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, 1, 0, 1, -1, 1);
    set_modelview_matrix();
    kvl_glLoadIdentity();
    kvl_widget::w_extents.clear();
    bank->render();
    EXPECT_TRUE(bank->io_map.is_minimized());
    EXPECT_NEAR(bank->io_map.get_panel_h(), 1.0f / kvl_programmablemap::header_units, 1e-6f);
    EXPECT_NEAR(bank->box.y2 - bank->box.y1, 1.0f - bank->io_map.get_panel_h(), 1e-6f);
    const BBOX e = bank->getExtents();
    EXPECT_GT(e.y2 - e.y1, 0.9f * 720);
}
