#pragma once
// A widget registry of its own for one fuzz input, for the targets whose parsers
// build widgets. Made and ended by the target's entry point on the fuzzing
// thread, around everything the input creates.
#include <cstddef>
#include <cstdint>
#include <functional>

class TiXmlElement;
class kvl_widgetregistry;

namespace kvl_fuzz {

// A fresh widget registry as kvl_widget::mr for one input; needs the GUI
// toolkit (a display), as the controls do in the program. Widgets the input
// made go with the registry's reset and queue at the end, and the undo steps it
// stored and the key points it selected with them; those the target made on its
// stack must be gone before the scope ends. The registry of before comes back
// afterwards.
class widget_scope {
public:
    widget_scope();
    ~widget_scope();
    widget_scope(const widget_scope&) = delete;
    widget_scope& operator=(const widget_scope&) = delete;

    // One scope for the whole run, made at the first call and never ended, for
    // the targets that keep the objects a reader fills (made once per process,
    // emptied between inputs): those live in this registry. Call end_input()
    // after each input.
    static widget_scope& for_process();
    // What the end of a scope does for one input, the registry kept: the
    // widgets marked for deletion go, and the undo steps and key points the
    // input left with them.
    void end_input();

    kvl_widgetregistry& registry() { return *reg; }
    // The before-render part of one registry pass (routes, conditions and value
    // generators), without drawing; a widget that throws is skipped.
    void frame();

private:
    kvl_widgetregistry* reg;
    kvl_widgetregistry* saved;
};

// The entry of the targets that read saved widgets: parses the input as an XML
// document (kvl_fuzz::parse_xml) and, when it is one, runs body with its root
// element inside a fresh widget scope.
void with_widget_document(const uint8_t* data, size_t size,
                          const std::function<void(TiXmlElement& top, widget_scope& scope)>& body);

} // namespace kvl_fuzz
