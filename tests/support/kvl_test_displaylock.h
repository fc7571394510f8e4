#pragma once
// The pointer, the keyboard state and the focus of the test display are shared
// by every test program running on it: a test that checks or moves them takes
// this lock (a file beside the test program, one per display) while it does.
// Blocks until the lock is free. Any thread; one object per holder.
namespace kvl_test {

class display_lock {
public:
    display_lock();
    ~display_lock();
    display_lock(const display_lock&) = delete;
    display_lock& operator=(const display_lock&) = delete;

private:
    int m_fd = -1;
};

} // namespace kvl_test
