#pragma once
// Process-wide, lazily created, reference-counted instance of T. Take a reference
// around each use (request ... release on every path out); the object is made at
// the first request and destroyed when the last reference is given back.
#include <cstdint>
#include <mutex>
#include <stdexcept>

template <class T> class Singleton {
public:
    Singleton() = delete;

    // The shared object, created with T's default constructor when absent. A
    // constructor that throws leaves no object and no count behind.
    static T* request()
    {
        std::lock_guard<std::recursive_mutex> lock(referencecnt_critsect);
        // A wrapped counter would destroy the object under its remaining holders.
        if (referenceCnt == INT16_MAX)
            throw std::overflow_error("Singleton: too many outstanding references");
        if (!instance)
            instance = new T();
        ++referenceCnt;
        return instance;
    }

    // Gives one reference back; the last one destroys the object. A release
    // without an outstanding reference is ignored.
    static void release()
    {
        std::lock_guard<std::recursive_mutex> lock(referencecnt_critsect);
        if (referenceCnt <= 0)
            return;
        if (referenceCnt == 1) {
            T* gone = instance;
            // Cleared before the destructor runs, so that a destructor which
            // requests other singletons never sees a half-destroyed object here.
            instance = nullptr;
            referenceCnt = 0;
            delete gone;
            return;
        }
        --referenceCnt;
    }

private:
    static inline T* instance = nullptr;
    static inline int16_t referenceCnt = 0;
    // One section per T, so that T's constructor may request other singletons.
    static inline std::recursive_mutex referencecnt_critsect;
};

// Holds one reference for the lifetime of a scope, released also when an
// exception passes.
template <class T> class kvl_singleton_ref {
public:
    kvl_singleton_ref() : m_obj(Singleton<T>::request()) {}
    ~kvl_singleton_ref() { Singleton<T>::release(); }
    kvl_singleton_ref(const kvl_singleton_ref&) = delete;
    kvl_singleton_ref& operator=(const kvl_singleton_ref&) = delete;

    T* get() const { return m_obj; }
    T* operator->() const { return m_obj; }
    T& operator*() const { return *m_obj; }

private:
    T* m_obj;
};
