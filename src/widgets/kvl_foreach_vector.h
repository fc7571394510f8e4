#pragma once
// A vector that remembers which element the loop over it has reached, so code
// called from inside the loop (a child that removes itself, a route handler)
// can ask where the walk stands. The cursor is an index, not an iterator or a
// pointer: appending during the walk reallocates without leaving it dangling.
#include <cstddef>
#include <utility>
#include <vector>

template <class T> class foreach_vector : public std::vector<T> {
public:
    using base = std::vector<T>;
    static constexpr size_t no_cursor = static_cast<size_t>(-1);

    using base::base;
    foreach_vector() = default;
    // A copy takes the elements only; its cursor starts unset.
    foreach_vector(const foreach_vector& o) : base(o) {}
    foreach_vector(foreach_vector&& o) noexcept : base(std::move(o)) { o.cursor_ = no_cursor; }
    foreach_vector(const base& v) : base(v) {}
    foreach_vector(base&& v) noexcept : base(std::move(v)) {}
    foreach_vector& operator=(const foreach_vector& o)
    {
        base::operator=(o);
        cursor_ = no_cursor;
        return *this;
    }
    foreach_vector& operator=(foreach_vector&& o) noexcept
    {
        base::operator=(std::move(o));
        cursor_ = no_cursor;
        o.cursor_ = no_cursor;
        return *this;
    }
    ~foreach_vector() = default;

    // Walks every element, the cursor on each in turn, and leaves the cursor at
    // the end. The size is read again every step: elements appended by the body
    // are visited too.
    template <class F> void for_each(F&& f)
    {
        for (cursor_ = 0; cursor_ < this->size(); ++cursor_)
            f((*this)[cursor_]);
        cursor_ = this->size();
    }

    // The element the current walk has reached; null before any walk, at the
    // end, or when the element under the cursor has been erased away.
    T* cursor() { return cursor_ < this->size() ? &(*this)[cursor_] : nullptr; }
    const T* cursor() const { return cursor_ < this->size() ? &(*this)[cursor_] : nullptr; }
    size_t cursor_index() const { return cursor_; }
    // A copy of element `index`, or an empty T when no element has that index
    // (indexes from outside, such as address tokens, may be anything).
    T value_at(long index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= this->size())
            return T{};
        return (*this)[static_cast<size_t>(index)];
    }
    void set_cursor(size_t i) { cursor_ = i; }
    void reset_cursor() { cursor_ = no_cursor; }

private:
    size_t cursor_ = no_cursor;
};
