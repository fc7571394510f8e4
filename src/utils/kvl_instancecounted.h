#pragma once
// Counts the live objects of a class T that derives from kvl_instancecounted<T>
// and runs T's class-wide hooks when the first object appears and when the last
// one goes, so resources shared by all objects exist exactly while one does.
//
// T declares `static void on_first_instance()` and `static void on_last_instance()`.
// The counters are plain integers: counted classes are made and destroyed on the
// main thread only.
#include <cstdint>

template <class T> class kvl_instancecounted {
public:
    static inline int64_t instance_counter = 0;
    static inline int64_t constructed_counter = 0;
    static inline int64_t destructed_counter = 0;

protected:
    // Runs as a base-class constructor: the hook sees none of T's members yet.
    kvl_instancecounted() { count_in(); }

    // A copy is one more live object; without this the destructor of a copy
    // would count out an object that was never counted in and fire the hooks
    // while originals still exist.
    kvl_instancecounted(const kvl_instancecounted&) { count_in(); }
    kvl_instancecounted& operator=(const kvl_instancecounted&) { return *this; }

    // Not virtual: runs after T's members and derived parts are gone.
    ~kvl_instancecounted()
    {
        ++destructed_counter;
        instance_counter = instance_counter - 1;
        if (instance_counter == 0)
            T::on_last_instance();
    }

private:
    static void count_in()
    {
        const int64_t before = instance_counter;
        ++constructed_counter;
        instance_counter = before + 1;
        if (before == 0)
            T::on_first_instance();
    }
};
