#pragma once
// Marks work that the operator asked for at the console (a menu command, a
// file dropped on the window, the open dialog). Only inside such a scope, and
// only on the main thread, may the media core ask questions with modal dialogs:
// opens from OSC, scripts, the playlist, a show load or worker threads use the
// stored choices and defaults instead, so the output never waits for an answer.
// The scope counts per thread; it is cheap and may nest.
class kvl_operator_request {
public:
    kvl_operator_request();
    ~kvl_operator_request();
    kvl_operator_request(const kvl_operator_request&) = delete;
    kvl_operator_request& operator=(const kvl_operator_request&) = delete;

    // True on the main thread while a scope lives there.
    static bool may_ask();
};
