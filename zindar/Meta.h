// One tag's meta (or the bsp block) as bytes plus the markers of the words
// that must follow the block when it moves (zindar/Markers.h).
//
// Naming: a keyword-style operation becomes a member function named by its
// first keyword, taking its arguments in keyword order; a class operation
// becomes a static member. So resolve:length:magic:panel:offset:tags:
// noloneids:tagbase:onlylen: is resolve(index, length, magic, panel, offset,
// tags, noloneids, tagbase, onlylen), and Reflexive's class operation
// translate:magic:start: is the static translate(place, magic, start) beside
// the instance translate that writes the words back.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zindar/Markers.h"
#include "zindar/ScanLookup.h"

namespace zindar {

class FolderMaker;
class LoadingPanel;
class MyDocumentController;

class Meta {
public:
    using Reflexives = std::pmr::vector<OffsetMarker<Reflexive>>;
    using References = std::pmr::vector<ReferenceRecord>;
    using LoneIDs = std::pmr::vector<LoneRecord>;

    static std::unique_ptr<Meta> fromBuffer(const uint8_t* bytes, uint32_t length);
    // The bytes where they lie, in a buffer that `owner` keeps alive and
    // nothing changes: a load leaves each meta in the file's one copy, and
    // the meta takes bytes of its own only when something asks to change
    // them or to hold them as a vector.
    static std::unique_ptr<Meta> fromSlice(std::shared_ptr<const void> owner, const uint8_t* bytes, uint32_t length);

    // Copies the bytes; the copy shares the markers, so a rewrite of either
    // updates the identifiers both hold. It reads nothing of this meta's
    // document, which may close first.
    std::unique_ptr<Meta> copy() const;
    // Replaces the bytes and keeps the markers.
    void newData(std::span<const uint8_t> bytes);

    // The bytes as a vector of the meta's own.
    std::vector<uint8_t>& data();
    const std::vector<uint8_t>& data() const;
    // The same bytes without making them the meta's own.
    std::span<const uint8_t> bytes() const;
    size_t size() const { return slice_ ? sliceLength_ : data_.size(); }
    // Bytes that a rewrite for any address turns into what that rewrite
    // gives: the meta's bytes, or those of the load if a save has rewritten
    // them since. A scan's markers cover disjoint words and each rewrite
    // sets every marked word whole, so an earlier rewrite leaves no trace.
    std::span<const uint8_t> bytesBeforeRepack() const;
    std::span<const OffsetMarker<Reflexive>> reflexives() const;
    ReferenceList references() const;
    LoneIDList loneids() const;
    bool hasMarkers() const { return markers_ != nullptr; }
    uint32_t lastid = 0;

    void resolve(const IndexList& index, uint32_t length, uint32_t magic, LoadingPanel* panel, uint32_t offset,
                 const TagList& tags, bool noloneids, uint32_t tagbase, int32_t onlylen);
    // The same scan with the lookups of a whole load, the markers kept in
    // `arena` when one is given.
    void resolve(const ScanLookup& lookup, uint32_t magic, LoadingPanel* panel, uint32_t offset, bool noloneids,
                 uint32_t tagbase, int32_t onlylen, const std::shared_ptr<MarkerArena>& arena = nullptr);

    // Rewrites every marked word for a block now at address `offset`; the
    // name of the first tag that cannot be found when one cannot.
    std::optional<std::string> repack(const IndexList& index, uint32_t length, uint32_t magic, uint32_t offset,
                                      const TagList& tags);
    std::optional<std::string> repack(uint32_t offset, const NameLookup& names);
    // What a successful save does to a meta it wrote: the same rewrite, which
    // for bytes still in the load's buffer is made when they are next asked
    // for. `tags` must outlive the meta (the groups of its document).
    void repackAfterSave(uint32_t offset, const NameLookup& names, const TagList& tags);
    // The name of the first tag the rewrite would not find, or none.
    std::optional<std::string> unresolved(const NameLookup& names) const;

    // The same rewrite applied to `out`, a copy of this block's bytes, leaving
    // the block and its markers untouched: a save builds its file this way so
    // that a failure changes nothing in the document.
    std::optional<std::string> repackInto(std::span<uint8_t> out, uint32_t offset, const TagList& tags) const;
    std::optional<std::string> repackInto(std::span<uint8_t> out, uint32_t offset, const NameLookup& names) const;

    // --- meta reference files. Failures are shown through `controller`'s
    // error alert, which also hides its loading panel.

    // The meta reference file's bytes for the current markers.
    std::vector<uint8_t> refsBytes() const;
    bool writeRefsToFile(const std::filesystem::path& path, MyDocumentController& controller) const;
    // Replaces the markers by those of the file; the markers stay when it
    // cannot be read. Markers whose words do not lie inside the bytes are
    // dropped, with a message.
    bool loadRefs(const std::filesystem::path& path, MyDocumentController& controller);
    // The same from bytes already read; the number of markers dropped.
    size_t loadRefsFrom(std::span<const uint8_t> file);
    // Drops the markers whose words no longer lie inside the bytes (after
    // new bytes came in); their number. Copies keep their own.
    size_t dropMarkersOutside();

    // Writes this meta and its reference file as `name` (the tag name, "."
    // and the class) below `folder`; a tracked export (any number but
    // kSingleWrite) then follows the tags the markers name, each once.
    static constexpr uint32_t kSingleWrite = 0xFFFFFFFFu;
    // `folders`, when given, remembers the folders made across the calls of
    // one export.
    void writeRecursive(const std::filesystem::path& folder, uint32_t exportID, const std::string& name,
                        const TagList& tags, MyDocumentController& controller, FolderMaker* folders = nullptr);

    // Four bytes, most significant first.
    static std::array<uint8_t, 4> datForTag(uint32_t value);
    // The string's bytes (names are kept as UTF-8) and one zero byte.
    static void writeString(const std::string& s, std::vector<uint8_t>& file);
    // The controller's error alert, which takes the loading panel down first; false.
    static bool errorDialog(const std::string& message, MyDocumentController& controller);

private:
    struct Markers {
        Markers() = default;
        explicit Markers(std::shared_ptr<MarkerArena> from)
            : arena(std::move(from)), reflexives(arena.get()), references(arena.get()), loneids(arena.get()) {}
        // Where the lists' memory comes from, when not the heap: first, so
        // that it goes last.
        std::shared_ptr<MarkerArena> arena;
        Reflexives reflexives;
        References references;
        LoneIDs loneids;
        // What the handles of `references` and `loneids` stand for: the
        // load's table of its entries' names, or one of names read from a
        // reference file. Shared with lists filtered from these.
        std::shared_ptr<NameTable> names;
    };
    // Writes the meta file and its reference file; false when the reference
    // file could not be written.
    bool writeOne(const std::filesystem::path& folder, const std::string& name, MyDocumentController& controller,
                  FolderMaker& folders) const;
    template <class Lookup>
    void scan(const Lookup& lookup, uint32_t magic, LoadingPanel* panel, uint32_t offset, bool noloneids,
              uint32_t tagbase, int32_t onlylen, const std::shared_ptr<MarkerArena>& arena);
    template <class Find>
    std::optional<std::string> rewrite(uint8_t* bytes, size_t size, uint32_t offset, const Find& find,
                                       bool updateMarkers) const;

    // Makes the bytes the meta's own, with a deferred rewrite applied.
    void own() const;

    mutable std::vector<uint8_t> data_;
    // Bytes in a load's buffer, until they become the meta's own.
    mutable std::shared_ptr<const void> owner_;
    mutable const uint8_t* slice_ = nullptr;
    mutable uint32_t sliceLength_ = 0;
    // A save's rewrite not yet made on the slice: the address it was for.
    mutable std::optional<uint32_t> repackedAt_;
    mutable const TagList* repackTags_ = nullptr;
    std::shared_ptr<Markers> markers_; // none until the first scan; shared with copies
};

} // namespace zindar
