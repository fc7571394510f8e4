#include "kvl_config.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "kvl_log.h"
#include "kvl_paths.h"
#include "kvl_wholefile.h"
#include "kvl_xml_document.h"

namespace {

constexpr const char* kDocumentRoot = "KorvalithConfiguration20";
constexpr const char* kConfigRoot = "Configuration0";
constexpr const char* kShowEntry = "config.xml";
// A show's configuration is outside input; anything this large is not one.
constexpr size_t kMaxShowConfigBytes = size_t(16) << 20;
constexpr int64_t kMaxArrayItems = 65536;

std::string to_utf8(const wxString& s)
{
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

// Whether every character is one UTF-8 can hold. The toolkit's reader takes
// four-byte forms beyond U+10FFFF and encoded surrogates, and the text then
// asserts when it is written back as UTF-8.
bool is_unicode_text(const wxString& s)
{
    for (const wxUniChar c : s) {
        const uint32_t v = c.GetValue();
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
    }
    return true;
}

// Attribute bytes as text. Bytes that are not UTF-8 (a file written under a
// Latin-1 locale) are read as Latin-1 rather than lost.
wxString from_bytes(const char* bytes)
{
    if (!bytes || !*bytes)
        return wxString();
    wxString s = wxString::FromUTF8(bytes);
    if (s.empty() || !is_unicode_text(s))
        s = wxString(bytes, wxConvISO8859_1);
    return s;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A leading, optionally signed decimal integer that fits 64 bits.
bool parse_int64(const char* text, int64_t& out)
{
    if (!text)
        return false;
    const char* p = text;
    while (is_space(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == digits)
        return false;
    uint64_t v = 0;
    if (std::from_chars(digits, p, v).ec != std::errc())
        return false;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (v > limit)
        return false;
    out = negative ? int64_t(0 - v) : int64_t(v);
    return true;
}

// A leading, optionally signed decimal integer that fits 32 bits.
bool parse_int32(const char* text, int64_t& out)
{
    int64_t v = 0;
    if (!parse_int64(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = v;
    return true;
}

// A leading floating-point number, always with a decimal point.
bool parse_double(const char* text, double& out)
{
    if (!text)
        return false;
    const char* p = text;
    while (is_space(*p))
        ++p;
    if (*p == '+' && p[1] != '-')
        ++p;
    const char* end = p + std::strlen(p);
    double v = 0;
    if (std::from_chars(p, end, v, std::chars_format::general).ec != std::errc())
        return false;
    out = v;
    return true;
}

std::string format_double(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

int low32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// The XML reader accepts names that start with a letter, "_" or a non-ASCII
// byte and go on with those, digits, "-", "." and ":". Anything else written
// as a name would make the whole file unreadable at the next start, so such a
// name is mapped, the same way on reads and writes, to one that is valid.
bool name_char(unsigned char c, bool first)
{
    if (c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':');
}

void make_xml_name(std::string& name)
{
    bool valid = !name.empty();
    for (size_t i = 0; valid && i < name.size(); ++i)
        valid = name_char(static_cast<unsigned char>(name[i]), i == 0);
    if (valid)
        return;
    for (char& c : name)
        if (!name_char(static_cast<unsigned char>(c), false))
            c = '_';
    if (name.empty() || !name_char(static_cast<unsigned char>(name[0]), true))
        name.insert(name.begin(), '_');
}

std::string xml_name(std::string_view text)
{
    std::string name(text);
    make_xml_name(name);
    return name;
}

// Told on standard error at once; the log (which reads this store) gets it
// from the event loop, once the store is in place.
void report_unreadable_file(const wxString& text)
{
    std::fprintf(stderr, "%s\n", text.utf8_str().data());
    std::fflush(stderr);
    if (wxTheApp)
        wxTheApp->CallAfter([text] { KVL_ERROR(text.utf8_str().data()); });
}

// An encoding name as XML writes one: ASCII letters first, then letters,
// digits, ".", "_" and "-". Upper-cased; empty when the text is no such name.
std::string encoding_name(const char* text)
{
    std::string name;
    for (const char* p = text ? text : ""; *p; ++p) {
        const char c = *p;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && (name.empty() || !((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')))
            return std::string();
        name.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    return name;
}

// The converter of a declared encoding other than UTF-8: Latin-1 for a name
// that is none or that the system does not know, none for an encoding whose
// units are wider than a byte. TinyXML reads bytes up to the first zero, so a
// file it parsed holds no such text, and converting a value as one would read
// past its end.
std::unique_ptr<wxCSConv> declared_converter(const char* declared_name)
{
    const std::string name = encoding_name(declared_name);
    if (name == "UTF-8" || name == "UTF8" || (name.empty() && (!declared_name || !*declared_name)))
        return nullptr;
    auto conv = name.empty() ? nullptr : std::make_unique<wxCSConv>(wxString::FromAscii(name.c_str()));
    if (!conv || !conv->IsOk())
        return std::make_unique<wxCSConv>(wxFONTENCODING_ISO8859_1);
    if (conv->GetMBNulLen() != 1)
        return nullptr;
    return conv;
}

// A document has one declaration, its first node. TinyXML takes any other it
// meets as a node of its own and writes it back as read: under the UTF-8
// declaration written first, its bytes that are not UTF-8 would make the next
// reading step over the closing quote and misread the rest of the file.
void drop_stray_declarations(TiXmlDocument& doc)
{
    std::vector<TiXmlNode*> stray;
    for (TiXmlNode* node = doc.FirstChild(); node;) {
        if (node->ToDeclaration() && node != doc.FirstChild())
            stray.push_back(node);
        if (node->FirstChild()) {
            node = node->FirstChild();
            continue;
        }
        while (node && !node->NextSibling())
            node = node->Parent() == &doc ? nullptr : node->Parent();
        if (node)
            node = node->NextSibling();
    }
    for (TiXmlNode* node : stray)
        node->Parent()->RemoveChild(node);
}

// Makes every attribute value and text of a loaded document UTF-8, so that the
// UTF-8 declaration written at the next save is true. A file written under
// another encoding names it in its declaration; bytes that are not UTF-8 in an
// undeclared file are taken as Latin-1.
void normalise_to_utf8(TiXmlDocument& doc)
{
    drop_stray_declarations(doc);
    std::unique_ptr<wxCSConv> declared;
    if (const TiXmlNode* first = doc.FirstChild())
        if (const TiXmlDeclaration* decl = first->ToDeclaration())
            declared = declared_converter(decl->Encoding());
    auto convert = [&](const char* bytes, std::string& out) -> bool {
        if (!bytes || !*bytes)
            return false;
        bool ascii = true;
        for (const char* p = bytes; *p && ascii; ++p)
            ascii = static_cast<unsigned char>(*p) < 0x80;
        if (ascii)
            return false;
        wxString text;
        // With the length: a converter never looks for the end itself.
        if (declared)
            text = wxString(bytes, *declared, std::strlen(bytes));
        else if (!wxString::FromUTF8(bytes).empty())
            return false;
        if (text.empty())
            text = wxString(bytes, wxConvISO8859_1);
        out = to_utf8(text);
        return true;
    };
    std::string buf;
    TiXmlNode* node = doc.FirstChild();
    while (node) {
        if (TiXmlElement* e = node->ToElement()) {
            for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
                if (convert(a->Value(), buf))
                    a->SetValue(buf);
        } else if (TiXmlText* t = node->ToText()) {
            if (convert(t->Value(), buf))
                t->SetValue(buf);
        }
        // Depth-first, without recursion.
        if (node->FirstChild()) {
            node = node->FirstChild();
            continue;
        }
        while (node && !node->NextSibling())
            node = node->Parent() == &doc ? nullptr : node->Parent();
        if (node)
            node = node->NextSibling();
    }
}

} // namespace

wxString config_get_resourcefilepath(const wxString& name)
{
    wxString dir = kvl_user_data_dir() + "/" + name + "/";
    kvl_paths_detail::make_private_dirs(dir);
    return dir;
}

kvl_config::kvl_config()
{
    ++s_generation;
    m_keybuf.reserve(512);
    m_partbuf.reserve(128);

    wxString dir = config_get_resourcefilepath("config");
    if (!kvl_paths_detail::make_private_dirs(dir))
        kvl_paths_detail::make_private_dirs(dir);
    m_dir = to_utf8(dir);
    m_file = m_dir + "config.xml";

    load_system_file();

    TiXmlDeclaration decl("1.0", "UTF-8", "no");
    TiXmlNode* first = doc_system.FirstChild();
    if (!first)
        doc_system.InsertEndChild(decl);
    else if (first->ToDeclaration())
        doc_system.ReplaceChild(first, decl);
    else
        doc_system.InsertBeforeChild(first, decl);

    TiXmlElement* top = doc_system.FirstChildElement(kDocumentRoot);
    if (!top)
        top = doc_system.LinkEndChild(new TiXmlElement(kDocumentRoot))->ToElement();
    root_system = changeToOrMake(kConfigRoot, top);
    root_current = root_system;
}

kvl_config::~kvl_config()
{
    ++s_generation;
}

void kvl_config::load_system_file()
{
    struct stat st {};
    if (stat(m_file.c_str(), &st) != 0)
        return; // first start: nothing to read yet
    // The file names commands the system runs: owner only.
    if (!S_ISREG(st.st_mode) || chmod(m_file.c_str(), 0600) != 0) {
        std::printf("S003: Cannot set access for config.xml file\n");
        std::fflush(stdout);
    }
    wxString why;
    bool ok = kvl_read_xml_document(wxString::FromUTF8(m_file), doc_system, kDocumentRoot, why);
    // TinyXML reads on past the root; what follows it would be written back
    // as a second root, which is no XML document.
    if (ok && doc_system.RootElement()->NextSiblingElement()) {
        why = wxString::Format("more than one root element (\"%s\" after \"%s\")",
                               wxString::FromUTF8(doc_system.RootElement()->NextSiblingElement()->Value()),
                               wxString::FromUTF8(kDocumentRoot));
        ok = false;
    }
    if (ok) {
        normalise_to_utf8(doc_system);
        return;
    }

    // Keep the unreadable file, or one of another root (an older or other
    // program's settings), for the operator instead of overwriting it at
    // the next save, and start from defaults.
    doc_system.Clear();
    doc_system.ClearError();
    std::string bad = m_file + ".bad";
    bool kept = std::rename(m_file.c_str(), bad.c_str()) == 0;
    wxString text =
        "C001: Cannot read the configuration file " + wxString::FromUTF8(m_file) + " (" + why + "); ";
    text += kept ? "kept it as config.xml.bad, using default settings" : "using default settings";
    report_unreadable_file(text);
}

TiXmlElement* kvl_config::changeToOrMake(const char* name, TiXmlElement* parent)
{
    TiXmlElement* child = parent->FirstChildElement(name);
    if (!child)
        child = parent->LinkEndChild(new TiXmlElement(name))->ToElement();
    return child;
}

TiXmlElement* kvl_config::getElement(std::string_view path)
{
    TiXmlElement* e = root_current;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos)
            j = path.size();
        if (j > i) {
            m_partbuf.assign(path.data() + i, j - i);
            make_xml_name(m_partbuf);
            e = changeToOrMake(m_partbuf.c_str(), e);
        }
        i = j + 1;
    }
    return e;
}

int64_t kvl_config::getLong(std::string_view path, std::string_view key, int64_t def)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // The separator keeps "/a/" + "bc" apart from "/a/b" + "c".
    m_keybuf.assign(path);
    m_keybuf.push_back('\0');
    m_keybuf.append(key);
    auto it = longcache.find(m_keybuf);
    if (it != longcache.end())
        return it->second;

    const std::string k = xml_name(key);
    TiXmlElement* e = getElement(path);
    int64_t value = -99999;
    if (!parse_int32(e->Attribute(k.c_str()), value)) {
        e->SetAttribute(k.c_str(), low32(def));
        parse_int32(e->Attribute(k.c_str()), value);
    }
    longcache.emplace(m_keybuf, value);
    return value;
}

int64_t kvl_config::getLong64(std::string_view path, std::string_view key, int64_t def)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::string k = xml_name(key);
    TiXmlElement* e = getElement(path);
    int64_t value = def;
    if (!parse_int64(e->Attribute(k.c_str()), value)) {
        e->SetAttribute(k, std::to_string(def));
        value = def;
    }
    return value;
}

bool kvl_config::getBool(std::string_view path, std::string_view key, bool def)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return getLong(path, key, def ? 1 : 0) > 0;
}

double kvl_config::getDouble(std::string_view path, std::string_view key, double def)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::string k = xml_name(key);
    TiXmlElement* e = getElement(path);
    double value = -99999;
    if (!parse_double(e->Attribute(k.c_str()), value)) {
        e->SetAttribute(k, format_double(def));
        parse_double(e->Attribute(k.c_str()), value);
    }
    return value;
}

wxString kvl_config::getString(std::string_view path, std::string_view key, std::string_view def)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::string k = xml_name(key);
    TiXmlElement* e = getElement(path);
    const char* present = e->Attribute(k.c_str());
    if (present && *present)
        return from_bytes(present);
    e->SetAttribute(k, std::string(def));
    return from_bytes(e->Attribute(k.c_str()));
}

wxArrayString kvl_config::getStringArray(std::string_view path, std::string_view key, const wxArrayString&)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    wxArrayString result;
    const std::string k = xml_name(key);
    TiXmlElement* arr = getElement(path)->FirstChildElement(k.c_str());
    if (!arr)
        return result;
    int64_t n = 0;
    if (!parse_int32(arr->Attribute("string_array_count"), n) || n < 0)
        n = 0;
    if (n > kMaxArrayItems)
        n = kMaxArrayItems;
    for (int64_t i = 0; i < n; ++i) {
        std::string item = "item_" + std::to_string(i);
        result.Add(from_bytes(arr->Attribute(item.c_str())));
    }
    return result;
}

TiXmlElement kvl_config::getXMLElement(const wxString& path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return TiXmlElement(*getElement(to_utf8(path)));
}

bool kvl_config::has_project_config()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return root_project != nullptr;
}

template <> int64_t kvl_config::get_value<int64_t>(std::string_view path, std::string_view key, int64_t def)
{
    return getLong(path, key, def);
}

template <> double kvl_config::get_value<double>(std::string_view path, std::string_view key, double def)
{
    return getDouble(path, key, def);
}

template <>
wxString kvl_config::get_value<wxString>(std::string_view path, std::string_view key, wxString def)
{
    return getString(path, key, to_utf8(def));
}

// Every write empties the integer cache, so that an integer read after any
// change of the tree is the one in the tree.

void kvl_config::setLong(const wxString& path, const wxString& key, int64_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    getElement(to_utf8(path))->SetAttribute(xml_name(to_utf8(key)).c_str(), low32(value));
}

void kvl_config::setLong64(const wxString& path, const wxString& key, int64_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    getElement(to_utf8(path))->SetAttribute(xml_name(to_utf8(key)), std::to_string(value));
}

void kvl_config::setBool(const wxString& path, const wxString& key, bool value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    getElement(to_utf8(path))->SetAttribute(xml_name(to_utf8(key)).c_str(), value ? 1 : 0);
}

void kvl_config::setDouble(const wxString& path, const wxString& key, double value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    getElement(to_utf8(path))->SetAttribute(xml_name(to_utf8(key)), format_double(value));
}

void kvl_config::setString(const wxString& path, const wxString& key, const wxString& value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    getElement(to_utf8(path))->SetAttribute(xml_name(to_utf8(key)), to_utf8(value));
}

void kvl_config::setStringArray(const wxString& path, const wxString& key, const wxArrayString& values)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    const std::string k = xml_name(to_utf8(key));
    TiXmlElement* e = getElement(to_utf8(path));
    if (TiXmlElement* old = e->FirstChildElement(k.c_str()))
        e->RemoveChild(old);
    auto arr = std::make_unique<TiXmlElement>(k);
    arr->SetAttribute("string_array_count", static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        arr->SetAttribute("item_" + std::to_string(i), to_utf8(values[i]));
    e->LinkEndChild(arr.release());
}

void kvl_config::setXMLElement(const wxString& path, const TiXmlElement& element)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    TiXmlElement* e = getElement(to_utf8(path));
    e->Clear();
    e->InsertEndChild(element);
}

void kvl_config::setChildrenToChildrenFrom(const wxString& path, const TiXmlElement& element)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    TiXmlElement* e = getElement(to_utf8(path));
    // Copied first: `element` may be a copy of this very subtree's content.
    TiXmlElement source(element);
    e->Clear();
    for (const TiXmlElement* c = source.FirstChildElement(); c; c = c->NextSiblingElement())
        e->InsertEndChild(*c);
}

void kvl_config::remove_entry(const wxString& path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    longcache.clear();
    ++s_generation;
    TiXmlElement* e = getElement(to_utf8(path));
    // A path without parts names the root itself, which must stay.
    if (e == root_current || !e->Parent())
        return;
    e->Parent()->RemoveChild(e);
}

bool kvl_config::save()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    kvl_paths_detail::make_private_dirs(wxString::FromUTF8(m_dir));
    TiXmlPrinter printer;
    if (!doc_system.Accept(&printer))
        return false;
    return kvl_write_whole_file(m_file, printer.Str(), kvl_file_access::owner_only);
}

void kvl_config::clear_project()
{
    if (root_current == root_project)
        root_current = root_system;
    root_project = nullptr;
    doc_project.Clear();
    doc_project.ClearError();
    longcache.clear();
    ++s_generation;
}

bool kvl_config::set_projectfile(const wxFileName& projectfile)
{
    // Read the show's entry into memory (no copy in a shared folder), outside
    // the lock: the archive may be large or slow to read.
    bool found = false;
    bool readable = true;
    std::string text;
    {
        wxLogNull quiet;
        wxString file = projectfile.GetFullPath();
        if (wxFileName::FileExists(file)) {
            wxFFileInputStream in(file);
            if (in.IsOk()) {
                wxZipInputStream zip(in);
                std::unique_ptr<wxZipEntry> entry;
                while (entry.reset(zip.GetNextEntry()), entry) {
                    if (entry->IsDir() || entry->GetInternalName() != kShowEntry)
                        continue;
                    found = true;
                    char buf[65536];
                    for (;;) {
                        zip.Read(buf, sizeof(buf));
                        size_t n = zip.LastRead();
                        if (n == 0)
                            break;
                        if (text.size() + n > kMaxShowConfigBytes) {
                            readable = false;
                            break;
                        }
                        text.append(buf, n);
                    }
                    wxStreamError err = zip.GetLastError();
                    if (err != wxSTREAM_NO_ERROR && err != wxSTREAM_EOF)
                        readable = false;
                    break;
                }
            }
        }
    }

    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Whatever happens, the previous show's configuration is no longer the project's.
    clear_project();
    if (!found)
        return true;
    if (!readable)
        return false;
    if (!kvl_xml_parse_checked(doc_project, text)) {
        doc_project.Clear();
        doc_project.ClearError();
        return false;
    }
    normalise_to_utf8(doc_project);
    if (TiXmlElement* top = doc_project.FirstChildElement(kDocumentRoot))
        root_project = top->FirstChildElement(kConfigRoot);
    return true;
}

namespace {
template <class T, class Get>
bool read_both(std::recursive_mutex& mutex, TiXmlElement*& current, TiXmlElement* system,
               TiXmlElement* project, std::map<std::string, int64_t, std::less<>>& cache, T& system_value,
               T& project_value, Get get)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!project)
        return false;
    current = system;
    T s = get();
    // The cache key does not name the root.
    cache.clear();
    current = project;
    T p = get();
    cache.clear();
    current = system;
    system_value = s;
    project_value = p;
    return true;
}
} // namespace

template <>
bool kvl_config::read_config_value_system_vs_project<int64_t>(std::string_view path, std::string_view key,
                                                              int64_t def, int64_t& system_value,
                                                              int64_t& project_value)
{
    return read_both(mutex, root_current, root_system, root_project, longcache, system_value, project_value,
                     [&] { return getLong(path, key, def); });
}

template <>
bool kvl_config::read_config_value_system_vs_project<double>(std::string_view path, std::string_view key,
                                                             double def, double& system_value,
                                                             double& project_value)
{
    return read_both(mutex, root_current, root_system, root_project, longcache, system_value, project_value,
                     [&] { return getDouble(path, key, def); });
}

template <>
bool kvl_config::read_config_value_system_vs_project<wxString>(std::string_view path, std::string_view key,
                                                               wxString def, wxString& system_value,
                                                               wxString& project_value)
{
    const std::string d = to_utf8(def);
    return read_both(mutex, root_current, root_system, root_project, longcache, system_value, project_value,
                     [&] { return getString(path, key, d); });
}

void kvl_config::set_current_root(t_root_type root)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    TiXmlElement* next = root_current;
    if (root == 0)
        next = root_system;
    else if (root == 1 && root_project)
        next = root_project;
    if (next != root_current) {
        root_current = next;
        longcache.clear();
        ++s_generation;
    }
}

wxString kvl_config::get_current_config_path_system()
{
    return config_get_resourcefilepath("config");
}

wxString kvl_config::make_ascii7bit_config_key(const wxString& text)
{
    wxString key;
    key.reserve(text.length());
    for (wxUniChar c : text) {
        wxUint32 v = c.GetValue();
        bool keep = (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z') || (v >= '0' && v <= '9');
        key += keep ? c : wxUniChar('_');
    }
    return key.Lower();
}
