/*
 * Test helpers that record what the document controller shows and build inputs by hand. A Recorder
 * attaches a RecordingView to the loading panel and installs alert and log handlers, so it keeps
 * every alert, panel event and log line. World builds an index sorted by identifier and tag groups
 * sorted by name from plain entries. smallSpec describes a five-tag map for the synthetic builder,
 * and words and wordAt convert little-endian words to and from bytes.
 */
#include "ZindarFixtures.h"

#include <algorithm>

namespace ztest {

std::vector<std::string> RecordingView::messages() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == "message")
            out.push_back(e.text);
    return out;
}

size_t RecordingView::bars() const {
    return size_t(std::count_if(events.begin(), events.end(), [](const PanelEvent& e) { return e.kind == "bar"; }));
}

Recorder::Recorder() {
    controller.getLoadingPanel().setView(&view);
    // Alerts are recorded and answered with button 0 from construction on; a later answerWith
    // replaces this handler.
    answerWith(0);
    controller.setLogSink([this](const std::string& line) { log.push_back(line); });
}

void Recorder::answerWith(int button) {
    controller.setAlertHandler([this, button](const zindar::Alert& a) {
        record(a);
        return button;
    });
}

void Recorder::record(const zindar::Alert& a) {
    alerts.push_back(a);
    // Panel visibility is read as each alert arrives, so panelUp[i] belongs to alerts[i].
    panelUp.push_back(controller.getLoadingPanel().visible());
}

std::vector<std::string> Recorder::errors() const {
    std::vector<std::string> out;
    for (const auto& a : alerts)
        if (a.messageText == "An error ocurred.")
            out.push_back(a.informativeText);
    return out;
}

std::span<const uint8_t> bytesOf(const fixtures::BuiltMap& m) { return {m.bytes.data(), m.bytes.size()}; }

fixtures::BuiltMap fromBytes(const std::vector<uint8_t>& bytes) {
    fixtures::BuiltMap m;
    m.bytes = bytes;
    return m;
}

World::World(const std::vector<Entry>& entries) {
    for (const auto& e : entries) {
        auto ix = std::make_unique<zindar::Index>();
        ix->value().tagclass[0] = int32_t(fixtures::classWord(e.cls));
        // Only the first class word holds the entry's class; the other two are set to -1.
        ix->value().tagclass[1] = ix->value().tagclass[2] = -1;
        ix->value().id = e.id;
        ix->value().name = e.name;
        index.push_back(std::move(ix));
    }
    // The stable sort keeps the input order of entries that share an identifier.
    std::stable_sort(index.begin(), index.end(), [](auto& a, auto& b) { return a->value().id < b->value().id; });
    for (auto& ix : index) {
        uint32_t code = ix->value().classCode();
        // Groups are searched linearly by class code, so each group is created when the lowest
        // identifier of its class is reached.
        auto g = std::find_if(tags.begin(), tags.end(), [&](auto& t) { return t->tag() == code; });
        if (g == tags.end()) {
            tags.push_back(zindar::Tag::objectify(code));
            // The iterator is taken again because push_back may have invalidated it.
            g = tags.end() - 1;
        }
        (*g)->addref(ix.get());
    }
    for (auto& t : tags)
        std::stable_sort(t->files().begin(), t->files().end(),
                         [](auto* a, auto* b) { return a->value().name < b->value().name; });
}

fixtures::TagSpec tagSpec(const std::string& cls, const std::string& name, size_t metaBytes, uint8_t fill) {
    fixtures::TagSpec t;
    t.cls = cls;
    t.name = name;
    t.meta.assign(metaBytes, fill);
    return t;
}

fixtures::MapSpec smallSpec() {
    fixtures::MapSpec s;
    s.bsp.assign(256, 0x42);
    s.vertices.assign(68, 0x11);
    s.indices.assign(12, 0x22);
    auto scnr = tagSpec("scnr", "levels\\test\\test", 96, 0x01);
    scnr.pointers = {{8, 48, 2}};
    scnr.ids = {{28, 2, true}, {40, 3, false}};
    auto sbsp = tagSpec("sbsp", "levels\\test\\test_bsp", 0, 0);
    sbsp.hasMeta = false;
    auto bitm = tagSpec("bitm", "bitmaps\\grass", 64, 0x02);
    bitm.pointers = {{4, 32, 1}};
    auto mod2 = tagSpec("mod2", "models\\rock", 80, 0x03);
    mod2.ids = {{16, 2, true}};
    // At 70 bytes, this is the meta whose length is not a multiple of 4.
    auto weap = tagSpec("weap", "weapons\\gun", 70, 0x04);
    weap.parent = "item";
    weap.grandparent = "obje";
    weap.ids = {{44, 3, true}};
    s.tags = {scnr, sbsp, bitm, mod2, weap};
    // A reference's third word is zero.
    for (auto& t : s.tags)
        for (const auto& id : t.ids)
            if (id.dependency)
                std::fill_n(t.meta.begin() + id.location - 4, 4, 0);
    return s;
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
    // There are four bytes per word, so {1, 2} gives the 8 bytes 01 00 00 00 02 00 00 00.
    std::vector<uint8_t> b(ws.size() * 4);
    size_t at = 0;
    for (uint32_t w : ws) {
        zindar::writeLE32(b.data() + at, w);
        at += 4;
    }
    return b;
}

uint32_t wordAt(const std::vector<uint8_t>& b, size_t at) { return zindar::readLE32(b.data() + at); }

} // namespace ztest
