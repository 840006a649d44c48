// The scan's one-pass reading of structure files must agree with the XML
// reader on every file it takes, and leave every other file to it.
#include "ostrel/mapfile/StructureFile.h"
#include "ostrel/rebuild/StructureLists.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/StructureSample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel;

namespace {

// The sample structure file's lines without their line ends; every case below is rebuilt from
// them, so a line's index here is the k a variant replaces.
const auto& kLines = fixtures::kStructureSampleLines;

// The file with line k (from 0) replaced where `k` is given, ended by `end`.
std::string variant(const std::string& end, int k = -1, const std::string& line = {}) {
    std::string text;
    int at = 0;
    for (const char* l : kLines) {
        // The replacement gets the same end as every other line, so a replacement holding its own
        // "\r", as in "a blank line", adds one more line end.
        text += (at == k ? line : std::string(l)) + end;
        ++at;
    }
    return text;
}

struct Case {
    const char* what;
    std::string text;
    // This is the result readPlainStructure is expected to give for the text.
    bool plain; // whether the one-pass reading takes it
};

std::vector<Case> cases() {
    const std::string cr = "\r";
    std::string mixed;
    const char* turns[] = {"\r", "\n", "\r\n"};
    int t = 0;
    for (const char* l : kLines)
        mixed += std::string(l) + turns[t++ % 3];
    // The first group is taken by the one-pass reading and must match the XML reader; the rest
    // must be refused. "cut short" drops the last 12 bytes, and the zero-byte cases build the
    // string with an explicit length so the embedded '\0' stays in.
    return {
        {"CR line ends", variant("\r"), true},
        {"LF line ends", variant("\n"), true},
        {"CR LF line ends", variant("\r\n"), true},
        {"mixed line ends", mixed, true},
        {"no end after the root", variant(cr).substr(0, variant(cr).size() - 1), true},
        {"layout after the root", variant(cr) + " \t\r\n\n", true},
        {"spaces alone as a text", variant(cr, 14, "\t\t<Filename>   </Filename>"), true},
        {"twelve spaces as the Tag", variant(cr, 4, "\t<Tag>            </Tag>"), true},
        {"an empty Location", variant(cr, 7, "\t\t<Location></Location>"), true},
        {"spaces around a number", variant(cr, 7, "\t\t<Location> 0x8\t</Location>"), true},
        {"a Location without 0x", variant(cr, 12, "\t\t<Location>1C</Location>"), true},
        {"a bad count", variant(cr, 9, "\t\t<ChunkCount>x1</ChunkCount>"), true},
        {"a Location of two characters", variant(cr, 17, "\t\t<Location>24</Location>"), true},
        {"a Translation of one character", variant(cr, 8, "\t\t<Translation>9</Translation>"), true},
        {"spaces for a Tagclass", variant(cr, 18, "\t\t<Tagclass>  </Tagclass>"), true},
        {"a short Tagclass", variant(cr, 13, "\t\t<Tagclass>mt</Tagclass>"), true},
        {"a comment holding --", variant(cr, 1, "<!-- a -- b -->"), true},
        {"a > in a name", variant(cr, 14, "\t\t<Filename>rock > roll</Filename>"), true},
        {"an end tag twice", variant(cr, 14, "\t\t<Filename>rock</Filename></Filename>"), false},
        {"a name cut by a line end", variant(cr, 14, "\t\t<Filename>rock\n</Filename>"), false},
        {"an end tag of another name", variant(cr, 14, "\t\t<Filename>rock</Filenamex>"), false},
        {"the root's end followed by text on its line", variant(cr).substr(0, variant(cr).size() - 1) + " x", false},
        {"an escape in a name", variant(cr, 14, "\t\t<Filename>rock &amp; roll</Filename>"), false},
        {"a long name", variant(cr, 14, "\t\t<Filename>levels\\b40\\shaders\\ground cockpit glass_12387</Filename>"), true},
        {"an escape far into a name", variant(cr, 14, "\t\t<Filename>levels\\b40\\shaders\\ground &amp; glass</Filename>"), false},
        {"a zero byte far into a name",
         variant(cr, 14, std::string("\t\t<Filename>levels\\b40\\shaders\\gro\0und</Filename>", 49)), false},
        {"a line end far into a name", variant(cr, 14, "\t\t<Filename>levels\\b40\\shaders\\ground\r</Filename>"), false},
        {"a CDATA text", variant(cr, 14, "\t\t<Filename><![CDATA[rock]]></Filename>"), false},
        {"a blank line", variant(cr, 11, "\r\t<Dependency>"), false},
        {"a comment not closed", variant(cr, 1, "<!--->"), false},
        {"text after the root", variant(cr) + "x", false},
        {"a second root", variant(cr) + "<Results></Results>", false},
        {"a byte order mark", "\xEF\xBB\xBF" + variant(cr), false},
        {"cut short", variant(cr).substr(0, variant(cr).size() - 12), false},
        {"a zero byte in a text", variant(cr, 14, std::string("\t\t<Filename>ro\0ck</Filename>", 27)), false},
        {"an attribute", variant(cr, 6, "\t<Reflexive a=\"1\">"), false},
        {"children out of order", variant(cr, 8, "\t\t<ChunkCount>0x10</ChunkCount>"), false},
        {"an element of another kind", variant(cr, 11, "\t<Other>"), false},
        {"another indentation", variant(cr, 7, "  <Location>0x8</Location>"), false},
        {"another declaration", variant(cr, 0, "<?xml version=\"1.0\"?>"), false},
    };
}

TEST(PlainStructure, AgreesWithTheXmlReaderOnEveryFileItTakes) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<PlainElement> plain;
        // readPlainStructure both answers whether it takes the text and fills the elements it
        // read.
        const bool took = readPlainStructure(c.text, plain);
        EXPECT_EQ(took, c.plain);
        // A refused file is only checked for the refusal; the XML reader is not run on it.
        if (!took)
            continue;
        platform::XmlDocument doc;
        // Any file the one-pass reading takes must also load in the XML reader; on failure its
        // error message is printed.
        ASSERT_TRUE(doc.LoadXmlText(c.text)) << doc.error();
        // The root's children in document order are matched one for one with the plain elements,
        // so count and order must agree.
        const auto all = doc.Xql("Results/*");
        ASSERT_EQ(static_cast<size_t>(all.Length()), plain.size());
        for (size_t k = 0; k < plain.size(); ++k) {
            const auto e = all.Item(static_cast<int32_t>(k));
            EXPECT_EQ(e.Name(), plain[k].name);
            // An element with one text is compared with its first child's value.
            if (plain[k].texts == 1) { // Map, Tag, Filename: the element's own text
                EXPECT_EQ(e.Child(0).Value(), plain[k].text[0]) << "element " << k;
                // An empty text must give an element with no child at all, and any other text
                // exactly one child.
                EXPECT_EQ(e.ChildCount(), plain[k].text[0].empty() ? 0 : 1) << "element " << k;
                continue;
            }
            // Any other element must have exactly three children. Their names are checked in a
            // fixed order, which is why "children out of order" is among the refused files.
            ASSERT_EQ(e.ChildCount(), 3) << "element " << k;
            for (int ch = 0; ch < 3; ++ch) {
                static const char* const kReflexive[3] = {"Location", "Translation", "ChunkCount"};
                static const char* const kIdentifier[3] = {"Location", "Tagclass", "Filename"};
                EXPECT_EQ(e.Child(ch).Name(), (plain[k].name == "Reflexive" ? kReflexive : kIdentifier)[ch]);
                EXPECT_EQ(e.Child(ch).Child(0).Value(), plain[k].text[ch]) << "element " << k << " child " << ch;
            }
        }
    }
}

// The scan holds what it reads of a file that the plain reading and the
// lists took, with the numbers the lists read: those are the items the line
// reader reads too. (Of a file the lists refuse the scan holds nothing.)
TEST(PlainStructure, TheScansItemsAreTheLineReadersItems) {
    int compared = 0;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<PlainElement> plain;
        if (!readPlainStructure(c.text, plain))
            continue;
        FileLists lists;
        std::string why;
        std::vector<std::pair<double, double>> numbers;
        // On refusal readLists gives false with a reason in `why`; otherwise it fills `lists` and
        // the number pairs that forEachPlainItem reads back.
        if (!readLists(plain, 0x100, lists, why, numbers))
            continue; // such a file's items are never held
        ++compared;
        // The line reader with default rules must read every file the lists accepted.
        const auto want = readStructureItems(c.text, StructureReadRules{});
        ASSERT_TRUE(want);
        std::vector<StructureItem> got;
        // Each item is reported with its element index. The first is expected at 3, and each later
        // one one higher, so no element between is skipped or repeated.
        size_t next = 3;
        forEachPlainItem(plain, numbers, [&](size_t k, const StructureItemView& v) {
            EXPECT_EQ(k, next++);
            // The tag class and file name views are copied into owning strings so `got` holds its
            // own text.
            got.push_back({v.location, v.pointer, v.translation, std::string(v.tagclass), std::string(v.filename)});
        });
        ASSERT_EQ(got.size(), want->size());
        for (size_t k = 0; k < got.size(); ++k) {
            const auto& a = got[k];
            const auto& b = (*want)[k];
            // Locations agree if equal or if both are NaN; a NaN never equals itself, so `x != x`
            // holds only for NaN.
            EXPECT_TRUE(a.location == b.location || (a.location != a.location && b.location != b.location)) << k;
            EXPECT_EQ(a.pointer, b.pointer) << k;
            // Translations are compared the same way, letting two NaNs count as agreeing.
            EXPECT_TRUE(a.translation == b.translation || (a.translation != a.translation && b.translation != b.translation)) << k;
            EXPECT_EQ(a.tagclass, b.tagclass) << k;
            EXPECT_EQ(a.filename, b.filename) << k;
        }
    }
    EXPECT_GT(compared, 10);
}

} // namespace
