// Fuzz target of the IO map's face files: the input is a face file of a
// handler of the run's own, beside a picture of 16 x 8 pixels, read as the
// panel reads a face. The picture is small because the face decodes it
// anew for every input, which at a real face's 1024 x 512 pixels is nearly
// all of an input's time; the facets are scaled by its size the same way at
// any size. The promises: nothing crashes or hangs; there are
// no more facets than "face" elements in the text; every facet's box has its
// corners in order, stands for the handler's pairs and belongs to the face.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "io/kvl_iobase.h"
#include "io/kvl_programmablemapface.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"

#include <FreeImage.h>

namespace {

constexpr int picture_width = 16;
constexpr int picture_height = 8;

class face_owner : public kvl_iobase {
public:
    explicit face_owner(const wxString& name) : kvl_iobase(name, t_event::source_keyboard) {}
    wxString get_name_of_handler() override { return "Facefuzz"; }
    wxString eventToString(int, int) override { return {}; }
    void stringToEvent(const wxString&, int*, int*) override {}
};

struct rig {
    std::filesystem::path folder;
    std::unique_ptr<face_owner> handler;
};

rig& the_rig()
{
    static rig* const made = [] {
        kvl_fuzz::widget_scope::for_process();
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/stability/", "loglevel", 0);
        }
        auto* r = new rig;
        const std::string name = "facefuzz" + std::to_string(getpid());
        r->folder = std::filesystem::path(getResourceFilePath("./skin/").utf8_string()) / "io" / name;
        // The handler's folder among the skin's stands for one in the run's
        // home (on the memory file system when scripts/fuzz runs it), where
        // each input's face file is written.
        const std::filesystem::path files = std::filesystem::path(kvl_fuzz::gui_environment()) / name;
        std::filesystem::create_directories(files);
        std::filesystem::create_directory_symlink(files, r->folder);
        FIBITMAP* b = FreeImage_Allocate(picture_width, picture_height, 32);
        FreeImage_Save(FIF_PNG, b, (r->folder / "Face.png").string().c_str(), 0);
        FreeImage_Unload(b);
        r->handler = std::make_unique<face_owner>(wxString::FromUTF8(name));
        std::atexit([] {
            std::error_code ec;
            const std::filesystem::path files = std::filesystem::read_symlink(the_rig().folder, ec);
            std::filesystem::remove(the_rig().folder, ec);
            if (!files.empty())
                std::filesystem::remove_all(files, ec);
        });
        return r;
    }();
    return *made;
}

size_t occurrences(const std::string& text, const char* what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    rig& r = the_rig();
    kvl_fuzz::write_file((r.folder / "Face.xml").string(), data, size);
    {
        kvl_programmablemapface face("Face", r.handler.get());
        const std::string text(reinterpret_cast<const char*>(data), size);
        kvl_fuzz::expect(face.facets.size() <= occurrences(text, "face"), "more facets than face elements");
        for (const auto& f : face.facets) {
            kvl_fuzz::expect(f->box.x1 <= f->box.x2 && f->box.y1 <= f->box.y2, "a facet box out of order");
            kvl_fuzz::expect(f->handler == r.handler.get() && f->face == &face, "a facet of another face");
            kvl_fuzz::expect(f->control_type >= kvl_mapfacet::fc_button &&
                                 f->control_type <= kvl_mapfacet::fc_blackkey,
                             "an unknown control type");
        }
    }
    kvl_fuzz::widget_scope::for_process().end_input();
    return 0;
}
