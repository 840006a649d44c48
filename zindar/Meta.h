// One tag's meta (or the bsp block) as bytes plus the markers of the words
// that must follow the block when it moves: pointers into the block itself
// (Reflexive), 16-byte tag references (Reference) and bare tag identifiers
// (LoneID). Each marker records what its word means, not its value, so a
// rewrite can rebuild the word for a new address or a new document.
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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zindar/MapRecords.h"

namespace zindar {

class Index;
class Tag;
class LoadingPanel;

using IndexList = std::vector<std::unique_ptr<Index>>; // ascending `id`
using TagList = std::vector<std::unique_ptr<Tag>>;     // class groups

// 1 for a character from 32 to 126; bytes 0x80 and above count as negative.
int subprintable(signed char c);

// The entry of class `cls` named `name`: the first group of that class,
// searched by binary search over its name order. Null when there is none.
map_index* findTagByName(const TagList& tags, uint32_t cls, const std::string& name);

class MarkerObject {
public:
    virtual ~MarkerObject() = default;
};

// What Reference and LoneID both answer, so a marker's object can be asked
// about the tag it names without knowing which of the two it is.
class NamedTag : public MarkerObject {
public:
    virtual uint32_t tag() const = 0;
    virtual const std::string& name() const = 0;
    virtual map_index* translate_ind(const TagList& tags) const = 0;
};

class OffsetMarker {
public:
    // No marker without an object.
    static std::shared_ptr<OffsetMarker> offset(uint32_t offset, std::shared_ptr<MarkerObject> data);

    OffsetMarker(uint32_t offset, std::shared_ptr<MarkerObject> data) : offset_(offset), data_(std::move(data)) {}
    uint32_t offset() const { return offset_; }
    MarkerObject* data() const { return data_.get(); }
    template <class T>
    T& object() const { return static_cast<T&>(*data_); }

private:
    uint32_t offset_;
    std::shared_ptr<MarkerObject> data_;
};

using MarkerList = std::vector<std::shared_ptr<OffsetMarker>>;

class Reflexive : public MarkerObject {
public:
    static constexpr uint32_t kMaxCount = 1999999;

    Reflexive(uint32_t chunkcount, uint32_t translation, bool chunky)
        : chunkcount_(chunkcount), translation_(translation), chunky_(chunky) {}

    // The reflexive test on the two words at `place` (both must lie in the
    // scanned bytes), for a block at file offset `start` scanned over `length`.
    static bool validReflexive(const uint8_t* place, uint32_t magic, uint32_t start, uint32_t length);
    // The Reflexive for the two words at `place`.
    static std::shared_ptr<Reflexive> translate(const uint8_t* place, uint32_t magic, uint32_t start);
    // Writes the marked words back for a block now at address `start`.
    void translate(uint8_t* place, uint32_t magic, uint32_t start) const;

    uint32_t chunkcount() const { return chunkcount_; }
    uint32_t translation() const { return translation_; }
    bool chunky() const { return chunky_; }
    uint32_t bytesCovered() const { return chunky_ ? 8 : 4; }

private:
    uint32_t chunkcount_;
    uint32_t translation_;
    bool chunky_;
};

class Reference : public NamedTag {
public:
    Reference(const std::array<uint32_t, 4>& translation, uint32_t tag, std::string name)
        : translation_(translation), tag_(tag), name_(std::move(name)) {}

    static bool printable(uint32_t word);
    // The reference test on the 16 bytes at `place`; null when it fails.
    static std::shared_ptr<Reference> translate(const uint8_t* place, uint32_t magic, const IndexList& index,
                                                uint32_t length, const TagList& tags, uint32_t tagbase);
    // Rewrites the 16 bytes at `place` with the identifier of the tag that
    // now has this class and name; false, writing nothing, when none has.
    bool translate(uint8_t* place, uint32_t magic, const IndexList& index, uint32_t length, const TagList& tags);

    map_index* translate_ind(const TagList& tags) const override;
    uint32_t tag() const override { return tag_; }
    const std::string& name() const override { return name_; }
    const std::array<uint32_t, 4>& translation() const { return translation_; }

    // The 16 bytes for identifier `id`, without changing the marker.
    void write(uint8_t* place, uint32_t id) const;
    void setIdentifier(uint32_t id) { translation_[3] = id; }

private:
    std::array<uint32_t, 4> translation_; // class, name address, zero, identifier
    uint32_t tag_;
    std::string name_;
};

class LoneID : public NamedTag {
public:
    LoneID(uint32_t tag, std::string name) : tag_(tag), name_(std::move(name)) {}

    // The lone identifier test on a word as stored; null when it fails.
    static std::shared_ptr<LoneID> translate(uint32_t word, const IndexList& index, uint32_t tagbase);
    // The identifier of the tag with this class and name, or 0.
    uint32_t translate(const TagList& tags) const;

    map_index* translate_ind(const TagList& tags) const override;
    uint32_t tag() const override { return tag_; }
    const std::string& name() const override { return name_; }

private:
    uint32_t tag_;
    std::string name_;
};

class Meta {
public:
    static std::unique_ptr<Meta> fromBuffer(const uint8_t* bytes, uint32_t length);

    // Copies the bytes; the new lists share the marker objects.
    std::unique_ptr<Meta> copy() const;
    // Replaces the bytes and keeps the markers.
    void newData(std::span<const uint8_t> bytes);

    std::vector<uint8_t>& data() { return data_; }
    const std::vector<uint8_t>& data() const { return data_; }
    const MarkerList& reflexives() const { return reflexives_; }
    const MarkerList& references() const { return references_; }
    const MarkerList& loneids() const { return loneids_; }
    bool hasMarkers() const { return hasMarkers_; }
    uint32_t lastid = 0;

    void resolve(const IndexList& index, uint32_t length, uint32_t magic, LoadingPanel* panel, uint32_t offset,
                 const TagList& tags, bool noloneids, uint32_t tagbase, int32_t onlylen);

    // Rewrites every marked word for a block now at address `offset`; the
    // name of the first tag that cannot be found when one cannot.
    std::optional<std::string> repack(const IndexList& index, uint32_t length, uint32_t magic, uint32_t offset,
                                      const TagList& tags);

    // The same rewrite applied to `out`, a copy of this block's bytes, leaving
    // the block and its markers untouched: a save builds its file this way so
    // that a failure changes nothing in the document.
    std::optional<std::string> repackInto(std::span<uint8_t> out, uint32_t offset, const TagList& tags) const;

private:
    std::optional<std::string> rewrite(uint8_t* bytes, size_t size, uint32_t offset, const TagList& tags,
                                       bool updateMarkers) const;

    std::vector<uint8_t> data_;
    MarkerList reflexives_;
    MarkerList references_;
    MarkerList loneids_;
    bool hasMarkers_ = false;
};

} // namespace zindar
