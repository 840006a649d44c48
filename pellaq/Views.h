// Pellaq's own controls on top of the window layer: a read-only text view
// for the patch's FILE_ID.DIZ text, a spinning indicator, and plain-text
// captions for texts that come from files.
#pragma once

#include "platform/ui/Controls.h"

#include <string>
#include <string_view>

namespace pellaq {

// Bytes up to the first NUL, decoded as UTF-8; each byte sequence that does
// not decode becomes U+FFFD. The result is UTF-8.
std::string decodeFileText(const char* cString);

// Multi-line, read-only, fixed-pitch (FILE_ID.DIZ texts are drawn in text
// characters). Shows its text as it stands: no markup.
class TextView : public platform::ui::Control {
public:
    TextView(platform::ui::Window& w, std::string name, platform::ui::Rect r, unsigned anchors);
    std::string text() const;
    void setText(const std::string& text);
};

class Spinner : public platform::ui::Control {
public:
    Spinner(platform::ui::Window& w, std::string name, platform::ui::Rect r, unsigned anchors);
    bool animating() const;
    void setAnimating(bool on);
};

// A caption that shows its text as plain text, never as markup.
platform::ui::StaticText* addPlainText(platform::ui::Window& w, std::string name, platform::ui::Rect r,
                                       unsigned anchors, const std::string& text = {});

} // namespace pellaq
