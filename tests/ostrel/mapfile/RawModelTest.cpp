/*
 * Exercises Map::SaveRawMod2, which copies a model tag's vertex and index ranges out of a loaded
 * map into .vertices.bin and .indeces.bin files and writes XML corrections giving where each
 * part's offsets lie in the meta. Each test builds a synthetic map through Scene from a mod2 meta
 * laid out by model(), then runs the export with a fresh XMLWriter. Results are checked against
 * the returned OffsetRange bounds, the bytes of the written files and the recorded message boxes,
 * and failing cases must return null.
 */
#include "Recorder.h"
#include "ostrel/mapfile/Map.h"
#include "ostrel/mapfile/XMLWriter.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/StopSignals.h"
#include "tests/support/Streams.h"
#ifdef WITH_MAP_CHANGES
#include "tests/support/MapChanges.h"
#endif
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <utility>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

// Fields of one 132-byte part record as model() stores them; storedIndexCount is the raw word,
// which reads back as two more indices, so 10 stored gives 12.
struct PartSpec {
    uint32_t storedIndexCount, indexOffset, vertexCount, vertexOffset;
};

// Writes v in host byte order at byte offset at; the caller must have sized b to hold at + 4
// bytes.
void put(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// A mod2 meta: header, geometry list at 0x100, part records after it.
fixtures::TagSpec model(const std::vector<std::vector<PartSpec>>& geometries, int32_t declaredCount) {
    fixtures::TagSpec t;
    t.cls = "mod2";
    t.name = "models\\gun\\gun";
    const uint32_t list = 0x100;
    // Part records start one spare 48-byte slot past the geometry list: with one geometry that is
    // 0x100 + 48 + 48 = 0x160, the partR the first test checks.
    uint32_t partsAt = list + 48 * uint32_t(geometries.size()) + 48;
    size_t total = partsAt;
    for (const auto& g : geometries)
        total += 132 * g.size();
    t.meta.assign(total, 0);
    // The geometry list pointer sits at meta offset 212; declaredCount is set apart from
    // geometries.size(), so tests can claim zero geometries or far more than exist.
    t.pointers.push_back({212, list, declaredCount});
    for (size_t g = 0; g < geometries.size(); ++g) {
        // Each 48-byte geometry record keeps its part count at +36 and its part list pointer at
        // +40.
        uint32_t chunk = list + 48 * uint32_t(g) + 36;
        // An empty geometry gets a zero part count and no pointer, so it adds no corrections.
        if (geometries[g].empty()) {
            put(t.meta, chunk, 0);
            continue;
        }
        t.pointers.push_back({chunk + 4, partsAt, int32_t(geometries[g].size())});
        for (const auto& p : geometries[g]) {
            put(t.meta, partsAt + 72, p.storedIndexCount);
            put(t.meta, partsAt + 76, p.indexOffset);
            // The index offset is written twice, at +76 and +80, which is why each part yields two
            // index corrections in the XML.
            put(t.meta, partsAt + 80, p.indexOffset);
            put(t.meta, partsAt + 88, p.vertexCount);
            put(t.meta, partsAt + 100, p.vertexOffset);
            partsAt += 132;
        }
    }
    return t;
}

// Builds a two-tag map, a bitm and then the given mod2, so built.tags[1] is always the model;
// writes it to a temporary folder and loads it while the Recorder captures message boxes.
struct Scene {
    Recorder rec;
    fixtures::TempDir dir{"rawmodel"};
    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    Map map;
    explicit Scene(const fixtures::TagSpec& mod2) {
        // Forty 68-byte vertices and two hundred 2-byte indices, filled with distinct byte
        // patterns so a copied slice can be matched to its source offset.
        spec.vertices.resize(68 * 40);
        for (size_t i = 0; i < spec.vertices.size(); ++i)
            spec.vertices[i] = uint8_t(i * 7);
        spec.indices.resize(2 * 200);
        for (size_t i = 0; i < spec.indices.size(); ++i)
            spec.indices[i] = uint8_t(i * 3 + 1);
        fixtures::TagSpec bitm;
        bitm.name = "ui\\x";
        bitm.meta.assign(16, 0);
        spec.tags = {bitm, mod2};
        built = fixtures::build(spec);
        built.writeTo(dir / "m.map");
        // Program-wide tables are reset before the load so no earlier test's tags remain in them.
        freshTables();
        map.openFile(platform::FolderItem(dir / "m.map"));
        map.readFile();
    }
    std::shared_ptr<OffsetRange> run(const std::string& tagName, std::string* xml = nullptr) {
        XMLWriter w;
        w.setOut(fixtures::createStream(dir / "desc.xml"));
        // The folder is passed with a trailing slash and the output paths follow the tag name
        // under it; the meta offset comes from the built map.
        auto r = map.SaveRawMod2(dir.path().string() + "/", tagName, int32_t(built.tags[1].metaOffset), w);
        w.close();
        if (xml)
            *xml = fixtures::readFile(dir / "desc.xml");
        return r;
    }
    std::string vertexBytes(size_t from, size_t n) const {
        return std::string(reinterpret_cast<const char*>(spec.vertices.data()) + from, n);
    }
    std::string indexBytes(size_t from, size_t n) const {
        return std::string(reinterpret_cast<const char*>(spec.indices.data()) + from, n);
    }
};

} // namespace

TEST(RawModel, OneGeometryOfOnePart) {
    Scene s(model({{{10, 6, 3, 68 * 5}}}, 1));
    std::string xml;
    auto r = s.run("gun", &xml);
    ASSERT_TRUE(r);
    // Index data follows the vertex data directly, so indices start at modelOffset plus 68 * 40 =
    // 2720 bytes.
    const uint32_t vertexData = s.built.modelOffset, indexData = vertexData + uint32_t(s.spec.vertices.size());
    EXPECT_EQ(r->minVOffset, int32_t(vertexData + 68 * 5));
    // Three vertices from 68*5 end at 68*8; ten stored indices mean twelve 2-byte indices, so the
    // index range runs from 6 to 30.
    EXPECT_EQ(r->maxVOffset, int32_t(vertexData + 68 * 8));
    EXPECT_EQ(r->minIOffset, int32_t(indexData + 6));
    EXPECT_EQ(r->maxIOffset, int32_t(indexData + 6 + 2 * 12));
    EXPECT_EQ(fixtures::readFile(s.dir / "gun.vertices.bin"), s.vertexBytes(68 * 5, 68 * 3));
    EXPECT_EQ(fixtures::readFile(s.dir / "gun.indeces.bin"), s.indexBytes(6, 24));
    // The first part record: list at 0x100, one 48-byte geometry, one spare 48-byte slot.
    const uint32_t partR = 0x100 + 48 * 2;
    auto loc = [](uint32_t v) { return "\t\t<Location>0x" + HexToDecimal::hexForm(v) + "</Location>\r"; };
    // Locations are meta offsets of the patched words: +100 for the vertex offset, +76 and +80 for
    // the two index offsets; translations are 0 because this part starts at the minimum.
    std::string expect = "<!-- Attached Binary File Structure -->\r"
                         "<Asset>\r\t<Type>VertexBlock</Type>\r\t<Filename>gun.vertices</Filename>\r"
                         "\t<Correction>\r" + loc(partR + 100) + "\t\t<Translation>0x0</Translation>\r\t</Correction>\r"
                         "</Asset>\r"
                         "<Asset>\r\t<Type>IndexBlock</Type>\r\t<Filename>gun.indices</Filename>\r"
                         "\t<Correction>\r" + loc(partR + 76) + "\t\t<Translation>0x0</Translation>\r\t</Correction>\r"
                         "\t<Correction>\r" + loc(partR + 80) + "\t\t<Translation>0x0</Translation>\r\t</Correction>\r"
                         "</Asset>\r";
    EXPECT_EQ(xml, expect);
    EXPECT_TRUE(s.rec.messages.empty());
}

TEST(RawModel, BoundsComeFromTheLastPartsOfTheFirstAndLastGeometries) {
    // Stored back to front, as the game lays models out: the last geometry's data first.
    Scene s(model({{{4, 100, 2, 68 * 30}, {4, 120, 2, 68 * 32}}, {}, {{4, 0, 2, 68 * 0}, {4, 20, 2, 68 * 2}}}, 3));
    std::string xml;
    fs::create_directories(s.dir / "models/gun"); // the export creates no folder
    auto r = s.run("models\\gun\\gun", &xml);
    ASSERT_TRUE(r);
    const int32_t vertexData = int32_t(s.built.modelOffset);
    // The minimum comes from the last part of the last geometry (68*2, not its first part's 68*0)
    // and the maximum from the end of the first geometry's last part, 68*32 + 2*68 = 68*34; the
    // empty middle geometry is passed over.
    EXPECT_EQ(r->minVOffset - vertexData, 68 * 2);
    EXPECT_EQ(r->maxVOffset - vertexData, 68 * 34);
    // The vertex file holds maximum less minimum: 68*34 - 68*2 = 68*32 bytes.
    EXPECT_EQ(fixtures::readFile(s.dir / "models/gun/gun.vertices.bin").size(), 68u * 32);
    // Four parts: four vertex corrections and eight index corrections; the empty geometry adds none.
    size_t corrections = 0;
    // Stepping one past each match counts every occurrence without finding the same one twice.
    for (size_t at = 0; (at = xml.find("<Correction>", at)) != std::string::npos; ++at)
        ++corrections;
    EXPECT_EQ(corrections, 12u);
    EXPECT_NE(xml.find("<Filename>models\\gun\\gun.vertices</Filename>"), std::string::npos);
    // A translation is a part's vertex offset less the minimum: the part at 68*32 gives 68*30.
    EXPECT_NE(xml.find("<Translation>0x" + HexToDecimal::hexForm(68 * 30) + "</Translation>"), std::string::npos);
}

#ifdef WITH_MAP_CHANGES
TEST(RawModel, AMapChangedOnDiskSinceItWasReadIsNotUsed) {
    // Each kind of on-disk change is applied from a map rebuilt with different bsp bytes; only
    // changes that touch what the load read must make the export fail.
    for (const fixtures::MapChange c : fixtures::kMapChanges) {
        SCOPED_TRACE(fixtures::nameOf(c));
        Scene s(model({{{10, 6, 3, 68 * 5}}}, 1));
        auto rebuilt = s.spec;
        rebuilt.bsp.assign(512, 0x11);
        fixtures::changeMap(s.dir / "m.map", c, fixtures::build(rebuilt).string());
        auto r = s.run("gun");
        if (!fixtures::changesWhatWasRead(c)) {
            EXPECT_TRUE(r);
            EXPECT_TRUE(s.rec.messages.empty());
            EXPECT_EQ(fixtures::readFile(s.dir / "gun.vertices.bin"), s.vertexBytes(68 * 5, 68 * 3));
            continue;
        }
        // A detected change returns null, shows one message naming the map file, and leaves
        // neither output file behind.
        EXPECT_FALSE(r);
        EXPECT_EQ(s.rec.messages,
                  std::vector<std::string>{"\u201Cm.map\u201D has changed on disk since it was loaded. Load it again."});
        EXPECT_FALSE(fs::exists(s.dir / "gun.vertices.bin"));
        EXPECT_FALSE(fs::exists(s.dir / "gun.indeces.bin"));
    }
}
#endif

TEST(RawModel, FailuresShowTheMessageAndReturnNothing) {
    struct Case {
        const char* what;
        fixtures::TagSpec meta;
        std::string tagName;
    } cases[] = {
        {"no geometry", model({}, 0), "gun"},
        {"first geometry without parts", model({{}, {{4, 0, 2, 0}}}, 2), "gun"},
        {"geometry count beyond the file", model({{{4, 0, 2, 0}}}, 0x7FFFFFFF), "gun"},
        {"folder missing", model({{{4, 0, 2, 0}}}, 1), "missing\\gun"},
    };
    // Each bad model must fail with the single generic message: no geometry, a first geometry with
    // no parts, a claimed geometry count the file cannot hold, or an output folder that does not
    // exist.
    for (auto& c : cases) {
        Scene s(c.meta);
        EXPECT_EQ(s.run(c.tagName), nullptr) << c.what;
        EXPECT_EQ(s.rec.messages, std::vector<std::string>{"An Error Ocurred Saving the Raw Mod2 Data."}) << c.what;
    }
    // A part count that the file cannot hold.
    auto huge = model({{{4, 0, 2, 0}}}, 1);
    // pointers[1] is the first geometry's part list; 0x01000000 records of 132 bytes each exceed
    // the file.
    huge.pointers[1].chunkCount = 0x01000000;
    Scene s(huge);
    EXPECT_EQ(s.run("gun"), nullptr);
    // Geometries that all name one long part list: each fits, all together do not.
    Scene many(model({{{4, 0, 2, 0}}, {{4, 0, 2, 0}}, {{4, 0, 2, 0}}, {{4, 0, 2, 0}}}, 4));
    {
        auto bytes = fixtures::readFile(many.dir / "m.map");
        // As many 132-byte records as fit between 0x800 and the end of the file, so each list
        // alone is in bounds.
        const uint32_t count = uint32_t(bytes.size() - 0x800) / 132;
        for (uint32_t g = 0; g < 4; ++g) {
            const size_t chunk = many.built.tags[1].metaOffset + 0x100 + 48 * g + 36;
            // The pointer written is 0x800 plus the map's magic, shared by all four geometries, so
            // together they claim four times the room that exists.
            const uint32_t address = 0x800 + many.built.magic;
            std::memcpy(&bytes[chunk], &count, 4);
            std::memcpy(&bytes[chunk + 4], &address, 4);
        }
        fixtures::writeFile(many.dir / "m.map", bytes);
    }
    EXPECT_EQ(many.run("gun"), nullptr);
    // A name that would leave the folder never becomes a path.
    Scene escape(model({{{4, 0, 2, 0}}}, 1));
    // A name climbing out of the folder fails with its own message rather than the generic one.
    EXPECT_EQ(escape.run("..\\..\\gun"), nullptr);
    ASSERT_EQ(escape.rec.messages.size(), 1u);
    EXPECT_NE(escape.rec.messages[0].find("cannot be used as a file path"), std::string::npos);
}

// A short write: asked to end while it runs, the export finishes; one that
// fails then says so to nobody.
TEST(RawModel, AskedToEndItFinishesOrFailsShowingNothing) {
    const struct {
        const char* what;
        fixtures::TagSpec meta;
        bool fails; // before any hand-over: the stop is asked for before the export
    } cases[] = {
        {"while it writes", model({{{10, 6, 3, 68 * 5}}}, 1), false},
        {"before it fails", model({}, 0), true},
    };
    for (const auto& c : cases)
        for (const auto& sig : fixtures::kStopSignals) {
            Scene s(c.meta);
            // The lambda's result says which check failed: 1 the stop was not taken, 2 a message
            // was shown, 3 the export's outcome was not the one the case expects.
            const int ended = fixtures::inChild([&] {
                fixtures::SignalOnHandOver stop(sig.number);
                // In the failing case the stop is raised before the export starts.
                if (c.fails)
                    stop.raise();
                const bool exported = s.run("gun") != nullptr;
                if (!stop.stopTaken())
                    return 1;
                if (!s.rec.messages.empty())
                    return 2;
                return exported == !c.fails ? 0 : 3;
            });
            EXPECT_EQ(ended, 0) << sig.name << " " << c.what;
            // An export that was asked to stop while writing must still leave complete files.
            if (!c.fails) {
                EXPECT_EQ(fixtures::readFile(s.dir / "gun.vertices.bin"), s.vertexBytes(68 * 5, 68 * 3)) << sig.name;
                EXPECT_EQ(fixtures::readFile(s.dir / "gun.indeces.bin"), s.indexBytes(6, 24)) << sig.name;
            }
        }
}

TEST(RawModel, PartRecordsRoundTrip) {
    fixtures::TempDir dir;
    std::string bytes(132, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 + 5);
    fixtures::writeFile(dir / "p", bytes);
    auto s = platform::BinaryStream::open(dir / "p", true);
    struct_model_trianglestrip_header part;
    part.readPC(s.get());
    // A part record is 132 bytes on read.
    EXPECT_EQ(s->position(), 132);
    uint32_t stored;
    std::memcpy(&stored, &bytes[72], 4);
    // The index count read is the stored word plus two.
    EXPECT_EQ(uint32_t(part.index_count), stored + 2);
    s->setPosition(0);
    // The write goes out little-endian and must reproduce every byte, the adjusted index count
    // included.
    s->littleEndian = true;
    part.writestructpc(s.get());
    s->close();
    EXPECT_EQ(fixtures::readFile(dir / "p"), bytes);
}
