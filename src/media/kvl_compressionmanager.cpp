/*
 * Opening an image sequence steps through its cache in blocks of 50 frames and collects the starts
 * of the blocks that block_missing rejects. If there are any and this is the main thread, either
 * ask() gets the operator's choices or the stored ones apply, and the media's lossless flag is set
 * before the first block is queued. The compressor thread reads that flag when it writes a block,
 * and marks the media complete again once its counts match. The two free functions at the end work
 * on the caller's own list of block starts and leave missingblocs alone.
 */
#include "media/kvl_compressionmanager.h"

#include <algorithm>
#include <array>
#include <fstream>

#include <wx/filename.h>
#include <wx/thread.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_dialog_compressionsettings.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_operator_request.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_runlock_scope.h"
#include "widgets/kvl_question.h"

kvl_compressionmanager::kvl_compressionmanager(kvl_cached_media* media, kvl_compressthread* compressor)
{
    // Cleared before the null test, so a check without media does not leave the previous media's
    // blocks in the list.
    missingblocs.clear();
    if (!media)
        return;
    bool allfound = true;
    // The 64-bit counter keeps the step of 50 from overflowing near the top of the int range. With
    // no frames the loop is skipped and the media counts as complete.
    for (int64_t b = 0; b < int64_t(media->framecount); b += block_frames) {
        if (block_missing(media, int(b))) {
            missingblocs.push_back(int(b));
            allfound = false;
        }
        // b moves in steps of 50, so a step of 400 reports at 0, 400, 800 and so on, at every
        // eighth block. The step is a divisor here and must not be 0.
        if (b % progress_display_step_a == 0) {
            progress_display_minor(check_fraction(int(b), media->framecount));
            wxFileName block = media->cachepath;
            block.SetExt("kvc");
            block.SetName(wxString::Format("__%lld", (long long)b));
            progress_display_message_minor(wxGetTranslation("Check Cache") + ": " + block.GetFullName());
        }
    }
    media->setCachecomplete(allfound ? 1 : 0);
    // Unattended opens (remote, playlist, show load, worker threads) keep the
    // stored choices: the output never waits behind a modal question.
    if (allfound || !wxThread::IsMain())
        return;
    if (kvl_operator_request::may_ask()) {
        // After a refusal nothing is queued, but missingblocs stays filled and the media stays
        // marked incomplete.
        if (!ask(media)) {
            accepted = 0;
            return;
        }
    } else {
        const int quality = stored_quality();
        // A size the lossy compressors cannot take waits for an operator's choice.
        if (!size_fits(quality, media->width, media->height))
            return;
        media->setLossless(quality == kvl_dialog_compressionsettings::quality_lossless ? 1 : 0);
    }
    if (compressor)
        for (int b : missingblocs)
            compressor->request_compressing_of_block(media, b);
}

bool kvl_compressionmanager::block_missing(kvl_cached_media* media, int b)
{
    wxFileName block = media->cachepath;
    block.SetExt("kvc");
    block.SetName(wxString::Format("__%d", b));
    if (!block.FileExists())
        return true;
    wxDateTime modified;
    if (!block.GetTimes(nullptr, &modified, nullptr) || !modified.IsValid())
        return true;
    // Equal times count as up to date: ticks are whole seconds, so a block may carry the same
    // second as its source.
    if (modified.GetTicks() < media->get_media_modification_time(b))
        return true;
    // Present only with a header the reader takes for this media's block: a
    // file of another version or no cache file at all is made again.
    std::array<uint8_t, kvl_framecache::header_size> head{};
    std::ifstream in(block.GetFullPath().fn_str(), std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size())))
        return true;
    kvl_framecache::t_cacheheader header;
    // decode_header fills header, so it has to come first in this chain. The size test rejects
    // blocks left from a source with other dimensions.
    return !kvl_framecache::decode_header(head.data(), head.size(), header) ||
           header.width != int64_t(media->width) || header.height != int64_t(media->height) ||
           header.frame_count <= 0 || header.frame_count > kvl_framecache::block_frames;
}

double kvl_compressionmanager::check_fraction(int b, uint32_t framecount)
{
    // Block 200 of 800 frames gives 0.25; an empty media gives 0 instead of dividing by zero.
    return framecount ? double(b) / double(framecount) : 0.0;
}

int kvl_compressionmanager::stored_quality()
{
    kvl_singleton_ref<kvl_config> conf;
    // Clamped while still 64 bits wide, so an oversized stored number ends at the limit instead of
    // wrapping in the cast to int.
    return int(std::clamp<int64_t>(conf->getLong("/compression/", "quality", 0), 0,
                                   kvl_dialog_compressionsettings::quality_lossless));
}

int kvl_compressionmanager::stored_frame_rate()
{
    kvl_singleton_ref<kvl_config> conf;
    // The value is an index into frame_rates, hence the upper bound of size minus 1. The table
    // needs at least one entry, or the bounds given to clamp would cross.
    return int(std::clamp<int64_t>(conf->getLong("/compression/", "framespersecond", 0), 0,
                                   int64_t(kvl_dialog_compressionsettings::frame_rates.size()) - 1));
}

bool kvl_compressionmanager::size_fits(int quality, uint32_t w, uint32_t h)
{
    // 1920 x 1080 fits every quality; 1366 x 768 fits lossless alone, because 1366 leaves a
    // remainder of 2.
    return quality == kvl_dialog_compressionsettings::quality_lossless || (w % 4 == 0 && h % 4 == 0);
}

bool kvl_compressionmanager::ask(kvl_cached_media* media)
{
    // No frame is drawn meanwhile; cleared on every way out.
    kvl_runlock_scope drawing_held(true);
    kvl_dialog_compressionsettings dialog(kvl_get_main_frame_as_window_ptr(), -1, "");
    dialog.slider_quality->SetValue(stored_quality());
    dialog.radiobox_fps->SetSelection(stored_frame_rate());
    dialog.label_name->SetLabel(media->sourcefile.GetFullName());
    dialog.media_width = int(media->width);
    dialog.media_height = int(media->height);
    dialog.media_frames = estimate_frames;
    wxScrollEvent none;
    // Called by hand after the slider and the media figures are set, so the handler runs with this
    // media's values.
    dialog.OnScroll(none);
    dialog.SetTitle("Compress To Hardware");
    if (kvl_dialog_compressionsettings::run(dialog) != wxID_OK)
        return false;
    const int quality = dialog.slider_quality->GetValue();
    // Widened before multiplying so large dimensions cannot wrap. 1024 x 1024 is exactly the limit
    // and passes without a question; 1920 x 1080 gives 2073600 and asks.
    const uint64_t pixels = uint64_t(media->width) * uint64_t(media->height);
    if (quality == kvl_dialog_compressionsettings::quality_lossless && pixels > lossless_warning_pixels) {
        const int answer = kvl_ask_question_modal(
            wxGetTranslation(
                "Large media but 'lossless' chosen - \nyou may experience performance problems\nStill "
                "want to use lossless?"),
            wxGetTranslation("Lossless?"), wxYES_NO);
        if (answer != wxID_YES)
            return false;
    }
    if (!size_fits(quality, media->width, media->height)) {
        kvl_ask_question_modal(wxGetTranslation("Compressed media must be multiple of four in width and "
                                                "height.\nUse 'Lossless' or rescale media."),
                               wxGetTranslation("Wrong media size"), wxOK);
        return false;
    }
    kvl_singleton_ref<kvl_config> conf;
    // Stored after both checks have passed, so a refused or unusable choice leaves the earlier
    // settings in place.
    conf->setLong("/compression/", "quality", quality);
    conf->setLong("/compression/", "framespersecond", dialog.radiobox_fps->GetSelection());
    media->setLossless(quality == kvl_dialog_compressionsettings::quality_lossless ? 1 : 0);
    return true;
}

void request_to_compressor(kvl_compressthread* compressor, kvl_cached_media* media,
                           foreach_vector<int>& blocks)
{
    blocks.for_each([&](int b) {
        if (compressor)
            compressor->request_compressing_of_block(media, b);
    });
}

uint64_t get_num_to_compress(kvl_cached_media* media, foreach_vector<int>& blocks)
{
    uint64_t total = 0;
    blocks.for_each([&](int b) {
        // The division rounds b down to its block start. With 120 frames, 100 leaves 20, 75
        // becomes 50 and leaves 70, capped at 50, and 150 leaves -30, raised to 0.
        const int64_t left = int64_t(media->framecount) - int64_t(b / kvl_compressionmanager::block_frames) *
                                                              kvl_compressionmanager::block_frames;
        total += uint64_t(std::clamp<int64_t>(left, 0, kvl_compressionmanager::block_frames));
    });
    return total;
}
