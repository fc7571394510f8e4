#pragma once
// What a test scripts into the stand-in NDI runtime's receiving side and reads
// back from it: the sources its finder reports, whether a receiver counts as
// connected, the first frame a receiver delivers, the frames its frame
// synchroniser hands out, and how many receivers, synchronisers and frames are
// alive. Reached through kvl_fake_ndi_control() in the stand-in library; the
// library's threads and the test share it under `lock`.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct kvl_fake_ndi_control {
    std::mutex lock;
    std::vector<std::string> sources;
    int connections = 0;        // what recv_get_no_connections answers
    bool first_frame = false;   // recv_capture_v3 delivers a video frame
    bool framesync_video = false; // framesync_capture_video delivers one
    int width = 64, height = 36;
    int rate_n = 30000, rate_d = 1001;
    uint32_t fourcc = 0;        // 0: BGRA
    uint8_t fill = 0x80;        // every colour byte of a delivered frame (alpha full)
    // The source's audio: with channels, framesync_capture_audio hands out the
    // samples asked for (its format alone when asked for none), each sample
    // this value in every channel.
    int audio_channels = 0;
    int audio_rate = 48000;
    float audio_value = 0.5f;
    int audios = 0;               // captured audio frames not given back
    int audio_samples_given = 0;  // samples handed out, all frames
    // Alive counts and a count of calls, for leak and order checks.
    int receivers = 0, framesyncs = 0, videos = 0, finders = 0;
    int captures = 0;
    std::vector<std::string> receive_journal;
};
