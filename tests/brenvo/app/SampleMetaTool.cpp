// brenvo_sample_meta MAP OUT.meta: writes a model meta for the map's first
// model tag (by name), with every block in use and shaders naming the map's
// shader tags, and its structure file beside it, as Brenvo's "save" writes
// them. For trying the converter window on a synthetic map.
#include "brenvo/model/Globals.h"
#include "brenvo/model/typeMod2FileStructure.h"
#include "tests/support/Mod2Meta.h"
#include "tests/support/SyntheticMap.h"

#include <cstdio>
#include <map>

using namespace brenvo;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brenvo_sample_meta MAP OUT.meta\n");
        return 2;
    }
    Globals::readInMap(platform::FolderItem(argv[1]));
    const std::map<std::string, std::shared_ptr<Tag>> models(Globals::modelDict.begin(), Globals::modelDict.end());
    if (models.empty()) {
        std::fprintf(stderr, "brenvo_sample_meta: %s has no model (mod2) tag\n", argv[1]);
        return 1;
    }
    const auto& [name, tag] = *models.begin();
    Globals::myFileName = name;
    Globals::offsetMagic = tag->offset;

    fixtures::Mod2Spec s;
    s.address = uint32_t(Globals::uberMagic) + uint32_t(Globals::offsetMagic);
    s.markers = {{"primary trigger", 1.0f, 2}, {"head", 0.5f, 1}};
    s.nodes = {"frame", "bone01", "bone02"};
    s.regions = {{"base", {{"default"}, {"damaged"}}}};
    s.geometries = {{{{30, 0, 0, 12, 0}, {60, 60, 60, 20, 816}}}, {{{90, 180, 180, 33, 2176}}}};
    const std::map<std::string, std::shared_ptr<Tag>> shaders(Globals::shaderDict.begin(), Globals::shaderDict.end());
    for (const auto& [shaderName, shader] : shaders) {
        s.shaders.push_back({shader->myclass.substr(0, 4), uint32_t(shader->ident)});
        if (s.shaders.size() == 3)
            break;
    }
    const std::string out = argv[2];
    fixtures::writeFile(out, fixtures::buildMod2(s).bytes);
    typeMod2FileStructure m;
    auto read = m.readFile(out);
    auto saved = read.ok ? m.savefile(out) : read;
    if (!saved.ok) {
        std::fprintf(stderr, "brenvo_sample_meta: %s\n", saved.message.c_str());
        return 1;
    }
    std::printf("wrote %s for %s\n", out.c_str(), name.c_str());
    return 0;
}
