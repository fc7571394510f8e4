#pragma once
// The audio manager (service pointer kvl_widget::aud): for now only what the
// clips ask of it, the output channel count of the open audio device. No
// device is opened yet, so it reports none. Main thread only.
class kvl_audiomanager {
public:
    kvl_audiomanager() = default;
    kvl_audiomanager(const kvl_audiomanager&) = delete;
    kvl_audiomanager& operator=(const kvl_audiomanager&) = delete;

    // Output channels of the open device; 0 while none is open.
    int getOutputChannelCount() const;
};
