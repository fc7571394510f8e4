#pragma once
// The configuration store: a tree of XML elements loaded from config.xml in the
// user's configuration folder, written back only by save(). Reach it through
// Singleton<kvl_config> and release it after each use.
//
// Paths such as "/performance/" name an element chain below the root; values are
// attributes of the last element. Getters write a missing or unreadable value's
// default back into the tree, so the saved file lists every setting read. Text
// is stored as UTF-8.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <tinyxml.h>
#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

#include "kvl_singleton.h"

// Which tree paths are resolved in: 0 the system configuration, 1 the one of the
// last opened show.
typedef int t_root_type;

class kvl_config {
public:
    kvl_config();
    ~kvl_config();
    kvl_config(const kvl_config&) = delete;
    kvl_config& operator=(const kvl_config&) = delete;

    // Readers. Path and key are UTF-8 byte strings; the path is split at "/" with
    // empty parts skipped, and its elements are created when missing.

    // Integer (32 bits stored); cached per path and key until the next write.
    int64_t getLong(std::string_view path, std::string_view key, int64_t def);
    // A 64-bit integer such as a count of seconds since 1970, which does not
    // fit getLong's 32 bits after 2038; not cached. Reads what setLong wrote.
    int64_t getLong64(std::string_view path, std::string_view key, int64_t def);
    // getLong > 0; the default is stored as 1 or 0.
    bool getBool(std::string_view path, std::string_view key, bool def);
    // Double with six significant digits; not cached.
    double getDouble(std::string_view path, std::string_view key, double def);
    // Text; an empty or missing value is replaced by a non-empty default.
    wxString getString(std::string_view path, std::string_view key, std::string_view def);
    // The texts of the array element `key`; the default is not used and nothing
    // is written.
    wxArrayString getStringArray(std::string_view path, std::string_view key, const wxArrayString& def);
    // A deep copy of the path element.
    TiXmlElement getXMLElement(const wxString& path);
    bool has_project_config();

    // getLong / getDouble / getString (wide default) by type.
    template <class T> T get_value(std::string_view path, std::string_view key, T def);

    // Writers.
    void setLong(const wxString& path, const wxString& key, int64_t value);
    void setLong64(const wxString& path, const wxString& key, int64_t value);
    void setBool(const wxString& path, const wxString& key, bool value);
    void setDouble(const wxString& path, const wxString& key, double value);
    void setString(const wxString& path, const wxString& key, const wxString& value);
    void setStringArray(const wxString& path, const wxString& key, const wxArrayString& values);
    // Replaces the children of the path element by a copy of `element`.
    void setXMLElement(const wxString& path, const TiXmlElement& element);
    // Replaces the children of the path element by copies of the child elements
    // of `element`.
    void setChildrenToChildrenFrom(const wxString& path, const TiXmlElement& element);
    // Deletes the path element with its subtree.
    void remove_entry(const wxString& path);
    // Writes the system tree to config.xml, whole or not at all.
    bool save();

    // Takes the configuration carried inside a show file (its "config.xml" entry)
    // as the project tree; a show without one leaves no project tree in effect.
    // False only when the show's configuration cannot be parsed.
    bool set_projectfile(const wxFileName& projectfile);
    // Reads one value from the system tree and from the project tree (defaults
    // written back into each). False, outputs untouched, without a project tree.
    template <class T>
    bool read_config_value_system_vs_project(std::string_view path, std::string_view key, T def,
                                             T& system_value, T& project_value);
    // 0 system root, 1 project root (ignored while there is none); others ignored.
    void set_current_root(t_root_type root);

    // The configuration folder, with a trailing separator, created when missing.
    static wxString get_current_config_path_system();
    // A key from arbitrary text: every character outside A-Z, a-z, 0-9 becomes
    // "_", then all lower case ("Müller 2.mov" gives "m_ller_2_mov").
    static wxString make_ascii7bit_config_key(const wxString& text);

    // Counts changes of any value (every write, a root switch, a store made
    // or gone): a reader that keeps values it read may keep them while this
    // stays the same. Any thread.
    static uint64_t generation() { return s_generation.load(std::memory_order_acquire); }

    // The store's lock, for a read-compare-write across several accessors.
    std::recursive_mutex& get_mutex() { return mutex; }

private:
    TiXmlElement* getElement(std::string_view path);
    TiXmlElement* changeToOrMake(const char* name, TiXmlElement* parent);
    void load_system_file();
    void clear_project();

    TiXmlDocument doc_system;
    TiXmlDocument doc_project;
    TiXmlElement* root_system = nullptr;
    TiXmlElement* root_project = nullptr;
    TiXmlElement* root_current = nullptr;
    std::map<std::string, int64_t, std::less<>> longcache;
    std::recursive_mutex mutex;
    static inline std::atomic<uint64_t> s_generation{0};

    std::string m_file;    // config.xml, UTF-8
    std::string m_dir;     // its folder, with a trailing separator
    std::string m_keybuf;  // cache key of the running getLong
    std::string m_partbuf; // one path part of the running walk
};

template <> int64_t kvl_config::get_value<int64_t>(std::string_view path, std::string_view key, int64_t def);
template <> double kvl_config::get_value<double>(std::string_view path, std::string_view key, double def);
template <>
wxString kvl_config::get_value<wxString>(std::string_view path, std::string_view key, wxString def);

template <>
bool kvl_config::read_config_value_system_vs_project<int64_t>(std::string_view path, std::string_view key,
                                                              int64_t def, int64_t& system_value,
                                                              int64_t& project_value);
template <>
bool kvl_config::read_config_value_system_vs_project<double>(std::string_view path, std::string_view key,
                                                             double def, double& system_value,
                                                             double& project_value);
template <>
bool kvl_config::read_config_value_system_vs_project<wxString>(std::string_view path, std::string_view key,
                                                               wxString def, wxString& system_value,
                                                               wxString& project_value);

// The folder `name` in the per-user application data folder, with a trailing
// separator; created (0700, with its parents) when missing.
wxString config_get_resourcefilepath(const wxString& name);
