// The playlist as a document of the show: what it read goes back unchanged,
// a fresh playlist writes the empty document, and a file that is not a
// playlist is refused without touching what the playlist holds.
#include "ui/playlist/kvl_playlist.h"

#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The member order matters: home comes before cfg, so the configuration reference is taken while
// HOME already names the temporary folder and is given up before HOME is put back.
class PlaylistDocument : public ::testing::Test {
protected:
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::temp_dir dir;
    void SetUp() override
    {
        // The registry must stand in kvl_widget::mr before a test body creates its playlist, so
        // both happen here and not in the tests.
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
    }
    void TearDown() override
    {
        // The registry is destroyed while kvl_widget::mr is still set to it; the former value
        // comes back afterwards.
        registry.reset();
        services.restore();
    }
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    wxFileName file(const std::string& name) const
    {
        return wxFileName(wxString::FromUTF8((dir.path() / name).string()));
    }
    void write(const std::string& name, const std::string& text) const
    {
        // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end
        // of the statement, so the file is complete before a playlist opens it.
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    }
};

TEST_F(PlaylistDocument, IsADocumentOfItsOwnKind)
{
    kvl_playlist p;
    EXPECT_EQ(p.kind, "playlist");
    EXPECT_EQ(p.wildcard, "*.kvlplaylist");
    EXPECT_EQ(p.default_extension(), ".kvlplaylist");
}

TEST_F(PlaylistDocument, AFreshOneWritesTheEmptyDocumentAndAReadOneGoesBackUnchanged)
{
    kvl_playlist fresh;
    ASSERT_TRUE(fresh.saveToFile(file("fresh.kvlplaylist")));
    // No declaration: the document begins with its root.
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "fresh.kvlplaylist"),
              "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\" />\n");

    // Written exactly as the playlist writes it, with four-space indents and self-closed empty
    // elements, so input and output can be compared byte for byte. One container has a child and
    // one has none, which also pins their order.
    const std::string lists = "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\">\n"
                              "    <KorvalithPlaylistContainerVersion2 columns=\"3\">\n"
                              "        <cell c=\"0\" r=\"1\" />\n"
                              "    </KorvalithPlaylistContainerVersion2>\n"
                              "    <KorvalithPlaylistContainerVersion2 columns=\"1\" />\n"
                              "</korvalith_playlist_file>\n";
    write("in.kvlplaylist", lists);
    kvl_playlist p;
    ASSERT_TRUE(p.openFromFile(file("in.kvlplaylist")));
    ASSERT_TRUE(p.saveToFile(file("out.kvlplaylist")));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "out.kvlplaylist"), lists);
}

TEST_F(PlaylistDocument, AFileThatIsNoPlaylistIsRefusedAndKeepsWhatWasRead)
{
    const std::string good = "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\">\n"
                             "    <KorvalithPlaylistContainerVersion2 />\n"
                             "</korvalith_playlist_file>\n";
    write("good.kvlplaylist", good);
    // One playlist serves all rows, so what it read here has to survive four refusals in a row.
    kvl_playlist p;
    ASSERT_TRUE(p.openFromFile(file("good.kvlplaylist")));

    struct row {
        const char* name;
        const char* text; // nullptr: no file
    };
    // Each row fails at another point: no file at all, well-formed XML with a foreign root, a
    // container that is never closed, and a file of zero bytes.
    const row rows[] = {
        {"missing", nullptr},
        {"another root", "<korvalith_preload_file version=\"4010\" />"},
        {"malformed",
         "<korvalith_playlist_file><KorvalithPlaylistContainerVersion2></korvalith_playlist_file>"},
        {"empty", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = std::string(r.name) + ".kvlplaylist";
        if (r.text)
            write(name, r.text);
        // A new capture for each row, so the count below sees the error of this row alone.
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        EXPECT_FALSE(p.openFromFile(file(name)));
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].StartsWith("Could not load playlist " + file(name).GetFullPath() + ": "))
            << errors[0];
        // Saving is how the test looks at what the playlist still holds. The same file is
        // overwritten in each round.
        ASSERT_TRUE(p.saveToFile(file("after.kvlplaylist")));
        EXPECT_EQ(kvl_test::file_bytes(dir.path() / "after.kvlplaylist"), good);
    }
}

TEST_F(PlaylistDocument, ASaveThatCannotBeWrittenReportsAndKeepsWhatWasThere)
{
    // A folder where the file should go: the rename over it fails.
    std::filesystem::create_directory(dir.path() / "busy.kvlplaylist");
    // With a file inside, the folder is not empty, and the check at the end shows that the failed
    // save left its content alone.
    write("busy.kvlplaylist/inside", "kept");
    kvl_playlist p;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    EXPECT_FALSE(p.saveToFile(file("busy.kvlplaylist")));
    EXPECT_EQ(log.count(wxLOG_Error, "Could not save playlist"), 1u);
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "busy.kvlplaylist/inside"), "kept");
}

} // namespace
