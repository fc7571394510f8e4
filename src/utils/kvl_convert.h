#pragma once
// Times and numbers to text and back: durations in three display formats, time
// codes of frame indexes, "hh:mm:ss" clock texts, version texts, and the float
// text fields of the transformation dialogs. Numbers always use a decimal point.
#include <cstddef>
#include <cstdint>
#include <wx/datetime.h>
#include <wx/string.h>

class wxKeyEvent;
class wxTextCtrl;

// Display format of a duration in milliseconds.
enum kvl_timeformat : int {
    KVL_TIMEFORMAT_MILLISECONDS = 0, // "Milliseconds": the number
    KVL_TIMEFORMAT_STANDARD = 1,     // "Standard Time": 1h 2m 3s 4ms
    KVL_TIMEFORMAT_SMPTE = 2,        // "SMTPE": hh:mm:ss:ff at `/performance/` `framerate`
};

// Duration to text; any other format gives an empty text.
wxString convert_long_to_string(int64_t millis, kvl_timeformat format);
// Text to duration: "hh:mm:ss:ff", or words such as "1h 2m 3s 4ms", "1 h 30 m", "1.5s" or a
// bare number of milliseconds. Unreadable parts count as their leading digits or 0.
int64_t convert_string_to_long(const wxString& text);
// "hh:mm:ss" (missing parts 0, further parts ignored) to a time span.
wxTimeSpan timespan_from_hhmmss_string(wxString text);
// Frame index to "hh:mm:ss:ff" for a frame duration in ms; empty for a duration of 0.
wxString frametimestring_from_frameindex(int64_t frameindex, float frame_ms);
// "[[[[dd:]hh:]mm:]ss:]ff" back to a frame index; -1 for a text that is not a time code.
int64_t frameindex_from_frametimestring(const wxString& text, float frame_ms);
// Three-part versions: 1 when b is newer, -1 when a is newer, else 0. Texts that are not
// three "."-separated parts are reported ("Ill formatted tokens") and give 0.
int compare_versions(const wxString& a, const wxString& b);

// Float text fields.
// Sets `value` when the control's whole text is a finite number.
void textctrl_to_float(float& value, wxTextCtrl* ctrl);
// Writes the value with six decimals, keeping the caret.
void float_to_textctrl(float value, wxTextCtrl* ctrl);
// Up and Down step the digit at the caret; Enter is swallowed. True when handled.
bool textctrl_with_float_handle_char(wxTextCtrl* ctrl, wxKeyEvent& key);
// Evaluates the text as arithmetic; true when it gave a finite result, which replaces it.
bool textctrl_with_float_handle_enter(wxTextCtrl* ctrl);

// UTF-8 bytes to text; bytes that are not UTF-8 become U+FFFD instead of emptying the text.
wxString kvl_from_utf8(const char* bytes, size_t length);
wxString kvl_from_utf8(const char* bytes);
