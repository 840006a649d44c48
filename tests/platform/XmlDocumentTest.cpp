/*
 * Tests XmlDocument loading from a FolderItem or from text, and XPath-like queries through Xql
 * that return node lists in document order. XmlNode and XmlView are read through Item, Child, Name
 * and Value, and they keep answering after their document is reloaded or destroyed. Out-of-range
 * and null nodes answer empty. A failed load leaves an error text, a byte offset where one
 * applies, and an empty document. The XmlFile fixture writes each test's inputs as raw bytes into
 * a folder of its own and removes it afterwards.
 */
#include "platform/xml/XmlDocument.h"

#include "tests/support/UnwrittenFifos.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FolderItem;
using platform::XmlDocument;
using platform::XmlNode;

namespace {

// A structure file as extraction lays it out: CR line ends, tab indents,
// the declaration and a comment, items interleaved.
const char* kStructure =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r"
    "<!-- made for a test -->\r"
    "<Results>\r"
    "\t<Map>bloodgulch</Map>\r"
    "\t<Tag>mtibFFFFFFFF</Tag>\r"
    "\t<Filename>ui\\shell\\bg</Filename>\r"
    "\t<Reflexive>\r"
    "\t\t<Location>0x10</Location>\r"
    "\t\t<Translation>0x40</Translation>\r"
    "\t\t<ChunkCount>2</ChunkCount>\r"
    "\t</Reflexive>\r"
    "\t<Dependency>\r"
    "\t\t<Location>0x44</Location>\r"
    "\t\t<Tagclass>rdhsFFFFFFFF</Tagclass>\r"
    "\t\t<Filename>a\\b</Filename>\r"
    "\t</Dependency>\r"
    "\t<LoneID>\r"
    "\t\t<Location>0x48</Location>\r"
    "\t\t<Tagclass>mtibFFFFFFFF</Tagclass>\r"
    "\t\t<Filename>c</Filename>\r"
    "\t</LoneID>\r"
    "\t<Dependency>\r"
    "\t\t<Location>0x4C</Location>\r"
    "\t\t<Tagclass>2domFFFFFFFF</Tagclass>\r"
    "\t\t<Filename>d</Filename>\r"
    "\t</Dependency>\r"
    "</Results>\r";

// An element's own Value is empty, so its text is read from its first child; for a node with no
// children this reads the null child and gives "".
std::string textOf(const XmlNode& leaf) { return leaf.Child(0).Value(); }

class XmlFile : public ::testing::Test {
protected:
    // The name joins the run's random seed and the test's name, so each test writes into a folder
    // of its own.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("xmlreader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    FolderItem write(const std::string& name, const std::string& bytes) {
        // Binary mode writes the CR bytes and tabs exactly as given, with no newline translation.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return FolderItem(dir / name);
    }
};

} // namespace

TEST_F(XmlFile, QueriesAnswerInDocumentOrderIgnoringLineEndsAndTabs) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(write("a.bitm.xml", kStructure))) << doc.error();

    auto tag = doc.Xql("Results/Tag");
    ASSERT_EQ(tag.Length(), 1);
    EXPECT_EQ(textOf(tag.Item(0)), "mtibFFFFFFFF");

    auto deps = doc.Xql("Results/Dependency");
    ASSERT_EQ(deps.Length(), 2);
    EXPECT_EQ(textOf(deps.Item(0).Child(0)), "0x44");
    EXPECT_EQ(textOf(deps.Item(0).Child(1)), "rdhsFFFFFFFF");
    EXPECT_EQ(textOf(deps.Item(0).Child(2)), "a\\b");
    EXPECT_EQ(textOf(deps.Item(1).Child(0)), "0x4C");
    EXPECT_EQ(deps.Item(0).ChildCount(), 3);

    auto refl = doc.Xql("Results/Reflexive");
    ASSERT_EQ(refl.Length(), 1);
    EXPECT_EQ(refl.Item(0).Child(1).Name(), "Translation");
    // Child 2 of the Reflexive is ChunkCount, whose text is "2"; Child 1 shows that children are
    // indexed in file order.
    EXPECT_EQ(textOf(refl.Item(0).Child(2)), "2");

    auto all = doc.Xql("Results/*");
    std::vector<std::string> names;
    for (int32_t k = 0; k < all.Length(); ++k)
        names.push_back(all.Item(k).Name());
    // The two Dependency entries around LoneID come back in file order, not grouped by name.
    EXPECT_EQ(names, (std::vector<std::string>{"Map", "Tag", "Filename", "Reflexive", "Dependency", "LoneID",
                                               "Dependency"}));
}

TEST_F(XmlFile, NodesStayValidAfterTheirDocumentIsGoneOrReloaded) {
    // The document is held in an optional so that reset can destroy it while dep still refers to
    // one of its nodes.
    std::optional<XmlDocument> doc(std::in_place);
    ASSERT_TRUE(doc->LoadXml(write("a.xml", kStructure)));
    XmlNode dep = doc->Xql("Results/Dependency").Item(1);
    // The reload replaces the whole tree, yet dep, the second Dependency of the old text, still
    // reads its Filename "d".
    ASSERT_TRUE(doc->LoadXmlText("<Results><Tag>x</Tag></Results>"));
    EXPECT_EQ(textOf(dep.Child(2)), "d");
    doc.reset();
    EXPECT_EQ(textOf(dep.Child(1)), "2domFFFFFFFF");
}

TEST_F(XmlFile, OutOfRangeAndNullNodesAnswerEmpty) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXmlText(kStructure));
    auto deps = doc.Xql("Results/Dependency");
    // -1 is below the range; 2 and 1000 are past the two Dependency entries.
    for (int32_t k : {-1, 2, 1000}) {
        XmlNode n = deps.Item(k);
        EXPECT_TRUE(n.isNull()) << k;
        EXPECT_EQ(n.Xql("*").Length(), 0);
        EXPECT_EQ(n.ChildCount(), 0);
        EXPECT_EQ(n.Value(), "");
        EXPECT_EQ(n.Name(), "");
    }
    // Each Dependency has exactly three children, so 3 is the first index out of range.
    EXPECT_TRUE(deps.Item(0).Child(3).isNull());
    EXPECT_TRUE(deps.Item(0).Child(-1).isNull());
    // An element's own value is empty; its text is its child's.
    EXPECT_EQ(deps.Item(0).Child(0).Value(), "");
    EXPECT_EQ(deps.Item(0).Child(0).Child(0).Name(), "");
    EXPECT_EQ(doc.Xql("Results/Nothing").Length(), 0);
}

TEST_F(XmlFile, QueriesThatDoNotParseOrGiveNoNodesAnswerAnEmptyList) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXmlText(kStructure));
    // An unclosed bracket, an empty query, bare slashes, a function call, an unclosed text( and a
    // string literal each yield no nodes.
    for (const char* q : {"Results/[", "", "///", "count(Results)", "Results/Tag/text(", "\"text\""})
        EXPECT_EQ(doc.Xql(q).Length(), 0) << q;
}

TEST_F(XmlFile, MalformedOrMissingInputGivesAnErrorAndAnEmptyDocument) {
    // The cases cover no element at all, mismatched or missing end tags, a bare '<' in text, text
    // truncated at 200 bytes, an embedded NUL, odd leading bytes, a second root element and text
    // with no markup.
    const std::string cases[] = {
        "",
        "   \r\t",
        "<Results><Tag>mtib</Results>",
        "<Results><Tag>mtib</Tag>",
        "<Results><Tag>a < b</Tag></Results>",
        std::string(kStructure).substr(0, 200),
        std::string("<Results>\0</Results>", 20),
        "\xFF\xFE\x00<",
        "<Results></Results><Second/>",
        "just text",
    };
    int i = 0;
    for (const auto& text : cases) {
        XmlDocument doc;
        EXPECT_FALSE(doc.LoadXml(write("bad" + std::to_string(i++) + ".xml", text))) << i;
        EXPECT_FALSE(doc.error().empty());
        EXPECT_EQ(doc.Xql("Results/*").Length(), 0);
        EXPECT_EQ(doc.ChildCount(), 0);
    }
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadXml(FolderItem(dir / "missing.xml")));
    // A folder and a default FolderItem must both fail like a missing file.
    EXPECT_FALSE(doc.LoadXml(FolderItem(dir)));
    EXPECT_FALSE(doc.LoadXml(FolderItem()));
    EXPECT_FALSE(doc.error().empty());
}

// A failed load says at which byte of the text the fault was found.
TEST_F(XmlFile, AFailedLoadGivesTheByteOfItsFault) {
    const struct {
        std::string text;
        int64_t at; // -1: no fault in the text
    } cases[] = {
        {"<Results>\n\t< Tag>", 12},
        {"<Results><Tag>mtib</Tab></Results>", 20},
        {"<Results></Results>\n<Second/>", 21},
        {"<Results></Results>", -1},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        EXPECT_EQ(doc.LoadXmlText(c.text), c.at < 0) << c.text;
        EXPECT_EQ(doc.errorOffset(), c.at) << c.text;
    }
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadXml(FolderItem(dir / "missing.xml")));
    // A file that cannot be opened has no byte in its text to blame, so the offset stays -1.
    EXPECT_EQ(doc.errorOffset(), -1);
}

TEST_F(XmlFile, AFailedLoadEmptiesWhatTheDocumentHeld) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXmlText(kStructure));
    // The failed load must clear the tree that the earlier load built, not keep it.
    EXPECT_FALSE(doc.LoadXmlText("<Results>"));
    EXPECT_EQ(doc.Xql("Results/Tag").Length(), 0);
    EXPECT_TRUE(doc.LoadXmlText(kStructure));
    // A later successful load clears the error text left by the failure.
    EXPECT_TRUE(doc.error().empty());
}

TEST_F(XmlFile, DeepNestingLoadsAndQueriesWithoutExhaustingTheStack) {
    std::string text;
    // 200000 nested elements; a reader that recurses once per level would need that many stack
    // frames.
    const int depth = 200000;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXmlText(text));
    EXPECT_EQ(doc.Xql("a/a").Length(), 1);
    EXPECT_EQ(doc.Xql("Results/*").Length(), 0);
}

// Only a regular file is read: a device or a pipe in a tag tree (a planted
// link to /dev/zero, say) would otherwise be read without end.
// A FIFO no one writes is refused at once: its open would wait for a writer.
TEST_F(XmlFile, OnlyARegularFileIsRead) {
    const auto fifo = dir / "p.xml";
    fixtures::UnwrittenFifos fifos;
    ASSERT_TRUE(fifos.add(fifo));
    fifos.watch();
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadXml(FolderItem(fifo)));
    // The fixture counts readers that were left waiting on its FIFOs; zero means the load never
    // blocked waiting for a writer.
    EXPECT_EQ(fifos.readersLetGo(), 0) << "the read waited for a writer";
    EXPECT_EQ(doc.error(), "cannot open " + FolderItem(fifo).absolutePath());
    EXPECT_EQ(doc.Xql("Results/Tag").Length(), 0);
}

// A view answers as the node it stands for, down to the leaves, and as the
// null node out of range.
TEST_F(XmlFile, ViewsAnswerAsTheirNodes) {
    XmlDocument doc;
    // A comment after the root element must still load, unlike a second element.
    ASSERT_TRUE(doc.LoadXmlText(std::string(kStructure) + "<!-- -->"));
    const auto all = doc.Xql("Results/*");
    ASSERT_GT(all.Length(), 0);
    // k runs from -1 to Length so that both out-of-range ends are compared too.
    for (int32_t k = -1; k <= all.Length(); ++k) {
        const XmlNode n = all.Item(k);
        const platform::XmlView v = all.view(k);
        EXPECT_EQ(v.isNull(), n.isNull()) << k;
        EXPECT_EQ(v.name(), n.Name()) << k;
        EXPECT_EQ(v.value(), n.Value()) << k;
        // No child of Results has more than three children, so c = -1 and c = 3 always test null
        // children.
        for (int32_t c = -1; c <= 3; ++c) {
            EXPECT_EQ(v.child(c).isNull(), n.Child(c).isNull()) << k << " " << c;
            EXPECT_EQ(v.child(c).name(), n.Child(c).Name()) << k << " " << c;
            EXPECT_EQ(v.child(c).child(0).value(), n.Child(c).Child(0).Value()) << k << " " << c;
            EXPECT_EQ(n.Child(c).view().name(), n.Child(c).Name()) << k << " " << c;
        }
    }
}
