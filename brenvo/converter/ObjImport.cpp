/*
 * Parses OBJ text line by line into an ObjModel. readObj puts an empty element 0 into the vertex,
 * coordinate and normal lists, so the file's 1-based numbers index them directly. It feeds each
 * line to a Reader, which keeps the cleaned copy and field views of the current line, the line
 * number and the first refusal. "v", "vt" and "vn" lines append records. "f" lines resolve their
 * corners against the lists as they stand at that line and attach coordinates and normals to the
 * shared vertices. The first number that no record can hold stops the read.
 */
#include "ObjImport.h"

#include "brenvo/model/Globals.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Numbers.h"
#include "platform/core/Runtime.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace brenvo {

namespace {

// Every space ends a field, so two spaces in a row or a trailing space give an empty field. For
// example, "f 1 2 " splits into "f", "1", "2" and "".
void splitAtSpaces(std::string_view text, std::vector<std::string_view>& fields) {
    fields.clear();
    size_t start = 0;
    for (;;) {
        size_t sp = text.find(' ', start);
        if (sp == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return;
        }
        fields.push_back(text.substr(start, sp - start));
        start = sp + 1;
    }
}

} // namespace

void cleanFields(std::string_view line, std::string& cleaned, std::vector<std::string_view>& fields) {
    // Most lines need no cleaning: their fields are views of the line itself.
    if (line.find("  ") == std::string_view::npos && line.find('\t') == std::string_view::npos) {
        splitAtSpaces(line, fields);
        return;
    }
    // Each pass turns every pair of spaces into one, as a replace-all does.
    cleaned.assign(line);
    // Two passes shrink a run of up to four spaces to one. A longer run keeps more: five spaces
    // become three, then two.
    for (int pass = 0; pass < 2; ++pass) {
        size_t out = 0;
        for (size_t i = 0; i < cleaned.size(); ++i) {
            if (cleaned[i] == ' ' && i + 1 < cleaned.size() && cleaned[i + 1] == ' ') {
                cleaned[out++] = ' ';
                ++i;
            } else {
                cleaned[out++] = cleaned[i];
            }
        }
        cleaned.resize(out);
    }
    // Tabs become spaces only after the passes, so a tab beside a space still leaves an empty
    // field.
    for (char& c : cleaned)
        if (c == '\t')
            c = ' ';
    splitAtSpaces(cleaned, fields);
}

double fieldNumber(std::string_view f, bool& finite) {
    finite = true;
    size_t i = 0;
    if (i < f.size() && (f[i] == '+' || f[i] == '-'))
        ++i;
    // OR-ing with 0x20 lowercases ASCII letters, so "NaN", "INF" and "Infinity" are caught after
    // an optional sign.
    auto lower = [&](size_t at) { return at < f.size() ? char(f[at] | 0x20) : '\0'; };
    if ((lower(i) == 'n' && lower(i + 1) == 'a' && lower(i + 2) == 'n') ||
        (lower(i) == 'i' && lower(i + 1) == 'n' && lower(i + 2) == 'f')) {
        finite = false;
        return 0;
    }
    // Underflow reads as 0; overflow is no number a record can hold.
    const double value = platform::leadingDecimal(f).value;
    if (std::isinf(value)) {
        finite = false;
        return 0;
    }
    return value;
}

namespace {

struct Reader {
    ObjModel& m;
    std::string cleaned = {};
    std::vector<std::string_view> fields = {};
    size_t lineNumber = 0;
    std::string refusal = {};

    // Field i (from 1) as a coordinate; a missing field is 0.
    double coordinate(size_t i) {
        // fields[0] is the keyword, so coordinate(2) is the first number.
        if (i > fields.size())
            return 0;
        bool finite = true;
        double v = fieldNumber(fields[i - 1], finite);
        // A value beyond FLT_MAX would not survive the float record. Only the first such number
        // becomes the refusal, and readObj stops after that line.
        if (!finite || std::fabs(v) > double(FLT_MAX)) {
            if (refusal.empty())
                refusal = "Line " + std::to_string(lineNumber) + " of the OBJ file holds the number \"" +
                          std::string(fields[i - 1]) +
                          "\", which a vertex record cannot hold. Nothing was written.";
            return 0;
        }
        return v;
    }

    // A 1-based element number truncated toward zero; a negative one counts
    // back from the last line read (-1 is the latest), as the export writes
    // them. -1 when it names nothing in a list of `size` (element 0 included).
    static int64_t element(std::string_view part, size_t size) {
        // Plain digits, as nearly every file writes them, need no conversion through a double.
        if (!part.empty() && part.size() <= 9 &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // Nine digits stay below 10^9, so this sum cannot overflow. A 0 passes, since size is
            // at least 1, and names the empty element 0.
            int64_t v = 0;
            for (char c : part)
                v = v * 10 + (c - '0');
            return v < int64_t(size) ? v : -1;
        }
        bool finite = true;
        double v = std::trunc(fieldNumber(part, finite));
        // With size 5 (element 0 and four records), 5 and -5 are out of range, -1 gives 4 and -4
        // gives 1.
        if (!finite || v >= double(size) || v < -double(size))
            return -1;
        if (v < 0) {
            const int64_t back = int64_t(size) + int64_t(v);
            return back >= 1 ? back : -1;
        }
        return int64_t(v);
    }

    // These point into the model's lists. They stay valid through face(), which appends nothing to
    // those lists.
    struct Corner {
        const std::shared_ptr<Vertex>* vertex = nullptr;
        const std::shared_ptr<UV>* uv = nullptr;
        const std::shared_ptr<Normal>* normal = nullptr;
    };
    std::vector<Corner> corners = {};

    void face() {
        auto f = std::make_shared<Face>();
        const size_t count = fields.size();
        corners.clear();
        corners.resize(count);
        bool bad = false;
        // Field 1 is "f" and field i is corner i - 1. Corners 1 to 3 land in f->v[1..3]; later
        // corners are checked and can lend attributes to their vertices, but are not stored in the
        // face.
        for (size_t i = 2; i <= count; ++i) {
            const size_t k = i - 1;
            std::string_view field = fields[i - 1];
            std::string_view parts[3];
            size_t partCount = 0;
            // "7", "7/2", "7//4" and "7/2/4" split into one, two, three and three parts. Parts
            // past the third are counted but not kept.
            bool slashed = field.find('/') != std::string_view::npos;
            if (!slashed) {
                parts[0] = field;
                partCount = 1;
            } else {
                size_t start = 0;
                for (;;) {
                    size_t slash = field.find('/', start);
                    std::string_view p = field.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                               : slash - start);
                    if (partCount < 3)
                        parts[partCount] = p;
                    ++partCount;
                    if (slash == std::string_view::npos)
                        break;
                    start = slash + 1;
                }
            }
            const int64_t vi = element(parts[0], m.vertices.size());
            if (vi < 0) {
                bad = true;
            } else if (vi > 0) {
                Corner& c = corners[k];
                c.vertex = &m.vertices[size_t(vi)];
                // A texture or normal part of 0, or an empty one as in "7//4", points at the empty
                // element 0, and the vertex then takes that empty pointer.
                if (partCount >= 2) {
                    const int64_t ti = element(parts[1], m.uvs.size());
                    if (ti < 0)
                        bad = true;
                    else
                        c.uv = &m.uvs[size_t(ti)];
                }
                if (partCount >= 3) {
                    const int64_t ni = element(parts[2], m.normals.size());
                    if (ni < 0)
                        bad = true;
                    else
                        c.normal = &m.normals[size_t(ni)];
                }
            }
            if (corners[k].vertex && k <= 3)
                f->v[k] = *corners[k].vertex;
            platform::yieldToEventLoop();
        }
        // count < 4 means fewer than three corner fields after "f".
        const bool emptyCorner = count < 4 || !f->v[1] || !f->v[2] || !f->v[3];
        if (emptyCorner) {
            // A face that cannot make a triangle, as the beep has always said.
            platform::beep();
            ++m.emptyCorners;
        }
        // A bad face changes no vertex. If one of its corners is also empty, it has already beeped
        // above.
        if (bad) {
            ++m.facesLeftOut;
            return;
        }
        // Coordinates and normals belong to the shared vertex: the last face that gives them wins,
        // also one left out for an empty corner, whose other corners were read all the same.
        for (const auto& c : corners) {
            if (!c.vertex)
                continue;
            if (c.uv)
                (*c.vertex)->myuv = *c.uv;
            if (c.normal)
                (*c.vertex)->myNormal = *c.normal;
        }
        if (emptyCorner) {
            ++m.facesLeftOut;
            return;
        }
        m.faces.push_back(std::move(f));
    }

    void line(std::string_view raw) {
        // Counted before the keyword is looked at, so blank and skipped lines keep the line
        // numbers in refusals in step with the file.
        ++lineNumber;
        const size_t sp = raw.find(' ');
        const std::string_view keyword = raw.substr(0, sp);
        if (keyword == "v") {
            cleanFields(raw, cleaned, fields);
            auto v = std::make_shared<Vertex>();
            v->x = coordinate(2);
            v->y = coordinate(3);
            v->z = coordinate(4);
            v->index = int32_t(m.vertices.size()); // the counter starts at 1, as element 1 does
            m.vertices.push_back(std::move(v));
        } else if (keyword == "vt") {
            cleanFields(raw, cleaned, fields);
            auto uv = std::make_shared<UV>();
            const double h = Globals::booltoint(Globals::invertHorizontal);
            const double w = Globals::booltoint(Globals::invertVertical);
            // |h - u| mirrors u when h is 1 (0.25 becomes 0.75). When h is 0 it keeps u, with a
            // negative value made positive.
            uv->u = std::fabs(h - coordinate(2));
            uv->v = std::fabs(w - coordinate(3));
            m.uvs.push_back(std::move(uv));
        } else if (keyword == "vn") {
            cleanFields(raw, cleaned, fields);
            auto n = std::make_shared<Normal>();
            n->x = coordinate(2);
            n->y = coordinate(3);
            n->z = coordinate(4);
            m.normals.push_back(std::move(n));
        } else if (keyword == "f") {
            cleanFields(raw, cleaned, fields);
            face();
        }
        platform::yieldToEventLoop();
    }
};

} // namespace

Outcome readObj(std::string_view text, ObjModel& model) {
    model = ObjModel{};
    // Element 0 of each list stays null, so OBJ number n is element n.
    model.vertices.push_back(nullptr);
    model.uvs.push_back(nullptr);
    model.normals.push_back(nullptr);
    Reader r{model};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        r.line(text.substr(at, end - at));
        // The model keeps whatever was read before the refused line.
        if (!r.refusal.empty())
            return Outcome::refused(r.refusal);
        at = end + 1;
        // A line ends at \n or at \r, and \r followed by \n counts as one break, so CRLF files
        // number their lines the way LF files do.
        if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n')
            ++at;
    }
    // Left-out faces cause a refusal only when no face remains. Otherwise the read succeeds with
    // facesLeftOut set for leftOutMessage.
    if (model.faces.empty()) {
        if (model.facesLeftOut)
            return Outcome::refused(leftOutMessage(model) + " No face is left to convert. Nothing was written.");
        return Outcome::refused("The OBJ file holds no faces (\"f\" lines). Nothing was written.");
    }
    return {};
}

Outcome readObjFile(const std::string& path, ObjModel& model) {
    auto s = platform::BinaryStream::open(path, false);
    // A file that does not open is refused with an empty message.
    if (!s)
        return Outcome::refused("");
    const int64_t length = s->length();
    // The whole file is read in one piece; a negative length reads nothing.
    std::string text = s->read(size_t(length > 0 ? length : 0));
    s->close();
    return readObj(text, model);
}

std::string leftOutMessage(const ObjModel& m) {
    if (!m.facesLeftOut)
        return "";
    // One face gives "1 face was left out: …" and three give "3 faces were left out: …".
    return std::to_string(m.facesLeftOut) + (m.facesLeftOut == 1 ? " face was" : " faces were") +
           " left out: a face needs three corners, each naming a vertex, and any texture coordinate or normal "
           "it names, on lines above it.";
}

} // namespace brenvo
