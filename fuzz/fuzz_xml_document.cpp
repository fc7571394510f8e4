// Fuzz target of the whole-document XML reader (kvl_xml_document): the input
// is the text of a document file. A refused text leaves the caller's document
// as it was and gives a reason; an accepted one has the root asked for and
// nests no deeper than the reader allows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <tinyxml.h>
#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "utils/kvl_xml_document.h"

namespace {

int depth_of(const TiXmlNode* node)
{
    // Iterative: the tree may be as deep as the reader allows.
    int deepest = 0;
    int depth = 0;
    while (node) {
        if (node->FirstChild()) {
            node = node->FirstChild();
            if (++depth > deepest)
                deepest = depth;
            continue;
        }
        while (node && !node->NextSibling()) {
            node = node->Parent();
            --depth;
        }
        if (node)
            node = node->NextSibling();
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    const std::string text = kvl_fuzz::text_of(data, size);
    for (const char* root : {static_cast<const char*>(nullptr), "KorvalithKeystone2File"}) {
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlElement("Untouched"));
        wxString why;
        const bool ok = kvl_parse_xml_document(text, doc, root, why);
        if (!ok) {
            kvl_fuzz::expect(!why.empty(), "a refused document gave no reason");
            const TiXmlElement* top = doc.RootElement();
            kvl_fuzz::expect(top && std::strcmp(top->Value(), "Untouched") == 0 && !top->NextSibling(),
                             "a refused document changed the caller's document");
            continue;
        }
        const TiXmlElement* top = doc.RootElement();
        kvl_fuzz::expect(top != nullptr, "an accepted document has no root element");
        if (root)
            kvl_fuzz::expect(std::strcmp(top->Value(), root) == 0, "an accepted document has another root");
        kvl_fuzz::expect(depth_of(&doc) <= kvl_xml_document_max_depth + 1,
                         "an accepted document nests deeper than the reader allows");
    }
    return 0;
}
