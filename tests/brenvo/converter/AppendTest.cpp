// Append Models' "Append": where the new data lands, the header fields that
// change, every other byte kept, and refusals that leave the map untouched.
#include "ConverterFixture.h"

#include "brenvo/converter/AppendModels.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"
#include "tests/support/FileModeChecks.h"
#include "tests/support/FileSteps.h"
#include "tests/support/KeptAccess.h"
#include "tests/support/PlainUser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace brenvo;

namespace {

// Reads a little-endian 32-bit word, so the bytes 10 02 00 00 give 0x210 = 528. The caller must
// leave at least four bytes from at.
uint32_t word(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// Byte i is seed + 7·i modulo 256, so seed 1 gives 1, 8, 15 and so on. Because 7 is odd, no byte
// repeats within 256 bytes, and different seeds give data whose moved copies can be told apart.
std::string pattern(size_t n, uint8_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(uint8_t(seed + i * 7));
    return s;
}

} // namespace

// Each test calls makeMap itself, so a test can first point mapPath into another folder.
struct AppendTest : ConverterTest {
    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    std::filesystem::path mapPath = dir / "m.map";

    // A block of 340 bytes of vertex data and 60 of index data, and tags
    // whose metas lie behind the index.
    void makeMap() {
        spec.bsp = std::vector<uint8_t>(256, 0x5A);
        const std::string v = pattern(340, 1), i = pattern(60, 101);
        spec.vertices.assign(v.begin(), v.end());
        spec.indices.assign(i.begin(), i.end());
        const char* names[] = {"models\\a", "models\\b", "shaders\\c"};
        const char* classes[] = {"mod2", "mod2", "senv"};
        for (int t = 0; t < 3; ++t) {
            fixtures::TagSpec tag;
            tag.cls = classes[t];
            tag.name = names[t];
            const std::string meta = pattern(96, uint8_t(30 * t));
            tag.meta.assign(meta.begin(), meta.end());
            spec.tags.push_back(tag);
        }
        // The map is built, written, read into the globals and made the open map.
        // appendModelsAction checks those globals against the file, and the "no map open" case
        // clears myMapFile.
        built = fixtures::build(spec);
        built.writeTo(mapPath);
        Globals::readInMap(platform::FolderItem(mapPath));
        Globals::myMapFile = platform::FolderItem(mapPath);
    }
};

// 136 new vertex bytes and 20 new index bytes grow the map by 156. The block keeps its offset, and
// everything from the old index data on moves.
TEST_F(AppendTest, WorkedExampleKeepsEveryOtherByte) {
    makeMap();
    const std::string before = fixtures::readFile(mapPath);
    const std::string V = pattern(136, 200), I = pattern(20, 250);
    put("n.vertices", V);
    put("n.indices", I);
    const size_t block = built.modelOffset, index = built.indexOffset;
    ASSERT_EQ(Globals::vertex_size, 340);
    // 340 vertex bytes plus 60 index bytes make the model block's 400.
    ASSERT_EQ(Globals::modelsize, 400);
    appendModelsAction(platform::FolderItem(dir / "n.vertices"), platform::FolderItem(dir / "n.indices"));
    EXPECT_TRUE(script.shown().empty());
    const std::string after = fixtures::readFile(mapPath);
    ASSERT_EQ(after.size(), before.size() + 156);
    // Old vertex data, new vertex data, old index data, new index data.
    EXPECT_EQ(after.substr(2048, block + 340 - 2048), before.substr(2048, block + 340 - 2048));
    EXPECT_EQ(after.substr(block + 340, 136), V);
    // The old index data follows the new vertices at block + 340 + 136 = block + 476. The new
    // indices come after it at block + 476 + 60 = block + 536.
    EXPECT_EQ(after.substr(block + 476, 60), before.substr(block + 340, 60));
    EXPECT_EQ(after.substr(block + 536, 20), I);
    // Behind the block everything moves by 156; only the three words change.
    std::string expected = before.substr(block + 400);
    std::string moved = after.substr(block + 556);
    ASSERT_EQ(moved.size(), expected.size());
    // The tag index's position within the moved tail, which runs from the old block end at block +
    // 400.
    const size_t at = index - (block + 400);
    // Index words +28 and +32 now hold the vertex size 476 and the block size 556. They are copied
    // back from the old bytes so the rest of the tail can be compared byte for byte.
    EXPECT_EQ(word(moved, at + 28), 476u);
    EXPECT_EQ(word(moved, at + 32), 556u);
    moved.replace(at + 28, 8, expected.substr(at + 28, 8));
    EXPECT_EQ(moved, expected);
    // Header word 16 holds the index offset, moved by the 156 added bytes. It is put back before
    // the header is compared.
    EXPECT_EQ(word(after, 16), index + 156);
    std::string header = after.substr(0, 2048), oldHeader = before.substr(0, 2048);
    header.replace(16, 4, oldHeader.substr(16, 4));
    EXPECT_EQ(header, oldHeader); // the length word and the rest of the header stay
    // Index word +20 still names the block's offset, since the block itself does not move.
    EXPECT_EQ(word(moved, at + 20), block);
    EXPECT_EQ(Globals::offsettoindexdecomp, int32_t(index + 156));
    EXPECT_EQ(Globals::vertex_size, 476);
    EXPECT_EQ(Globals::modelsize, 556);
    EXPECT_EQ(files(), (std::vector<std::string>{"m.map", "n.indices", "n.vertices"}));

    // The map reads again with the new sizes, and every meta through its moved address.
    const int32_t oldMagic = Globals::uberMagic;
    Globals::readInMap(platform::FolderItem(mapPath));
    EXPECT_EQ(Globals::vertex_size, 476);
    EXPECT_EQ(Globals::modelsize, 556);
    EXPECT_EQ(Globals::vertex_offset, int32_t(block));
    // The metas lie 156 bytes further into the file, and the magic read back is 156 lower. The
    // loop below checks that every tag's offset, as read, finds its meta's bytes unchanged.
    EXPECT_EQ(Globals::uberMagic, oldMagic - 156);
    ASSERT_EQ(Globals::identDict.size(), 3u);
    for (size_t t = 0; t < 3; ++t) {
        auto tag = Globals::identDict.at(spec.tags[t].name);
        EXPECT_EQ(after.substr(size_t(tag->offset), 96), std::string(spec.tags[t].meta.begin(), spec.tags[t].meta.end()));
    }
}

// The first Append adds 68 + 8 bytes and the second 136 + 0, which is 212 in all. The second
// file's vertices follow the first's at block + 408. The old 60 index bytes sit at block + 544,
// and the first file's indices follow them. An empty index file is accepted.
TEST_F(AppendTest, SecondAppendGoesBehindTheFirstAndEmptyIndicesAddVerticesOnly) {
    makeMap();
    const size_t block = built.modelOffset;
    put("a.vertices", pattern(68, 3));
    put("a.indices", pattern(8, 9));
    put("b.vertices", pattern(136, 40));
    put("b.indices", "");
    appendModelsAction(platform::FolderItem(dir / "a.vertices"), platform::FolderItem(dir / "a.indices"));
    appendModelsAction(platform::FolderItem(dir / "b.vertices"), platform::FolderItem(dir / "b.indices"));
    EXPECT_TRUE(script.shown().empty());
    const std::string after = fixtures::readFile(mapPath);
    EXPECT_EQ(after.substr(block + 340, 68), pattern(68, 3));
    EXPECT_EQ(after.substr(block + 408, 136), pattern(136, 40));
    EXPECT_EQ(after.substr(block + 544 + 60, 8), pattern(8, 9));
    EXPECT_EQ(Globals::vertex_size, 340 + 68 + 136);
    EXPECT_EQ(Globals::modelsize, 400 + 68 + 8 + 136);
    EXPECT_EQ(Globals::offsettoindexdecomp, int32_t(built.indexOffset + 212));
    EXPECT_EQ(after.size(), built.bytes.size() + 212);
}

TEST_F(AppendTest, RefusalsLeaveTheMapAsItWas) {
    makeMap();
    put("ok.vertices", pattern(68, 1));
    put("ok.indices", pattern(4, 1));
    put("odd.vertices", pattern(67, 1));
    put("odd.indices", pattern(3, 1));
    const std::string before = fixtures::readFile(mapPath);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::optional<platform::FolderItem> v, i;
        const char* says;
    };
    // Wraps a name in the test folder as a chosen file. std::nullopt stands for a file that was
    // not chosen.
    auto item = [&](const char* n) { return std::optional<platform::FolderItem>(platform::FolderItem(dir / n)); };
    const auto keep = [] {};
    // Each case breaks one rule. 67 bytes is not a whole number of 68-byte records, and 3 bytes is
    // not a whole number of 16-bit indices. 68 × 31,600,000 = 2,148,800,000 bytes is past 2^31 =
    // 2,147,483,648.
    const Case cases[] = {
        {"no map open", [] { Globals::myMapFile = platform::FolderItem(); }, item("ok.vertices"), item("ok.indices"),
         "No map is open"},
        {"no vertex file chosen", keep, std::nullopt, item("ok.indices"), "Choose both"},
        {"no index file chosen", keep, item("ok.vertices"), std::nullopt, "Choose both"},
        {"a file that cannot be opened", keep, item("gone.vertices"), item("ok.indices"), "\"gone.vertices\" could not"},
        {"vertex file of 67 bytes", keep, item("odd.vertices"), item("ok.indices"), "68-byte"},
        {"index file of 3 bytes", keep, item("ok.vertices"), item("odd.indices"), "16-bit"},
        {"globals of another map", [] { Globals::vertex_size += 68; }, item("ok.vertices"), item("ok.indices"),
         "no longer matches"},
        {"index offset beyond the map", [] { Globals::offsettoindexdecomp = 1 << 30; }, item("ok.vertices"),
         item("ok.indices"), "tag index does not lie"},
        {"block reaching into the index",
         [&] {
             // The index's block-size word is set to the same value, so the globals still match
             // the file. Only the bound, a block that runs into the index, refuses the Append.
             Globals::modelsize = int32_t(built.indexOffset);
             auto b = built;
             b.setWord(built.indexOffset + 32, uint32_t(Globals::modelsize));
             b.writeTo(mapPath);
         },
         item("ok.vertices"), item("ok.indices"), "does not lie between"},
        {"sizes beyond 32 bits",
         [&] {
             // A vertex file that would push the index offset past 2^31: checked by length alone.
             std::filesystem::resize_file(dir / "ok.vertices", 68ull * 31600000);
         },
         item("ok.vertices"), item("ok.indices"), "32-bit offsets"},
    };
    // Each case rereads the globals from the built map before its arrange step. The map is
    // compared with its bytes after arrange, because some cases rewrite it there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        Globals::readInMap(platform::FolderItem(mapPath));
        Globals::myMapFile = platform::FolderItem(mapPath);
        c.arrange();
        const std::string now = fixtures::readFile(mapPath);
        appendModelsAction(c.v, c.i);
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find(c.says), std::string::npos) << script.shown()[0];
        EXPECT_NE(script.shown()[0].find("The map was not changed."), std::string::npos);
        EXPECT_EQ(fixtures::readFile(mapPath), now);
        // Restores the built bytes, since an arrange step may have written the map.
        built.writeTo(mapPath);
    }
    EXPECT_EQ(fixtures::readFile(mapPath), before);
    // ok.vertices is removed because the last case resized it. The listing then shows that no case
    // left a temporary file.
    std::filesystem::remove(dir / "ok.vertices");
    auto names = files();
    EXPECT_EQ(names, (std::vector<std::string>{"m.map", "odd.indices", "odd.vertices", "ok.indices"}));
}

// The folder is made 0555 and the Append runs as a plain user, so no copy can be created beside
// the map.
TEST_F(AppendTest, MapInAFolderThatTakesNoNewFileIsNotTouched) {
    std::filesystem::create_directory(dir / "ro");
    mapPath = dir / "ro" / "m.map";
    makeMap();
    put("ok.vertices", pattern(68, 1));
    put("ok.indices", pattern(4, 1));
    ::chmod((dir / "ro").c_str(), 0555);
    fixtures::asPlainUser(dir.path(), [&] {
        // A forked copy of a GUI process has none of Qt's threads to draw with.
        platform::setEventPump(nullptr);
        // Exactly one message, naming the missing temporary copy. The map's bytes and the globals
        // stay as they were.
        appendModelsAction(platform::FolderItem(dir / "ok.vertices"), platform::FolderItem(dir / "ok.indices"));
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find("No temporary copy"), std::string::npos);
        EXPECT_EQ(fixtures::readFile(mapPath), built.string());
        EXPECT_EQ(Globals::vertex_size, 340);
    });
    ::chmod((dir / "ro").c_str(), 0755);
}

// The grown map takes the map's name through the file layer, whose faults reach it.
TEST_F(AppendTest, AGrownMapThatCannotTakeTheMapsNameLeavesTheMap) {
    makeMap();
    put("n.vertices", pattern(136, 200));
    put("n.indices", pattern(20, 250));
    {
        // Only the rename onto the map's path fails. The braces end the faults before the checks
        // read the files.
        fixtures::StepFaults faults(
            [&](platform::FileStep s, const std::filesystem::path& p) { return s == platform::FileStep::Rename && p == mapPath; });
        appendModelsAction(platform::FolderItem(dir / "n.vertices"), platform::FolderItem(dir / "n.indices"));
    }
    EXPECT_EQ(script.shown(), std::vector<std::string>{"The grown map could not be put in place of the map. The map was not changed."});
    EXPECT_EQ(fixtures::readFile(mapPath), built.string());
    // The grown copy that could not take the map's name is gone as well.
    EXPECT_EQ(files(), (std::vector<std::string>{"m.map", "n.indices", "n.vertices"}));
    EXPECT_EQ(Globals::vertex_size, 340);
}

// The grown map takes the map's place by a rename, which the map's own mode
// does not stop: a map its owner protected is refused as the other writers refuse it.
TEST_F(AppendTest, AMapItsOwnerMadeReadOnlyIsNotTouched) {
    makeMap();
    put("n.vertices", pattern(136, 200));
    put("n.indices", pattern(20, 250));
    fixtures::asPlainUser(dir.path(), [&] {
        platform::setEventPump(nullptr);
        // None of these modes gives the owner write access. The check after each run shows the
        // mode itself is also kept.
        for (const unsigned mode : {0444u, 0400u, 0555u}) {
            SCOPED_TRACE(mode);
            ASSERT_EQ(::chmod(mapPath.c_str(), mode), 0);
            script.clear();
            appendModelsAction(platform::FolderItem(dir / "n.vertices"), platform::FolderItem(dir / "n.indices"));
            EXPECT_EQ(script.shown(), std::vector<std::string>{"\u201Cm.map\u201D is read-only. The map was not changed."});
            EXPECT_EQ(fixtures::modeOf(mapPath), mode);
            EXPECT_EQ(fixtures::readFile(mapPath), built.string());
            EXPECT_EQ(files(), (std::vector<std::string>{"m.map", "n.indices", "n.vertices"}));
            EXPECT_EQ(Globals::vertex_size, 340);
        }
    });
}

// On the first write into the copy beside the map, the hook moves the copy to moved and puts a
// link to mine at its name. std::exchange clears swap, so this happens once.
TEST_F(AppendTest, TheGrownCopyTakesTheMapsPermissionsNeverThroughItsName) {
    namespace fs = std::filesystem;
    makeMap();
    fs::permissions(mapPath, fs::perms(0640), fs::perm_options::replace);
    put("n.vertices", pattern(136, 200));
    put("n.indices", pattern(20, 250));
    const fs::path mine = dir / "mine", moved = dir / "moved";
    fixtures::writeFile(mine, "notes");
    fs::permissions(mine, fs::perms(0700), fs::perm_options::replace);
    // While the copy is written, its name is taken for a link to a file of the user's.
    std::function<void(const fs::path&)> swap = [&](const fs::path& copy) {
        fs::rename(copy, moved);
        fs::create_symlink(mine, copy);
    };
    platform::BinaryStream::setWriteFaultHook([&](const fs::path& p, int64_t, size_t n) {
        if (swap && fixtures::isCopyBeside(p, mapPath))
            std::exchange(swap, nullptr)(p);
        return n;
    });
    appendModelsAction(platform::FolderItem(dir / "n.vertices"), platform::FolderItem(dir / "n.indices"));
    // The hook is cleared so later tests write without it.
    platform::BinaryStream::setWriteFaultHook(nullptr);
    // mine keeping 0700 and its contents while moved has the map's 0640 shows the mode went to the
    // file that was written, not to whatever the name then pointed at.
    EXPECT_EQ(fs::symlink_status(mine).permissions(), fs::perms(0700)) << "what the link names keeps its own";
    EXPECT_EQ(fixtures::readFile(mine), "notes");
    EXPECT_EQ(fs::symlink_status(moved).permissions(), fs::perms(0640)) << "the copy written has the map's";
}

// Another user who opened the copy while it was written would keep the
// grown map whatever mode it got later: it is the user's alone until whole.
TEST_F(AppendTest, TheGrownCopyIsItsOwnersWhileWrittenInASharedFolderThenHasTheMapsMode) {
    // An empty made is what the test requires before it goes on.
    fixtures::StickyPlace place(dir);
    ASSERT_EQ(place.made, "");
    mapPath = place.folder() / "m.map";
    put("n.vertices", pattern(136, 200));
    put("n.indices", pattern(20, 250));
    fixtures::AnotherUserOnCall other(fixtures::SharedPlace::kOther,
                                      [&] { return fixtures::theyAreRefusedAll(place.folder(), "m.map"); });
    // makeMap runs inside the loop, so each mode starts from a fresh map.
    for (const unsigned mode : fixtures::kReplacedModes) {
        SCOPED_TRACE(mode);
        makeMap();
        ASSERT_EQ(::chmod(mapPath.c_str(), mode), 0);
        unsigned whileWritten = 0;
        int refused = -1;
        platform::BinaryStream::setWriteFaultHook([&](const std::filesystem::path& p, int64_t, size_t n) {
            // refused starts at -1, so the mode is recorded and the other user runs only at the
            // copy's first write.
            if (refused < 0 && fixtures::isCopyBeside(p, mapPath)) {
                whileWritten = fixtures::modeOf(p);
                refused = other.run();
            }
            return n;
        });
        script.clear();
        appendModelsAction(platform::FolderItem(dir / "n.vertices"), platform::FolderItem(dir / "n.indices"));
        platform::BinaryStream::setWriteFaultHook(nullptr);
        EXPECT_TRUE(script.shown().empty());
        EXPECT_EQ(Globals::vertex_size, 340 + 136);
        // While written, the copy has kPrivateMode. Once in place, the map has the mode it had
        // before.
        EXPECT_EQ(whileWritten, platform::kPrivateMode) << "while written";
        EXPECT_EQ(fixtures::modeOf(mapPath), mode) << "in place";
        EXPECT_EQ(refused, 0) << "0: refused with EACCES, 1: opened";
    }
}

TEST_F(AppendTest, TheGrownMapKeepsWhoMayReadIt) {
    // Acting as other users needs an effective user id of 0.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    put("n.vertices", pattern(136, 200));
    put("n.indices", pattern(20, 250));
    EXPECT_EQ(fixtures::notKept(
                  dir.path(), "m.map",
                  [&](const std::filesystem::path& f) {
                      // The map is built at the path the helper gives.
                      mapPath = f;
                      makeMap();
                  },
                  [&](const std::filesystem::path&) {
                      // A forked copy of a GUI process has none of Qt's threads:
                      // drawing there would wait on them for ever.
                      platform::setEventPump(nullptr);
                      script.clear();
                      appendModelsAction(platform::FolderItem(dir / "n.vertices"),
                                         platform::FolderItem(dir / "n.indices"));
                      // The act counts as done only when no message was shown and the vertex size
                      // grew by the 136 appended bytes.
                      return script.shown().empty() && Globals::vertex_size == 340 + 136;
                  },
                  /*keepsBackup=*/false, /*refusesSwaps=*/true),
              std::vector<std::string>{});
}
