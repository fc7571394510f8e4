// A cached 1920 x 1080 DXT5 frame loaded from a mapped cache file into a pool
// texture (expanded straight into the shared mapped unpack buffer, uploaded
// compressed, finished on the GPU), against memcpy of the same frame's
// expanded bytes and against the driver's floor, a bare
// glCompressedTexSubImage2D of the same bytes from memory into a texture of
// the same size, and against the floor of any load, the frame's expansion
// into memory and the bare upload of the bytes it wrote (timed together: an
// expansion whose bytes nobody reads stays in its team's caches, which no load
// can have), all timed in the same iteration, for
// expansion teams of 1 and 4 threads (the expansion is the largest part, and
// a team larger than the free cores of a busy machine costs far more than it
// gains). Goals: the load moves the frame at half the memcpy bandwidth or
// better, and the load within 1.3 times the bare upload; each prints the
// floor against the same baseline ("floor_ratio": where it misses the goal,
// no load can meet it here) and the load against the floor ("to_floor").
// The load includes what the widget keeps of its picture for a later failed
// fetch (the uploaded texture itself, no copy). Needs a display (run under
// xvfb-run).
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "bench_gl_count.h"
#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_medialoader.h"
#include "media/kvl_mtcompress.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_singleton.h"

namespace {

namespace fs = std::filesystem;
using gmc = kvl_globalmediacache;

constexpr uint32_t kW = 1920, kH = 1080;
constexpr double goal_share_of_memcpy = 0.5, goal_against_bare_upload = 1.3;

// One picture-folder media whose only frame is bound, DXT5, to its block file
// read through a file mapping, as the cache loader leaves it.
class bench_cached {
public:
    static bench_cached& get()
    {
        static bench_cached b;
        return b;
    }
    bench_cached(const bench_cached&) = delete;
    bench_cached& operator=(const bench_cached&) = delete;
    bool ok() const { return m_ok; }
    kvl_test::raw_media& media() { return *m_media; }
    // The frame's bytes as the texture takes them.
    const std::vector<uint8_t>& expanded() const { return m_expanded; }

private:
    bench_cached()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        m_conf->setLong("/performance/", "checkbox_optimize_ssd", 1); // blocks are mapped
        m_media = std::make_unique<kvl_test::raw_media>(kW, kH, 1);
        fs::create_directories(m_dir.path() / "pictures");
        wxString path = wxString::FromUTF8((m_dir.path() / "pictures" / "img_0000.png").string());
        if (!m_media->openVerifyInit(&path))
            return;
        {
            // The compressor takes blocks only while an editor is there to hear of them.
            kvl_compressthread::t_editor_notices editor;
            editor.editor_exists = [] { return true; };
            kvl_compressthread::install_notices(editor);
            kvl_compressthread ct;
            ct.request_compressing_of_block(m_media.get(), 0);
            ct.pass();
            kvl_compressthread::uninstall_notices();
        }
        m_media->getFrame(0)->setData(nullptr, 0, 0);
        kvl_cachedmediaframe::unloadmemfiles(m_media.get());
        forget_records();
        if (kvl_readcache(m_media.get(), 0) != 1)
            return;
        kvl_cachedmediaframe* frame = m_media->getFrame(0);
        if (!frame->holds_cached_data() ||
            (frame->getFormat() != frameformat_dxt5_sliced && frame->getFormat() != frameformat_dxt5))
            return;
        m_expanded.resize(m_media->compsize);
        m_ok = frame->copyTo(m_expanded.data(), m_expanded.size()) && glGetError() == GL_NO_ERROR;
    }
    ~bench_cached()
    {
        if (!m_media)
            return;
        kvl_cachedmediaframe::unloadmemfiles(m_media.get());
        forget_records();
    }
    void forget_records()
    {
        std::lock_guard<std::recursive_mutex> lock(gmc::loadprotocol_critsect);
        gmc::loadprotocol.erase(m_media.get());
    }

    bool m_ok = false;
    kvl_test::temp_home m_home;
    kvl_test::temp_dir m_dir;
    kvl_singleton_ref<kvl_config> m_conf;
    // Outlives the frames: their pixels go back to the heap that gave them.
    kvl_singleton_ref<kvl_heapmanager> m_heap;
    std::unique_ptr<kvl_test::raw_media> m_media;
    std::vector<uint8_t> m_expanded;
};

bool have_cached(benchmark::State& state)
{
    if (bench_cached::get().ok())
        return true;
    state.SkipWithError("no GL context or no cached frame: run under xvfb-run with a display");
    return false;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A DXT5 texture of the frame's size for the bare upload.
class bare_texture {
public:
    bare_texture()
    {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GLsizei(kW), GLsizei(kH), 0,
                               GLsizei(kW * kH), nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~bare_texture() { glDeleteTextures(1, &name); }
    bare_texture(const bare_texture&) = delete;
    bare_texture& operator=(const bare_texture&) = delete;
    GLuint name = 0;
};

struct upload_times {
    // The floor's time, and its expansion's share of it.
    double copying = 0, loading = 0, bare = 0, floor = 0, expanding = 0;
    kvl_bench::gl_counts counts;
};

// One iteration: memcpy of the frame, the bare upload of the same bytes, then
// the floor, then the frame loaded into a pool texture for a widget and the
// end of the frame. The load's calls are counted in one extra frame.
bool time_uploads(benchmark::State& state, upload_times& t)
{
    bench_cached& b = bench_cached::get();
    const std::vector<uint8_t>& src = b.expanded();
    const size_t dxt5_bytes = size_t(kW) * kH;
    if (src.size() < dxt5_bytes) {
        state.SkipWithError("the cached frame is smaller than a DXT5 frame");
        return false;
    }
    std::vector<uint8_t> dst(src.size()), expanded(src.size());
    kvl_test::raw_media& m = b.media();
    set_num_threads(int(state.range(0)));
    bare_texture bare;
    auto bare_upload = [&](const uint8_t* bytes) {
        glBindTexture(GL_TEXTURE_2D, bare.name);
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(kW), GLsizei(kH),
                                  GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GLsizei(dxt5_bytes), bytes);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    };
    auto load = [&] {
        int io = 0;
        m.kvl_pooledmedia::loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
        glFinish();
        benchmark::DoNotOptimize(io);
    };
    load();
    gmc::releaseTex(kvl_texturepool::texlifetime_frame);
    {
        kvl_bench::gl_count_scope count{int(kW), int(kH)};
        load();
        t.counts = count.finish();
    }
    gmc::releaseTex(kvl_texturepool::texlifetime_frame);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        t.copying += seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        bare_upload(src.data());
        t.bare += seconds_since(t0);

        // The floor: the frame's expansion into memory and the bare upload of
        // the bytes it wrote, which no load can do without. The upload reads
        // what the expansion's team just wrote, as a load's upload does.
        t0 = std::chrono::steady_clock::now();
        m.getFrame(0)->copyTo(expanded.data(), expanded.size());
        benchmark::DoNotOptimize(expanded.data());
        const auto t1 = std::chrono::steady_clock::now();
        bare_upload(expanded.data());
        t.expanding += std::chrono::duration<double>(t1 - t0).count();
        t.floor += seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        load();
        const double s = seconds_since(t0);
        t.loading += s;
        state.SetIterationTime(s);
        gmc::releaseTex(kvl_texturepool::texlifetime_frame);
    }
    // The load uploads the frame; memcpy and the bare uploads took it whole.
    if (!kvl_bench::work_done(state, t.counts.uploads > 0, "the load uploaded nothing") ||
        !kvl_bench::work_done(state, dst == src && expanded == src, "a copy of the frame is not whole") ||
        !kvl_bench::work_done(state, glGetError() == GL_NO_ERROR, "GL refused an upload"))
        return false;
    const double n = double(state.iterations());
    state.counters["expansion_share_of_floor"] = t.expanding / t.floor;
    state.counters["memcpy_GBps"] = double(src.size()) * n / t.copying / 1e9;
    state.counters["load_GBps"] = double(src.size()) * n / t.loading / 1e9;
    state.counters["bare_upload_GBps"] = double(dxt5_bytes) * n / t.bare / 1e9;
    kvl_bench::report_gl_counts(state, t.counts);
    return true;
}

void BM_CachedDxt5FrameIntoPoolTextureAgainstMemcpy(benchmark::State& state)
{
    if (!have_cached(state))
        return;
    upload_times t;
    if (!time_uploads(state, t))
        return;
    // The floor's share of memcpy (the expansion and the bare upload) is as
    // far as any load can go here.
    state.counters["to_floor"] = t.loading / t.floor;
    kvl_bench::report_goal(state, t.copying / t.loading, goal_share_of_memcpy, kvl_bench::goal_kind::at_least,
                           t.copying / t.floor);
}
BENCHMARK(BM_CachedDxt5FrameIntoPoolTextureAgainstMemcpy)
    ->ArgName("team")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_CachedDxt5FrameIntoPoolTextureAgainstBareUpload(benchmark::State& state)
{
    if (!have_cached(state))
        return;
    upload_times t;
    if (!time_uploads(state, t))
        return;
    // The floor: the expansion and the bare upload of its bytes, the least a
    // load of a cached frame does; the load's ratio to it is what the path adds.
    state.counters["to_floor"] = t.loading / t.floor;
    kvl_bench::report_goal(state, t.loading / t.bare, goal_against_bare_upload, kvl_bench::goal_kind::at_most,
                           t.floor / t.bare);
}
BENCHMARK(BM_CachedDxt5FrameIntoPoolTextureAgainstBareUpload)
    ->ArgName("team")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
