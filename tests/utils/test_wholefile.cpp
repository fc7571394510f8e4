#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kvl_test_support.h"
#include "utils/kvl_wholefile.h"

namespace fs = std::filesystem;

namespace {

// A temporary file as a writer that is still at work holds it.
class live_temporary {
public:
    explicit live_temporary(const fs::path& p)
    {
        m_fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~live_temporary() { end(); }
    live_temporary(const live_temporary&) = delete;
    live_temporary& operator=(const live_temporary&) = delete;
    bool ok() const { return m_fd >= 0; }
    void end()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

} // namespace

// What a killed writer leaves is a temporary file nobody holds; the next save of
// the same target removes it and leaves everything else alone.
TEST(WholeFileLeftovers, ASaveRemovesWhatGoneWritersOfItsTargetLeft)
{
    kvl_test::temp_dir dir;
    kvl_test::temp_dir elsewhere;
    const fs::path outside = elsewhere.path() / "outside";
    std::ofstream(outside) << "outside";
    enum kind { file, folder, link };
    const struct {
        const char* name;
        kind what;
        bool removed;
    } rows[] = {
        {".doc.xml.AbC123", file, true},    // a killed writer's
        {".doc.xml.zZ90yY", file, true},    // another one's
        {".doc.xml.AbC12", file, false},    // too short to be one
        {".doc.xml.AbC1234", file, false},  // too long
        {".doc.xml.AbC-12", file, false},   // not what mkostemp makes
        {"doc.xml.AbC123", file, false},    // not hidden
        {".other.xml.AbC123", file, false}, // another target's
        {".doc.xml.Folder", folder, false}, // not a file
        {".doc.xml.Linked", link, false},   // a link is not followed, nor removed
    };
    for (const auto& r : rows) {
        const fs::path p = dir.path() / r.name;
        if (r.what == file)
            std::ofstream(p) << "partial";
        else if (r.what == folder)
            fs::create_directory(p);
        else
            fs::create_symlink(outside, p);
    }

    ASSERT_TRUE(kvl_write_whole_file((dir.path() / "doc.xml").string(), "whole"));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "doc.xml"), "whole");
    for (const auto& r : rows)
        EXPECT_EQ(fs::exists(fs::symlink_status(dir.path() / r.name)), !r.removed) << r.name;
    EXPECT_EQ(kvl_test::file_bytes(outside), "outside");
}

TEST(WholeFileLeftovers, ATemporaryFileOfALiveWriterIsKeptUntilItsWriterIsGone)
{
    kvl_test::temp_dir dir;
    const fs::path target = dir.path() / "doc.xml";
    const fs::path busy = dir.path() / ".doc.xml.Busy01";
    live_temporary writer(busy);
    ASSERT_TRUE(writer.ok());

    ASSERT_TRUE(kvl_write_whole_file(target.string(), "first"));
    EXPECT_TRUE(fs::exists(busy));
    writer.end();
    ASSERT_TRUE(kvl_write_whole_file(target.string(), "second"));
    EXPECT_EQ(kvl_test::folder_names(dir.path()), std::vector<std::string>{"doc.xml"});
    EXPECT_EQ(kvl_test::file_bytes(target), "second");
}

// Writers of one target at once never take each other's temporary file away:
// each save succeeds, the file ends as one of them wrote it, nothing is left.
TEST(WholeFileLeftovers, WritersOfOneTargetAtOnceAllSucceed)
{
    kvl_test::temp_dir dir;
    const std::string target = (dir.path() / "doc.xml").string();
    constexpr int kWriters = 4;
    constexpr int kSaves = 60;
    std::vector<int> failed(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            const std::string bytes(size_t(1000 * (w + 1)), char('a' + w));
            for (int i = 0; i < kSaves; ++i)
                failed[size_t(w)] += kvl_write_whole_file(target, bytes) ? 0 : 1;
        });
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(failed, std::vector<int>(kWriters, 0));
    const std::string last = kvl_test::file_bytes(target);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last, std::string(last.size(), last[0]));
    EXPECT_EQ(last.size(), size_t(1000 * (last[0] - 'a' + 1)));
    EXPECT_EQ(kvl_test::folder_names(dir.path()), std::vector<std::string>{"doc.xml"});
}

// A document keeps the mode of the file it replaces, a new one gets the
// umask's; what is the owner's stays 0600 whatever stood there. The bytes being
// written are never more open than the file they become.
TEST(WholeFileModes, ADocumentKeepsTheReplacedFilesModeAndPrivateFilesStayTheOwners)
{
    const auto mode_of = [](const fs::path& p) -> unsigned {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    using a = kvl_file_access;
    const struct {
        a access;
        unsigned before; // 0: no file there
        mode_t umask;
        unsigned after;
    } rows[] = {
        {a::document, 0644, 022, 0644}, {a::document, 0640, 022, 0640}, {a::document, 0600, 022, 0600},
        {a::document, 0664, 077, 0664}, {a::document, 0444, 022, 0444}, {a::document, 0, 022, 0644},
        {a::document, 0, 027, 0640},    {a::document, 0, 002, 0664},    {a::document, 0, 077, 0600},
        {a::owner_only, 0644, 022, 0600}, {a::owner_only, 0, 000, 0600},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.access == a::document ? "document" : "owner only") << ", before "
                                        << std::oct << r.before << ", umask " << r.umask);
        kvl_test::temp_dir dir;
        const fs::path target = dir.path() / "show.kvl";
        if (r.before) {
            std::ofstream(target) << "old";
            ASSERT_EQ(::chmod(target.c_str(), r.before), 0);
        }
        const mode_t outer = ::umask(r.umask);
        kvl_whole_file_writer w;
        const bool begun = w.begin(target.string(), r.access);
        ::umask(outer);
        ASSERT_TRUE(begun);
        unsigned while_written = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(".show.kvl.", 0) == 0)
                while_written = mode_of(e.path());
        EXPECT_EQ(while_written, r.after) << std::oct << while_written;
        ASSERT_TRUE(w.write("new", 3));
        ASSERT_TRUE(w.commit());
        EXPECT_EQ(mode_of(target), r.after) << std::oct << mode_of(target);
        EXPECT_EQ(kvl_test::file_bytes(target), "new");
        EXPECT_EQ(kvl_test::folder_names(dir.path()), std::vector<std::string>{"show.kvl"});
        // The one-call writer takes the same way.
        const mode_t again = ::umask(r.umask);
        const bool written = kvl_write_whole_file(target.string(), "again", r.access);
        ::umask(again);
        ASSERT_TRUE(written);
        EXPECT_EQ(mode_of(target), r.after) << std::oct << mode_of(target);
    }
}

// The whole-file reader: what it hands back and what it refuses, each with a
// reason a message can carry.
TEST(WholeFileReader, ReadsRegularFilesAndRefusesTheRestWithAReason)
{
    kvl_test::temp_dir dir;
    const fs::path text = dir.path() / "text.xml";
    const std::string bytes = std::string("<a>\0</a>\r\n", 10) + std::string(70000, 'x');
    std::ofstream(text, std::ios::binary) << bytes;
    const fs::path empty = dir.path() / "empty";
    std::ofstream(empty).close();
    const fs::path link = dir.path() / "link";
    fs::create_symlink(text, link);
    const struct {
        const char* name;
        fs::path path;
        size_t max_bytes;
        bool follow;
        bool ok;
        const char* why;
    } rows[] = {
        {"whole file, past one buffer", text, SIZE_MAX, true, true, ""},
        {"exactly at the cap", text, bytes.size(), true, true, ""},
        {"one byte over the cap", text, bytes.size() - 1, true, false, "larger than"},
        {"empty file", empty, SIZE_MAX, true, true, ""},
        {"missing file", dir.path() / "missing", SIZE_MAX, true, false, "No such file"},
        {"a folder", dir.path(), SIZE_MAX, true, false, "not a regular file"},
        {"a link, followed", link, SIZE_MAX, true, true, ""},
        {"a link, not followed", link, SIZE_MAX, false, false, "link"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string out = "stale", why;
        EXPECT_EQ(kvl_read_whole_file(row.path.string(), out, why, row.max_bytes, row.follow), row.ok);
        if (row.ok) {
            EXPECT_EQ(out, row.path == empty ? std::string() : bytes);
        } else {
            EXPECT_TRUE(out.empty());
            EXPECT_NE(why.find(row.why), std::string::npos) << why;
        }
    }
}
