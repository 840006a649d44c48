// Helpers for the meta exchange tests: meta reference files written by
// hand, a document whose panels are answered from a queue, and files.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "ZindarFixtures.h"

namespace ztest {

// Big-endian words and zero-ended names, as a meta reference file holds them.
struct RefsFile {
    std::vector<uint8_t> bytes;
    RefsFile& word(uint32_t w);
    RefsFile& tag(const char (&t)[5]);
    RefsFile& name(const std::string& s);
    RefsFile& rwcc(uint32_t offset, uint32_t count, uint32_t translation);
    RefsFile& refl(uint32_t offset, uint32_t translation);
    RefsFile& lnid(uint32_t offset, const std::string& cls, const std::string& n);
    RefsFile& refr(uint32_t offset, const std::string& cls, const std::string& n);
    RefsFile& eof();
};

// The markers of a meta, one short line each, in list order.
std::string markersOf(const zindar::Meta& m);

// A loaded document whose panels are answered in turn from `answers`
// (cancelled once they run out) and whose alerts are recorded; an alert is
// answered with `alertAnswers` in turn, then with its default button.
struct ExchangeDoc {
    Recorder rec;
    zindar::MyDocument doc{rec.controller};
    std::deque<zindar::PanelAnswer> answers;
    std::deque<int> alertAnswers;
    std::vector<zindar::Panel> panels;
    explicit ExchangeDoc(const std::vector<uint8_t>& map);
    void choose(const std::filesystem::path& path, const std::filesystem::path& directory = {});
    zindar::Index* entry(const std::string& name);
    std::vector<uint8_t> save();
};

std::vector<uint8_t> readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b);

} // namespace ztest
