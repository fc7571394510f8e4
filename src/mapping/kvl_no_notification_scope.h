#pragma once
// Keeps keystone pivots from reporting changes while it lives: panels and
// undo restores set many values at once and report once at the end. Nested
// scopes count; an exception leaving the scope gives the count back. Main
// thread only: the counter is plain.
class no_notification_scope {
public:
    no_notification_scope() { ++skip_notification; }
    ~no_notification_scope() { --skip_notification; }
    no_notification_scope(const no_notification_scope&) = delete;
    no_notification_scope& operator=(const no_notification_scope&) = delete;

    static inline int skip_notification = 0;
};
