#include "StructureFile.h"

#include "HexToDecimal.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"

namespace ostrel {

namespace {
// The text between the first `front` and the last `back` characters.
std::string cut(const std::string& line, size_t front, size_t back) {
    if (line.size() <= front + back)
        return "";
    return line.substr(front, line.size() - front - back);
}
} // namespace

std::optional<std::vector<StructureItem>> readStructureItems(platform::TextInputStream& in, StructureReadRules rules) {
    using HexToDecimal::hexToDecimal;
    std::string first = in.readLine();
    if (rules.requireDeclaration && first != "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>")
        return std::nullopt;
    for (int i = 0; i < 5; ++i)
        in.readLine();
    std::vector<StructureItem> items;
    for (;;) {
        std::string line = in.readLine();
        if (line == "</Results>")
            break;
        if (line.empty() && (rules.blankLineEnds || in.eof()))
            break;
        if (line == "\t<Reflexive>") {
            StructureItem r;
            r.pointer = true;
            r.location = hexToDecimal(cut(in.readLine(), 14, 11));
            r.translation = hexToDecimal(cut(in.readLine(), 17, 14));
            if (rules.blankLineEnds)
                in.readLine(); // ChunkCount; otherwise it is read as an ignored line
            items.push_back(std::move(r));
        } else if (line == "\t<Dependency>" || line == "\t<LoneID>") {
            StructureItem r;
            r.location = hexToDecimal(cut(in.readLine(), 14, 11));
            r.tagclass = cut(in.readLine(), 12, 11);
            r.filename = cut(in.readLine(), 12, 11);
            if (rules.blankLineEnds)
                in.readLine(); // the item's end line
            items.push_back(std::move(r));
        }
        platform::yieldToEventLoop();
    }
    return items;
}

} // namespace ostrel
