// What every import must give when it reads a model: faces whose corners are
// vertices of the list, and, when the model can be written, files of the
// sizes the formats fix.
#pragma once

#include "brenvo/converter/RawModelWriter.h"

#include <cstdlib>

inline void checkImported(const brenvo::VertexList& vertices, const brenvo::FaceList& faces, brenvo::FaceWriter writer,
                          bool pad) {
    size_t count = 0;
    for (const auto& v : vertices)
        count += v ? 1 : 0;
    for (const auto& f : faces)
        for (size_t k = 1; k <= 3; ++k)
            if (!f->v[k])
                std::abort();
    if (!brenvo::checkModel(vertices, faces).ok)
        return;
    auto raw = brenvo::buildRawModel(vertices, faces, writer, brenvo::Winding::Reversed, pad);
    const size_t n = (5 * faces.size() - 2) * 2;
    if (raw.vertices.size() != count * 68 || raw.indices.size() != (pad ? (n + 3) / 4 * 4 : n))
        std::abort();
}
