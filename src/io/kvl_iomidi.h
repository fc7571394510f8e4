#pragma once
// The MIDI input (kvl_widget::io_mid), so far the part the OSC server feeds:
// MIDI time code received as "/kvl/midi". Main thread.
#include <cstdint>

class kvl_iomidi {
public:
    // One time code: hours with the frame-rate bits, minutes, seconds, frames.
    struct t_mtc {
        uint32_t hours = 0;
        uint32_t minutes = 0;
        uint32_t seconds = 0;
        uint32_t frames = 0;
    };

    kvl_iomidi() = default;
    kvl_iomidi(const kvl_iomidi&) = delete;
    kvl_iomidi& operator=(const kvl_iomidi&) = delete;

    void handle_mtc(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames)
    {
        m_last = t_mtc{hours, minutes, seconds, frames};
        ++m_count;
    }
    const t_mtc& last_mtc() const { return m_last; }
    int64_t mtc_count() const { return m_count; }

private:
    t_mtc m_last;
    int64_t m_count = 0;
};
