// Writes starting inputs for the exchange targets from the fixture
// builders: reference files as an export writes them for the metas of a
// small map: seed_zindar_exchange <fuzz target> <folder>.
#include <fstream>
#include <iostream>

#include "tests/support/SyntheticMap.h"
#include "zindar/ExchangeFiles.h"
#include "zindar/MyDocument.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void append(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: seed_zindar_exchange <fuzz target> <folder>\n";
        return 2;
    }
    const std::string target = argv[1];
    const fs::path out = argv[2];
    if (target != "fuzz_zindar_refs" && target != "fuzz_zindar_import")
        return 0;
    fs::create_directories(out);
    auto bytes = fixtures::build(fixtures::sampleMap(12, 96, 5)).bytes;
    zindar::MyDocumentController quiet;
    quiet.setLogSink([](const std::string&) {});
    zindar::MyDocument doc(quiet);
    if (!doc.loadDataRepresentation(bytes, "map"))
        return 1;
    int n = 0;
    for (const auto& e : doc.getIndex()) {
        const auto& v = e->value();
        if (!v.meta)
            continue;
        const auto refs = v.meta->refsBytes();
        const auto& meta = v.meta->data();
        std::vector<uint8_t> in;
        if (target == "fuzz_zindar_refs") {
            // The provider takes its integers from the end of the input.
            in = refs;
            in.push_back(uint8_t(n & 1));
            in.push_back(uint8_t(meta.size() % 256));
            in.push_back(uint8_t(meta.size() / 256));
        } else {
            // One file, given as the target reads it: integers from the end,
            // strings and bytes from the front.
            std::string name = v.name;
            for (char& c : name)
                if (c == '\\')
                    c = '_';
            append(in, name.substr(0, 20));
            append(in, "\\x" + zindar::classChars(v.classCode()) + "\\x");
            in.insert(in.end(), meta.begin(), meta.begin() + std::min<size_t>(meta.size(), 200));
            in.insert(in.end(), refs.begin(), refs.begin() + std::min<size_t>(refs.size(), 200));
            in.push_back(1);
            in.push_back(uint8_t(std::min<size_t>(refs.size(), 200)));
            in.push_back(uint8_t(std::min<size_t>(meta.size(), 200)));
            in.push_back(0);
        }
        write(out / ("export" + std::to_string(n++)), in);
    }
    return 0;
}
