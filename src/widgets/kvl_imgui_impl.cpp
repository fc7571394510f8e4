#include "widgets/kvl_imgui_impl.h"

#include <GL/glew.h>

#include <imgui_internal.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_wholefile.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

float current_z = 0.51f;

namespace {

constexpr float kZStart = 0.51f;
constexpr float kZListStep = 0.0001f;
constexpr float kZCallbackStep = 0.01f;
// The pass draws with near -1 / far 1: content deeper than this would be cut
// off by the far plane, so the steps shrink when a frame has many callbacks.
constexpr float kZLimit = 0.99f;

// Larger font files are not interface fonts; refuse them rather than read on.
constexpr std::streamoff kMaxFontFileBytes = 64 << 20;
// Window places and sizes: far less than this in any real use.
constexpr size_t kMaxSettingsBytes = 4 << 20;

GLuint g_font_texture = 0;
float g_pending_wheel = 0;
double g_previous_time = 0;
// Whether a button was down as the last frame read them, and whether the
// press that put it down began with the pointer given to ImGui.
bool g_button_held = false;
bool g_press_given = false;
ImFont* g_ui_font = nullptr;
// Kept whole (no fixed-size buffer): a path that is cut short would name
// another file. ImGui reads the file but never writes it, see save_settings.
std::string g_settings_path;
std::map<std::string, std::shared_ptr<kvl_widget_imgui_dummy>> g_window_proxies;
const glcolor g_proxy_colour(0, 0, 0, 0);

// Clipboard text as last read, and its UTF-8 form handed to ImGui.
wxString g_clipboard_text;
std::string g_clipboard_utf8;

// Depth steps of the running draw pass.
float g_list_step = kZListStep;
float g_callback_step = kZCallbackStep;

// Reads the whole font file and checks that stb_truetype can use it: ImGui
// stops the process on a font it cannot read.
bool read_font_file(const wxString& path, std::vector<unsigned char>& data)
{
    if (!wxFileName::FileExists(path))
        return false;
    std::ifstream in(std::string(path.utf8_str()), std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxFontFileBytes)
        return false;
    data.resize(size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), size))
        return false;
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0)
        return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data.data(), offset) != 0;
}

// The interface font for ImGui, drawn one pixel higher than its metrics say.
// Without a usable font file ImGui's default font stands in.
ImFont* add_ui_font(ImGuiIO& io, ImFont* fallback)
{
    std::vector<unsigned char> data;
    if (!read_font_file(kvl_textcache::get_ui_font_path(), data)) {
        KVL_ERROR("I001: Exe path error, cannot open resources");
        return fallback;
    }
    const float size = float(unsigned(kvl_textcache::get_ui_normal_font_size()));
    ImFontConfig cfg;
    cfg.GlyphOffset.y -= 1.0f;
    cfg.FontDataOwnedByAtlas = true;
    void* owned = ImGui::MemAlloc(data.size());
    std::memcpy(owned, data.data(), data.size());
    ImFont* f = io.Fonts->AddFontFromMemoryTTF(owned, int(data.size()), size, &cfg);
    return f ? f : fallback;
}

// ImGui's settings, written whole or not at all and readable by the user only.
void save_settings()
{
    if (g_settings_path.empty() || !ImGui::GetCurrentContext())
        return;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    ImGui::GetIO().WantSaveIniSettings = false;
    // Like the configuration itself: on failure kept as it was, nothing said.
    kvl_write_whole_file(g_settings_path, std::string(text, size));
}

// The settings file, when there is one with something in it. ImGui's own
// reader takes an empty file's buffer for a terminated text and reads past
// it; a file of no use is passed over, and the windows take their defaults.
void load_settings()
{
    std::string text, why;
    if (kvl_read_whole_file(g_settings_path, text, why, kMaxSettingsBytes) && !text.empty())
        ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

// Closes what a widget left open when it threw between Begin and End (ImGui
// would otherwise stop the process at the end of the frame), then takes our
// interface font off the font stack.
void recover_and_pop_font(ImGuiContext& g)
{
    if (g.CurrentWindowStack.Size > 1 || g.GroupStack.Size > 0)
        ImGui::ErrorCheckEndFrameRecover(nullptr);
    if (!g.FontStack.empty())
        ImGui::PopFont();
}

// Plain client-memory arrays: a callback may have left a vertex array object
// or buffers bound, which would turn ImGui's pointers into offsets.
void unbind_vertex_buffers()
{
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The state ImGui's triangles are drawn in; applied at the start of the pass
// and again after every callback, which may have changed any of it.
void apply_render_state(int fb_w, int fb_h)
{
    enable_state(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    disable_state(GL_CULL_FACE);
    enable_scissor();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    kvl_glViewport(0, 0, fb_w, fb_h);
    unbind_vertex_buffers();
}

void set_vertex_pointers(const ImDrawList* list)
{
    const char* base = reinterpret_cast<const char*>(list->VtxBuffer.Data);
    glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), base + offsetof(ImDrawVert, pos));
    glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), base + offsetof(ImDrawVert, uv));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), base + offsetof(ImDrawVert, col));
}

// Places the window's proxy over the window's rectangle, for picking only.
void draw_proxy(ImGuiWindow* window, const ImVec2& display, int fb_w, int fb_h)
{
    const std::string name(window->Name);
    auto it = g_window_proxies.find(name);
    if (it == g_window_proxies.end()) {
        std::shared_ptr<kvl_widget_imgui_dummy> proxy;
        try {
            kvl_widgetregistry_active_widget_restorer keep_active;
            proxy = std::make_shared<kvl_widget_imgui_dummy>();
        } catch (const std::exception&) {
            return; // no registry: nothing to pick from
        }
        proxy->box.y2 = -1;
        it = g_window_proxies.emplace(name, std::move(proxy)).first;
    }
    kvl_widget_imgui_dummy* proxy = it->second.get();

    const float x = float(std::max(0, int(window->Pos.x)));
    const float y = float(std::max(0, int(window->Pos.y)));
    const float w = float(int(window->Size.x));
    const float h = float(int(window->Size.y));

    // The pick entry is cut to the scissor box in force: the whole canvas
    // here, not the clip rectangle of whatever ImGui drew last.
    set_scissor_box_xywh(BBOX(0, 0, float(fb_w), float(fb_h)));

    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, display.x, display.y, 0, -1, 1);
    set_modelview_matrix();
    {
        glmodelmatrixpusher mv(t_matrixpushertype::identity);
        kvl_glTranslated(x, h + y, current_z);
        kvl_glScaled(w, h, 1);
        g_proxy_colour.set_color();
        proxy->render();
    }
    set_projection_matrix();
    kvl_glPopMatrix();
    set_modelview_matrix();
}

// Keeps current_z below the far plane: the usual steps while they fit, else
// both shrunk by the same factor.
void plan_depth_steps(const ImDrawData* dd)
{
    int callbacks = 0;
    for (int n = 0; n < dd->CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : dd->CmdLists[n]->CmdBuffer)
            if (cmd.UserCallback && cmd.UserCallback != ImDrawCallback_ResetRenderState)
                ++callbacks;
    const float need = float(dd->CmdListsCount) * kZListStep + float(callbacks) * kZCallbackStep;
    const float room = kZLimit - kZStart;
    const float factor = need > room ? room / need : 1.0f;
    g_list_step = kZListStep * factor;
    g_callback_step = kZCallbackStep * factor;
}

// Enable states the attribute pop gives back to GL: the cache follows GL, or
// later cached calls would be skipped against a state GL no longer has.
void resync_enable_cache()
{
    static const GLenum caps[] = {GL_BLEND,    GL_CULL_FACE,      GL_DEPTH_TEST,     GL_ALPHA_TEST,
                                  GL_LIGHTING, GL_LINE_SMOOTH,    GL_POLYGON_SMOOTH, GL_STENCIL_TEST,
                                  GL_DITHER,   GL_COLOR_LOGIC_OP, GL_NORMALIZE};
    for (GLenum cap : caps) {
        // Enabling or disabling to the value GL already has only corrects the cache.
        if (get_gl_state_direct(cap))
            enable_state(cap);
        else
            disable_state(cap);
    }
}

void close_stale_frame()
{
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || !ctx->WithinFrameScope)
        return;
    // The last frame ended without ImGui_ImplKVL_Render (an exception left it).
    recover_and_pop_font(*ctx);
    ImGui::EndFrame();
}

} // namespace

// ---- proxies ----

kvl_widget_imgui_dummy::~kvl_widget_imgui_dummy() = default;

namespace kvl_imgui_impl_detail {
const std::string& settings_path()
{
    return g_settings_path;
}
ImFont* ui_font()
{
    return g_ui_font;
}
size_t proxy_count()
{
    return g_window_proxies.size();
}
kvl_widget_imgui_dummy* proxy_of(const std::string& window_name)
{
    auto it = g_window_proxies.find(window_name);
    return it == g_window_proxies.end() ? nullptr : it->second.get();
}
} // namespace kvl_imgui_impl_detail

// ---- life cycle ----

bool ImGui_ImplKVL_Init()
{
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();

    // Settings file in the configuration folder. ImGui is not given the name:
    // it would write the file in place; we load it here and write it ourselves.
    wxString dir = kvl_config::get_current_config_path_system();
    if (!dir.EndsWith(wxFileName::GetPathSeparator()))
        dir += wxFileName::GetPathSeparator();
    g_settings_path = std::string((dir + "imgui.ini").utf8_str());
    io.IniFilename = nullptr;
    load_settings();

    io.KeyMap[ImGuiKey_Tab] = WXK_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = WXK_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = WXK_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = WXK_UP;
    io.KeyMap[ImGuiKey_DownArrow] = WXK_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = WXK_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = WXK_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = WXK_HOME;
    io.KeyMap[ImGuiKey_End] = WXK_END;
    io.KeyMap[ImGuiKey_Delete] = WXK_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = WXK_BACK;
    io.KeyMap[ImGuiKey_Enter] = WXK_RETURN;
    io.KeyMap[ImGuiKey_Escape] = WXK_ESCAPE;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';

    io.GetClipboardTextFn = ImGui_ImplKVL_GetClipboardText;
    io.SetClipboardTextFn = ImGui_ImplKVL_SetClipboardText;
    io.ClipboardUserData = nullptr;

    ImFont* def = io.Fonts->AddFontDefault();
    g_ui_font = add_ui_font(io, def);

    const float s = gcs();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 4 * s;
    style.WindowBorderSize = s;
    style.FramePadding.y = 0;
    style.FrameBorderSize = s;
    style.ItemInnerSpacing.y = 4 * s;
    style.ScrollbarSize = 16 * s;
    style.ScrollbarRounding = 0;

    io.MouseDragThreshold = 3.0f;

    // Alpha 255, as the colours were always written; ImGui saturates it to 1.
    const auto grey = [&](ImGuiCol c, float v) { style.Colors[c] = ImVec4(v, v, v, 255.0f); };
    grey(ImGuiCol_WindowBg, 0.0f);
    grey(ImGuiCol_TitleBg, 0.3125f);
    grey(ImGuiCol_TitleBgActive, 0.390625f);
    grey(ImGuiCol_TitleBgCollapsed, 0.3125f);
    grey(ImGuiCol_MenuBarBg, 0.546875f);
    grey(ImGuiCol_ScrollbarBg, 0.3125f);
    grey(ImGuiCol_ScrollbarGrab, 0.5078125f);
    grey(ImGuiCol_ScrollbarGrabHovered, 0.546875f);
    grey(ImGuiCol_ScrollbarGrabActive, 0.546875f);
    grey(ImGuiCol_Button, 0.390625f);
    grey(ImGuiCol_ButtonHovered, 0.546875f);
    grey(ImGuiCol_ButtonActive, 0.625f);

    g_pending_wheel = 0;
    g_previous_time = 0;
    g_button_held = g_press_given = false;
    return true;
}

void ImGui_ImplKVL_Shutdown()
{
    g_window_proxies.clear();
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx)
        return;
    close_stale_frame();
    if (g_font_texture) {
        glDeleteTextures(1, &g_font_texture);
        g_font_texture = 0;
        ImGui::GetIO().Fonts->SetTexID(nullptr);
    }
    save_settings();
    ImGui::DestroyContext(ctx);
    g_ui_font = nullptr;
    g_settings_path.clear();
}

bool ImGui_ImplKVL_CreateDeviceObjects()
{
    if (!ImGui::GetCurrentContext())
        return false;
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    GLint last_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGenTextures(1, &g_font_texture);
    glBindTexture(GL_TEXTURE_2D, g_font_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(g_font_texture)));
    glBindTexture(GL_TEXTURE_2D, GLuint(last_texture));
    return true;
}

void ImGui_ImplKVL_InvalidateDeviceObjects()
{
    if (!g_font_texture)
        return;
    glDeleteTextures(1, &g_font_texture);
    g_font_texture = 0;
    if (ImGui::GetCurrentContext())
        ImGui::GetIO().Fonts->SetTexID(nullptr);
}

// ---- per frame ----

bool ImGui_ImplKVL_NewFrame(unsigned char give_mouse)
{
    if (!ImGui::GetCurrentContext())
        return false; // not initialised, or shut down already
    close_stale_frame();
    if (g_font_texture == 0)
        ImGui_ImplKVL_CreateDeviceObjects();

    ImGuiIO& io = ImGui::GetIO();
    const int64_t breite = std::max<int64_t>(0, kvl_widget::breite);
    const int64_t hoehe = std::max<int64_t>(0, kvl_widget::hoehe);
    io.DisplaySize = ImVec2(float(breite), float(hoehe));
    io.DisplayFramebufferScale = ImVec2(1, 1);

    const double now = kvl_widget::millis_double * 0.001;
    if (g_previous_time > 0) {
        const float delta = float(now - g_previous_time);
        io.DeltaTime = delta > 0 ? delta : 0.001f;
    } else {
        io.DeltaTime = 1.0f / 60.0f;
    }
    g_previous_time = now;

    const wxMouseState ms = wxGetMouseState();
    io.MouseDown[0] = ms.LeftIsDown();
    io.MouseDown[1] = ms.RightIsDown();
    io.MouseDown[2] = ms.MiddleIsDown();
    bool held = false;
    for (int i = 0; i < 5; ++i)
        held = held || io.MouseDown[i];
    // A press ImGui was given the pointer for follows the pointer to its
    // release, off its windows too. One the widget tree took does not: seen
    // held by a frame, it would show ImGui its window under the pointer on
    // the release, and ImGui would take the widget's next click (the second
    // of a double-click when frames come slowly).
    if (held && !g_button_held)
        g_press_given = give_mouse != 0;
    const bool press_follows = (held || g_button_held) && g_press_given;
    g_button_held = held;

    if (give_mouse || press_follows) {
        const wxPoint p = getMousePositionInWindowsPixels();
        io.MousePos = ImVec2(float(std::clamp<int64_t>(p.x, 10, breite + 10)),
                             float(std::clamp<int64_t>(p.y, 10, hoehe + 10)));
    } else {
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

    io.KeyCtrl = wxGetKeyState(WXK_CONTROL);
    io.KeyShift = wxGetKeyState(WXK_SHIFT);
    io.KeyAlt = wxGetKeyState(WXK_ALT);
    io.KeysDown[WXK_RETURN] = wxGetKeyState(WXK_RETURN) || wxGetKeyState(WXK_NUMPAD_ENTER);

    io.MouseWheel = g_pending_wheel;
    g_pending_wheel = 0;

    ImGui::NewFrame();
    if (g_ui_font)
        ImGui::PushFont(g_ui_font);

    // ImGui asks for its settings to be saved a while after a change.
    if (io.WantSaveIniSettings)
        save_settings();
    return true;
}

void ImGui_ImplKVL_Render()
{
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || !ctx->WithinFrameScope)
        return;
    kvl_glViewport(0, 0, int(std::max<int64_t>(0, kvl_widget::breite)),
                   int(std::max<int64_t>(0, kvl_widget::hoehe)));
    recover_and_pop_font(*ctx);
    ImGui::Render();
    ImGui_ImplKVL_RenderDrawLists();
}

void ImGui_ImplKVL_RenderDrawLists()
{
    if (!ImGui::GetCurrentContext())
        return;
    ImDrawData* dd = ImGui::GetDrawData();
    if (!dd || !dd->Valid)
        return;
    ImGuiIO& io = ImGui::GetIO();
    const int fb_w = int(io.DisplaySize.x * io.DisplayFramebufferScale.x);
    const int fb_h = int(io.DisplaySize.y * io.DisplayFramebufferScale.y);
    if (fb_w <= 0 || fb_h <= 0)
        return;
    dd->ScaleClipRects(io.DisplayFramebufferScale);

    GLint last_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    GLint last_polygon_mode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, last_polygon_mode);
    GLint last_array_buffer = 0, last_vertex_array = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &last_array_buffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &last_vertex_array);
    float last_viewport[4];
    kvl_getCurrentViewport(last_viewport);
    const uchar last_blend = get_gl_state_cached(GL_BLEND);
    const uchar last_cull = get_gl_state_cached(GL_CULL_FACE);
    const uchar last_depth = get_gl_state_cached(GL_DEPTH_TEST);
    std::optional<glscissorrestorer> scissor_restore(std::in_place);

    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT);
    apply_render_state(fb_w, fb_h);

    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, io.DisplaySize.x, io.DisplaySize.y, 0, -1, 1);
    set_modelview_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();

    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::map<std::string_view, ImGuiWindow*> windows;
    for (ImGuiWindow* w : g.Windows)
        if (w && w->Name)
            windows.emplace(w->Name, w);

    plan_depth_steps(dd);
    current_z = kZStart;
    const GLenum index_type = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;

    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        current_z += g_list_step;
        set_vertex_pointers(list);

        if (list->_OwnerName) {
            auto w = windows.find(list->_OwnerName);
            if (w != windows.end() && !w->second->Hidden)
                draw_proxy(w->second, io.DisplaySize, fb_w, fb_h);
        }

        const ImDrawIdx* idx = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                apply_render_state(fb_w, fb_h);
                set_vertex_pointers(list);
            } else if (cmd.UserCallback) {
                try {
                    cmd.UserCallback(list, &cmd);
                } catch (const std::exception&) {
                    // This callback draws nothing; the rest of the frame goes on.
                }
                current_z += g_callback_step;
                apply_render_state(fb_w, fb_h);
                set_vertex_pointers(list);
            } else {
                const ImVec4& c = cmd.ClipRect;
                const int sx = int(c.x), sy = int(float(fb_h) - c.w);
                const int sw = int(c.z - c.x), sh = int(c.w - c.y);
                if (sw > 0 && sh > 0 && cmd.ElemCount > 0) {
                    disable_state(GL_DEPTH_TEST);
                    glBindTexture(GL_TEXTURE_2D, GLuint(intptr_t(cmd.TextureId)));
                    set_scissor_box_xywh(BBOX(float(sx), float(sy), float(sw), float(sh)));
                    glDrawElements(GL_TRIANGLES, GLsizei(cmd.ElemCount), index_type, idx);
                }
            }
            idx += cmd.ElemCount;
        }
    }

    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, GLuint(last_texture));
    glBindVertexArray(GLuint(last_vertex_array));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(last_array_buffer));
    set_modelview_matrix();
    kvl_glPopMatrix();
    set_projection_matrix();
    kvl_glPopMatrix();

    // The cached states back to what they were, then the pop, which agrees.
    check_and_set_gl_state(GL_BLEND, last_blend);
    check_and_set_gl_state(GL_CULL_FACE, last_cull);
    check_and_set_gl_state(GL_DEPTH_TEST, last_depth);
    scissor_restore.reset();
    glPopAttrib();
    resync_enable_cache();

    glPolygonMode(GL_FRONT, GLenum(last_polygon_mode[0]));
    glPolygonMode(GL_BACK, GLenum(last_polygon_mode[1]));
    kvl_glViewport(int(last_viewport[0]), int(last_viewport[1]), int(last_viewport[2]),
                   int(last_viewport[3]));
    // The pop gave GL back the matrix mode of the push; say model-view to both.
    glMatrixMode(GL_MODELVIEW);
    kvl_lastmatrixmode = GL_MODELVIEW;
    // The colour array left GL's current colour undefined.
    glcolor::invalidate_lastcolor();
}

// ---- callback scope ----

t_kvl_imgui_callback_rendering_scope::t_kvl_imgui_callback_rendering_scope(const ImDrawCmd* cmd)
{
    const double breite = double(kvl_widget::breite);
    const double hoehe = double(kvl_widget::hoehe);
    const ImVec4& c = cmd->ClipRect;
    box = BBOX(c.x, float(hoehe - c.w), c.z, float(hoehe - c.y));
    if (box.x2 - box.x1 == 0 || box.y2 - box.y1 == 0)
        throw std::runtime_error("Invalid zero cliprect in t_kvl_imgui_callback_rendering_scope ctor");
    if (breite <= 0 || hoehe <= 0)
        throw std::runtime_error("No canvas size in t_kvl_imgui_callback_rendering_scope ctor");

    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, 17, 0, float(17.0 / (breite / hoehe)), -1, 1);
    set_modelview_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    kvl_glTranslated(0, 0, current_z);

    // Scissor through the shadows (not an attribute push, whose pop the
    // shadows would not see), restored exactly at the end.
    m_scissor_was_enabled = is_scissor_enabled();
    m_scissor_xywh = get_scissor_box_xywh();
    set_scissor_box_xywh(box.as_xywh());
    enable_scissor();

    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // ImGui's colour array left GL's current colour undefined.
    glcolor::invalidate_lastcolor();
}

t_kvl_imgui_callback_rendering_scope::~t_kvl_imgui_callback_rendering_scope()
{
    glPopClientAttrib();
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    set_scissor_box_xywh(m_scissor_xywh);
    if (m_scissor_was_enabled)
        enable_scissor();
    else
        disable_scissor();
    set_projection_matrix();
    kvl_glPopMatrix();
    set_modelview_matrix();
    kvl_glPopMatrix();
}

// ---- input ----

bool ImGui_ImplKVL_WantsKeyboardInput()
{
    return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard;
}

static_assert(kvl_imgui_key_table_size == IM_ARRAYSIZE(ImGuiIO::KeysDown));

bool ImGui_ImplKVL_KeyCallback(int key_code, bool down)
{
    if (!ImGui::GetCurrentContext() || key_code < 0 || key_code >= kvl_imgui_key_table_size)
        return false;
    ImGui::GetIO().KeysDown[key_code] = down;
    return true;
}

// The hover ImGui worked out is the last frame's: a pointer that jumped
// with a press in one batch is looked up at the event's own position.
static bool window_of_last_frame_at(const ImVec2& at)
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        const ImGuiWindow* w = g.Windows[i];
        if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_NoMouseInputs))
            continue;
        ImRect box = w->OuterRectClipped;
        box.Expand(g.Style.TouchExtraPadding);
        if (box.Contains(at))
            return true;
    }
    return false;
}

bool ImGui_ImplKVL_TakesPointerEvent(bool widget_holds_pointer, const wxPoint& at)
{
    if (!ImGui::GetCurrentContext())
        return false;
    // Hovered in the last frame and still over a window where the event is.
    const bool over = (ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) &&
                       window_of_last_frame_at(ImVec2(float(at.x), float(at.y)))) ||
                      ImGui::IsAnyItemActive();
    return over && (ImGui::GetIO().WantCaptureMouse || widget_holds_pointer);
}

bool ImGui_ImplKVL_LeftDragging()
{
    return ImGui::GetCurrentContext() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, -1.0f);
}

void ImGui_ImplKVL_ScrollCallback(void*, double, double y)
{
    const double step = mousewheel_reversed() ? -y : y;
    g_pending_wheel += float(step);
}

void ImGui_ImplKVL_CharCallback(void*, unsigned int code)
{
    if (!ImGui::GetCurrentContext())
        return;
    switch (code) {
    case 0:
    case WXK_BACK:
    case WXK_TAB:
    case WXK_RETURN:
    case WXK_ESCAPE:
    case WXK_DELETE:
        return; // these reach ImGui through the key map
    default:
        break;
    }
    if (code > 300)
        return;
    ImGui::GetIO().AddInputCharacter(code);
}

// ---- clipboard ----

const char* ImGui_ImplKVL_GetClipboardText(void*)
{
    if (wxTheClipboard->Open()) {
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
            wxTextDataObject data;
            if (wxTheClipboard->GetData(data))
                g_clipboard_text = data.GetText();
        }
        wxTheClipboard->Close();
    }
    const wxScopedCharBuffer utf8 = g_clipboard_text.utf8_str();
    g_clipboard_utf8.assign(utf8.data() ? utf8.data() : "", utf8.data() ? utf8.length() : 0);
    return g_clipboard_utf8.c_str();
}

void ImGui_ImplKVL_SetClipboardText(void*, const char* text)
{
    if (!text)
        return;
    if (!wxTheClipboard->Open())
        return;
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    wxTheClipboard->Close();
}
