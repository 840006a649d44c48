// The texture page's side of the main window. Its records and decoders live
// with the bitmap code; until they are linked in here, a bitmap tag shows
// the texture page with no images to list.
#include "ostrel/browser/Window1.h"

namespace ostrel {

void Window1::decodebitmdata(const std::shared_ptr<Tag>&) { textureimages->DeleteAllRows(); }

std::string Window1::formatIntToString(int32_t) { return {}; }

int32_t Window1::firstImageFormat() { return 0; }

} // namespace ostrel
