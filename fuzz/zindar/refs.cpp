// Feeds meta reference files to the safe inject and to the import: the first
// bytes give the length of the meta that comes with the file, the rest is the
// reference file. Whatever comes in must keep every marker inside its meta
// and save to a map that loads again.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const size_t metaBytes = in.ConsumeIntegralInRange<size_t>(0, 400);
    const bool viaImport = in.ConsumeBool();
    std::vector<uint8_t> refs = in.ConsumeRemainingBytes<uint8_t>();
    const fuzzx::fs::path base = fuzzx::scratch() / "refs";
    const fuzzx::fs::path meta = base / "bitmaps" / "fuzzed.bitm";
    std::vector<uint8_t> metaData(metaBytes, 0x5A);
    fuzzx::put(meta, metaData.data(), metaData.size());
    fuzzx::put(meta.string() + ".ehmrf", refs.data(), refs.size());

    zindar::MyDocumentController controller;
    controller.setLogSink([](const std::string&) {});
    zindar::MyDocument doc(controller);
    if (!doc.loadDataRepresentation(fuzzx::smallMap(), "map"))
        std::abort();
    if (viaImport) {
        doc.importFromFile(meta, base);
    } else {
        for (const auto& e : doc.getIndex())
            if (e->value().meta) {
                doc.tagSelect().selectEntry(e.get());
                break;
            }
        controller.setPanelHandler([&](const zindar::Panel&) { return zindar::PanelAnswer{true, meta, base}; });
        doc.safeInject();
    }
    fuzzx::checkSaveAndReload(doc);
    return 0;
}
