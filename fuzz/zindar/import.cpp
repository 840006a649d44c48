// Imports fuzzed meta files into a small document: the input gives up to
// three files (names, classes, bytes and reference files) below one base
// folder, the first imported recursively, so their references may lead to
// the others, to tags the map holds, or out of the folder. After it the
// document must save to a map that loads again.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const fuzzx::fs::path base = fuzzx::scratch() / "import";
    fuzzx::fs::remove_all(base);
    fuzzx::fs::create_directories(base);
    std::vector<fuzzx::fs::path> files;
    const int count = in.ConsumeIntegralInRange<int>(1, 3);
    for (int i = 0; i < count; ++i) {
        std::string name = in.ConsumeRandomLengthString(20);
        std::string ext = in.ConsumeRandomLengthString(6);
        for (std::string* s : {&name, &ext})
            for (char& c : *s)
                if (c == '\0' || c == '/')
                    c = '_';
        if (name.empty() || name == "." || name == "..")
            name = "t" + std::to_string(i);
        fuzzx::fs::path file = base / "tags" / (ext.empty() ? name : name + "." + ext);
        std::vector<uint8_t> meta = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 200));
        std::vector<uint8_t> refs = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 200));
        std::error_code ec;
        fuzzx::fs::create_directories(file.parent_path(), ec);
        if (ec)
            continue;
        fuzzx::put(file, meta.data(), meta.size());
        if (in.ConsumeIntegralInRange<int>(0, 7) != 0)
            fuzzx::put(file.string() + ".ehmrf", refs.data(), refs.size());
        files.push_back(file);
    }
    if (files.empty())
        return 0;
    zindar::MyDocumentController controller;
    controller.setLogSink([](const std::string&) {});
    zindar::MyDocument doc(controller);
    if (!doc.loadDataRepresentation(fuzzx::smallMap(), "map"))
        std::abort();
    const fuzzx::fs::path folder = base / "tags";
    doc.subImportRecursive(doc.importFromFile(files[0], folder), folder, 0);
    for (size_t i = 1; i < files.size(); ++i)
        doc.importFromFile(files[i], folder);
    fuzzx::checkSaveAndReload(doc);
    return 0;
}
