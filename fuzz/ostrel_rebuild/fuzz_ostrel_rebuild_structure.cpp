// Structure files and .meta lengths of a small tag tree, from fuzzed bytes:
// the XML reader, the scan, the dependency closure and the map writer must
// neither crash nor loop, and a rebuild either writes a whole map or none.
// Element lists are written in the layout extraction writes, then again with
// a comment after the root, which only the XML reader takes: both readings
// must make the same map with the same messages.
//
// Input: three .meta lengths (2 bytes each), a mode byte, then either raw
// text for both structure files or a list of elements built from the bytes.
#include "ostrel/mapfile/Map.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlReader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void put(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A source map with its index at 0x1000 and no tags of its own.
std::string sourceMap() {
    std::string b(0x1000 + 40, '\0');
    put(b, 0, 0x68656164);
    put(b, 4, 7);
    put(b, 8, 0x1000 + 40);
    put(b, 16, 0x1000);
    put(b, 20, 40);
    put(b, 0x1000, 0x40440000);
    put(b, 0x1000 + 4, 0xE1740000);
    return b;
}

std::string hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", v);
    return s;
}

const char* const kNames[] = {"a", "b", "c", "sub\\d", "gone", "a.x"};
const char* const kClasses[] = {"mtibFFFFFFFF", "psbsFFFFFFFF", "2domFFFFFFFF", "mtib", ""};

// Elements from bytes: five bytes each.
std::string elements(const uint8_t* p, size_t n, const std::string& tag) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- Metadata Structure File -->\r<Results>\r\t<Map>x</Map>\r\t<Tag>" + tag +
                    "</Tag>\r\t<Filename>n</Filename>\r";
    for (size_t k = 0; k + 5 <= n && k < 5 * 200; k += 5) {
        const uint32_t loc = uint32_t(p[k + 1]) * 4, other = uint32_t(p[k + 2]) * 4;
        switch (p[k] % 4) {
        case 0:
            s += "\t<Reflexive>\r\t\t<Location>" + hex(loc) + "</Location>\r\t\t<Translation>" + hex(other) +
                 "</Translation>\r\t\t<ChunkCount>" + std::to_string(p[k + 3]) + "</ChunkCount>\r\t</Reflexive>\r";
            break;
        case 1:
        case 2: {
            const char* kind = p[k] % 4 == 1 ? "Dependency" : "LoneID";
            s += std::string("\t<") + kind + ">\r\t\t<Location>" + hex(loc) + "</Location>\r\t\t<Tagclass>" +
                 kClasses[p[k + 3] % 5] + "</Tagclass>\r\t\t<Filename>" + kNames[p[k + 4] % 6] + "</Filename>\r\t</" +
                 kind + ">\r";
            break;
        }
        default:
            s += "\t<Dependency>\r\t\t<Location>" + hex(loc) + "</Location>\r\t</Dependency>\r";
        }
    }
    return s + "</Results>\r";
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

std::vector<std::string> shown;

struct Rebuilt {
    bool written = false;
    std::string failure;
    std::vector<std::string> messages;
    std::string bytes;
};

// Writes the tree and rebuilds it; the map, when written, is whole.
Rebuilt rebuild(const fs::path& dir, const size_t (&lengths)[3], const char* bClass, const std::string& xa,
                const std::string& xb) {
    for (const auto& e : fs::directory_iterator(dir))
        if (!e.is_directory())
            fs::remove(e.path());
    write(dir / "m.map", sourceMap());
    write(dir / "a.bitm.meta", std::string(lengths[0], 'a'));
    write(dir / "a.bitm.xml", xa);
    write(dir / (std::string("b.") + bClass + ".meta"), std::string(lengths[1], 'b'));
    write(dir / (std::string("b.") + bClass + ".xml"), xb);
    write(dir / "c.bitm.meta", std::string(lengths[2], 'c'));
    write(dir / "c.bitm.xml", "<Results><Tag>mtibFFFFFFFF</Tag></Results>");
    write(dir / "sub" / "d.bitm.meta", std::string(lengths[2] / 2, 'd'));
    write(dir / "sub" / "d.bitm.xml", xb);

    const std::string root = dir.string() + "/";
    shown.clear();
    Rebuilt r;
    {
        ostrel::MapBuilder b;
        b.defaultFolder = dir;
        const auto outcome =
            b.BuildMap(root + "m.map", {root + "a.bitm.meta", root + std::string("b.") + bClass + ".meta"});
        r.written = outcome.written;
        r.failure = outcome.failure;
        if (outcome.written) {
            // A whole map, ending where its header's end of metas says.
            std::ifstream in(outcome.output, std::ios::binary);
            r.bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            uint32_t end = 0;
            if (r.bytes.size() < 2048)
                __builtin_trap();
            std::memcpy(&end, r.bytes.data() + 8, 4);
            if (end != r.bytes.size())
                __builtin_trap();
        }
    }
    for (const auto& m : shown)
        if (m.rfind("So far, it takes ", 0) != 0)
            r.messages.push_back(m);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = [] {
        platform::setMessageBoxHook([](const std::string& m) { shown.push_back(m); });
        platform::setBeepHook([] {});
        platform::bindXmlReader();
        fs::path d = fs::temp_directory_path() / ("fuzz-rebuild-" + std::to_string(::getpid()));
        fs::create_directories(d / "sub");
        return d;
    }();
    if (size < 7)
        return 0;
    const size_t lengths[3] = {size_t(data[0] | data[1] << 8) % 0x1200, size_t(data[2] | data[3] << 8) % 0x1200,
                               size_t(data[4] | data[5] << 8) % 0x1200};
    const uint8_t mode = data[6];
    data += 7;
    size -= 7;

    std::string xa, xb;
    if (mode & 1) {
        const std::string text(reinterpret_cast<const char*>(data), size);
        platform::XmlDocument doc;
        if (doc.LoadXmlText(text)) {
            auto all = doc.Xql("Results/*");
            for (int32_t k = 0; k < all.Length(); ++k)
                for (int32_t c = 0; c < all.Item(k).ChildCount() && c < 8; ++c)
                    (void)all.Item(k).Child(c).Child(0).Value();
        }
        xa = xb = text; // the same text for both, so dependencies can loop between them
    } else {
        const size_t half = size / 2;
        xa = elements(data, half, "mtibFFFFFFFF");
        xb = elements(data + half, size - half, mode & 2 ? "psbsFFFFFFFF" : "mtibFFFFFFFF");
    }
    const char* bClass = (mode & 3) == 2 ? "sbsp" : "bitm";
    const Rebuilt plain = rebuild(dir, lengths, bClass, xa, xb);
    if (!(mode & 1)) {
        const std::string after = "<!-- x -->\r";
        const Rebuilt xml = rebuild(dir, lengths, bClass, xa + after, xb + after);
        if (plain.written != xml.written || plain.failure != xml.failure || plain.messages != xml.messages ||
            plain.bytes != xml.bytes)
            __builtin_trap();
    }
    return 0;
}
