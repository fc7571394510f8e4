#pragma once
// An image sequence (media type 1): the numbered picture files of one folder
// played as the frames of one clip, in sorted name order. Frames come from the
// frame cache once the compressor has written every block; until then they are
// decoded from their files on demand. Also the decision whether an opened
// picture starts a sequence, with the operator's remembered answer per folder,
// and the listing of a sequence's files.
//
// Owned by the media cache. Opened on the main thread (the pooled media makes
// GL buffers); loadFrame runs on the main thread and on the compressor thread,
// every decode under one process-wide lock. filelist and blocktimes are written
// while opening only, before the media is shared. isPictureFolder and
// createFilelist may run on any thread; the operator is asked only inside an
// operator's request (kvl_operator_request) on the main thread.
#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "media/kvl_pooledmedia.h"

// One walk over the folder of a sequence: collects the files whose lower-case
// full path fits the pattern; never enters a sub-folder. Lives for one walk;
// its counters are its own, so walks on different threads never share them.
class kvl_traverser : public wxDirTraverser {
public:
    // files: the caller's list, appended to; pattern: lower case, full path.
    kvl_traverser(wxArrayString& files, const wxString& pattern, size_t files_in_folder);
    ~kvl_traverser() override = default;
    kvl_traverser(const kvl_traverser&) = delete;
    kvl_traverser& operator=(const kvl_traverser&) = delete;

    wxDirTraverseResult OnFile(const wxString& filename) override;
    wxDirTraverseResult OnDir(const wxString& dirname) override;

    // Progress is shown on every this many files.
    static constexpr int progress_display_step = 400;

    wxArrayString& files;
    wxString pattern;
    // The fraction shown so far, the fraction one file stands for, and the
    // number of the next file visited (from 1).
    double progress = 0;
    double progress_progress = 0;
    int progress_file_count = 1;
    // Made on the main thread: only then is progress shown.
    bool shows_progress = false;
};

class kvl_cachedpicturefolder : public kvl_pooledmedia {
public:
    // Frames per cache block, and so per entry of blocktimes.
    static constexpr int block_frames = 50;
    static constexpr float default_frame_ms = 40.0f;
    // Milliseconds per frame for each index of /compression/ framespersecond.
    static constexpr float frame_ms_by_rate[] = {40.0f, 33.333332f, 20.0f, 16.666666f, 13.333333f, 10.0f};
    // Sequences of this many files or fewer open as still pictures (unless
    // imported before).
    static constexpr size_t fewest_files_not_a_sequence = 2;

    kvl_cachedpicturefolder() = default;
    ~kvl_cachedpicturefolder() override;

    mediatype getType() override { return mediatype_picturefolder; }
    bool openVerifyInit(void* name) override;
    void loadFrame(int frame, int priority) override;
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    bool can_do_slomo() override { return true; }
    // The newest file time of the frame's block (seconds since the epoch), 0
    // when the block has none.
    long get_media_modification_time(long frame) override;

    // Whether the picture file is to be opened as a sequence.
    static bool isPictureFolder(wxFileName file);
    // Pictures a document names one by one, as a preload file whose places
    // name several numbered files of one series does: each is a picture of
    // its own, never the start of a sequence of the others. The document sets
    // the paths before its loads and empties them after its last; set on the
    // main thread, read on any.
    static void set_pictures_named_singly(std::set<wxString> paths);
    static bool is_named_singly(const wxString& path);
    // Of the paths, the ones that share their numbered series with another of
    // them, as is_named_singly compares them.
    static std::set<wxString> pictures_sharing_a_series(const std::vector<wxString>& paths);
    // Appends every file of the sequence the file belongs to (walk order, not
    // sorted); answers the number of trailing number characters of its base
    // name, 0 (the list untouched) when it ends in none.
    static size_t createFilelist(wxFileName file, wxArrayString& files);
    // The wildcard pattern of the sequence (lower case, full path) and the
    // shown form (shot_XXXX.png); empty when the base name ends in no number.
    static wxString sequence_pattern(const wxFileName& file, size_t* digits = nullptr);
    static wxString display_pattern(const wxFileName& file);
    // The folder's section of remembered choices.
    static wxString settings_section(const wxFileName& file);

    wxArrayString filelist;
    std::map<long, wxDateTime> blocktimes;

    // Serialises every picture decode of every sequence.
    static inline std::recursive_mutex freeimagecritsect;

protected:
    // The damaged block is made again and the frame decoded from its file.
    bool remake_damaged_frame(unsigned frame) override;

private:
    // The file's pixels at the media's size, appended as BGRA; false when it
    // does not decode (then nothing is appended).
    bool decode_file(const wxString& path, std::vector<uint8_t>& bgra);
};
