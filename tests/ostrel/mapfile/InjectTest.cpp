#include "Recorder.h"
#include "platform/core/BinaryStream.h"
#include "ostrel/mapfile/Map.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace ostrel;
using namespace ostrel::HexToDecimal;
namespace fs = std::filesystem;

namespace {

// A map with a few tags whose metas hold pointers and identifiers.
fixtures::MapSpec smallMap(uint32_t indexAddress = 0x40440000, size_t padBsp = 0) {
    fixtures::MapSpec spec;
    spec.indexAddress = indexAddress;
    spec.bsp.assign(256 + padBsp, 0xB5);
    auto add = [&](const char* cls, const char* parent, const char* name, size_t bytes) {
        fixtures::TagSpec t;
        t.cls = cls;
        t.parent = parent;
        t.name = name;
        t.hasMeta = std::string(cls) != "sbsp";
        if (t.hasMeta)
            t.meta.assign(bytes, 0x33);
        spec.tags.push_back(t);
    };
    add("scnr", "", "levels\\test\\test", 64);
    add("sbsp", "", "levels\\test\\test_bsp", 0);
    add("bitm", "", "ui\\logo", 64);
    add("senv", "shdr", "shaders\\metal", 48);
    add("mod2", "", "models\\gun", 128);
    auto& gun = spec.tags[4];
    gun.pointers = {{8, 0x40, 2}, {0x48, 0x70, -1}};
    gun.ids = {{28, 2, true}, {60, 3, false}, {0x5C, 3, true}};
    return spec;
}

struct Scene {
    fixtures::TempDir dir{"inject"};
    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    Map map;
    fs::path mapPath;

    explicit Scene(fixtures::MapSpec s, const std::string& name = "test.map") : spec(std::move(s)) {
        built = fixtures::build(spec);
        mapPath = dir / name;
        built.writeTo(mapPath);
        freshTables();
        map.openFile(platform::FolderItem(mapPath));
        map.readFile();
    }
    std::string bytes() const { return fixtures::readFile(mapPath); }
    // Writes tag i's .meta and structure file into the folder, as extraction would.
    platform::FolderItem extract(size_t i, const fs::path& folder, const std::string& stem = "tag") {
        fs::create_directories(folder);
        fixtures::writeFile(folder / (stem + ".meta"), fixtures::metaFile(built, i));
        fixtures::writeFile(folder / (stem + ".xml"), fixtures::structureFile(spec, built, i, "Blood Gulch"));
        return platform::FolderItem(folder / (stem + ".meta"));
    }
    static uint32_t wordOf(const std::string& b, size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    }
};

} // namespace

TEST(Inject, BackAtItsOwnPlaceTheMapIsByteIdentical) {
    Recorder rec;
    Scene s(smallMap());
    const std::string before = s.bytes();
    for (size_t i : {0u, 2u, 3u, 4u}) {
        auto f = s.extract(i, s.dir / "tree", "t" + std::to_string(i));
        auto r = s.map.injectMeta(f, s.map.tags[i + 1], 0);
        EXPECT_TRUE(r.written && r.relocated) << r.refusal;
        EXPECT_EQ(r.size, s.built.tags[i].metaSize);
    }
    EXPECT_EQ(s.bytes(), before);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(rec.beeps, 0);
}

TEST(Inject, IntoAnotherMapPointersFollowAndIdentifiersTakeItsTags) {
    Recorder rec;
    Scene from(smallMap());
    auto f = from.extract(4, from.dir / "tree");

    // The other map: another magic, another layout, other identifiers for the same tags.
    auto otherSpec = smallMap(0x50000000, 1000);
    for (size_t i = 0; i < otherSpec.tags.size(); ++i)
        otherSpec.tags[i].ident = 0xF0000000u + uint32_t(i) * 0x10001u;
    std::swap(otherSpec.tags[2], otherSpec.tags[3]); // bitm and senv change places
    otherSpec.tags[4].ids = {};
    otherSpec.tags[4].pointers = {};
    Scene to(otherSpec, "other.map");
    const std::string before = to.bytes();

    auto r = to.map.injectMeta(f, to.map.tags[5], 0);
    ASSERT_TRUE(r.written && r.relocated) << r.refusal;
    const std::string after = to.bytes();
    const uint32_t p = to.built.tags[4].metaOffset;
    const uint32_t magic = to.built.magic;
    EXPECT_EQ(Scene::wordOf(after, p + 8), p + 0x40 + magic);
    EXPECT_EQ(Scene::wordOf(after, p + 0x48), p + 0x70 + magic);
    EXPECT_EQ(Scene::wordOf(after, p + 28), to.built.tags[3].ident);   // the bitm, now entry 3
    EXPECT_EQ(Scene::wordOf(after, p + 60), to.built.tags[2].ident);   // the senv, by class and name
    EXPECT_EQ(Scene::wordOf(after, p + 0x5C), to.built.tags[2].ident);
    // Everything else in the map is untouched, and the meta's other bytes arrived as they were.
    std::string meta = fixtures::metaFile(from.built, 4);
    for (size_t k = 0; k < after.size(); ++k) {
        bool inMeta = k >= p && k < p + meta.size() - 4;
        if (!inMeta) {
            ASSERT_EQ(after[k], before[k]) << k;
            continue;
        }
        size_t w = (k - p) / 4 * 4;
        if (w == 8 || w == 0x48 || w == 28 || w == 60 || w == 0x5C)
            continue;
        ASSERT_EQ(after[k], meta[k - p]) << k;
    }
}

TEST(Inject, WritePositionsAndResults) {
    Recorder rec;
    Scene s(smallMap());
    auto f = s.extract(2, s.dir / "tree"); // the 64-byte bitm, no items
    const double len = double(fs::file_size(f.path()) - 4);

    // The BSP goes to 0x800 whatever offset is given; result 0.
    auto r = s.map.injectMeta(f, s.map.tags[2], 0x20000);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.size, 0);
    EXPECT_EQ(s.bytes().substr(0x800, 64), fixtures::metaFile(s.built, 2).substr(0, 64));
    EXPECT_EQ(endOfSBSP, 0x800 + 64);

    // Another tag with an explicit offset; the file grows to hold it.
    r = s.map.injectMeta(f, s.map.tags[4], 0x20000);
    EXPECT_EQ(r.size, len);
    EXPECT_EQ(s.bytes().size(), 0x20000u + 64);

    // Offset 0x800 for a non-BSP tag: written there, result 0.
    r = s.map.injectMeta(f, s.map.tags[4], 0x800);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.size, 0);
    EXPECT_TRUE(rec.messages.empty());
}

TEST(Inject, MissingFilesAreReportedWithTheirMessages) {
    Recorder rec;
    Scene s(smallMap());
    auto f = s.extract(4, s.dir / "tree");
    fs::remove(s.dir / "tree" / "tag.xml");
    const uint32_t p = s.built.tags[4].metaOffset;

    // Structure file missing: the meta is copied unrelocated and the size is still reported.
    auto r = s.map.injectMeta(f, s.map.tags[5], 0x20000);
    EXPECT_TRUE(r.written);
    EXPECT_FALSE(r.relocated);
    EXPECT_EQ(r.size, double(fs::file_size(f.path()) - 4));
    EXPECT_EQ(rec.messages, std::vector<std::string>{"xmlr = nil"});
    EXPECT_EQ(Scene::wordOf(s.bytes(), 0x20000 + 8), p + 0x40 + s.built.magic); // as it came

    // The .meta itself missing: nothing written.
    rec.messages.clear();
    const std::string before = s.bytes();
    r = s.map.injectMeta(platform::FolderItem(s.dir / "tree" / "gone.meta"), s.map.tags[5], 0);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.size, 0); // a rebuild's running position stays where it was
    EXPECT_EQ(rec.messages, std::vector<std::string>{"f = nil"});
    EXPECT_EQ(s.bytes(), before);

    // A map without a file: nothing happens, nothing is said.
    rec.messages.clear();
    Map none;
    r = none.injectMeta(f, s.map.tags[5], 0);
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(rec.messages.empty());
}

TEST(Inject, RefusedInjectionsLeaveTheMapByteIdentical) {
    Recorder rec;
    Scene s(smallMap());
    auto good = s.extract(4, s.dir / "tree");
    const std::string before = s.bytes();

    fixtures::writeFile(s.dir / "tree" / "short.meta", "abc");
    fixtures::writeFile(s.dir / "tree" / "short.xml", "");
    fixtures::writeFile(s.dir / "tree" / "out.meta", fixtures::metaFile(s.built, 4));
    std::string xml = fixtures::structureFile(s.spec, s.built, 4, "");
    // A last item whose word would lie just past the copied meta.
    std::string outside = "\t<Reflexive>\r\t\t<Location>0x80</Location>\r\t\t<Translation>0x0</Translation>\r"
                          "\t\t<ChunkCount>1</ChunkCount>\r\t</Reflexive>\r";
    xml.insert(xml.rfind("</Results>"), outside);
    fixtures::writeFile(s.dir / "tree" / "out.xml", xml);
    // A location with more digits than a number holds.
    fixtures::writeFile(s.dir / "tree" / "huge.meta", fixtures::metaFile(s.built, 4));
    std::string huge = fixtures::structureFile(s.spec, s.built, 4, "");
    std::string hugeItem = outside;
    hugeItem.replace(hugeItem.find("0x80"), 4, "0x1" + std::string(300, '0'));
    huge.insert(huge.rfind("</Results>"), hugeItem);
    fixtures::writeFile(s.dir / "tree" / "huge.xml", huge);

    auto zeroTag = std::make_shared<Tag>(*s.map.tags[5]);
    zeroTag->offset = 0;

    struct Case {
        const char* what;
        platform::FolderItem f;
        std::shared_ptr<Tag> t;
        int beeps;
    } cases[] = {
        {"write position 0", good, zeroTag, 1},
        {"meta shorter than 4 bytes", platform::FolderItem(s.dir / "tree" / "short.meta"), s.map.tags[5], 0},
        {"item outside the meta", platform::FolderItem(s.dir / "tree" / "out.meta"), s.map.tags[5], 0},
        {"item far outside the meta", platform::FolderItem(s.dir / "tree" / "huge.meta"), s.map.tags[5], 0},
    };
    for (const auto& c : cases) {
        rec.beeps = 0;
        auto r = s.map.injectMeta(c.f, c.t, 0);
        EXPECT_FALSE(r.written) << c.what;
        EXPECT_FALSE(r.refusal.empty()) << c.what;
        EXPECT_EQ(r.size, 0) << c.what;
        EXPECT_EQ(rec.beeps, c.beeps) << c.what;
        EXPECT_EQ(s.bytes(), before) << c.what;
    }
    EXPECT_TRUE(rec.messages.empty());
}

TEST(Inject, TheLineReaderTakesOnlyTheExactLayout) {
    Recorder rec;
    Scene s(smallMap());
    const std::string head = fixtures::structureFile(s.spec, s.built, 2, "");
    const std::string top = head.substr(0, head.rfind("</Results>"));
    const std::string item = "\t<Reflexive>\r\t\t<Location>0x8</Location>\r\t\t<Translation>0x10</Translation>\r"
                             "\t\t<ChunkCount>1</ChunkCount>\r\t</Reflexive>\r";
    const std::string item2 = "\t<Reflexive>\r\t\t<Location>0xC</Location>\r\t\t<Translation>0x20</Translation>\r"
                              "\t\t<ChunkCount>1</ChunkCount>\r\t</Reflexive>\r";
    struct Case {
        const char* what;
        std::string xml;
        bool at8, atC;
    } cases[] = {
        {"only the header lines", top + "</Results>\r", false, false},
        {"two items", top + item + item2 + "</Results>\r", true, true},
        {"no end line: read to the end", top + item + item2, true, true},
        {"a blank line ends the reading", top + item + "\r" + item2 + "</Results>\r", true, false},
        {"two TABs: not an item", top + "\t" + item + "</Results>\r", false, false},
        {"blank after the tag: not an item", top + "\t<Reflexive> \r" + item.substr(13) + "</Results>\r", false, false},
        {"cut right after a value", top + item + item2.substr(0, item2.find("<ChunkCount>") - 2), true, true},
        {"line feeds are line ends too", [&] {
             std::string x = top + item + "</Results>\r";
             std::replace(x.begin(), x.end(), '\r', '\n');
             return x;
         }(), true, false},
    };
    const uint32_t p = 0x30000;
    for (const auto& c : cases) {
        fs::create_directories(s.dir / "lr");
        fixtures::writeFile(s.dir / "lr" / "x.meta", fixtures::metaFile(s.built, 2));
        fixtures::writeFile(s.dir / "lr" / "x.xml", c.xml);
        auto r = s.map.injectMeta(platform::FolderItem(s.dir / "lr" / "x.meta"), s.map.tags[3], p);
        ASSERT_TRUE(r.written) << c.what << r.refusal;
        std::string b = s.bytes();
        EXPECT_EQ(Scene::wordOf(b, p + 8) == p + 0x10 + s.built.magic, c.at8) << c.what;
        EXPECT_EQ(Scene::wordOf(b, p + 12) == p + 0x20 + s.built.magic, c.atC) << c.what;
    }
}

TEST(Inject, ARebuildLooksTagsUpByTheirPathInTheTree) {
    Recorder rec;
    Scene s(smallMap());
    auto f = s.extract(4, s.dir / "tree");
    auto newBitm = std::make_shared<Tag>();
    newBitm->ident = 0x12345678;
    s.map.strSource = (s.dir / "src").string() + "/";
    s.map.myFileNameTagDict = std::make_shared<platform::Dictionary<std::shared_ptr<TagsByName>>>();
    (*s.map.myFileNameTagDict)["bitm"] = std::make_shared<TagsByName>();
    (*(*s.map.myFileNameTagDict)["bitm"])[s.map.strSource + "ui/logo.bitm.meta"] = newBitm;

    const uint32_t p = 0x40000;
    auto r = s.map.injectMeta(f, s.map.tags[5], p);
    ASSERT_TRUE(r.written);
    std::string b = s.bytes();
    EXPECT_EQ(Scene::wordOf(b, p + 28), 0x12345678u);
    // The senv is not in the rebuild's dictionary: its words keep what the meta brought.
    EXPECT_EQ(Scene::wordOf(b, p + 60), s.built.tags[3].ident);
}

namespace {

// Writes to one file reach it only as far as `allow` says, while it lives.
struct WriteFaults {
    std::function<size_t(int64_t at, size_t n)> allow;
    explicit WriteFaults(fs::path file) {
        platform::BinaryStream::setWriteFaultHook([this, file](const fs::path& p, int64_t at, size_t n) {
            return p == file && allow ? allow(at, n) : n;
        });
    }
    ~WriteFaults() { platform::BinaryStream::setWriteFaultHook(nullptr); }
};

// The process may write no file beyond `bytes` while it lives; a write past
// that fails with EFBIG (the signal that would end the process is ignored).
struct FileSizeLimit {
    rlimit before{};
    void (*handler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before);
        handler = signal(SIGXFSZ, SIG_IGN);
        rlimit now = before;
        now.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, handler);
    }
};

} // namespace

TEST(Inject, AWriteThatStopsPartWayIsUndone) {
    Recorder rec;
    Scene s(smallMap());
    auto f = s.extract(4, s.dir / "tree");
    const std::string before = s.bytes();
    // The gun's meta at the place of the logo, whose bytes differ.
    const uint32_t p = s.built.tags[2].metaOffset;
    struct Case {
        const char* what;
        size_t putBack; // how much of the write that puts the old bytes back reaches the map
        bool restored;
    } cases[] = {
        {"the old bytes are put back", SIZE_MAX, true},
        {"putting them back fails too", 0, false},
    };
    for (const auto& c : cases) {
        int writes = 0;
        InjectResult r;
        {
            WriteFaults faults(s.mapPath);
            faults.allow = [&](int64_t, size_t n) { return ++writes == 1 ? n / 2 : std::min(n, c.putBack); };
            r = s.map.injectMeta(f, s.map.tags[3], 0);
        }
        EXPECT_FALSE(r.written) << c.what;
        EXPECT_TRUE(r.writeFailed) << c.what;
        EXPECT_EQ(r.restored, c.restored) << c.what;
        EXPECT_EQ(r.at, p) << c.what;
        EXPECT_EQ(r.size, 0) << c.what;
        const std::string after = s.bytes();
        if (c.restored) {
            EXPECT_TRUE(after == before) << c.what;
        } else {
            // Half of the relocated meta went in: the map is changed.
            EXPECT_TRUE(after.substr(0, p) == before.substr(0, p)) << c.what;
            EXPECT_FALSE(after.substr(p, 64) == before.substr(p, 64)) << c.what;
            EXPECT_TRUE(after.substr(p + 64) == before.substr(p + 64)) << c.what;
            fixtures::writeFile(s.mapPath, before);
        }
    }

    // A write that would grow the map past the largest file the process may
    // write: part of it goes in, the rest fails, and the map is cut back to
    // its old length with its old bytes.
    const int64_t length = int64_t(before.size());
    InjectResult r;
    {
        FileSizeLimit limit(rlim_t(length + 16));
        r = s.map.injectMeta(f, s.map.tags[5], int32_t(length - 32));
    }
    EXPECT_TRUE(r.writeFailed);
    EXPECT_TRUE(r.restored);
    EXPECT_TRUE(s.bytes() == before);
    EXPECT_TRUE(rec.messages.empty());
}

// A rebuild measures each .meta at its scan and prepares it later: a file
// that changed in between is refused, never cut to the length measured.
TEST(Inject, AMetaOfAnotherLengthThanMeasuredIsRefused) {
    Recorder rec;
    Scene s(smallMap());
    auto f = s.extract(4, s.dir / "tree");
    const int64_t measured = static_cast<int64_t>(fs::file_size(f.path()));
    for (int64_t given : {measured - 8, measured + 8}) {
        SCOPED_TRACE(given);
        PreparedMeta m = s.map.prepareMeta(f, s.map.tags[4], 0x20000, given, s.map.intMagic);
        EXPECT_FALSE(m.bytes);
        EXPECT_EQ(m.result.refusal, "The .meta file could not be read whole.");
    }
    PreparedMeta whole = s.map.prepareMeta(f, s.map.tags[4], 0x20000, measured, s.map.intMagic);
    ASSERT_TRUE(whole.bytes);
    EXPECT_EQ(static_cast<int64_t>(whole.bytes->size()), measured - 4);
}
