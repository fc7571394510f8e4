// Fuzz target of the remote-control address space (kvl_widgetresolver) and of
// the OSC entry of the widgets (kvl_widget::osc_handler and the controls'
// osccallback): the input is one OSC datagram as it arrives on the wire. A
// datagram that passes the server's structure check (kvl_osc::
// is_well_formed_packet) is read with oscpack as the server reads it; every
// message in it (bundles included) is resolved against a small show, and the
// widget it names gets the message with and without a reply id. A widget whose
// address the reverse lookup gives must be found again under that address.
//
// The show has a set with patches, two tracks of layers (one slot empty), a clip
// with an effect slot, static controls of several kinds, and, where the resolver
// has its table of address roots, a few roots of its own.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

#include "app/kvl_address_roots.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "io/kvl_osc.h"
#include "kvl_fuzz_plain_control.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_beatcircle.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

constexpr int track_count = 2;
constexpr int layer_count = 3;
constexpr int bank_size = 4;

using kvl_fuzz::plain_control;

class show_world {
public:
    show_world()
    {
        // Replies are built but never leave: no server, and replying switched off.
        conf->setBool("/osc/", "sendingreply", false);
        conf->setString("/osc/sendingreply/", "address", "127.0.0.1");
        kvl_widget::osc = nullptr;

        set.setStatic("/kvl/set");
        named_child(set, "Play");
        named_child(set, "Next");
        for (int p = 0; p < 2; ++p)
            set.patches.push_back(kvl_wptr<kvl_patch>(keep(std::make_unique<kvl_patch>())));
        kvl_widget::st = &set;

        conf->setLong("/windows/misc/", "track_count", track_count);
        manager = std::make_unique<kvl_trackmanager>();
        for (int t = 0; t < track_count; ++t) {
            kvl_track* track = manager->getTrack(unsigned(t)).get();
            bank.push_back(&track->fader);
            for (int l = 0; l < layer_count; ++l) {
                if (t == 1 && l == 2)
                    continue;
                kvl_layer* layer = track->addLayer(kvl_wptr<kvl_clip>(), l).get();
                bank.push_back(layer->getChild(wxString("Opacity")).get());
            }
        }

        // One slot of an effect the effect manager knows, with its controls.
        clip.effect_names.Clear();
        clip.effect_names.Add(kvl_effectmanager::slow_motion);
        clip.getFXParam("1", 0);
        manager->getTrack(0)->getLayer(0)->setClip(kvl_wptr<kvl_clip>(&clip));

        slider.setStatic("/kvl/test/slider");
        button.setStatic("/kvl/test/button");
        combo.setItemArray(&effect_names);
        combo.setStatic("/kvl/test/combo");
        beat.setStatic("/kvl/test/beat");
        number.setStatic("/kvl/test/number");
        for (int i = 0; i < bank_size; ++i)
            bank.push_back(keep(std::make_unique<plain_control>()));
    }

    ~show_world()
    {
        kvl_widget::st = nullptr;
        kvl_widget::tr = nullptr;
        resolver.reset();
    }
    show_world(const show_world&) = delete;
    show_world& operator=(const show_world&) = delete;

    // The system's own address space over the small show, and a few roots of
    // the target's own that walk deep paths and rewrite addresses.
    void register_roots(kvl_widgetresolver& r)
    {
        kvl_register_address_roots(r);
        {
            using R = kvl_widgetresolver;
            using handler = R::root_handler;
            // "/kvl/bank/<n>" and "/kvl/bank/<n>/<child>": numbers from 1.
            r.add_root("bank", handler([this](wxStringTokenizer& tokens) -> kvl_wptr<kvl_widget> {
                           const int i = R::extractIndexFrom(tokens.GetNextToken());
                           if (i < 0 || i >= int(bank.size()))
                               return {};
                           if (tokens.HasMoreTokens())
                               return bank[size_t(i)]->getChild(tokens.GetNextToken());
                           return kvl_wptr<kvl_widget>(bank[size_t(i)]);
                       }),
                       true);
            r.add_root("deep", handler([this](wxStringTokenizer& tokens) -> kvl_wptr<kvl_widget> {
                           // Walks any number of tokens; only "a/b/c" names something.
                           wxString path;
                           while (tokens.HasMoreTokens())
                               path += "/" + tokens.GetNextToken();
                           return path == "/a/b/c" ? kvl_wptr<kvl_widget>(&slider) : kvl_wptr<kvl_widget>();
                       }),
                       false);
            r.add_address("/kvl/editor", [this] { return kvl_wptr<kvl_widget>(&button); });
            r.add_rewrite(
                [](wxString& address) { address.Replace("/kvl/bank/active/", "/kvl/bank/1/", false); });
            r.add_reverse([this](kvl_wptr<kvl_widget>, kvl_wptr<kvl_widget> widget) -> wxString {
                for (size_t i = 0; i < bank.size(); ++i)
                    if (widget.get() == bank[i])
                        return wxString::Format("/kvl/bank/%zu", i + 1);
                return wxString();
            });
        }
    }

    kvl_widgetresolver& lookup_table()
    {
        if (!resolver) {
            resolver = std::make_unique<kvl_widgetresolver>();
            register_roots(*resolver);
        }
        return *resolver;
    }

private:
    template <class T> T* keep(std::unique_ptr<T> w)
    {
        T* p = w.get();
        owned.push_back(std::move(w));
        return p;
    }
    void named_child(kvl_widget& parent, const char* name)
    {
        parent.addChild(name, *keep(std::make_unique<plain_control>()));
    }

    kvl_singleton_ref<kvl_config> conf;
    // The registry of the whole run, there before the first widget is made.
    kvl_fuzz::widget_scope scope;
    // Destroyed before the registry.
    std::vector<std::unique_ptr<kvl_widget>> owned;
    wxArrayString effect_names{};
    kvl_set set;
    kvl_effectmanager effects; // outlives the clip, which tells it when it goes
    kvl_clip clip;
    // Before the clip goes: its layers go with the tracks.
    std::unique_ptr<kvl_trackmanager> manager;
    kvl_slider slider;
    kvl_button button;
    kvl_combo combo;
    kvl_beatcircle beat;
    kvl_intcontrol number;
    std::vector<kvl_widget*> bank;
    std::unique_ptr<kvl_widgetresolver> resolver;
};

show_world& world()
{
    kvl_fuzz::gui_environment();
    static show_world w;
    return w;
}

void deliver(kvl_widgetresolver& resolver, const osc::ReceivedMessage& m)
{
    const wxString address = wxString::FromUTF8(m.AddressPattern());
    kvl_wptr<kvl_widget> w;
    try {
        w = resolver.lookup(address);
    } catch (const std::runtime_error&) {
        return; // "Null pointer": the callers' own guard takes it
    }
    if (!w)
        return;

    wxString idstring = "id";
    if (m.ArgumentCount() > 0 && m.ArgumentsBegin()->IsString())
        idstring = wxString::FromUTF8(m.ArgumentsBegin()->AsStringUnchecked());
    for (const wxString& id : {wxString(), idstring}) {
        try {
            w->osc_handler(m, id);
        } catch (const osc::OutOfBufferMemoryException&) {
            // A reply that does not fit its buffer is not sent; the server goes on.
        }
        if (!w)
            return;
    }

    wxString back;
    try {
        back = resolver.lookup(w);
    } catch (const std::runtime_error&) {
        kvl_fuzz::fail("the reverse lookup of a live widget threw");
    }
    if (back.empty())
        return;
    kvl_wptr<kvl_widget> again;
    try {
        again = resolver.lookup(back);
    } catch (const std::runtime_error&) {
    }
    kvl_fuzz::expect(again.get() == w.get(), "a widget is not found under the address the resolver gives it");
}

// Elements in order, nested bundles as they come; the check has bounded the depth
// by the datagram's size.
void walk(kvl_widgetresolver& resolver, const osc::ReceivedPacket& packet)
{
    if (packet.IsMessage()) {
        deliver(resolver, osc::ReceivedMessage(packet));
        return;
    }
    const osc::ReceivedBundle bundle(packet);
    for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it) {
        if (it->IsMessage())
            deliver(resolver, osc::ReceivedMessage(*it));
        else
            walk(resolver, osc::ReceivedPacket(it->Contents(), it->Size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    show_world& w = world();
    const char* bytes = reinterpret_cast<const char*>(data);
    if (!kvl_osc::is_well_formed_packet(bytes, size))
        return 0; // malformed: dropped without a message
    try {
        walk(w.lookup_table(), osc::ReceivedPacket(bytes, size));
    } catch (const osc::MalformedPacketException&) {
    } catch (const osc::MalformedMessageException&) {
    } catch (const osc::MalformedBundleException&) {
    }
    return 0;
}
