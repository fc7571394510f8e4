/*
 * Turns the uniform declarations of a shader's source into lists of texture inputs, adjustable
 * parameters and built-in values, and feeds these to the compiled program for a pass. setSource
 * fills the lists by appending, so clear_parsed has to come before a second parse; bind then walks
 * them in declaration order and unbind ends the pass. Parameter controls and accumulation textures
 * belong to a pair of effect and widget and are kept in tables keyed by the widget's address. They
 * are made on first use, and widget_remove has to drop them before the widget goes away.
 */
#include "render/kvl_effectbase.h"

#include <GL/glew.h>
#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include <wx/filename.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "utils/kvl_folderclear.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_colorpicker.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_widget.h"

namespace {

// Used while GL cannot be asked for its own limit, see draw_buffer_limit.
constexpr int least_draw_buffers = 8;
constexpr float slider_width = 13.0f;
constexpr float parameter_spacing = 1.1f;

struct t_builtin_word {
    const char* word; // lower case
    int code;
};
// parse_float lowers the uniform's word before it compares, so a row with an upper case letter
// would not match.
constexpr t_builtin_word builtin_words[] = {
    {"millis", kvl_effectbase::builtin_millis},
    {"maxu", kvl_effectbase::builtin_maxU},
    {"maxv", kvl_effectbase::builtin_maxV},
    {"reciprocalu", kvl_effectbase::builtin_reciprocalU},
    {"reciprocalv", kvl_effectbase::builtin_reciprocalV},
    {"framenumber", kvl_effectbase::builtin_framenumber},
    {"footagesizex", kvl_effectbase::builtin_footagesizeX},
    {"footagesizey", kvl_effectbase::builtin_footagesizeY},
    {"footageframelength", kvl_effectbase::builtin_footageframelength},
    {"viewportsizex", kvl_effectbase::builtin_viewportsizeX},
    {"viewportsizey", kvl_effectbase::builtin_viewportsizeY},
    {"outputluminance1x1", kvl_effectbase::builtin_outputLuminance1x1},
    {"framecounter_environment", kvl_effectbase::builtin_framecounter_environment},
};

const wxString msg_missing_texture = "corrupt shader missing aux texture ";
const wxString msg_unknown_uniform = "unknown uniform named ";
const wxString msg_unknown_widget = "unknown effect widget type (token,fx name) ";
const wxString msg_bad_number = "ill formatted number (token,fx name) ";

// Pieces between underscores, empty ones skipped.
std::vector<wxString> split_pieces(const wxString& s)
{
    // Because empty pieces vanish, later pieces move forward: "plus__2_kvl" gives plus, 2, kvl,
    // the same as with one underscore.
    std::vector<wxString> out;
    wxString piece;
    for (wxUniChar c : s) {
        if (c == '_') {
            if (!piece.empty())
                out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        out.push_back(piece);
    return out;
}

// Counts adjacent underscores too, unlike split_pieces. "kvl_vertslider__0_1_0x5_kvl" has the six
// a slider needs, but its empty label is skipped, so "0" becomes the label, the third number is
// missing and the parse fails.
size_t count_underscores(const wxString& s)
{
    size_t n = 0;
    for (wxUniChar c : s)
        n += c == '_';
    return n;
}

// The whole text as a finite decimal number, "." as the point whatever the locale.
bool read_number(const wxString& text, double& out)
{
    const std::string s(text.utf8_str().data());
    if (s.empty())
        return false;
    const char* end = s.data() + s.size();
    // The fixed format stops at an exponent, so "1e5" leaves text over and is refused. from_chars
    // does accept "inf" and "nan", hence the finite test. A refused text may still have written to
    // out, so callers go by the return value.
    const auto r = std::from_chars(s.data(), end, out, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

// The whole text as a decimal integer.
bool read_integer(const wxString& text, int& out)
{
    const std::string s(text.utf8_str().data());
    if (s.empty())
        return false;
    const char* end = s.data() + s.size();
    // A value too large for int sets an error and is refused, and "3a" is refused after 3 has been
    // written to out.
    const auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// Letters, digits and underscores only: a pack texture's name pieces become a
// path in the private folder and must not name anything outside it.
bool is_identifier_text(const wxString& s)
{
    for (wxUniChar c : s) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    // Empty text passes too; parse_sampler makes sure beforehand that neither piece is empty.
    return true;
}

// The declaration form: the word "uniform", one blank or tab, the type, one
// blank or tab, the name and the statement's closing ";" right after it.
// Anything in front of the word is ignored; the last "uniform" that fits wins
// and the name begins after the last blank or tab, so a second blank leaves a
// type that starts with a blank, and a blank before the ";" an empty name.
bool match_declaration(const wxString& statement, wxString& type, wxString& uniform)
{
    if (statement.empty() || statement.Last() != ';')
        return false;
    const size_t semicolon = statement.length() - 1;
    static const wxString word = "uniform";
    size_t from = statement.length();
    while (from > 0) {
        // Each search starts left of the previous hit, so the loop moves towards the front and
        // ends. In "uniform float uniform_a;" the last hit is followed by "_", and the first one
        // is taken instead.
        const size_t p = statement.rfind(word, from - 1);
        if (p == wxString::npos)
            return false;
        from = p;
        const size_t gap = p + word.length();
        if (gap >= semicolon || (statement[gap] != ' ' && statement[gap] != '\t'))
            continue;
        const size_t type_at = gap + 1;
        size_t last_blank = wxString::npos;
        // Walks back from the semicolon. For "uniform float kvl_millis_kvl;" the type starts at 8
        // and the last blank is at 13, which gives "float" and "kvl_millis_kvl".
        for (size_t i = semicolon; i > type_at; --i) {
            const wxUniChar c = statement[i - 1];
            if (c == ' ' || c == '\t') {
                last_blank = i - 1;
                break;
            }
        }
        if (last_blank == wxString::npos)
            continue;
        type = statement.Mid(type_at, last_blank - type_at);
        uniform = statement.Mid(last_blank + 1, semicolon - last_blank - 1);
        return true;
    }
    return false;
}

// Comments have to go before the text is cut at semicolons: one inside a comment would split a
// statement, and a declaration that is commented out would be registered. Block comments go first,
// so that a "//" inside one cannot take its closing mark away with the rest of the line. An
// unclosed block comment, or a line comment without a line feed, stays in the text.
wxString strip_comments(wxString text)
{
    for (;;) {
        const size_t open = text.find("/*");
        if (open == wxString::npos)
            break;
        const size_t close = text.find("*/", open + 1);
        if (close == wxString::npos)
            break;
        text = text.Left(open) + text.Mid(close + 2);
    }
    for (;;) {
        const size_t open = text.find("//");
        if (open == wxString::npos)
            break;
        const size_t lf = text.find('\n', open);
        if (lf == wxString::npos)
            break;
        text = text.Left(open) + text.Mid(lf + 1);
    }
    return text;
}

// The private folder of this run; removed with its content at exit.
struct t_private_folder {
    // Ends in "/" so that file names can be appended directly; empty when the folder could not be
    // made, and parse_sampler then opens no pack textures.
    wxString path;
    t_private_folder()
    {
        wxString base = wxFileName::GetTempDir();
        if (base.empty())
            base = "/tmp";
        // mkdtemp replaces the six X in place, so it needs a writable buffer that ends with them.
        std::string tmpl = std::string((base + "/korvalith-fx-XXXXXX").utf8_str().data());
        // mkdtemp makes the folder 0700 and fails rather than reuse a name.
        if (::mkdtemp(tmpl.data()))
            path = wxString::FromUTF8(tmpl.c_str()) + "/";
    }
    ~t_private_folder()
    {
        if (path.empty())
            return;
        const std::string p(path.utf8_str().data());
        // rmdir removes only an empty folder, so the content has to go first.
        kvl_empty_folder_tree(p);
        ::rmdir(p.c_str());
    }
};

// Every accumulation texture of every widget back to the pool, last first.
void release_accumulation(std::vector<kvl_effectbase::sampler>& samplers)
{
    for (kvl_effectbase::sampler& s : samplers) {
        for (auto& [w, textures] : s.widget_textures)
            for (auto it = textures.rbegin(); it != textures.rend(); ++it)
                kvl_texturepool::release(&*it);
        // Dropping the tables right after the release keeps a texture number from being given back
        // twice.
        s.widget_textures.clear();
    }
}

// Gives null for a null widget and for any type other than clip and preloadclip, so callers can
// test the result alone.
kvl_clip* as_clip(kvl_widget* w)
{
    if (!w)
        return nullptr;
    const kvl_wtype t = w->getType();
    if (t != kvl_wt::clip && t != kvl_wt::preloadclip)
        return nullptr;
    return dynamic_cast<kvl_clip*>(w);
}

} // namespace

const wxString& kvl_effectbase::temp_folder()
{
    // Made at the first call and shared by later ones; the returned reference stays valid until
    // the statics are destroyed at exit.
    static t_private_folder folder;
    return folder.path;
}

int kvl_effectbase::draw_buffer_limit()
{
    static int limit = 0;
    if (limit == 0) {
        // The fallback is not remembered, so a later call with a current context still asks GL.
        // The limit can therefore differ between parsing and binding.
        if (!kvl_gl_context_current())
            return least_draw_buffers;
        GLint n = 0;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &n);
        limit = n > 1 ? n : least_draw_buffers;
    }
    return limit;
}

kvl_effectbase::kvl_effectbase()
{
    // A folder that is already set is kept.
    if (systempdir.empty())
        systempdir = temp_folder();
}

kvl_effectbase::~kvl_effectbase()
{
    // The samplers hold plain texture numbers, which would be lost to the pool if they were
    // destroyed without this.
    release_accumulation(samplers);
}

void kvl_effectbase::clear_parsed()
{
    // Has to come before samplers.clear(), which destroys the tables that hold the texture
    // numbers. The widgets' controls are not touched here, and checkparameters skips a widget that
    // already has some, so changed parameters need remove_all_widgets as well.
    release_accumulation(samplers);
    samplers.clear();
    framelookup_samplers.clear();
    parameters.clear();
    builtins.clear();
    draw_buffers.clear();
    texture_sizes.clear();
    patch_drawing = 0;
    timed_textures = 0;
}

// ---- parsing

bool kvl_effectbase::setSource(const wxString& source, wxString& errors)
{
    // Stops at the first bad declaration and returns false; what was parsed before it stays in the
    // lists, and the message is appended to errors. Text after the last semicolon is not looked
    // at.
    const wxString text = strip_comments(source);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        if (end == wxString::npos)
            break;
        const wxString statement = text.Mid(start, end - start + 1);
        start = end + 1;
        wxString type, uniform;
        if (!match_declaration(statement, type, uniform))
            continue;
        // Other uniforms are the shader's own: they are passed over without an error, and bind
        // does not set them.
        if (!uniform.StartsWith("kvl_") || uniform.find("_kvl") == wxString::npos)
            continue;
        if (!parse_declaration(type, uniform, errors))
            return false;
    }
    return true;
}

bool kvl_effectbase::parse_declaration(const wxString& type, const wxString& uniform, wxString& errors)
{
    if (type == "sampler2D")
        return parse_sampler(uniform, errors);
    if (type == "float")
        return parse_float(uniform, errors);
    if (type == "vec4")
        return parse_vec4(uniform, errors);
    // A kvl_ uniform of another type is accepted but gets no entry, so no value is set for it in
    // bind.
    return true;
}

// The name's prefix picks the kind of input, and whatever fits none of the three prefixes is taken
// as a pack texture. The frame, accumulation and render inputs also go into framelookup_samplers;
// pack textures do not.
bool kvl_effectbase::parse_sampler(const wxString& uniform, wxString& errors)
{
    sampler s;
    s.name = uniform;
    const auto signed_offset = [](const wxString& rest) {
        const std::vector<wxString> pieces = split_pieces(rest);
        const int sign = !pieces.empty() && pieces[0] == "plus" ? 1 : -1;
        // The sign is the word's: a number with a sign of its own is no N.
        int n = 0;
        // n is set back to 0 because a refused text such as "3a" may have left a 3 in it. An
        // offset that cannot be read thus means 0, not an error.
        if (pieces.size() < 2 || !read_integer(pieces[1], n) || n < 0)
            n = 0;
        return std::make_pair(sign, n);
    };

    if (uniform.StartsWith("kvl_tex_plus_") || uniform.StartsWith("kvl_tex_minus_")) {
        // Cutting 8 characters removes "kvl_tex_" and leaves the sign word in front:
        // "kvl_tex_minus_2_kvl" becomes "minus_2_kvl" and gives the offset -2.
        const auto [sign, n] = signed_offset(uniform.Mid(8));
        s.offset = sign * n;
        samplers.push_back(s);
        framelookup_samplers.push_back(s);
        timed_textures = n > 0;
        return true;
    }
    if (uniform.StartsWith("kvl_accum_buffer_")) {
        const std::vector<wxString> pieces = split_pieces(uniform.Mid(17));
        int n = -1;
        const wxString token = pieces.empty() ? wxString() : pieces[0];
        // Attachment 1 + N must exist, and N indexes a table of the limit's length.
        if (!read_integer(token, n) || n < 0 || n >= draw_buffer_limit() - 1) {
            errors += msg_bad_number + token + "," + name;
            return false;
        }
        s.offset = n;
        samplers.push_back(s);
        framelookup_samplers.push_back(s);
        // Attachment 0 has to lead the list, or the shader's first output would no longer reach
        // the normal target. The positions follow the declarations: a lone kvl_accum_buffer_2_kvl
        // gives attachments 0 and 3, so the shader's output 1 goes to attachment 3.
        if (draw_buffers.empty())
            draw_buffers.push_back(GL_COLOR_ATTACHMENT0);
        draw_buffers.push_back(GL_COLOR_ATTACHMENT1 + static_cast<uint32_t>(n));
        return true;
    }
    if (uniform.StartsWith("kvl_tex_render_")) {
        const auto [sign, n] = signed_offset(uniform.Mid(15));
        s.offset = sign * n;
        samplers.push_back(s);
        framelookup_samplers.push_back(s);
        return true;
    }

    // A pack texture: kvl_tex_<file>_<ext>_kvl.
    wxString rest = uniform.length() > 8 ? uniform.Mid(8) : wxString();
    const size_t marker = rest.rfind('_');
    wxString file = rest;
    bool formed = false;
    if (marker != wxString::npos) {
        // First the closing "_kvl" goes, then the last underscore left becomes the dot:
        // "noise_big_png_kvl" turns into "noise_big.png". Underscores inside the base name
        // survive.
        rest = rest.Left(marker);
        const size_t dot = rest.rfind('_');
        if (dot != wxString::npos && dot > 0 && dot + 1 < rest.length()) {
            const wxString base = rest.Left(dot);
            const wxString ext = rest.Mid(dot + 1);
            file = base + "." + ext;
            formed = is_identifier_text(base) && is_identifier_text(ext);
        } else {
            file = rest;
        }
    }
    kvl_cached_media* media = nullptr;
    // Only a name that passed the identifier test is opened. The other names fall through to the
    // error below with the text as far as it was taken apart.
    if (formed && kvl_widget::mc && !systempdir.empty())
        media = kvl_widget::mc->openMedia(systempdir + name + file, 1, 0);
    if (!media) {
        errors += msg_missing_texture + name + file + " " + name;
        return false;
    }
    s.media = media;
    samplers.push_back(s);
    return true;
}

bool kvl_effectbase::parse_float(const wxString& uniform, wxString& errors)
{
    const size_t first = uniform.find('_');
    const size_t last = uniform.rfind('_');
    // The word is everything between the first and the last underscore, so a built-in may contain
    // one itself: "kvl_framecounter_environment_kvl" is matched whole. That is why the built-ins
    // are tried before underscores are counted.
    const wxString word = uniform.Mid(first + 1, last - first - 1);
    const std::string lower(word.Lower().utf8_str().data());
    for (const t_builtin_word& b : builtin_words) {
        if (lower == b.word) {
            builtins.push_back(t_fxbuiltin{uniform, b.code});
            return true;
        }
    }
    const size_t underscores = count_underscores(uniform);
    // Two underscores mean a single word, which can only be a built-in, so an unknown one is an
    // error. Six fit a slider: word, label and three numbers between the kvl marks. With any other
    // count the uniform is accepted without an entry.
    if (underscores == 2) {
        errors += msg_unknown_uniform + word + " " + name;
        return false;
    }
    if (underscores != 6)
        return true;
    return parse_parameter(uniform, "vertslider", kind_slider, 3, errors);
}

bool kvl_effectbase::parse_vec4(const wxString& uniform, wxString& errors)
{
    // One more than a slider, as a colour has four numbers.
    if (count_underscores(uniform) != 7)
        return true;
    return parse_parameter(uniform, "colorcontrol", kind_color, 4, errors);
}

bool kvl_effectbase::parse_parameter(const wxString& uniform, const char* widget_word, int kind,
                                     size_t numbers, wxString& errors)
{
    // Between the first and the last underscore: the widget word, the label and
    // the numbers, every lowercase x a decimal point.
    const size_t first = uniform.find('_');
    const size_t last = uniform.rfind('_');
    wxString middle = uniform.Mid(first + 1, last - first - 1);
    // Done before the split, so it reaches the widget word as well: a new widget word must not
    // contain an x, or the comparison below could not succeed.
    middle.Replace("x", ".");
    const std::vector<wxString> pieces = split_pieces(middle);
    const wxString word = pieces.empty() ? wxString() : pieces[0];
    if (word.Lower() != widget_word) {
        errors += msg_unknown_widget + word + "," + name;
        return false;
    }
    t_fxparam p;
    p.name = uniform;
    p.kind = kind;
    p.label = pieces.size() > 1 ? pieces[1] : wxString();
    // "kvl_vertslider_Gain_0_2_0x5_kvl" gives the label "Gain" and the numbers 0, 2 and 0.5. A
    // missing piece reads as empty text and is refused like a malformed one, and numbers must not
    // exceed the length of p.values.
    for (size_t i = 0; i < numbers; ++i) {
        const wxString token = pieces.size() > i + 2 ? pieces[i + 2] : wxString();
        if (!read_number(token, p.values[i])) {
            errors += msg_bad_number + token + "," + name;
            return false;
        }
    }
    // Added only once all numbers are read, so the list holds no half-filled parameter. Its
    // position here is the index of its control in getWidget.
    parameters.push_back(p);
    return true;
}

// ---- binding

bool kvl_effectbase::bind(kvl_cached_media* media, int texture, kvl_wptr<kvl_widget> widget, wxRealPoint size)
{
    // Refilled on every pass with width and height pairs, in the order in which the samplers add
    // them.
    texture_sizes.clear();
    // Leaves no effect program active and the pool's black texture bound on the current unit.
    const auto fail = [this]() {
        bindProgram(false);
        glBindTexture(GL_TEXTURE_2D, kvl_texturepool::black());
        return false;
    };
    kvl_widget* const w = widget.get();
    if ((!media && texture == 0) || !w)
        return fail();
    if (!draw_buffers.empty())
        glDrawBuffers(static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    // glUniform calls write to the program in use, so it has to be bound before the loops below.
    bindProgram(true);

    // Asked once for the whole run; samplers beyond this number of units are left unbound.
    static const int unit_limit = get_gl_max_texture_coords_size();
    // A pass reads its inputs clamped to their edges: a pooled texture keeps
    // the wrap mode its last user set (a layer's tiling), and an offset
    // sample beyond the edge would read transparent black or the opposite
    // edge. The shared chessboard stays repeating: the panels tile it.
    const auto bind_input = [](GLuint t) {
        glBindTexture(GL_TEXTURE_2D, t);
        if (t == 0 || t == kvl_texturepool::chessboard())
            return;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    GLuint last_bound = 0;
    int unit = 0;
    for (sampler& s : samplers) {
        if (unit >= unit_limit)
            break;
        const int location = getUniformLocation(s.name);
        // A sampler that the compiled program lacks fails the pass, whereas a missing parameter or
        // built-in is only logged.
        if (location == -1)
            return fail();
        // The unit has to be selected first, as glBindTexture acts on the active one. The sampler
        // uniform takes the unit's index, not the texture number.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glEnable(GL_TEXTURE_2D);
        glUniform1i(location, unit);
        ++unit;

        GLuint t = 0;
        if (s.media) {
            // io carries the frame number in and the texture number out; zero or less counts as no
            // texture.
            int io = 0;
            s.media->loadFrameIntoTexture(&io, widget, 0);
            t = io > 0 ? static_cast<GLuint>(io) : 0;
            bind_input(t);
            texture_sizes.push_back(static_cast<int>(s.media->width));
            texture_sizes.push_back(static_cast<int>(s.media->height));
        } else if (s.name.StartsWith("kvl_tex_render_")) {
            t = kvl_widget::rm ? kvl_widget::rm->getResultTextureBeforeCorrection(s.offset) : 0;
            bind_input(t);
            const wxSize ts = t ? kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, t) : wxSize(0, 0);
            texture_sizes.push_back(ts.GetWidth());
            texture_sizes.push_back(ts.GetHeight());
        } else if (s.name.StartsWith("kvl_accum_buffer_")) {
            // Kept per widget, so widgets that share this effect do not mix their accumulated
            // pictures. The table has a slot for each draw buffer, though this sampler uses only
            // the one at its offset.
            std::vector<uint32_t>& textures = s.widget_textures[w];
            if (textures.empty())
                textures.assign(static_cast<size_t>(draw_buffer_limit()), 0);
            // Checked again because the limit at parse time may have been the fallback of 8.
            if (s.offset < 0 || static_cast<size_t>(s.offset) >= textures.size())
                return fail();
            uint32_t& entry = textures[static_cast<size_t>(s.offset)];
            // A texture is taken once and then kept, so its size stays that of the first pass
            // until the widget's textures are cleared. If the pool gave 0, the next pass tries
            // again.
            if (entry == 0) {
                // Keeps a side within 1 to 16384: 1920.7 becomes 1920, while 0.5, a NaN or an
                // infinity becomes 1.
                const auto side = [](double v) {
                    return std::isfinite(v) && v >= 1.0 ? static_cast<uint32_t>(std::min(v, 16384.0)) : 1u;
                };
                entry =
                    kvl_texturepool::give(side(size.x), side(size.y), kvl_texturepool::texlifetime_release,
                                          kvl_texturepool::compression_raw, GL_RGBA8);
                // A pool texture holds whatever its last user left: the
                // accumulation starts from transparent black.
                if (entry && glClearTexImage) {
                    const float zero[4] = {0, 0, 0, 0};
                    glClearTexImage(entry, 0, GL_RGBA, GL_FLOAT, zero);
                }
            }
            t = entry;
            bind_input(t);
            const wxSize ts = kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, t);
            texture_sizes.push_back(ts.GetWidth());
            texture_sizes.push_back(ts.GetHeight());
            // This is the attachment that parse_sampler listed in draw_buffers, so what the shader
            // writes there stays in the widget's texture for later passes. The call changes the
            // framebuffer that is bound now, so the caller has to bind the target before bind.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1 + static_cast<GLenum>(s.offset),
                                   GL_TEXTURE_2D, t, 0);
        } else if (media) {
            kvl_clip* clip = as_clip(w);
            if (!clip)
                continue;
            int offset = s.offset;
            // While the clip needs a preview update, an earlier frame is replaced by the current
            // one; offsets ahead are kept.
            if (offset < 0 && clip->needs_preview_update(false))
                offset = 0;
            const float current = clip->getCurrentframe();
            // With 100 frames and the clip at 100, offset 0 takes frame 99 through the test below,
            // whatever the looping gives. Other offsets keep the looped number.
            unsigned f = media->getLooped(static_cast<float>(offset) + current);
            // The very end of the media (a finished one-shot) is its last frame.
            if (offset == 0 && media->framecount > 0 && std::isfinite(current) &&
                current >= static_cast<float>(media->framecount))
                f = media->framecount - 1;
            int io = static_cast<int>(f);
            media->loadFrameIntoTexture(&io, widget, offset);
            t = io > 0 ? static_cast<GLuint>(io) : 0;
            // Without a real frame of the media there is nothing to process, so the pass fails,
            // whereas the other inputs go on with texture 0.
            if (t == 0 || t == kvl_texturepool::black() || t == kvl_texturepool::black_transparent())
                return fail();
            bind_input(t);
            texture_sizes.push_back(static_cast<int>(media->width));
            texture_sizes.push_back(static_cast<int>(media->height));
        } else {
            // Without media the caller's texture serves every frame input, and the sampler's
            // offset has no effect.
            t = static_cast<GLuint>(texture);
            bind_input(t);
            const wxSize ts = kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, t);
            texture_sizes.push_back(ts.GetWidth());
            texture_sizes.push_back(ts.GetHeight());
        }
        // Remembers the last input that has a texture, of whatever kind; its size stands for the
        // footage size when there is no media.
        if (t)
            last_bound = t;
    }

    for (size_t n = 0; n < parameters.size(); ++n) {
        const t_fxparam& p = parameters[n];
        const int location = getUniformLocation(p.name);
        // Logged only: GL ignores a glUniform call with location -1, so the pass goes on.
        if (location == -1)
            KVL_INFO("shader corrupt: (param not found in compiled shader) %s, %s", name.utf8_str().data(),
                     p.name.utf8_str().data());
        // Parameter n belongs to control n, and the controls are made here if the widget has none
        // yet. If a control is gone, its uniform keeps the value it had.
        const kvl_wptr<kvl_widget> control = getWidget(widget, static_cast<unsigned>(n));
        kvl_widget* c = control.get();
        if (!c)
            continue;
        const kvl_wtype type = c->getType();
        if (type == kvl_wt::slider) {
            glUniform1f(location, c->getRealValue());
        } else if (auto* picker = type == kvl_wt::colorpicker ? dynamic_cast<kvl_colorpicker*>(c) : nullptr) {
            const glcolor col = picker->getColor();
            glUniform4f(location, col.r, col.g, col.b, col.a);
        }
    }

    // Needs media as well, so for a plain texture the frame number is 0 even if the widget is a
    // clip.
    kvl_clip* const clip = media ? as_clip(w) : nullptr;
    const wxSize last_size =
        last_bound ? kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, last_bound) : wxSize(0, 0);
    for (const t_fxbuiltin& b : builtins) {
        const int location = getUniformLocation(b.name);
        if (location == -1)
            KVL_INFO("shader corrupt: (uniform not found in compiled shader / possibly unused) %s, %s",
                     name.utf8_str().data(), b.name.utf8_str().data());
        float v = 0;
        switch (b.kind) {
        case builtin_millis:
            v = static_cast<float>(kvl_frameclock::millis.load());
            break;
        case builtin_maxU:
        case builtin_maxV:
        case builtin_reciprocalU:
        case builtin_reciprocalV:
            // Inputs are bound as GL_TEXTURE_2D, whose coordinates run from 0 to 1, so the maximum
            // and its reciprocal are both 1.
            v = 1.0f;
            break;
        case builtin_framenumber:
            v = clip ? clip->getCurrentframe() : 0.0f;
            break;
        case builtin_footagesizeX:
            v = media ? static_cast<float>(media->width) : static_cast<float>(last_size.GetWidth());
            break;
        case builtin_footagesizeY:
            v = media ? static_cast<float>(media->height) : static_cast<float>(last_size.GetHeight());
            break;
        case builtin_footageframelength:
            v = media ? static_cast<float>(media->framecount) : 0.0f;
            break;
        case builtin_viewportsizeX:
        case builtin_viewportsizeY: {
            int rw = 0, rh = 0;
            kvl_get_result_size(&rw, &rh);
            v = static_cast<float>(b.kind == builtin_viewportsizeX ? rw : rh);
            break;
        }
        case builtin_outputLuminance1x1:
            v = kvl_widget::rm ? kvl_widget::rm->getAveragedOutputLuminance() : 0.0f;
            break;
        case builtin_framecounter_environment:
            v = static_cast<float>(kvl_frameclock::framecounter);
            break;
        default:
            break;
        }
        // Built-ins come only from float declarations, so whole numbers such as sizes and counters
        // are converted before they are set.
        glUniform1f(location, v);
    }
    return true;
}

void kvl_effectbase::unbind()
{
    // Ends a successful bind; a failed one has already switched the program off.
    reset_texture_slots();
    bindProgram(false);
}

// ---- parameters per widget

void kvl_effectbase::checkparameters(kvl_wptr<kvl_widget> widget)
{
    kvl_widget* const w = widget.get();
    // An entry in parameter_widgets marks the widget as done, so repeated calls are cheap and keep
    // the user's values. An effect without parameters makes no entry.
    if (!w || parameters.empty() || parameter_widgets.count(w))
        return;
    // Holds the controls in declaration order, while slider_widgets and color_widgets index the
    // same objects by kind. With a slider, a colour and a slider, getWidget(2) and getSlider(1)
    // give the same control. They are made with plain new, and widget_remove deletes them.
    auto& all = parameter_widgets[w];
    kvl_wptr<kvl_slider_ext> previous;
    for (const t_fxparam& p : parameters) {
        if (p.kind == kind_slider) {
            auto* s = new kvl_slider_ext();
            s->setName(p.label);
            s->set_tooltip(p.label);
            s->set_w(slider_width);
            s->setValue(static_cast<float>(p.values[2]));
            s->setResetValue(static_cast<float>(p.values[2]));
            // The declared order is minimum, maximum, start: the first two numbers are the limits,
            // and the third is both the start and the reset value.
            s->setLimit(wxRealPoint(p.values[0], p.values[1]));
            s->setParent(widget);
            all.emplace_back(static_cast<kvl_widget*>(s));
            slider_widgets[w].emplace_back(static_cast<kvl_widget*>(s));
            // Links each slider to the one before it; the first gets an empty handle, and a colour
            // in between does not break the chain.
            s->set_sibling_slider(previous);
            previous = kvl_wptr<kvl_slider_ext>(s);
        } else if (p.kind == kind_color) {
            auto* c = new kvl_colorpicker();
            c->setColor(glcolor(static_cast<float>(p.values[0]), static_cast<float>(p.values[1]),
                                static_cast<float>(p.values[2]), static_cast<float>(p.values[3])));
            c->set_tooltip(p.label);
            c->setParent(widget);
            all.emplace_back(static_cast<kvl_widget*>(c));
            color_widgets[w].emplace_back(static_cast<kvl_widget*>(c));
        }
    }
}

kvl_wptr<kvl_widget> kvl_effectbase::getWidgetFromHash(kvl_wptr<kvl_widget> widget, t_widget_table& table,
                                                       unsigned n)
{
    // Comes before the search because it may add the entry looked for. A null widget, an effect
    // without parameters or an index past the end gives an empty handle.
    checkparameters(widget);
    const auto it = table.find(widget.get());
    if (it == table.end() || static_cast<int>(n) < 0 || n >= it->second.size())
        return {};
    return it->second[n];
}

kvl_wptr<kvl_widget> kvl_effectbase::getWidget(kvl_wptr<kvl_widget> widget, unsigned n)
{
    return getWidgetFromHash(widget, parameter_widgets, n);
}

kvl_wptr<kvl_widget> kvl_effectbase::getFxParam(kvl_wptr<kvl_widget> widget, int n)
{
    // Refused before the cast, which would turn -1 into a huge index.
    if (n < 0)
        return {};
    return getWidgetFromHash(widget, parameter_widgets, static_cast<unsigned>(n));
}

kvl_wptr<kvl_widget> kvl_effectbase::getColor(kvl_wptr<kvl_widget> widget, unsigned n)
{
    return getWidgetFromHash(widget, color_widgets, n);
}

kvl_wptr<kvl_widget> kvl_effectbase::getFxColor(kvl_wptr<kvl_widget> widget, int n)
{
    if (n < 0)
        return {};
    return getWidgetFromHash(widget, color_widgets, static_cast<unsigned>(n));
}

kvl_wptr<kvl_widget> kvl_effectbase::getSlider(kvl_wptr<kvl_widget> widget, unsigned n)
{
    return getWidgetFromHash(widget, slider_widgets, n);
}

void kvl_effectbase::save_parameter_slider(const kvl_wptr<kvl_widget>& widget, TiXmlElement& element)
{
    // Writes the controls in declaration order. The handle is used without a test, so the widget
    // must be alive and its controls must still exist.
    for (size_t n = 0; n < parameters.size(); ++n)
        getWidget(widget, static_cast<unsigned>(n))->save(element);
}

void kvl_effectbase::load_parameter_slider(kvl_wptr<kvl_widget> widget, int n, TiXmlElement& element,
                                           long load_offset)
{
    if (n < 0)
        return;
    // An index without a control is skipped, so data with more entries than the shader has
    // parameters does no harm here.
    const kvl_wptr<kvl_widget> control = getWidget(widget, static_cast<unsigned>(n));
    if (control)
        control->load(element, load_offset);
}

void kvl_effectbase::storeFxState(const wxString& path, std::map<std::string, float>& state,
                                  kvl_wptr<kvl_widget> widget)
{
    for (size_t n = 0; n < parameters.size(); ++n) {
        // Keys count from 1: the first parameter under the path "a" is stored as "a/param/1". A
        // slider stores its value there, and a colour picker gets the key to store its own state
        // under.
        const wxString key = path + "/param/" + wxString::Format("%u", static_cast<unsigned>(n + 1));
        const kvl_wptr<kvl_widget> control = getWidget(widget, static_cast<unsigned>(n));
        kvl_widget& c = *control;
        if (c.getType() == kvl_wt::colorpicker)
            dynamic_cast<kvl_colorpicker&>(c).storeState(key, state);
        else
            state[std::string(key.utf8_str().data())] = c.getValue();
    }
}

void kvl_effectbase::renderParamSliders(kvl_wptr<kvl_widget> widget)
{
    glmodelmatrixpusher pusher;
    for (size_t n = 0; n < parameters.size(); ++n) {
        getWidget(widget, static_cast<unsigned>(n))->render();
        // Moves on after each control, so the third one is drawn at 2.2.
        kvl_glTranslated(parameter_spacing, 0, 0);
    }
}

void kvl_effectbase::widget_remove(const kvl_wptr<kvl_widget>& widget)
{
    // The tables are keyed by address, so anything left here would be found again by a new widget
    // that happens to get the same address.
    clear_accumulation_textures(widget);
    const kvl_widget* const w = widget.get();
    const auto it = parameter_widgets.find(w);
    if (it != parameter_widgets.end()) {
        // Without the registry (the end of the run) the widgets are gone or go with it.
        for (auto h = it->second.rbegin(); h != it->second.rend(); ++h)
            if (kvl_widget* control = h->get(); control && kvl_widget::mr)
                delete control;
        parameter_widgets.erase(it);
    }
    // These two hold further handles to the controls dealt with above, so they are only erased and
    // nothing is deleted twice.
    color_widgets.erase(w);
    slider_widgets.erase(w);
}

void kvl_effectbase::widget_media_change(const kvl_wptr<kvl_widget>& widget)
{
    // Pictures accumulated from the old media must not run into the new one; the next bind takes
    // textures from the pool again.
    clear_accumulation_textures(widget);
}

void kvl_effectbase::clear_accumulation_textures(const kvl_wptr<kvl_widget>& widget)
{
    const kvl_widget* const w = widget.get();
    // Touches only this widget's entries and leaves those of other widgets that use the same
    // effect.
    for (sampler& s : samplers) {
        const auto it = s.widget_textures.find(w);
        if (it == s.widget_textures.end())
            continue;
        for (auto t = it->second.rbegin(); t != it->second.rend(); ++t)
            kvl_texturepool::release(&*t);
        s.widget_textures.erase(it);
    }
}

std::vector<const kvl_widget*> kvl_effectbase::widgets_with_parameters() const
{
    // A copy of the keys, because remove_all_widgets erases from parameter_widgets while it walks
    // this list.
    std::vector<const kvl_widget*> out;
    for (const auto& [w, handles] : parameter_widgets)
        out.push_back(w);
    return out;
}

void kvl_effectbase::remove_all_widgets()
{
    // The keys are the widgets themselves, alive while they hold entries (a
    // widget going away removes its entries first).
    for (const kvl_widget* w : widgets_with_parameters())
        widget_remove(kvl_wptr<kvl_widget>(const_cast<kvl_widget*>(w)));
    // A widget can have accumulation textures without having parameters; such a widget is not in
    // the list above, so its textures are given back here.
    release_accumulation(samplers);
}
