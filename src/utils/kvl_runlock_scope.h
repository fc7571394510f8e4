#pragma once
// A scope that stops frame drawing: while it holds kvl_frameclock::runlock the
// frame timer goes on ticking but no frame is drawn. Made by the settings
// launchers whose forms must not see the engine move, the playlist wizard
// while it rebuilds the grid and the compression question while it is open.
// Main thread only.

// Holds the flag for its lifetime when asked to; cleared on every way out,
// an exception included.
class kvl_runlock_scope {
public:
    explicit kvl_runlock_scope(bool hold);
    ~kvl_runlock_scope();
    kvl_runlock_scope(const kvl_runlock_scope&) = delete;
    kvl_runlock_scope& operator=(const kvl_runlock_scope&) = delete;

private:
    const bool m_hold;
};
