/*
 * Implements the exchange test helpers. RefsFile builds reference files by hand from big-endian
 * words, four-letter tags and zero-ended names. markersOf prints a meta's markers. ExchangeDoc
 * routes the document's panels and alerts to queues and records them. readBytes and writeBytes
 * move whole files.
 */
#include "ExchangeSupport.h"
#include "zindar/ExchangeFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ztest {

// Writes the most significant byte first, so 0x00000010 gives 00 00 00 10.
RefsFile& RefsFile::word(uint32_t w) {
    for (int s = 24; s >= 0; s -= 8)
        bytes.push_back(uint8_t(w >> s));
    return *this;
}
// Takes the four letters without the literal's terminator.
RefsFile& RefsFile::tag(const char (&t)[5]) {
    bytes.insert(bytes.end(), t, t + 4);
    return *this;
}
// Appends one 0 byte after the name.
RefsFile& RefsFile::name(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return *this;
}
// Each marker record is a four-letter tag followed by its words in order; lnid and refr add a
// class word and a zero-ended name.
RefsFile& RefsFile::rwcc(uint32_t o, uint32_t c, uint32_t t) { return tag("rwcc").word(o).word(c).word(t); }
RefsFile& RefsFile::refl(uint32_t o, uint32_t t) { return tag("refl").word(o).word(t); }
RefsFile& RefsFile::lnid(uint32_t o, const std::string& cls, const std::string& n) {
    return tag("lnid").word(o).word(fixtures::classWord(cls)).name(n);
}
RefsFile& RefsFile::refr(uint32_t o, const std::string& cls, const std::string& n) {
    return tag("refr").word(o).word(fixtures::classWord(cls)).name(n);
}
RefsFile& RefsFile::eof() { return tag("eof!"); }

// Prints reflexives, then lone identifiers, then references, each ending in a space; a reference
// shows its first translation word in hex.
std::string markersOf(const zindar::Meta& m) {
    std::ostringstream s;
    for (const auto& r : m.reflexives())
        s << "R" << r.offset() << (r.chunky() ? "c" : "u") << r.chunkcount() << ":" << r.translation() << " ";
    for (const auto& r : m.loneids())
        s << "L" << r.offset() << ":" << zindar::classChars(r.tag()) << ":" << r.name() << " ";
    for (const auto& r : m.references())
        s << "F" << r.offset() << ":" << zindar::classChars(r.tag()) << ":" << r.name() << ":" << std::hex
          << r.translation()[0] << std::dec << " ";
    return s.str();
}

ExchangeDoc::ExchangeDoc(const std::vector<uint8_t>& map) {
    // Both handlers capture this, so the ExchangeDoc must stay where it was built.
    rec.controller.setPanelHandler([this](const zindar::Panel& p) {
        panels.push_back(p);
        // An empty answer queue gives a default PanelAnswer, which cancels the panel.
        if (answers.empty())
            return zindar::PanelAnswer{};
        auto a = answers.front();
        answers.pop_front();
        return a;
    });
    rec.controller.setAlertHandler([this](const zindar::Alert& a) {
        rec.record(a);
        // An empty alertAnswers queue gives 0.
        if (alertAnswers.empty())
            return 0;
        int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    });
    EXPECT_TRUE(doc.loadDataRepresentation(map, "map"));
    // Alerts and panel states from loading are cleared, so a test sees only those from its own
    // actions.
    rec.alerts.clear();
    rec.panelUp.clear();
}

void ExchangeDoc::choose(const std::filesystem::path& path, const std::filesystem::path& directory) {
    // Without a directory, the answer's directory is the chosen path's parent.
    answers.push_back({true, path, directory.empty() ? path.parent_path() : directory});
}

zindar::Index* ExchangeDoc::entry(const std::string& name) {
    // The first entry with that name is returned, or null when there is none.
    for (auto& e : doc.getIndex())
        if (e->value().name == name)
            return e.get();
    return nullptr;
}

std::vector<uint8_t> ExchangeDoc::save() {
    auto out = doc.dataRepresentationOfType("map");
    // A failed save fails the expectation, reports the last recorded error, and returns an empty
    // vector.
    EXPECT_TRUE(out.has_value()) << (rec.errors().empty() ? "" : rec.errors().back());
    return out.value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    // Missing parent folders are created before the file is written.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

} // namespace ztest
