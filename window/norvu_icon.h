#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace norvu {

struct IconPixel {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;  // straight, not premultiplied

    bool operator==(const IconPixel&) const = default;
};

inline constexpr int iconSize = 16;
using IconPixels = std::array<IconPixel, iconSize * iconSize>;  // rows top to bottom

// The window's icon: a green triangle pointing right, like a play sign, on a transparent ground,
// with a dark green left edge and a fill shaded from light green at the upper left to mid green.
// Drawn by code so that the window, the Windows .ico and the tests share one source.
class NorvuIcon {
public:
    struct Paletted {
        std::vector<IconPixel> palette;  // opaque colours; index 0 is the transparent ground
        std::array<std::uint8_t, iconSize * iconSize> indices{};  // rows top to bottom
    };

    /// The 32-bit version: anti-aliased edges and a soft grey shadow right of the slanted edges.
    [[nodiscard]] static IconPixels trueColour();
    /// The 256-colour version: the same triangle with hard edges and no shadow.
    [[nodiscard]] static Paletted paletted();
};

}  // namespace norvu
