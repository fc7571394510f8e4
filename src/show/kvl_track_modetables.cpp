/*
 * Loads the two mode tables from text files into the lists that tracks build their programs from.
 * Each file is read whole, then its parser has split_lines decode the bytes and cut them into
 * lines. A parser clears its own lists first, so parsing an empty string is how an unreadable file
 * leaves them empty. The two tables succeed or fail independently.
 */
#include "show/kvl_track_modetables.h"

#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_wholefile.h"


#include <wx/strconv.h>

namespace {

// The file's bytes, or nothing when it cannot be read.
bool read_bytes(const wxString& path, std::string& out)
{
    std::string why;
    return kvl_read_whole_file(path.utf8_string(), out, why);
}

// Picks the encoding by the byte-order mark and skips the mark, which would otherwise become part
// of the first line. Bytes without a mark are taken as UTF-8; invalid UTF-8 converts to an empty
// string and so yields no lines.
wxString decode(const std::string& bytes)
{
    const auto starts = [&](const char* mark, size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, mark, n) == 0;
    };
    if (starts("\xEF\xBB\xBF", 3))
        return wxString::FromUTF8(bytes.data() + 3, bytes.size() - 3);
    if (starts("\xFF\xFE", 2))
        return wxString(bytes.data() + 2, wxMBConvUTF16LE(), bytes.size() - 2);
    if (starts("\xFE\xFF", 2))
        return wxString(bytes.data() + 2, wxMBConvUTF16BE(), bytes.size() - 2);
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

} // namespace

wxArrayString kvl_track_modetables::split_lines(const std::string& bytes)
{
    const wxString text = decode(bytes);
    wxArrayString lines;
    wxString line;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '\n') {
            if (!line.empty() && line.Last() == '\r')
                line.RemoveLast();
            lines.Add(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last newline still counts as a line, while a final newline adds no empty one:
    // "a\r\nb" and "a\r\nb\r\n" both give "a" and "b".
    if (!line.empty()) {
        if (line.Last() == '\r')
            line.RemoveLast();
        lines.Add(line);
    }
    return lines;
}

void kvl_track_modetables::parse_wipe_table(const std::string& bytes)
{
    wipemode_library.clear();
    wipemode_names.clear();
    const wxArrayString lines = split_lines(bytes);
    for (size_t i = 1; i < lines.size(); ++i) {
        const wxString& line = lines[i];
        // This test must come before the "//" one, or the mode names would be dropped as comments:
        // "//--Slide" adds the name "Slide".
        if (line.StartsWith("//--"))
            wipemode_names.Add(line.Mid(4));
        else if (line.empty() || line.StartsWith("//"))
            continue;
        else
            wipemode_library += line + "\n";
    }
}

void kvl_track_modetables::parse_blend_table(const std::string& bytes)
{
    blendmode_codes.clear();
    blendmode_names.clear();
    const wxArrayString lines = split_lines(bytes);
    for (size_t i = 1; i < lines.size(); ++i) {
        const wxString& line = lines[i];
        if (line.empty() || line.StartsWith("//"))
            continue;
        const int semicolon = line.Find(';');
        // Two characters after the ";" belong to neither part; a line without
        // one has no code and its name starts at its third character.
        if (semicolon == wxNOT_FOUND) {
            blendmode_codes.Add(wxString());
            blendmode_names.Add(line.Mid(2));
        } else {
            // For "c = a;//Add" the semicolon is at index 5, so Left(6) keeps "c = a;" and Mid(8)
            // gives "Add".
            blendmode_codes.Add(line.Left(size_t(semicolon) + 1));
            blendmode_names.Add(line.Mid(size_t(semicolon) + 3));
        }
    }
}

void kvl_track_modetables::read_resource_files()
{
    read_files(getResourceFilePath(wipe_file), getResourceFilePath(blend_file));
}

void kvl_track_modetables::read_files(const wxString& wipe_path, const wxString& blend_path)
{
    std::string bytes;
    if (read_bytes(wipe_path, bytes)) {
        parse_wipe_table(bytes);
    } else {
        parse_wipe_table(std::string());
        KVL_ERROR(wipe_missing_message);
    }
    bytes.clear();
    if (read_bytes(blend_path, bytes)) {
        parse_blend_table(bytes);
    } else {
        parse_blend_table(std::string());
        KVL_ERROR(blend_missing_message);
    }
}
