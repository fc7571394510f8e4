/*
 * Walks an OSC message's arguments in order, past an optional id to the command word and then the
 * new text, which is handed out only once both fit.
 */
#include "media/kvl_settext_message.h"

#include <cstring>

#include <oscpack/osc/OscReceivedElements.h>

namespace {

const char* const settext_command = "settext";

} // namespace

bool kvl_read_settext(const osc::ReceivedMessage& message, const wxString& idstring, wxString& text)
{
    try {
        // With a non-empty idstring the first argument is skipped whatever it holds, so "settext",
        // "Hi" is then refused: "Hi" gets compared with the command.
        auto arg = message.ArgumentsBegin();
        const auto end = message.ArgumentsEnd();
        // The id travels as the first argument when there is one.
        if (!idstring.empty() && arg != end)
            ++arg;
        // The type test must come first, as the unchecked accessor does not look at the argument's
        // type.
        if (arg == end || !arg->IsString() || std::strcmp(arg->AsStringUnchecked(), settext_command) != 0)
            return false;
        ++arg;
        if (arg == end || !arg->IsString())
            return false;
        // Arguments after the text are ignored.
        text = wxString::FromUTF8(arg->AsStringUnchecked());
        return true;
    } catch (const osc::Exception&) {
        return false;
    }
}
