#pragma once
// Keeps the keystone elements (and their pivots and the element controller)
// that exist when it is made alive through the end of an editor made after
// it. The program has one keystone manager, and a manager's end lets go of
// every element made (the process-wide owner sets); in a benchmark run other
// benchmarks' fixtures hold elements of their own, which a benchmark's
// editor would otherwise delete under a registry other than their pivots'.
// Declare it before the editor, so it ends after it. Main thread.
#include <memory>
#include <set>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"

namespace kvl_bench {

class keystone_owners_kept {
public:
    keystone_owners_kept()
        : m_elements(kvl_keystone2::created_keystone_elements.begin(), kvl_keystone2::created_keystone_elements.end()),
          m_pivots(kvl_keystone2element::created_keystone_element_pivots),
          m_controller(kvl_keystone2element::controller)
    {
    }
    ~keystone_owners_kept()
    {
        kvl_keystone2::created_keystone_elements.insert(m_elements.begin(), m_elements.end());
        kvl_keystone2element::created_keystone_element_pivots.insert(m_pivots.begin(), m_pivots.end());
        kvl_keystone2element::set_controller(m_controller);
    }
    keystone_owners_kept(const keystone_owners_kept&) = delete;
    keystone_owners_kept& operator=(const keystone_owners_kept&) = delete;

private:
    std::set<std::shared_ptr<kvl_keystone2element>> m_elements;
    std::set<std::shared_ptr<kvl_keystone2pivot>> m_pivots;
    kvl_keystone2elementcontrol* m_controller;
};

} // namespace kvl_bench
