// Brenvo's program-wide state: the converter window's option flags, the map
// read last for context (its header fields, magic and tag dictionaries), and
// where the edited model's meta lies in that map.
//
// All integers are signed 32-bit words; sums and differences wrap.
#pragma once

#include "Tag.h"
#include "platform/core/Dictionary.h"
#include "platform/core/FolderItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace brenvo {

using TagsByName = platform::Dictionary<std::shared_ptr<Tag>>;
using TagsByIdent = std::unordered_map<int32_t, std::shared_ptr<Tag>>;

namespace Globals {

inline bool ignoreNormals = false;
inline bool invertHorizontal = false;
inline bool invertVertical = false;
inline TagsByName modelDict;  // the map's mod2 entries
inline platform::FolderItem myMapFile;
inline TagsByName shaderDict; // senv, sgla, smet, soso and spla entries
inline int32_t offsetMagic = 0; // file offset in the map of the meta being edited
inline std::string myFileName;  // the edited tag's name
inline int32_t vertex_size = 0; // vertex data size of the model data block (index header +28)
inline int32_t modelsize = 0;   // model data block size (index header +32)
inline int32_t vertex_offset = 0; // file offset of the model data block (index header +20)
inline TagsByName identDict;      // every entry, one per name
inline int32_t offsettoindexdecomp = 0; // file offset of the tag index header
inline std::string mapName;             // display name from the map-name table
inline int32_t uberMagic = 0;           // the map's address magic
inline TagsByIdent realIdentDict;       // every entry by identifier

// Reads the header and tag index of a map (never its metas) into the state
// above. A missing file or one that does not open changes nothing; one that
// stands but does not open (a pipe, a folder, one not to be read) gives the
// words naming it, else the result is empty. Every count, offset and
// pointer comes from the file: a tag count the file cannot hold is cut to the
// entries it holds, names outside it are empty, and nothing is read past its end.
std::string readInMap(const platform::FolderItem& f);

// The display name of a map's 32 internal name bytes (NULs dropped); "" when
// the table does not know it.
std::string nameToRealName(const std::string& name);

int32_t booltoint(bool b);
// s repeated n times; "" for n of 0 or less.
std::string multiConcat(const std::string& s, int32_t n);

// The name of the tag held in identDict whose identifier is ident; "" when none is.
std::string nameOfIdent(int32_t ident);

} // namespace Globals

// The program's default folder, where its scratch file and "debug.txt" lie:
// the one the program chose at start-up (its per-user data folder), or a
// test's own; none until one is chosen.
platform::FolderItem defaultFolder();
// Takes `folder` for the default folder from now on.
void setDefaultFolder(const platform::FolderItem& folder);

} // namespace brenvo
