#pragma once
// A set of shared owners that counts every change made to it, so that a walk
// needed only after a change (the keystone manager's collection of elements
// nothing lists) can tell whether one came without walking the set. Every
// insertion and removal goes through it, so no caller can forget to count.
// Main thread only, as its owner.
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

template <class T> class kvl_owner_set {
public:
    using container = std::set<std::shared_ptr<T>>;
    using const_iterator = typename container::const_iterator;

    kvl_owner_set() = default;
    kvl_owner_set(const kvl_owner_set&) = delete;
    kvl_owner_set& operator=(const kvl_owner_set&) = delete;

    // Whether it was not held yet.
    bool insert(std::shared_ptr<T> p)
    {
        const bool added = owners.insert(std::move(p)).second;
        changes_ += added;
        return added;
    }
    template <class It> void insert(It first, It last)
    {
        for (; first != last; ++first)
            insert(*first);
    }
    // How many went (0 or 1).
    size_t erase(const std::shared_ptr<T>& key)
    {
        const size_t gone = owners.erase(key);
        changes_ += gone;
        return gone;
    }
    const_iterator erase(const_iterator it)
    {
        ++changes_;
        return owners.erase(it);
    }
    void clear()
    {
        changes_ += !owners.empty();
        owners.clear();
    }

    const_iterator find(const std::shared_ptr<T>& key) const { return owners.find(key); }
    const_iterator begin() const { return owners.begin(); }
    const_iterator end() const { return owners.end(); }
    size_t size() const { return owners.size(); }
    bool empty() const { return owners.empty(); }
    // Insertions and removals since it was made.
    uint64_t changes() const { return changes_; }

private:
    container owners;
    uint64_t changes_ = 0;
};
