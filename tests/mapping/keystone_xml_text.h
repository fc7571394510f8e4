#pragma once
// Saved keystone text with the widgets' run-time ids ("id" attributes, the
// registry's numbers of this run) renumbered in order of first appearance:
// two saves of equal mappings made of different objects then read the same,
// and an id that names the same widget twice still does.
#include <map>
#include <regex>
#include <string>

namespace kvl_keystone_test {

inline std::string renumbered_ids(const std::string& text)
{
    static const std::regex id(" id=\"([0-9]+)\"");
    std::map<std::string, int> seen;
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        const auto found = seen.emplace(m[1].str(), int(seen.size())).first;
        out += " id=\"#" + std::to_string(found->second) + "\"";
        last = m[0].second;
    }
    out.append(last, text.cend());
    return out;
}

} // namespace kvl_keystone_test
