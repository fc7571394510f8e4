#pragma once
// A DMX handler without transports, published as kvl_widget::io_dmx while
// the test runs, so that fixtures and grabbers write its output levels and
// queue Art-Net arrays that the test reads back. Main thread only.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/kvl_iodmx.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "widgets/kvl_widget.h"

namespace kvl_test {

class dmx_output {
public:
    dmx_output() : dmx(std::make_unique<kvl_iodmx>()) { published.set(kvl_widget::io_dmx, dmx.get()); }
    ~dmx_output() { published.restore(); }
    dmx_output(const dmx_output&) = delete;
    dmx_output& operator=(const dmx_output&) = delete;

    // Which of the first universe's 512 levels are not 0.
    std::vector<int> lit_channels() const
    {
        std::vector<int> out;
        for (int c = 0; c < kvl_iodmx::channels; ++c)
            if (dmx->output_level(0, c) != 0)
                out.push_back(c);
        return out;
    }
    int level(int channel) const { return dmx->output_level(0, channel); }
    void clear() { dmx->init_universes(kvl_iodmx::universes); }

    std::unique_ptr<kvl_iodmx> dmx;
    kvl_test::services published;
};

} // namespace kvl_test
