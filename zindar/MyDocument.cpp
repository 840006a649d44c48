/*
 * Reads a map file's bytes into the document. The header and index header are copied out,
 * byte-swapped and checked; then each entry's name is copied and its meta sliced from the data,
 * and the entries are gathered into groups by class code. Every meta and the bsp block are then
 * scanned for markers, and the groups are sorted. loadDataRepresentation runs the steps in a fixed
 * order, and each one stops the load by returning what refuse returns. readIndex and sliceMetas
 * share copiedBytes_ and copyLimit_, and metaOffsets_ must be filled before resolveIndex reads it.
 */
#include "zindar/MyDocument.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/core/SystemErrors.h"
#include "zindar/LoadingPanel.h"

namespace zindar {

MyDocument::MyDocument(MyDocumentController& controller) : controller_(controller) {}

MyDocument::~MyDocument() = default;

void MyDocument::swapHeader(map_header& h) {
    // Each field goes through uint32_t so the swap works on the bit pattern, and a negative stored
    // value comes back unchanged after two swaps.
    auto s = [](int32_t& v) { v = int32_t(swap(uint32_t(v))); };
    s(h.fid);
    s(h.version);
    s(h.fileSize);
    s(h.offsetToIndex);
    s(h.maptype);
    s(h.footer);
}

void MyDocument::swapIndexHeader(map_index_header& h) {
    auto s = [](int32_t& v) { v = int32_t(swap(uint32_t(v))); };
    h.magic = swap(h.magic);
    s(h.tagbase);
    s(h.tagcount);
    s(h.modelrawdataoffset);
    s(h.tagid);
}

void MyDocument::swapIndex(map_index_record& r) {
    // Every class code in the record is swapped, not only the first.
    for (auto& c : r.tagclass)
        c = int32_t(swap(uint32_t(c)));
    r.id = swap(r.id);
    r.nameoff = swap(r.nameoff);
    r.fileoff = swap(r.fileoff);
}

bool MyDocument::errorDialog(const std::string& message) { return controller_.errorAlert(message); }

// Callers return this value directly as the result of their step.
bool MyDocument::refuse(const std::string& message) { return errorDialog(message); }

bool MyDocument::loadHeader(map_header& h, std::span<const uint8_t> data) {
    // The length is checked before the copy, so memcpy never reads past the data; copying also
    // avoids any alignment demand on the file bytes.
    if (data.size() < sizeof(map_header))
        return refuse("That file is too short to even contain the header of a Halo map file!");
    std::memcpy(&h, data.data(), sizeof(map_header));
    swapHeader(h);
    if (uint32_t(h.fid) != kHeaderId)
        return refuse("That file does not have the ID of a Halo map file!");
    if (h.version != 7)
        return refuse("That file is not a version 7 map file!");
    if (uint32_t(h.maptype) > 2)
        return refuse("That file isn't a valid map type (singleplayer, multiplayer, or ui.map)!");
    if (uint32_t(h.footer) != kHeaderFooter)
        return refuse("That file has an incorrect header footer!");
    return true;
}

bool MyDocument::loadIndexHeader(map_index_header& ih, const map_header& h, std::span<const uint8_t> data) {
    // Widened to 64 bits so that adding the index header's size below cannot wrap.
    uint64_t indexOffset = uint32_t(h.offsetToIndex);
    // The bsp block runs from the end of the header to the index.
    if (indexOffset < kBspStart)
        return refuse("That map file's Index offset lies inside its header.");
    if (data.size() < indexOffset + sizeof(map_index_header))
        return refuse("That map file is too small for its stated Index offset.");
    std::memcpy(&ih, data.data() + indexOffset, sizeof(map_index_header));
    swapIndexHeader(ih);
    // The stored magic is rebased by the index offset and the header size, so subtracting it from
    // a stored address gives a file offset, as loadIndex does with nameoff and fileoff.
    ih.magic = ih.magic - uint32_t(indexOffset) - uint32_t(sizeof(map_index_header));
    if (uint32_t(ih.tagid) != kIndexFooter)
        return refuse("That map file's Index header has an invalid footer.");
    // tagcount is read as unsigned, so a negative count becomes huge and fails the size check. For
    // example, 3 records need the index offset plus the header plus three record sizes.
    uint64_t need = indexOffset + sizeof(map_index_header) + uint64_t(sizeof(map_index_record)) * uint32_t(ih.tagcount);
    // checkFileSize runs first and has set fileSize to the data's length if they differed, so this
    // bound also guarantees that loadIndex's record reads stay inside the data.
    if (uint64_t(uint32_t(h.fileSize)) < need)
        return refuse("That map file is too small to fit its Index.");
    return true;
}

bool MyDocument::loadIndex(map_index& entry, const map_header& h, const map_index_header& ih, uint32_t number,
                           std::span<const uint8_t> data) {
    size_t at = size_t(uint32_t(h.offsetToIndex)) + sizeof(map_index_header) + size_t(sizeof(map_index_record)) * number;
    map_index_record& record = entry;
    std::memcpy(&record, data.data() + at, sizeof(map_index_record));
    swapIndex(record);
    entry.nameoff -= ih.magic;
    // A file offset of 0 marks an entry without a meta; it is kept at 0 so that sliceMetas and
    // resolveIndex skip it.
    if (entry.fileoff != 0)
        entry.fileoff -= ih.magic;
    // Offsets that lie at or past the end of the data are refused before the name is searched for.
    if (entry.nameoff >= data.size())
        return refuse("The name of tag " + std::to_string(number) + " lies outside the map file.");
    const uint8_t* start = data.data() + entry.nameoff;
    // The search for the terminating NUL is bounded by the end of the data, so an unterminated
    // name is refused rather than read past.
    const void* end = std::memchr(start, 0, data.size() - entry.nameoff);
    if (!end)
        return refuse("The name of tag " + std::to_string(number) + " does not end inside the map file.");
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - start);
    // Several entries may point at the same name, so the total copied across all entries is
    // capped, not each copy alone.
    copiedBytes_ += length;
    if (copiedBytes_ > copyLimit_)
        return refuse("The names and metas of that map's tags overlap too much to be loaded.");
    entry.name.assign(reinterpret_cast<const char*>(start), length);
    return true;
}

bool MyDocument::resolveIndex(IndexList& list, uint32_t number, const map_header&, std::span<const uint8_t> data) {
    map_index& entry = list.at(number)->value();
    if (entry.fileoff == 0)
        return true;
    uint64_t fileSize = data.size();
    // An offset equal to the file size passes and gives a meta of length zero.
    if (entry.fileoff > fileSize)
        return refuse("The meta of the tag \"" + entry.name + "\" lies outside the map file.");
    // The meta runs up to the next greater meta offset of any entry, or to the end.
    uint64_t end = fileSize;
    // upper_bound finds the first offset strictly greater, so this entry's own offset never ends
    // its meta. With offsets {100, 300} and a 1000-byte file, the entry at 100 gets 200 bytes and
    // the entry at 300 gets 700.
    auto next = std::upper_bound(metaOffsets_.begin(), metaOffsets_.end(), entry.fileoff);
    if (next != metaOffsets_.end())
        end = std::min<uint64_t>(end, *next);
    copiedBytes_ += end - entry.fileoff;
    if (copiedBytes_ > copyLimit_)
        return refuse("The names and metas of that map's tags overlap too much to be loaded.");
    // The length fits in 32 bits because checkFileSize refused any file over 4 GiB.
    entry.meta = sliceOf(data.data() + entry.fileoff, uint32_t(end - entry.fileoff));
    return true;
}

std::unique_ptr<Meta> MyDocument::sliceOf(const uint8_t* bytes, uint32_t length) const {
    return loadOwner_ ? Meta::fromSlice(loadOwner_, bytes, length) : Meta::fromBuffer(bytes, length);
}

LoadingPanel& MyDocument::showLoadingPanel() {
    LoadingPanel& panel = controller_.getLoadingPanel();
    panel.setProgress(0);
    panel.setTitle("Loading");
    panel.setAction("Loading the map into RAM.");
    panel.show();
    return panel;
}

bool MyDocument::checkFileSize(std::span<const uint8_t> data) {
    // Every offset of the format is 32 bits wide.
    if (data.size() > 0xFFFFFFFFu)
        return refuse("That file is larger than 4 GiB, more than a map file can address.");
    // A mismatch only warns; the stored size is then replaced by the real one, which the index
    // size check relies on.
    if (uint32_t(header.fileSize) != data.size()) {
        Alert warning;
        warning.style = Alert::Style::Warning;
        warning.messageText = "The file size stored in the header is wrong.";
        warning.informativeText = "This map was probably hacked in a program other than Zindar.";
        warning.buttons = {"OK"};
        controller_.runAlert(warning);
        header.fileSize = int32_t(uint32_t(data.size()));
    }
    return true;
}

bool MyDocument::makeBspBlock(std::span<const uint8_t> data) {
    const uint32_t indexOffset = uint32_t(header.offsetToIndex);
    try {
        // loadIndexHeader has already refused an index offset below kBspStart, so this subtraction
        // cannot wrap.
        prefixmeta = sliceOf(data.data() + kBspStart, indexOffset - kBspStart);
    } catch (const std::bad_alloc&) {
        return refuse("Couldn't allocate meta space for the sbsp data.");
    }
    return true;
}

bool MyDocument::readIndex(LoadingPanel& panel, std::span<const uint8_t> data) {
    // A well-formed map copies each byte at most once; twice the file leaves
    // room for entries that share a meta without letting them multiply it.
    copiedBytes_ = 0;
    // For example, a 10 MiB file gets a limit of 20 MiB plus 16 MiB, which is 36 MiB.
    copyLimit_ = 2 * uint64_t(data.size()) + (16u << 20);
    const uint32_t count = uint32_t(index_header.tagcount);
    try {
        index.clear();
        // Reserving the full count up front means the push_back calls below never reallocate.
        index.reserve(count);
    } catch (const std::bad_alloc&) {
        return refuse("Couldn't allocate storage space for the Index: " + platform::systemErrorText(ENOMEM));
    }
    for (uint32_t i = 0; i < count; ++i) {
        try {
            index.push_back(std::make_unique<Index>());
        } catch (const std::bad_alloc&) {
            return refuse("Failed to allocate some memory!");
        }
        bool loaded;
        try {
            loaded = loadIndex(index.back()->value(), header, index_header, i, data);
        } catch (const std::bad_alloc&) {
            loaded = refuse("Failed to allocate some memory!");
        }
        if (!loaded) {
            panel.hide();
            return false;
        }
        // The loop only runs when count is nonzero, so this never divides by zero.
        panel.setProgress(double(i) / count);
    }
    return true;
}

bool MyDocument::sliceMetas(LoadingPanel& panel, std::span<const uint8_t> data) {
    const uint32_t count = uint32_t(index_header.tagcount);
    tags.clear();
    panel.setProgress(0);
    panel.setAction("Slicing the map.");
    metaOffsets_.clear();
    metaOffsets_.reserve(count);
    // Only entries that have a meta contribute offsets; the list is sorted and deduplicated so
    // upper_bound in resolveIndex finds the next distinct start.
    for (const auto& e : index)
        if (e->value().fileoff != 0)
            metaOffsets_.push_back(e->value().fileoff);
    std::sort(metaOffsets_.begin(), metaOffsets_.end());
    metaOffsets_.erase(std::unique(metaOffsets_.begin(), metaOffsets_.end()), metaOffsets_.end());

    // Class codes are unique among the groups, so a lookup finds the same
    // group as a search from the start of the list.
    std::unordered_map<uint32_t, Tag*> groupOf;
    for (uint32_t i = 0; i < count; ++i) {
        bool made;
        try {
            made = resolveIndex(index, i, header, data);
        } catch (const std::bad_alloc&) {
            made = refuse("Failed to allocate some memory!");
        }
        if (!made) {
            // The offsets are dropped on failure too, because they only hold meaning during a
            // load.
            metaOffsets_.clear();
            panel.hide();
            return false;
        }
        Index* entry = index[i].get();
        uint32_t code = entry->value().classCode();
        auto found = groupOf.find(code);
        Tag* group;
        // A class code seen for the first time creates its group at the end of tags; later entries
        // with that code reach it through the map instead of a search.
        if (found == groupOf.end()) {
            tags.push_back(Tag::objectify(code));
            group = tags.back().get();
            groupOf.emplace(code, group);
        } else {
            group = found->second;
        }
        group->addref(entry);
        panel.setProgress(double(i) / count);
    }
    metaOffsets_ = {};
    return true;
}

void MyDocument::sortIndexByIds() {
    // A stable sort keeps entries with equal ids in file order.
    std::stable_sort(index.begin(), index.end(),
                     [](const auto& a, const auto& b) { return a->value().id < b->value().id; });
}

bool MyDocument::resolveReferences(LoadingPanel& panel) {
    const uint32_t count = uint32_t(index_header.tagcount);
    panel.setProgress(0);
    panel.setAction("Resolving all references.");
    const uint32_t magic = index_header.magic;
    const uint32_t tagbase = uint32_t(index_header.tagbase);
    // Built over the index and the groups as every scan of this load sees them.
    std::optional<ScanLookup> lookup;
    std::shared_ptr<MarkerArena> arena;
    try {
        // Built after sortIndexByIds, so every scan of this load sees the index in id order.
        lookup.emplace(index, tags);
        // One arena holds the marker records of every scan in this load.
        arena = std::make_shared<MarkerArena>();
    } catch (const std::bad_alloc&) {
        return refuse("Failed to allocate some memory!");
    }
    try {
        for (uint32_t i = 0; i < count; ++i) {
            map_index& e = index[i]->value();
            if (e.meta)
                e.meta->resolve(*lookup, magic, nullptr, e.fileoff, false, tagbase, -1, arena);
            // The largest id over all entries is tracked, including entries that have no meta.
            biggestid = std::max(biggestid, e.id);
            panel.setProgress(double(i) / count);
        }

        panel.setAction("Resolving bsp references.");
        // The bsp block is scanned only up to the model raw data when that offset lies inside it.
        // For example, if it lies 0x800 bytes past kBspStart in a longer block, only 0x800 bytes
        // are scanned.
        int64_t onlylen = int64_t(index_header.modelrawdataoffset) - int64_t(kBspStart);
        if (onlylen <= 0 || onlylen >= int64_t(prefixmeta->size()))
            onlylen = -1; // the whole block
        // noloneids is true here, so this scan finds references only, skips the tail pass, and
        // reports its progress to the panel.
        prefixmeta->resolve(*lookup, magic, &panel, kBspStart, true, tagbase, int32_t(onlylen), arena);
    } catch (const std::bad_alloc&) {
        return refuse("Failed to allocate some memory!");
    }
    return true;
}

void MyDocument::sortGroups(LoadingPanel& panel) {
    panel.setAction("Sorting various things.");
    panel.setProgress(-1);
    // Groups are ordered by their compare result, and the entries within each group by name; both
    // sorts are stable.
    std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    for (auto& t : tags)
        std::stable_sort(t->files().begin(), t->files().end(),
                         [](const Index* a, const Index* b) { return a->value().name < b->value().name; });
}

// The order matters to the scans: the index is in identifier order before
// any meta is scanned, and the groups are sorted by name only after all.
bool MyDocument::loadDataRepresentation(std::span<const uint8_t> data, std::string_view) {
    controller_.log("**** Loading file");
    LoadingPanel& panel = showLoadingPanel();
    // The short-circuit order matters: checkFileSize corrects fileSize before loadIndexHeader
    // compares the index against it.
    if (!loadHeader(header, data) || !checkFileSize(data) || !loadIndexHeader(index_header, header, data))
        return false;
    // makeBspBlock relies on loadIndexHeader's offset check, and sliceMetas needs every name that
    // readIndex loads.
    if (!makeBspBlock(data) || !readIndex(panel, data) || !sliceMetas(panel, data))
        return false;
    sortIndexByIds();
    if (!resolveReferences(panel))
        return false;
    sortGroups(panel);
    panel.hide();
    controller_.log("**** Done with file");
    return true;
}

} // namespace zindar
