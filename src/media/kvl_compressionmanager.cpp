#include "media/kvl_compressionmanager.h"

#include <algorithm>

#include <wx/filename.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_compressthread.h"

kvl_compressionmanager::kvl_compressionmanager(kvl_cached_media* media, kvl_compressthread* compressor)
{
    missingblocs.clear();
    if (!media)
        return;
    bool allfound = true;
    for (int64_t b = 0; b < int64_t(media->framecount); b += block_frames) {
        if (block_missing(media, int(b))) {
            missingblocs.push_back(int(b));
            allfound = false;
        }
        // Progress reporting through the progress window: still to do.
    }
    media->setCachecomplete(allfound ? 1 : 0);
    if (allfound)
        return;
    if (!ask(media)) {
        accepted = 0;
        return;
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
    return modified.GetTicks() < media->get_media_modification_time(b);
}

double kvl_compressionmanager::check_fraction(int b, uint32_t framecount)
{
    return framecount ? double(b) / double(framecount) : 0.0;
}

bool kvl_compressionmanager::ask(kvl_cached_media*)
{
    // The operator's dialog, the lossless and size checks and the stored
    // choices: still to do. Until then every open is accepted with the
    // stored settings, as unattended opens will be.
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
        const int64_t left = int64_t(media->framecount) - int64_t(b / kvl_compressionmanager::block_frames) *
                                                              kvl_compressionmanager::block_frames;
        total += uint64_t(std::clamp<int64_t>(left, 0, kvl_compressionmanager::block_frames));
    });
    return total;
}
