// The kill-during-save harness itself: it must take its floor of kills however
// little time it is given, and its kills must land all over a save's write,
// not only near its start or end. The document here writes its temporary file
// in many small pieces, so the size of the file a kill leaves behind tells how
// far into the write the kill came; and it takes far longer to make its text
// than to write it, as a large document does, so kills timed as a share of the
// whole save would seldom meet the write at all.
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Pieces small enough that the write is most of a save, so that most kills
// leave a file whose size can be measured.
constexpr size_t kPiece = 64;
constexpr const char* kTempPrefix = "doc.tmp.";
// The time a save takes before its file opens: many times its write, as a
// large document spends making its text.
constexpr auto kMakingText = std::chrono::milliseconds(20);

size_t body_size(int version)
{
    return (version % 2 ? 384 : 192) * kPiece;
}

std::string body(int version)
{
    std::string s = "v=" + std::to_string(version) + "\n";
    s.resize(body_size(version), char('a' + version % 26));
    return s;
}

// Kills by how far the write of the file they cut short had come.
struct write_progress {
    int early = 0, middle = 0, late = 0;
};

kvl_test::saved_document piecewise_document(const fs::path& folder, write_progress& seen)
{
    const fs::path file = folder / "doc";
    auto save = [folder, file](int n) {
        // The body is made before the file opens, so the time the file stands
        // empty is the open alone and its size follows the write.
        const std::string b = body(n);
        std::this_thread::sleep_for(kMakingText);
        const fs::path tmp = folder / (kTempPrefix + std::to_string(n));
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = true;
        for (size_t at = 0; ok && at < b.size(); at += kPiece)
            ok = ::write(fd, b.data() + at, kPiece) == ssize_t(kPiece);
        ok = ::close(fd) == 0 && ok;
        return ok && ::rename(tmp.c_str(), file.c_str()) == 0;
    };
    auto read = [folder, file, &seen]() -> std::optional<int> {
        for (const std::string& name : kvl_test::folder_names(folder)) {
            if (name.rfind(kTempPrefix, 0) != 0)
                continue;
            const int n = std::stoi(name.substr(std::string(kTempPrefix).size()));
            const double done = double(fs::file_size(folder / name)) / double(body_size(n));
            ++(done < 1.0 / 3 ? seen.early : done < 2.0 / 3 ? seen.middle : seen.late);
        }
        const std::string got = kvl_test::file_bytes(file);
        int n = -1;
        if (std::sscanf(got.c_str(), "v=%d\n", &n) != 1 || n < 0 || got != body(n))
            return std::nullopt;
        return n;
    };
    return kvl_test::single_file_document(file, save, read);
}

} // namespace

TEST(KillDuringSave, ATinyBudgetStillTakesTheFloorOfKillsSpreadOverTheWholeWrite)
{
    kvl_test::temp_dir dir;
    write_progress seen;
    kvl_test::kill_options options;
    options.budget = std::chrono::milliseconds(1);
    const kvl_test::kill_summary run =
        kvl_test::kill_during_save(piecewise_document(dir.path(), seen), options);
    EXPECT_TRUE(run.completed);
    // The timed worker, then the floor.
    EXPECT_GE(run.kills, 1 + options.min_kills);
    EXPECT_GT(run.kept_old, 0);
    if (kvl_test::in_kill_checking_copy()) {
        EXPECT_GT(seen.early, 0) << "no kill in the first third of a write";
        EXPECT_GT(seen.middle, 0) << "no kill in the middle third of a write";
        EXPECT_GT(seen.late, 0) << "no kill in the last third of a write";
    }
}

TEST(KillDuringSave, TakesEveryKillAskedForWhileTheBudgetAllows)
{
    kvl_test::temp_dir dir;
    write_progress seen;
    kvl_test::kill_options options;
    options.kills = 150;
    options.budget = std::chrono::milliseconds(100000);
    const kvl_test::kill_summary run =
        kvl_test::kill_during_save(piecewise_document(dir.path(), seen), options);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.kills, 1 + options.kills);
}

TEST(KillDuringSave, TheSameSeedKillsAtTheSameMomentsOfTheWrite)
{
    auto run_once = [](write_progress& seen) {
        kvl_test::temp_dir dir;
        kvl_test::kill_options options;
        options.kills = 50;
        options.min_kills = 50;
        return kvl_test::kill_during_save(piecewise_document(dir.path(), seen), options);
    };
    write_progress a, b;
    const kvl_test::kill_summary first = run_once(a), second = run_once(b);
    EXPECT_EQ(first.saves, second.saves);
    EXPECT_EQ(first.kept_old, second.kept_old);
    EXPECT_EQ(first.took_new, second.took_new);
    EXPECT_EQ(first.left_behind, second.left_behind);
    if (kvl_test::in_kill_checking_copy()) {
        EXPECT_EQ(a.early, b.early);
        EXPECT_EQ(a.middle, b.middle);
        EXPECT_EQ(a.late, b.late);
    }
}
