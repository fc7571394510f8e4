#pragma once
// Spawn attributes of a child program that starts with no signal blocked and
// with SIGPIPE and SIGCHLD at their defaults: the program ignores or handles
// those, and a child that inherited that would behave otherwise in its pipes
// and waits. A scope object for one posix_spawn call, on the calling thread.
#include <spawn.h>

class kvl_spawn_attributes {
public:
    // `extra_flags`: POSIX_SPAWN_* flags beside the signal ones (the caller
    // sets what they need, such as the process group).
    explicit kvl_spawn_attributes(short extra_flags = 0);
    ~kvl_spawn_attributes();
    kvl_spawn_attributes(const kvl_spawn_attributes&) = delete;
    kvl_spawn_attributes& operator=(const kvl_spawn_attributes&) = delete;

    posix_spawnattr_t* get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};
