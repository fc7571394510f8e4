// The mask painter's picture files (any format FreeImage knows by the
// extension; the mask's bottom-up BGRA rows are FreeImage's own) and its tool
// panel.
#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "mapping/kvl_bitmask.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_wholefile.h"

// After the wx headers: FreeImage's defines would steer them to Windows headers.
#include <FreeImage.h>

namespace {

struct bitmap_free {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_free>;

struct memory_free {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};

constexpr size_t comment_buffer_size = 64;
constexpr float panel_item_width = 100;

std::string translated(const char* text, const char* id)
{
    return (wxGetTranslation(text) + "##" + id).utf8_string();
}

} // namespace

bool kvl_bitmask::saveToFile(wxFileName file)
{
    const wxString path = file.GetFullPath();
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path.utf8_str());
    if (fif == FIF_UNKNOWN) {
        KVL_ERROR((unknown_format + path).utf8_str());
        return false;
    }
    if (mask_width < 1 || mask_height < 1 || mask_data.size() < mask_size) {
        KVL_ERROR((cannot_save + path).utf8_str());
        return false;
    }
    bitmap_ptr bitmap(FreeImage_Allocate(mask_width, mask_height, 32));
    bool ok = bool(bitmap);
    if (ok) {
        const size_t row = size_t(mask_width) * bytes_per_pixel;
        for (int y = 0; y < mask_height; ++y)
            std::memcpy(FreeImage_GetScanLine(bitmap.get(), y), &mask_data[size_t(y) * row], row);
        std::unique_ptr<FIMEMORY, memory_free> memory(FreeImage_OpenMemory());
        ok = memory && FreeImage_SaveToMemory(fif, bitmap.get(), memory.get(), 0);
        BYTE* bytes = nullptr;
        DWORD n = 0;
        ok = ok && FreeImage_AcquireMemory(memory.get(), &bytes, &n) && bytes && n > 0;
        ok = ok && kvl_write_whole_file(path.utf8_string(), std::string(reinterpret_cast<const char*>(bytes), n),
                                        kvl_file_access::document);
    }
    if (!ok)
        KVL_ERROR((cannot_save + path).utf8_str());
    return ok;
}

bool kvl_bitmask::openFromFile(wxFileName file)
{
    const wxString path = file.GetFullPath();
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path.utf8_str());
    if (fif == FIF_UNKNOWN) {
        KVL_ERROR((unknown_format + path).utf8_str());
        return false;
    }
    bitmap_ptr loaded(FreeImage_Load(fif, path.utf8_str(), 0));
    bitmap_ptr converted(loaded ? FreeImage_ConvertTo32Bits(loaded.get()) : nullptr);
    bitmap_ptr scaled(converted && mask_width > 0 && mask_height > 0
                          ? FreeImage_Rescale(converted.get(), mask_width, mask_height, FILTER_BILINEAR)
                          : nullptr);
    if (!scaled || !FreeImage_HasPixels(scaled.get()) || int(FreeImage_GetWidth(scaled.get())) != mask_width ||
        int(FreeImage_GetHeight(scaled.get())) != mask_height || FreeImage_GetBPP(scaled.get()) != 32) {
        KVL_ERROR((cannot_open_format + path).utf8_str());
        return false;
    }
    const size_t row = size_t(mask_width) * bytes_per_pixel;
    for (int y = 0; y < mask_height; ++y)
        std::memcpy(&mask_data[size_t(y) * row], FreeImage_GetScanLine(scaled.get(), y), row);
    syncTextureAll();
    undomanager_undo_group_scope group;
    store_undo_checkpoint(kvl_undo_store_unless_locked);
    return true;
}

bool kvl_bitmask::bitmask_menu_fn()
{
    ImGui::PushItemWidth(panel_item_width * gcs());
    const std::string pen = translated("Pen", "201");
    std::string current = marker_type >= 0 && size_t(marker_type) < marker_types.size()
                              ? marker_types[size_t(marker_type)].utf8_string()
                              : std::string();
    if (ImGui::BeginCombo(pen.c_str(), current.c_str())) {
        for (size_t i = 0; i < marker_types.size(); ++i) {
            const bool selected = int32_t(i) == marker_type;
            if (ImGui::Selectable(marker_types[i].utf8_string().c_str(), selected))
                marker_type = int32_t(i);
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (marker_type != marker_polygon)
        ImGui::DragInt(translated("Pen size", "202").c_str(), &pen_size, 1, 1, 400, "%d");
    ImGui::DragInt(translated("Brightness", "203").c_str(), &pen_brightness, 1, 0, 255, "%d");
    if (marker_type == marker_brush) {
        ImGui::DragInt(translated("Pen weight", "204").c_str(), &pen_weight, 1, 1, 100, "%d");
        ImGui::DragInt(translated("Sharpness", "205").c_str(), &pen_sharpness, 1, 1, 100, "%d");
    }
    // Typed values arrive unclamped: the maths divides and raises by them.
    pen_size = std::clamp(pen_size, 1, 400);
    pen_brightness = std::clamp(pen_brightness, 0, 255);
    pen_weight = std::clamp(pen_weight, 1, 100);
    pen_sharpness = std::clamp(pen_sharpness, 1, 100);
    if (marker_type == marker_comment) {
        char buffer[comment_buffer_size] = {};
        {
            kvl_singleton_ref<kvl_config> conf;
            const std::string text = conf->getString("/keystone/", "crosshair_comment", default_comment).utf8_string();
            std::memcpy(buffer, text.data(), std::min(text.size(), comment_buffer_size - 1));
        }
        if (ImGui::InputText("Comment##206", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
            kvl_singleton_ref<kvl_config> conf;
            conf->setString("/keystone/", "crosshair_comment", wxString::FromUTF8(buffer));
        }
    }
    if (ImGui::Button(translated("Import", "207").c_str()))
        openfile(0);
    ImGui::SameLine();
    if (ImGui::Button(translated("Export", "208").c_str()))
        save2file_as();
    if (ImGui::Button(translated("Reset", "209").c_str()))
        clear();
    ImGui::PopItemWidth();
    return true;
}
