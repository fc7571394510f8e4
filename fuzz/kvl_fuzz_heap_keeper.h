#pragma once
// The script heap of the input handlers, kept for a whole fuzz run: the first
// handler makes it and the last to go takes it down, which costs more than
// most handlers' whole input. Targets that make a handler per input call
// keep_script_heap() first. Fuzzing thread only.
#include <cstdlib>

#include <wx/string.h>

#include "io/kvl_iobase.h"

namespace kvl_fuzz {

// A handler that takes no input, held for the run.
class heap_keeper : public kvl_iobase {
public:
    heap_keeper() : kvl_iobase("fuzzheap", t_event::source_keyboard) {}
    heap_keeper(const heap_keeper&) = delete;
    heap_keeper& operator=(const heap_keeper&) = delete;
    wxString get_name_of_handler() override { return "Fuzzheap"; }
    wxString eventToString(int, int) override { return {}; }
    void stringToEvent(const wxString&, int*, int*) override {}
};

inline void keep_script_heap()
{
    static heap_keeper* keeper = [] {
        auto* made = new heap_keeper;
        // Taken down at exit, before the list of handlers it leaves at its end.
        std::atexit([] {
            delete keeper;
            keeper = nullptr;
        });
        return made;
    }();
}

} // namespace kvl_fuzz
