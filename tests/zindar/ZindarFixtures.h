// Shared helpers for the document core's tests: a controller whose alerts,
// log lines and panel are recorded, and a small hand-made tag world for
// scanning blocks without a map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/SyntheticMap.h"
#include "zindar/MyDocument.h"

namespace ztest {

struct PanelEvent {
    std::string kind; // title, message, bar, shown, hidden
    std::string text;
    bool indeterminate = false;
    double value = 0;
};

class RecordingView : public zindar::LoadingPanel::View {
public:
    std::vector<PanelEvent> events;
    void titleChanged(const std::string& t) override { events.push_back({"title", t}); }
    void messageShown(const std::string& m) override { events.push_back({"message", m}); }
    void barRedrawn(bool ind, double v) override { events.push_back({"bar", "", ind, v}); }
    void shown() override { events.push_back({"shown", ""}); }
    void hidden() override { events.push_back({"hidden", ""}); }
    std::vector<std::string> messages() const;
    size_t bars() const;
};

// A controller that records every alert (answered with the default button)
// and every log line.
struct Recorder {
    zindar::MyDocumentController controller;
    RecordingView view;
    std::vector<zindar::Alert> alerts;
    std::vector<bool> panelUp; // at each alert: was the loading panel still up?
    std::vector<std::string> log;
    Recorder();
    // Every alert from now on recorded and answered with this button.
    void answerWith(int button);
    // What an alert handler keeps of an alert.
    void record(const zindar::Alert& a);
    // The informative texts of the error alerts.
    std::vector<std::string> errors() const;
};

std::span<const uint8_t> bytesOf(const fixtures::BuiltMap& m);
fixtures::BuiltMap fromBytes(const std::vector<uint8_t>& bytes);

// Tags for scanning a block by hand: entries sorted by identifier, groups by
// class then name, as a loaded document holds them.
struct World {
    struct Entry {
        std::string cls;
        std::string name;
        uint32_t id;
    };
    explicit World(const std::vector<Entry>& entries);
    zindar::IndexList index;
    zindar::TagList tags;
};

// A tag of class `cls` whose meta is `metaBytes` bytes of `fill`.
fixtures::TagSpec tagSpec(const std::string& cls, const std::string& name, size_t metaBytes, uint8_t fill);

// Five tags: a scenario, its bsp without meta, a bitmap, a model and a
// weapon, with pointers, references and lone identifiers in their metas and
// one meta whose length is not a multiple of 4.
fixtures::MapSpec smallSpec();

// Little-endian words as bytes.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws);
uint32_t wordAt(const std::vector<uint8_t>& b, size_t at);

} // namespace ztest
