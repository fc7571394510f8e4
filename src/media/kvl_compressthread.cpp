/*
 * A background thread turns scheduled blocks of source frames into cache files, one block per
 * pass. Requests fill a schedule per media; next_task takes a block from it and marks the media as
 * in work, pass first tries the file already on disk, and write_block builds a new one if that
 * fails. Locks nest in one order: schedule_mutex first, then workmutex or noticemutex, and the
 * editor's notices run inside the latter. Removing a media waits until end_work reports that its
 * block is finished. Progress goes to the editor at once, while status replies wait in a list
 * until send_pending_status is called.
 */
#include "media/kvl_compressthread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include <wx/filename.h>

#include "media/kvl_blockfilewriter.h"
#include "media/kvl_cached_media.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_medialoader.h"
#include "media/kvl_mtcompress.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widget.h"

namespace {

const char* const no_memory_error = "compressor: no memory allocable";
const char* const loadframe_error = "compressor: _crm->loadFrame crashed, restart recommended";
// The block file cannot be made or written: that block fails, the thread goes on.
const char* const open_error_code = "ME030: Cannot open the cache file for writing: ";
const char* const write_error_code = "ME031: Cannot write the cache file: ";
const char* const pass_error_code = "ME032: Compressor pass failed: ";

bool media_is_cached_kind(kvl_cached_media* media)
{
    // Relies on the order of the type values: the kinds handled here are those up to and including
    // mediatype_unassigned.
    return media && media->getType() <= mediatype_unassigned;
}

bool is_opening(kvl_cached_media* media)
{
    // Written by the main thread while it opens the media.
    return media->opening.load() != 0;
}

void report_error(const wxString& text)
{
    KVL_ERROR(text.utf8_str().data());
}

// The block file name is the media's cache folder with the block's name.
wxString block_path(kvl_cached_media* media, int64_t n)
{
    // Works on a copy, so the media's own cachepath keeps its value.
    wxFileName file = media->cachepath;
    kvl_framecache::videoCachePath(file, media, long(n));
    return file.GetFullPath();
}

} // namespace

// ================================================================ notices

void kvl_compressthread::install_notices(t_editor_notices n)
{
    std::lock_guard<std::mutex> lock(noticemutex);
    notices = std::move(n);
}

void kvl_compressthread::uninstall_notices()
{
    // Notices are called with this mutex held, so once this returns none is still running and none
    // follows until the next install. Calling it from inside a notice would lock a non-recursive
    // mutex twice.
    std::lock_guard<std::mutex> lock(noticemutex);
    notices = t_editor_notices();
}

bool kvl_compressthread::editor_exists()
{
    std::lock_guard<std::mutex> lock(noticemutex);
    // Only what the editor's owner installed counts: the widget framework's
    // editor pointer is the main thread's and is not read here.
    return notices.editor_exists && notices.editor_exists();
}

void kvl_compressthread::notify_cacheset(const t_cacheschedule& copy)
{
    // Runs the notice on the caller's thread. The callers in this class pass the live schedule
    // while holding schedule_mutex, so a receiver that needs it afterwards has to copy it.
    std::lock_guard<std::mutex> lock(noticemutex);
    if (notices.update_cacheset)
        notices.update_cacheset(copy);
}

// ================================================================ lifetime

kvl_compressthread::~kvl_compressthread()
{
    // The thread has to end before the buffers go, because a running pass still writes into them.
    Delete();
    free_buffers();
}

void kvl_compressthread::Entry()
{
    set_exception_handlers();
    set_thread_name("kvl_compressthread::Entry");
    kvl_singleton_ref<kvl_config> conf;
    while (!TestDestroy()) {
        // The pause comes before each pass and also paces retries of busy or still opening blocks.
        // A stop request during the pause leaves the loop without another pass.
        if (sleep_unless_stopped(std::chrono::milliseconds(pass_pause_ms)))
            break;
        pass();
    }
}

// ================================================================ schedule

void kvl_compressthread::request_compressing_of_block(kvl_cached_media* media, long frame)
{
    // A media with no frames has no block to wrap into, so it is turned away before the schedule
    // gets an entry for it.
    if (!media_is_cached_kind(media) || media->framecount == 0)
        return;
    // Wrapped like the reader does, so a block start always lies inside the media.
    const int64_t f = media->getLooped(float(frame));
    const int64_t n = kvl_framecache::block_start(f);
    std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
    t_cachetask& task = schedule[media];
    // A block that is still waiting is not counted twice, because insert reports it as present.
    // One already taken by next_task has left the set, so asking again adds its frames to
    // requested once more, and pass balances that when it finds the file in place.
    if (task.blocks.insert(n).second)
        task.requested += int(kvl_framecache::frames_in_block(n, media->framecount));
    notify_cacheset(schedule);
}

// When this returns, the thread no longer works on the media, which a caller about to delete it
// depends on. It must not run on the compressor thread, nor with schedule_mutex held by the
// caller: the block in work may need that lock before it can end.
void kvl_compressthread::remove_request_compressing(kvl_cached_media* media)
{
    {
        std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
        schedule.erase(media);
        notify_cacheset(schedule);
    }
    // Outside the schedule lock: the block in work still counts its frames.
    std::unique_lock<std::mutex> lock(workmutex);
    // next_task sets inwork while it holds schedule_mutex, so after the erase above the media is
    // either in work already or can no longer be picked.
    if (inwork != media)
        return;
    abandon = true;
    // The condition is tested again after each wake-up, because end_work wakes all waiters and a
    // wait can also end without a signal.
    workended.wait(lock, [&] { return inwork != media; });
}

void kvl_compressthread::suspend_compression(kvl_cached_media* media)
{
    std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
    t_cachetask& task = schedule[media];
    // Affects only which block is picked next; a block already in work runs to its end. Indexing
    // creates an entry for a media that has none, and next_task drops it again if it is not
    // suspended and holds no blocks.
    task.suspended = task.suspended ? 0 : 1;
}

void kvl_compressthread::set_suspended(kvl_cached_media* media, bool on)
{
    std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
    // Sets the state instead of flipping it, so repeated calls with the same value change nothing.
    schedule[media].suspended = on ? 1 : 0;
}

long kvl_compressthread::size_of_compressing_schedule()
{
    std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
    // Counts media, not blocks. An entry whose last block has been taken still counts until
    // next_task removes it.
    return long(
        std::count_if(schedule.begin(), schedule.end(), [](const auto& e) { return !e.second.suspended; }));
}

t_cacheschedule kvl_compressthread::schedule_copy()
{
    std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
    return schedule;
}

bool kvl_compressthread::next_task(kvl_cached_media*& media, int64_t& blockstart)
{
    std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
    for (auto it = schedule.begin(); it != schedule.end(); ++it) {
        if (it->second.suspended)
            continue;
        // An entry outlives its last block, so the final frames are still added to its totals. It
        // is dropped here on a later pass, and a new request then starts from zero counts. The
        // erase invalidates the iterator, so the search ends and resumes with the next pass.
        if (it->second.blocks.empty()) {
            schedule.erase(it);
            return false;
        }
        media = it->first;
        blockstart = *it->second.blocks.begin();
        // A media being opened keeps its block for a later pass.
        if (!is_opening(media))
            it->second.blocks.erase(it->second.blocks.begin());
        // Marked as in work before schedule_mutex is released; otherwise
        // remove_request_compressing could slip in between, see nothing in work and return too
        // early.
        std::lock_guard<std::mutex> work(workmutex);
        inwork = media;
        abandon = false;
        return true;
    }
    return false;
}

void kvl_compressthread::end_work()
{
    std::lock_guard<std::mutex> lock(workmutex);
    inwork = nullptr;
    // Reset together with inwork, so a request to abandon this media does not carry over to the
    // next one.
    abandon = false;
    workended.notify_all();
}

bool kvl_compressthread::abandoned()
{
    std::lock_guard<std::mutex> lock(workmutex);
    return abandon;
}

// ================================================================ shared file locks

bool kvl_compressthread::lock_for_reading(const wxString& path)
{
    std::lock_guard<std::mutex> lock(lockedfile_mutex);
    // Never waits: a path that is being written or is already held by a reader is refused. Each
    // success needs a matching unlock_reading, or the path stays refused.
    if (path == writelockedfile || readlockedfiles.count(path))
        return false;
    readlockedfiles.insert(path);
    return true;
}

void kvl_compressthread::unlock_reading(const wxString& path)
{
    std::lock_guard<std::mutex> lock(lockedfile_mutex);
    readlockedfiles.erase(path);
}

bool kvl_compressthread::is_writelocked(const wxString& path)
{
    std::lock_guard<std::mutex> lock(lockedfile_mutex);
    // One name is enough here, since the thread writes a single file at a time.
    return path == writelockedfile;
}

// ================================================================ one pass

void kvl_compressthread::pass()
{
    kvl_cached_media* media = nullptr;
    int64_t n = 0;
    try {
        // Nothing is marked as in work yet when either test fails, so this return needs no
        // end_work.
        if (!editor_exists() || !next_task(media, n))
            return;
        // Still being opened: the block stays scheduled.
        if (is_opening(media)) {
            end_work();
            return;
        }
        const t_readcache_result found = kvl_readcache_result(media, long(n));
        if (found == readcache_bound || found == readcache_already) {
            // A block asked for again while it was being written (a reader met
            // the old file just before) is in place now: it counts like a
            // written one, or the media would never be complete again.
            update_statushash(media, int(kvl_framecache::frames_in_block(n, media->framecount)));
            // Comes after the counting, which still uses the media; ending the work first would
            // let a waiting remover go on and delete it.
            end_work();
            return;
        }
        if (found == readcache_busy) {
            // Another reader has the file open right now: look again later.
            std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
            // Looked up with find so that a media removed in the meantime is not put back. The
            // block goes back without raising requested, because its frames were counted when it
            // was asked for.
            auto it = schedule.find(media);
            if (it != schedule.end())
                it->second.blocks.insert(n);
            end_work();
            return;
        }
        KVL_INFO(wxString("corrupt or missing cache, re-build"));
        // The result is not used: the cleanup below is the same for every outcome, and a failed
        // block is not put back on the schedule here.
        write_block(media, n);
    } catch (const std::exception& e) {
        // Exceptions stop here, since one leaving the thread function would end the program. The
        // cleanup below then runs as after a normal block.
        report_error(wxString(pass_error_code) + wxString::FromUTF8(e.what()));
    } catch (...) {
        report_error(wxString(pass_error_code) + "unknown");
    }
    {
        // Covers the ways out of write_block that leave before its own release; after a finished
        // block it changes nothing.
        std::lock_guard<std::mutex> lock(lockedfile_mutex);
        writelockedfile = nowritelockedfile;
    }
    // Flags are cleared before end_work, while the media is still held as in work and its frames
    // can be reached.
    flag_frames(0, media, n);
    free_buffers();
    if (media)
        end_work();
}

kvl_compressthread::t_blockend kvl_compressthread::write_block(kvl_cached_media* media, int64_t n)
{
    const wxString path = block_path(media, n);
    const uint32_t w = media->width, h = media->height;
    const bool lossless = media->isLossless();
    // Computed in 64 bits: 32768 x 32768 x 4 is 4294967296, one more than 32 bits can hold, and a
    // lossless block of that size is refused below instead of wrapping to 0.
    const uint64_t rgba_size = uint64_t(w) * h * 4;
    const uint64_t comp_size = media->compsize;
    const uint64_t source_len = lossless ? rgba_size : comp_size;

    // Reports and returns block_failed, so each failing step can leave in one statement. An empty
    // text means there is no extra cause to log. The range printed spans the full block, so start
    // 100 reads 100-149 even if the media ends sooner.
    auto fail = [&](const wxString& why) {
        if (!why.empty())
            report_error(why);
        const wxString name = media->sourcefile.GetName();
        report_error(wxString::Format("Compression of %s frames %lld-%lld failed.\n", name, (long long)n,
                                      (long long)(n + block_frames - 1)) +
                     "Built in encoder failed. Please use the standalone encoder.");
        return block_failed;
    };

    if (source_len == 0 || source_len > std::numeric_limits<uint32_t>::max())
        return fail(wxString());
    {
        // Claimed before the file is opened, so lock_for_reading refuses this path for the whole
        // time it is being written.
        std::lock_guard<std::mutex> lock(lockedfile_mutex);
        writelockedfile = path;
    }
    // Written beside the block file and renamed over it only when complete.
    kvl_blockfilewriter out;
    const kvl_framecache::t_cacheheader header = kvl_framecache::header_for(*media, n);
    if (!out.open(path, header))
        return fail(wxString(open_error_code) + path);

    // The bound allows for packed data that grows larger than its source.
    const uint64_t packed_cap = mt_compress_bound(uint32_t(source_len));
    if (!check_buffers(comp_size, rgba_size, packed_cap)) {
        KVL_ERROR(no_memory_error);
        return fail(wxString());
    }
    flag_frames(1, media, n);

    long quality = 0;
    {
        // Read once per block, so a changed setting takes effect with the next block and the
        // frames within one block share a compressor.
        kvl_singleton_ref<kvl_config> conf;
        quality = long(conf->getLong("/compression/", "quality", 0));
    }
    const mt_dxt5_compressor compress = mt_dxt5_compressor_for_quality(int(quality));

    // Each frame is reported one round late. A full block sends 49 reports in the loop and the
    // last after commit, so compressed cannot reach requested before the file is in place.
    bool pending_notice = false;
    for (int i = 0; i < block_frames; ++i) {
        const int64_t f = n + i;
        // Stop and removal are tested before every frame, so neither has to wait for the rest of
        // the block.
        if (stop_requested())
            return block_stopped;
        // Taken off the schedule (about to be deleted): given up without a word.
        if (abandoned())
            return block_failed;
        // The media's last block may be short: with 120 frames, the block at 100 ends after 20
        // rounds.
        if (f >= int64_t(media->framecount))
            break;
        // The block's last frame is counted once the block is in place.
        if (pending_notice) {
            update_statushash(media);
            pending_notice = false;
        }
        try {
            media->loadFrame(int(f), 4);
        } catch (...) {
            KVL_ERROR(loadframe_error);
            return fail(wxString());
        }
        kvl_cachedmediaframe* frame = media->getFrame(unsigned(f));
        bool stopped = false;
        if (!frame || !wait_for_frame(frame, int(f), path, stopped)) {
            if (stopped)
                return block_stopped;
            // A wait that ended because the media was removed stays silent; a timeout or a null
            // frame is reported as a failure.
            return abandoned() ? block_failed : fail(wxString());
        }
        const int32_t code = frame->getFormat();
        bool copied = false;
        // All three branches leave source_len bytes in dxtcbuffer. Lossless keeps the pixels as
        // they are, frames already in a DXT format are copied without compressing them again, and
        // the rest are converted first.
        if (lossless) {
            copied = frame->copyTo(dxtcbuffer, (unsigned long)rgba_size);
        } else if (code == frameformat_dxt1 || code == frameformat_dxt5 || code == frameformat_dxt5_sliced) {
            copied = frame->copyTo(dxtcbuffer, (unsigned long)comp_size);
        } else {
            copied = frame->copyTo(rgba_buffer, (unsigned long)rgba_size);
            if (copied) {
                // Converts the copy in rgba_buffer in place, so the frame's own pixels stay as
                // loaded; it must run before compress reads them.
                mt_flip_it_bgra(rgba_buffer, size_t(rgba_size));
                compress(rgba_buffer, dxtcbuffer, int(w), int(h));
            }
        }
        if (!copied)
            return fail(wxString());
        const uint32_t len =
            mt_compress(dxtcbuffer, uint32_t(source_len), packed_buffer, uint32_t(packed_buffersize), 1);
        // A record of length 0 would end the block for the reader.
        if (len == 0 || len > packed_buffersize)
            return fail(wxString());
        if (!out.append_record(packed_buffer, len))
            return fail(wxString(write_error_code) + path);
        // Large raw frames are emptied once their record is written. Otherwise a block could keep
        // 50 of them loaded, which at 1920 x 1080 is 50 * 8294400 bytes, about 415 MB.
        if (rgba_buffersize > keep_raw_frame_limit && kvl_cachedmediaframe::is_raw_format(frame->getFormat()))
            frame->setData(nullptr, 0, 0);
        pending_notice = true;
    }
    if (!out.commit())
        return fail(wxString(write_error_code) + path);
    {
        // Released before the last report, because that report may mark the media complete and
        // readers must then be able to lock the file.
        std::lock_guard<std::mutex> lock(lockedfile_mutex);
        writelockedfile = nowritelockedfile;
    }
    if (pending_notice)
        update_statushash(media);
    return block_done;
}

bool kvl_compressthread::wait_for_frame(kvl_cachedmediaframe* frame, int f, const wxString& blockpath,
                                        bool& stopped)
{
    // A steady clock, so a change of the system time neither shortens nor stretches the limit.
    const auto start = std::chrono::steady_clock::now();
    // Polls until the frame has a format. A false result has three causes: the time limit, which
    // is logged, a stop, which sets stopped, and a removed media. The caller tells them apart, so
    // stopped must come in as false.
    while (frame->getFormat() == frameformat_none) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        if (waited.count() > frame_wait_limit_us) {
            KVL_INFO(wxString::Format("no frame data during compression of frame %i file %s", f, blockpath));
            return false;
        }
        if (sleep_unless_stopped(std::chrono::milliseconds(frame_wait_step_ms))) {
            stopped = true;
            return false;
        }
        if (abandoned())
            return false;
    }
    return true;
}

bool kvl_compressthread::check_buffers(uint64_t compressed_size, uint64_t rgba_size, uint64_t packed_size)
{
    // The lossless source goes into dxtcbuffer too.
    const uint64_t dxtc = std::max(compressed_size, rgba_size);
    // Keeps a buffer that is large enough and otherwise frees it before allocating, so old
    // contents are lost and both never exist at once. On failure the recorded size becomes 0 to
    // match the null pointer.
    auto ensure = [&](uint8_t*& buf, uint64_t& have, uint64_t need) {
        if (buf && have >= need)
            return true;
        heap->cachefree(buf);
        buf = static_cast<uint8_t*>(heap->cachemalloc(size_t(need)));
        have = buf ? need : 0;
        return buf != nullptr;
    };
    // The chain stops at the first failure, and free_buffers then returns whatever was obtained,
    // so the caller has either all three buffers or none.
    if (ensure(dxtcbuffer, dxtcbuffersize, dxtc) && ensure(rgba_buffer, rgba_buffersize, rgba_size) &&
        ensure(packed_buffer, packed_buffersize, packed_size))
        return true;
    KVL_ERROR(no_memory_error);
    free_buffers();
    return false;
}

void kvl_compressthread::free_buffers()
{
    if (!dxtcbuffer && !rgba_buffer && !packed_buffer)
        return;
    heap->cachefree(dxtcbuffer);
    heap->cachefree(rgba_buffer);
    heap->cachefree(packed_buffer);
    // Pointers and sizes are reset together, which makes a second call harmless and forces
    // check_buffers to allocate anew.
    dxtcbuffer = rgba_buffer = packed_buffer = nullptr;
    dxtcbuffersize = rgba_buffersize = packed_buffersize = 0;
}

void kvl_compressthread::flag_frames(uint8_t flag, kvl_cached_media* media, int64_t n)
{
    if (!media || media->framecount == 0)
        return;
    // Cut at the media's end: start 100 with 120 frames flags 100 to 119.
    const int64_t end = std::min<int64_t>(n + block_frames, media->framecount);
    for (int64_t f = n; f < end; ++f) {
        kvl_cachedmediaframe* frame = media->getFrame(unsigned(f));
        if (!frame)
            continue;
        std::lock_guard<std::recursive_mutex> lock(frame->mutex);
        frame->in_compression = flag ? 1 : 0;
    }
}

// ================================================================ progress

void kvl_compressthread::update_statushash(kvl_cached_media* media, int frames)
{
    // A media taken off the schedule is not counted back onto it.
    if (abandoned())
        return;
    float fraction = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(schedule_mutex);
        t_cachetask& task = schedule[media];
        task.compressed += frames;
        {
            // The editor's notice runs with the schedule lock held as well, so it must not wait
            // for a thread that needs either lock.
            std::lock_guard<std::mutex> notice(noticemutex);
            if (notices.frame_compressed)
                notices.frame_compressed(media, task.requested, task.compressed);
        }
        // Both counts are whole numbers, so a difference below epsilon means they are equal; 119
        // of 120 differs by 1 and does not complete the media.
        if (std::fabs(float(task.compressed) - float(task.requested)) < std::numeric_limits<float>::epsilon())
            media->setCachecomplete(1);
        // 30 of 120 gives 0.25; with nothing requested the fraction stays 0.
        fraction = task.requested > 0 ? float(task.compressed) / float(task.requested) : 0.f;
    }
    // The reply channel is the main thread's: the status waits there.
    std::lock_guard<std::mutex> lock(statusmutex);
    // At the limit the oldest entry makes room, so the list stays bounded when nobody collects it
    // and the latest progress is kept.
    if (pending_status.size() >= max_pending_status)
        pending_status.erase(pending_status.begin());
    pending_status.push_back({media->sourcefile.GetFullPath().utf8_string(), fraction});
}

void kvl_compressthread::send_pending_status()
{
    std::vector<t_status> ready;
    {
        std::lock_guard<std::mutex> lock(statusmutex);
        // Swapped out under the lock and sent after it is released, so the compressor thread is
        // not held up by the network.
        ready.swap(pending_status);
    }
    // If replies cannot be sent now, the entries just taken are dropped, not kept for a later
    // call.
    if (ready.empty() || !kvl_oscreply::can_send())
        return;
    const int size = kvl_oscreply::packet_size();
    // A negative packet size becomes an empty buffer instead of a huge unsigned length.
    std::vector<char> buffer(size_t(size > 0 ? size : 0));
    for (const t_status& s : ready) {
        // The try block sits inside the loop, so one status that does not fit leaves the following
        // ones unaffected.
        try {
            // Each status gets its own packet, written from the start of the same buffer.
            osc::OutboundPacketStream p(buffer.data(), buffer.size());
            p << osc::BeginBundle(kvl_oscreply::time_tag()) << osc::BeginMessage("/kvl/reply")
              << osc::int64(kvl_oscreply::time_as_long()) << "compressionstatus" << s.path.c_str()
              << s.fraction << osc::EndMessage << osc::EndBundle;
            kvl_oscreply::send(p);
        } catch (const osc::Exception&) {
            // A path too long for one packet: that status is not sent.
        }
    }
}
