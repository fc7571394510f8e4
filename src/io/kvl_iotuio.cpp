#include "io/kvl_iotuio.h"

#include <cmath>
#include <cstring>
#include <set>

namespace {

bool in_unit_range(float v)
{
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

} // namespace

void kvl_iotuio::handle_tuio(const osc::ReceivedMessage& m, const IpEndpointName& /*sender*/)
{
    try {
        auto it = m.ArgumentsBegin();
        if (it == m.ArgumentsEnd() || !it->IsString())
            return;
        const char* command = it->AsStringUnchecked();
        ++it;
        if (std::strcmp(command, "set") == 0) {
            if (it == m.ArgumentsEnd() || !it->IsInt32())
                return;
            const int32_t id = it->AsInt32Unchecked();
            ++it;
            if (it == m.ArgumentsEnd() || !it->IsFloat())
                return;
            const float x = it->AsFloatUnchecked();
            ++it;
            if (it == m.ArgumentsEnd() || !it->IsFloat())
                return;
            const float y = it->AsFloatUnchecked();
            if (in_unit_range(x) && in_unit_range(y))
                m_cursors[id] = t_point{x, y};
        } else if (std::strcmp(command, "alive") == 0) {
            std::set<int32_t> alive;
            for (; it != m.ArgumentsEnd(); ++it)
                if (it->IsInt32())
                    alive.insert(it->AsInt32Unchecked());
            for (auto c = m_cursors.begin(); c != m_cursors.end();) {
                if (alive.count(c->first)) {
                    ++c;
                    continue;
                }
                m_taps.push_back(c->second);
                c = m_cursors.erase(c);
            }
        }
    } catch (...) {
    }
}

std::vector<kvl_iotuio::t_point> kvl_iotuio::take_taps()
{
    std::vector<t_point> out;
    out.swap(m_taps);
    return out;
}
