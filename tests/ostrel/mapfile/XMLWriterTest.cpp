/*
 * Checks that XMLWriter writes structure files byte for byte: each line ends in a lone CR and is
 * indented with one TAB per open element. The helper write() drives one writer in the order
 * extraction uses, and the tests compare its output with text built by hand or by the fixture
 * builder. The cases cover empty values, comments at any depth, end calls with nothing open, a
 * writer with no stream, lines of many lengths that cross piece boundaries, writers nested inside
 * one another, and handing control to the event pump. The file is read back only after close().
 */
#include "ostrel/mapfile/XMLWriter.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/Streams.h"
#include "platform/core/Runtime.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// One child element of Results. kind becomes the element name, and a, b and c become its three
// children: Location first, then Translation and ChunkCount when kind is "Reflexive", else
// Tagclass and Filename.
struct Item {
    const char* kind;
    std::string a, b, c;
};

// Writes a structure file in the order extraction uses.
std::string write(const std::string& mapName, const std::string& cls, const std::string& name,
                  const std::vector<Item>& items) {
    fixtures::TempDir dir;
    XMLWriter w;
    w.setOut(fixtures::createStream(dir / "x.xml"));
    w.WriteStartDocument();
    w.writeComment("Tarnwick: Metadata Structure File");
    w.writeStartElement("Results");
    w.writeElementString("Map", mapName);
    w.writeElementString("Tag", cls);
    w.writeElementString("Filename", name);
    for (const auto& it : items) {
        // Only the exact text "Reflexive" switches the child names, so "Dependency" and "LoneID"
        // both get Tagclass and Filename.
        bool reflexive = std::string(it.kind) == "Reflexive";
        w.writeStartElement(it.kind);
        w.writeElementString("Location", it.a);
        w.writeElementString(reflexive ? "Translation" : "Tagclass", it.b);
        w.writeElementString(reflexive ? "ChunkCount" : "Filename", it.c);
        w.writeEndElement();
    }
    w.writeEndElement();
    // With every start matched by an end, the element list is back to one entry, its base level
    // (the {""} that WithoutAStreamNothingHappens checks).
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
    // This pointer is the Reflexive item passed below: location 0x1A4, translation 0x10, count -1.
    gun.pointers = {{0x1A4, 0x10, -1}};
    // The write below lists these two identifiers as a Dependency at 0x10 and a LoneID at 0x1B0,
    // both naming ui\logo.
    gun.ids = {{0x10, 0, true}, {0x1B0, 0, false}};
    spec.tags = {bitm, gun};
    auto built = fixtures::build(spec);
    // The expected text is the fixture's structure file for the second tag, gun, whose name is
    // passed to write() below.
    std::string expected = fixtures::structureFile(spec, built, 1, "Blood Gulch");

    // "2domFFFFFFFF" is the class "mod2" reversed, followed by eight F characters, the same
    // pattern "mtibFFFFFFFF" follows for "bitm".
    std::string got = write("Blood Gulch", "2domFFFFFFFF", "models\\gun & co",
                            {{"Dependency", "0x10", "mtibFFFFFFFF", "ui\\logo"},
                             {"Reflexive", "0x1A4", "0x10", "-1"},
                             {"LoneID", "0x1B0", "mtibFFFFFFFF", "ui\\logo"}});
    EXPECT_EQ(got, expected);
    // No LF anywhere, so every line ends in a CR alone.
    EXPECT_EQ(got.find('\n'), std::string::npos);
    // The declaration is 39 characters, and its CR makes 40.
    EXPECT_EQ(got.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r");
}

TEST(XMLWriter, EmptyFileAndEmptyValues) {
    // An empty value still gets its start and end tags, as <Map></Map>, and no items adds nothing
    // between Filename and </Results>.
    std::string got = write("", "mtibFFFFFFFF", "a", {});
    EXPECT_EQ(got, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r"
                   "<!-- Tarnwick: Metadata Structure File -->\r"
                   "<Results>\r"
                   "\t<Map></Map>\r"
                   "\t<Tag>mtibFFFFFFFF</Tag>\r"
                   "\t<Filename>a</Filename>\r"
                   "</Results>\r");
}

// The comment is written while two elements are open yet gets no TABs. The third writeEndElement
// has nothing open and adds no bytes.
TEST(XMLWriter, CommentsAreNeverIndentedAndUnbalancedEndsWriteNothing) {
    fixtures::TempDir dir;
    XMLWriter w;
    w.setOut(fixtures::createStream(dir / "x.xml"));
    w.writeStartElement("a");
    w.writeStartElement("b");
    w.writeComment("c");
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.close();
    EXPECT_EQ(fixtures::readFile(dir / "x.xml"), "<a>\r\t<b>\r<!-- c -->\r\t</b>\r</a>\r");
}

// No setOut, so each call writes nothing and the close goes through without a stream.
TEST(XMLWriter, WithoutAStreamNothingHappens) {
    XMLWriter w;
    w.WriteStartDocument();
    w.writeStartElement("Results");
    w.writeElementString("Map", "x");
    w.writeComment("c");
    w.writeEndElement();
    w.close();
    EXPECT_EQ(w.elements, std::vector<std::string>{""});
    // multiConcat repeats its string the given number of times: "\t" three times gives three TABs.
    EXPECT_EQ(w.multiConcat("\t", 3), "\t\t\t");
}

TEST(XMLWriter, LinesOfEverySizeAcrossPieceEndsAreWrittenWhole) {
    // Values from empty to longer than a whole piece, at depths 0 to 40, so
    // that lines end just before, at and past every piece boundary.
    fixtures::TempDir dir;
    std::string expected;
    {
        XMLWriter w;
        w.setOut(fixtures::createStream(dir / "x.xml"));
        std::vector<std::string> open;
        auto tabs = [&] { return std::string(open.size(), '\t'); };
        // The lengths lie around small powers of two, and round % 5 adds 0 to 4 more. 4093 plus
        // those few characters reaches past a 4096-byte boundary.
        const std::vector<size_t> sizes = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 100, 4093};
        size_t k = 0;
        for (int round = 0; round < 4000; ++round) {
            // Because 7 and 13 share no factor, k * 7 % 13 visits all 13 sizes in a shuffled order
            // before repeating.
            size_t n = sizes[(k++ * 7) % sizes.size()] + (round % 5);
            // This case wins when both match. Round 2250 meets both tests (2250 % 900 == 450 and
            // 2250 % 500 == 250) and gets 1 MiB plus 0 characters.
            if (round % 900 == 450)
                n = (1 << 20) + round % 3; // longer than a piece
            else if (round % 500 == 250)
                n = 65535;
            std::string value(n, static_cast<char>('a' + round % 26));
            // Names run from E0 to E12 followed by 0 to 18 'n's, so the tag lengths shift the line
            // ends as well.
            std::string name = std::string("E") + std::to_string(round % 13) + std::string(round % 19, 'n');
            // The tests are tried in order, so round 0, divisible by all of them, opens an
            // element. Depth stops at 40, and a close needs something open.
            if (round % 7 == 0 && open.size() < 40) {
                expected += tabs() + "<" + name + ">\r";
                open.push_back(name);
                w.writeStartElement(name);
            } else if (round % 11 == 0 && !open.empty()) {
                std::string last = open.back();
                open.pop_back();
                expected += tabs() + "</" + last + ">\r";
                w.writeEndElement();
            } else if (round % 17 == 0) {
                expected += "<!-- " + value + " -->\r";
                w.writeComment(value);
            } else {
                expected += tabs() + "<" + name + ">" + value + "</" + name + ">\r";
                w.writeElementString(name, value);
            }
        }
        // Closes whatever is still open so that both the text and the writer end balanced.
        while (!open.empty()) {
            std::string last = open.back();
            open.pop_back();
            expected += tabs() + "</" + last + ">\r";
            w.writeEndElement();
        }
        w.close();
    }
    const std::string got = fixtures::readFile(dir / "x.xml");
    // Sizes are compared first, and EXPECT_TRUE keeps a failure from printing megabytes of text.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST(XMLWriter, WritersInsideOneAnotherKeepTheirOwnPieces) {
    // A writer made while another is open, as when one extraction runs inside
    // another's hand-over, must not share its buffer.
    fixtures::TempDir dir;
    {
        XMLWriter a;
        a.setOut(fixtures::createStream(dir / "a.xml"));
        a.writeStartElement("A");
        for (int i = 0; i < 3; ++i) {
            {
                XMLWriter b;
                b.setOut(fixtures::createStream(dir / ("b" + std::to_string(i) + ".xml")));
                b.writeStartElement("B");
                // Writer a writes while b is open, so their output interleaves in time but must
                // not mix in the files.
                a.writeElementString("a", std::to_string(i));
                b.writeElementString("b", std::to_string(i));
                b.writeEndElement();
                b.close();
            }
            a.writeElementString("after", std::to_string(i));
        }
        a.writeEndElement();
        a.close();
    }
    EXPECT_EQ(fixtures::readFile(dir / "a.xml"), "<A>\r\t<a>0</a>\r\t<after>0</after>\r\t<a>1</a>\r\t<after>1</after>\r"
                                                 "\t<a>2</a>\r\t<after>2</after>\r</A>\r");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fixtures::readFile(dir / ("b" + std::to_string(i) + ".xml")),
                  "<B>\r\t<b>" + std::to_string(i) + "</b>\r</B>\r");
}

TEST(XMLWriter, IndentedLinesHandControlToTheEventLoop) {
    fixtures::TempDir dir;
    int pumps = 0;
    // Interval 0 lets the pump run at each chance the writer offers. Both settings are restored
    // after the writer is closed.
    platform::setPumpInterval(0);
    platform::setEventPump([&] { ++pumps; });
    {
        XMLWriter w;
        w.setOut(fixtures::createStream(dir / "x.xml"));
        w.writeStartElement("Results");
        for (int i = 0; i < 640; ++i)
            w.writeElementString("Location", "0x10");
        w.writeEndElement();
        w.close();
    }
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10'000);
    // At least one hand-over for every few lines, and one at the end.
    EXPECT_GE(pumps, 640 / 32);
}
