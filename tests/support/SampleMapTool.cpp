// sample-map OUT.map [TAGS]: writes a synthetic map of common tag classes,
// and a bitmaps.map of pixel bytes beside it, to try the programs without
// game files.
#include "tests/support/BitmapFixtures.h"
#include "tests/support/SyntheticMap.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sample-map OUT.map [TAGS]\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const long tags = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 300;
    if (tags < 2 || tags > 60000) {
        std::fprintf(stderr, "sample-map: TAGS must be from 2 to 60000\n");
        return 2;
    }
    try {
        if (!out.parent_path().empty())
            std::filesystem::create_directories(out.parent_path());
        auto spec = fixtures::sampleMap(static_cast<size_t>(tags), 512, 7);
        // A gradient of pixel bytes, enough for a few small textures of every format.
        std::string pixels(1 << 20, '\0');
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<char>((i * 7 + (i >> 8) * 13) & 0xFF);
        // Every bitmap tag of the sample holds real records, so selecting one
        // shows images rather than a damaged tag.
        const int formats[] = {14, 15, 16, 11, 6};
        size_t nth = 0;
        for (auto& t : spec.tags) {
            if (t.cls != "bitm")
                continue;
            fixtures::BitmapSpec b;
            b.format = int16_t(formats[nth++ % 5]);
            b.width = b.height = 32;
            b.pixels = fixtures::gradientPixels(b.format, 32, 32);
            const auto real = fixtures::bitmapTag(t.name, {b}, pixels);
            t.meta = real.meta;
            t.pointers = real.pointers;
            t.ids.clear();
        }
        // Bitmap tags with real records after them: a colour gradient whose
        // alpha rises down the image, in a few formats.
        std::vector<fixtures::BitmapSpec> images;
        for (auto [format, side] : std::vector<std::pair<int, int>>{{11, 256}, {16, 256}, {14, 128}, {6, 64}}) {
            fixtures::BitmapSpec b;
            b.format = int16_t(format);
            b.width = b.height = int16_t(side);
            b.pixels = fixtures::gradientPixels(format, side, side);
            images.push_back(b);
        }
        spec.tags.push_back(fixtures::bitmapTag("bitmaps\\gradient\\gradient", images, pixels));
        fixtures::build(spec).writeTo(out);
        const auto bitmaps = out.parent_path().empty() ? std::filesystem::path("bitmaps.map")
                                                        : out.parent_path() / "bitmaps.map";
        fixtures::writeFile(bitmaps, pixels);
        std::printf("wrote %s (%ld tags) and %s\n", out.string().c_str(), tags, bitmaps.string().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sample-map: %s\n", e.what());
        return 1;
    }
    return 0;
}
