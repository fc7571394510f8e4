#pragma once
// The OSC benchmarks' baseline: oscpack parsing a message and reading its
// first argument as a number, with nothing dispatched. Any thread.
#include <vector>

#include <oscpack/osc/OscReceivedElements.h>

#include "io/kvl_osc.h"

namespace kvl_bench {

inline double parse_first_number(const std::vector<char>& d)
{
    osc::ReceivedPacket packet(d.data(), osc::osc_bundle_element_size_t(d.size()));
    osc::ReceivedMessage m(packet);
    auto it = m.ArgumentsBegin();
    return kvl_osc::is_arg_numeric(it) ? kvl_osc::get_arg_as_double(it) : 0.0;
}

} // namespace kvl_bench
