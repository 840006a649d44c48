#include "ostrel/mapfile/XMLWriter.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

struct Item {
    const char* kind;
    std::string a, b, c;
};

// Writes a structure file in the order extraction uses.
std::string write(const std::string& mapName, const std::string& cls, const std::string& name,
                  const std::vector<Item>& items) {
    fixtures::TempDir dir;
    XMLWriter w;
    w.setOut(platform::BinaryStream::create(dir / "x.xml"));
    w.WriteStartDocument();
    w.writeComment("Tarnwick: Metadata Structure File");
    w.writeStartElement("Results");
    w.writeElementString("Map", mapName);
    w.writeElementString("Tag", cls);
    w.writeElementString("Filename", name);
    for (const auto& it : items) {
        bool reflexive = std::string(it.kind) == "Reflexive";
        w.writeStartElement(it.kind);
        w.writeElementString("Location", it.a);
        w.writeElementString(reflexive ? "Translation" : "Tagclass", it.b);
        w.writeElementString(reflexive ? "ChunkCount" : "Filename", it.c);
        w.writeEndElement();
    }
    w.writeEndElement();
    EXPECT_EQ(w.elements.size(), 1u);
    w.close();
    return fixtures::readFile(dir / "x.xml");
}

} // namespace

TEST(XMLWriter, WritesTheStructureFileLineLayoutExactly) {
    // The same file the fixture builder lays out for a tag with a pointer and two identifiers.
    fixtures::MapSpec spec;
    fixtures::TagSpec bitm;
    bitm.name = "ui\\logo";
    bitm.meta.assign(16, 0);
    fixtures::TagSpec gun;
    gun.cls = "mod2";
    gun.name = "models\\gun & co";
    gun.meta.assign(0x200, 0);
    gun.pointers = {{0x1A4, 0x10, -1}};
    gun.ids = {{0x10, 0, true}, {0x1B0, 0, false}};
    spec.tags = {bitm, gun};
    auto built = fixtures::build(spec);
    std::string expected = fixtures::structureFile(spec, built, 1, "Blood Gulch");

    std::string got = write("Blood Gulch", "2domFFFFFFFF", "models\\gun & co",
                            {{"Dependency", "0x10", "mtibFFFFFFFF", "ui\\logo"},
                             {"Reflexive", "0x1A4", "0x10", "-1"},
                             {"LoneID", "0x1B0", "mtibFFFFFFFF", "ui\\logo"}});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.find('\n'), std::string::npos);
    EXPECT_EQ(got.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r");
}

TEST(XMLWriter, EmptyFileAndEmptyValues) {
    std::string got = write("", "mtibFFFFFFFF", "a", {});
    EXPECT_EQ(got, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r"
                   "<!-- Tarnwick: Metadata Structure File -->\r"
                   "<Results>\r"
                   "\t<Map></Map>\r"
                   "\t<Tag>mtibFFFFFFFF</Tag>\r"
                   "\t<Filename>a</Filename>\r"
                   "</Results>\r");
}

TEST(XMLWriter, CommentsAreNeverIndentedAndUnbalancedEndsWriteNothing) {
    fixtures::TempDir dir;
    XMLWriter w;
    w.setOut(platform::BinaryStream::create(dir / "x.xml"));
    w.writeStartElement("a");
    w.writeStartElement("b");
    w.writeComment("c");
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.close();
    EXPECT_EQ(fixtures::readFile(dir / "x.xml"), "<a>\r\t<b>\r<!-- c -->\r\t</b>\r</a>\r");
}

TEST(XMLWriter, WithoutAStreamNothingHappens) {
    XMLWriter w;
    w.WriteStartDocument();
    w.writeStartElement("Results");
    w.writeElementString("Map", "x");
    w.writeComment("c");
    w.writeEndElement();
    w.close();
    EXPECT_EQ(w.elements, std::vector<std::string>{""});
    EXPECT_EQ(w.multiConcat("\t", 3), "\t\t\t");
}
