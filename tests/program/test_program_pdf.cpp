// A PDF document on a layer of the running program, as a show meets it: its
// page cache file cut and restored over and over while the pages change (a
// cache folder synced over a running show) leaves the program running and
// drawing its pages; a revision of the same size and page count, written in
// the cache's own second or copied in with an older time kept, shows its own
// pages at the next start; a cache folder on a full disk is said once, with
// its reason, and the pages are drawn all the same. Each page is read from the
// output window over OSC seeks.
#include "program/program_fixture.h"
#include "support/kvl_test_pdf.h"
#include "support/kvl_test_tmpfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

constexpr const char* position_address = "/kvl/track/1/layer/1/clip/position";
constexpr const char* speed_address = "/kvl/track/1/layer/1/clip/speed";
// The clip's speed control: 0.5 stands still.
constexpr float standing_still = 0.5f;
constexpr int output_w = 320, output_h = 180;

// Six pages, each of its own colour; A4 at the default 96 dpi, so that each
// page's record spans many memory pages of the cache file.
const kvl_test::rgba page_colours[] = {{220, 30, 30, 255}, {30, 200, 40, 255},  {40, 60, 230, 255},
                                       {230, 210, 40, 255}, {30, 200, 210, 255}, {200, 40, 200, 255}};
constexpr int page_count = int(std::size(page_colours));

std::vector<kvl_test::pdf_page> coloured_pages()
{
    std::vector<kvl_test::pdf_page> pages;
    for (const kvl_test::rgba& c : page_colours) {
        kvl_test::pdf_page p;
        p.r = c.r, p.g = c.g, p.b = c.b;
        pages.push_back(p);
    }
    return pages;
}

// A document of one page a colour, written by hand with its colours in
// fields of fixed width: any colours give a file of the same size.
std::string same_size_pdf(const std::vector<kvl_test::rgba>& colours)
{
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    const auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (size_t i = 0; i < colours.size(); ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(colours.size()) + " >>");
    for (size_t i = 0; i < colours.size(); ++i) {
        char fill[64];
        std::snprintf(fill, sizeof fill, "%.3f %.3f %.3f rg 0 0 200 150 re f", colours[i].r / 255.0,
                      colours[i].g / 255.0, colours[i].b / 255.0);
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << >> /Contents " +
               std::to_string(4 + 2 * i) + " 0 R >>");
        object("<< /Length " + std::to_string(std::string(fill).size()) + " >>\nstream\n" + fill +
               "\nendstream");
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

bool write_bytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out.flush());
}

// Both times of the file set to the given one.
bool set_times(const fs::path& file, const timespec& t)
{
    const timespec times[2] = {t, t};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

std::optional<timespec> modification_time(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_mtim;
}

class ProgramPdf : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        document = home.path() / "media" / "deck.pdf";
        fs::create_directories(document.parent_path());
        ASSERT_TRUE(kvl_test::write_test_pdf(document, coloured_pages())) << "cairo wrote no PDF";
        log = home.path() / "program.log";
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"" +
                                std::to_string(output_w) + "\" sizeY=\"" + std::to_string(output_h) +
                                "\" posX=\"1560\" posY=\"860\"/></windows>",
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    fs::path cache_folder() const { return home.path() / ".korvalith" / "kvl_pdfcache"; }
    // The document's page cache file, once one is there.
    std::optional<fs::path> cache_file() const
    {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cache_folder(), ec))
            if (e.path().extension() == ".kvl_pdf_cache" && e.is_regular_file(ec))
                return e.path();
        return std::nullopt;
    }

    // The program started, then the document sent to the first preload
    // place and put on the output at its first page.
    void start_showing_document(const program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        if (!HasFatalFailure())
            show_document(p);
    }
    void show_document(started_program& p)
    {
        osc.send_string("/kvl/preload/1", document.string());
        ASSERT_TRUE(place_showing(p, 0, colours[0], 60s))
            << "the document did not reach its preload place; the log ends:\n"
            << log_tail();
        osc.send_float("/kvl/preload/1/Add", 1);
        osc.send_float("/kvl/preload/1/Add", 0);
        osc.send_float(speed_address, standing_still);
        seek(0);
        ASSERT_TRUE(showing(p, 0, 60s)) << "the document did not reach the output; the log ends:\n"
                                        << log_tail();
    }
    void seek(int page) { osc.send_float(position_address, (float(page) + 0.5f) / float(page_count)); }
    bool showing(const started_program& p, int page, std::chrono::milliseconds timeout = 20s)
    {
        return output_showing(
                   p, [&](const auto& s) { return centre_is(s, colours[size_t(page)], 8); }, timeout)
            .has_value();
    }
    std::string log_tail() const
    {
        constexpr size_t tail_bytes = 4000;
        const std::string all = kvl_test::file_bytes(log);
        return all.size() > tail_bytes ? all.substr(all.size() - tail_bytes) : all;
    }

    fs::path document, log;
    // What each page of the document shows.
    std::vector<kvl_test::rgba> colours{std::begin(page_colours), std::end(page_colours)};
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

// Cuts the file to `cut_to` bytes and writes its bytes back in place, as
// `rsync --inplace` does, over and over until stopped; the file whole at the end.
class cut_and_restore {
public:
    cut_and_restore(const fs::path& file, off_t cut_to) : m_bytes(kvl_test::file_bytes(file))
    {
        m_fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd >= 0)
            m_thread = std::thread([this, cut_to] {
                while (!m_stop.load()) {
                    if (::ftruncate(m_fd, cut_to) != 0 || !restore())
                        return;
                    ++m_rounds;
                }
            });
    }
    ~cut_and_restore() { stop(); }
    cut_and_restore(const cut_and_restore&) = delete;
    cut_and_restore& operator=(const cut_and_restore&) = delete;

    bool ok() const { return m_fd >= 0 && !m_bytes.empty(); }
    // How many times the file was cut and restored.
    int64_t stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0) {
            restore();
            ::close(m_fd);
            m_fd = -1;
        }
        return m_rounds.load();
    }

private:
    bool restore()
    {
        size_t done = 0;
        while (done < m_bytes.size()) {
            const ssize_t n = ::pwrite(m_fd, m_bytes.data() + done, m_bytes.size() - done, off_t(done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    const std::string m_bytes;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_rounds{0};
    std::thread m_thread;
};

TEST_F(ProgramPdf, ACacheFileCutAndRestoredWhileThePagesChangeLeavesTheProgramDrawing)
{
    program_run run(home, log);
    started_program p;
    start_showing_document(run, p);
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<fs::path> cache = cache_file();
    ASSERT_TRUE(cache.has_value()) << "no page cache file was written";
    ASSERT_GT(fs::file_size(*cache), 64u * 1024) << "the records should span many memory pages";
    {
        cut_and_restore storm(*cache, 700);
        ASSERT_TRUE(storm.ok());
        // Every page asked for while the file is cut again and again: a page
        // that cannot be read keeps the one shown.
        for (int seeks = 0; seeks < 4 * page_count && run.running(); ++seeks) {
            seek(seeks % page_count);
            frames_after_input(p);
        }
        EXPECT_GT(storm.stop(), 0) << "the file was never cut";
    }
    std::string ended;
    ASSERT_TRUE(run.running(&ended)) << "the program ended (" << ended
                                     << ") while its cache file was cut; the log ends:\n"
                                     << log_tail();
    // The file whole again: every page comes back.
    for (int page : {3, 0, 5, 1}) {
        SCOPED_TRACE(page);
        seek(page);
        EXPECT_TRUE(showing(p, page)) << "the page did not come after the file was whole again";
    }
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramPdf, ACacheFolderOnAFullDiskIsSaidOnceAndThePagesAreDrawnAllTheSame)
{
    fs::create_directories(cache_folder());
    KVL_PRIVATE_TMPFS(disk, "256k", cache_folder());
    {
        std::ofstream filler(cache_folder() / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    program_run run(home, log);
    started_program p;
    start_showing_document(run, p);
    ASSERT_FALSE(HasFatalFailure());
    for (int page : {3, 5, 1}) {
        SCOPED_TRACE(page);
        seek(page);
        EXPECT_TRUE(showing(p, page)) << "the page was not drawn";
    }
    const std::string said = kvl_test::file_bytes(log);
    const std::string code = "ME039: PDF media : cannot write cache file ";
    const size_t at = said.find(code);
    ASSERT_NE(at, std::string::npos) << "the cache that cannot be written was not said; the log ends:\n"
                                     << log_tail();
    const std::string line = said.substr(at, said.find('\n', at) - at);
    EXPECT_NE(line.find(cache_folder().string()), std::string::npos) << line;
    EXPECT_NE(line.find(": No space left on device. The pages are kept in memory"), std::string::npos) << line;
    EXPECT_EQ(said.find(code, at + 1), std::string::npos) << "said more than once";
    EXPECT_FALSE(cache_file().has_value()) << "a cache file was left on the full disk";
    EXPECT_EQ(run.terminate(), 0);
}

// How a revision of the document reaches its folder.
struct revision_row {
    const char* what;
    // Puts the revision's bytes at the document's path, given the cache file.
    std::function<bool(const fs::path& document, const fs::path& cache, const std::string& bytes)> put;
};

TEST_F(ProgramPdf, ARevisionOfTheSameSizeShowsItsOwnPagesAtTheNextStart)
{
    std::vector<kvl_test::rgba> first(std::begin(page_colours), std::end(page_colours)), revised;
    for (size_t i = 0; i < first.size(); ++i)
        revised.push_back(first[(i + 3) % first.size()]);
    const std::string first_bytes = same_size_pdf(first), revised_bytes = same_size_pdf(revised);
    ASSERT_EQ(first_bytes.size(), revised_bytes.size());
    const revision_row rows[] = {
        {"written over it in the cache's own second",
         [](const fs::path& doc, const fs::path& cache, const std::string& bytes) {
             const std::optional<timespec> t = modification_time(cache);
             return t && write_bytes(doc, bytes) && set_times(doc, *t);
         }},
        {"copied in with an older time kept",
         [](const fs::path& doc, const fs::path&, const std::string& bytes) {
             const std::optional<timespec> t = modification_time(doc);
             const fs::path copy = doc.parent_path() / ".deck.pdf.copy";
             std::error_code ec;
             return t && write_bytes(copy, bytes) && set_times(copy, {t->tv_sec - 60, t->tv_nsec}) &&
                    (fs::rename(copy, doc, ec), !ec);
         }},
    };
    for (const revision_row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(cache_folder());
        ASSERT_TRUE(write_bytes(document, first_bytes));
        colours = first;
        {
            program_run run(home, log);
            started_program p;
            start_showing_document(run, p);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(run.terminate(), 0);
        }
        const std::optional<fs::path> cache = cache_file();
        ASSERT_TRUE(cache.has_value()) << "no page cache file was written";
        ASSERT_TRUE(r.put(document, *cache, revised_bytes));
        ASSERT_EQ(fs::file_size(document), first_bytes.size());

        colours = revised;
        program_run run(home, log);
        started_program p;
        start_showing_document(run, p);
        if (HasFatalFailure()) {
            ADD_FAILURE() << (place_showing(p, 0, first[0], 5s) ? "the place shows the old document's first page"
                                                                : "the place shows neither document");
            return;
        }
        for (int page : {4, 1}) {
            SCOPED_TRACE(page);
            seek(page);
            EXPECT_TRUE(showing(p, page)) << "not the revised page";
        }
        EXPECT_EQ(run.terminate(), 0);
    }
}

} // namespace
