#pragma once

#include <cstdint>
#include <vector>

#include "norvu_icon.h"

namespace norvu {

// Windows icon file (.ico) holding two 16 x 16 images: 8 bits per pixel with a 256-entry palette,
// then 32 bits per pixel with alpha. Each carries the AND mask older Windows versions read.
class IcoFile {
public:
    [[nodiscard]] static std::vector<std::uint8_t> encode(const NorvuIcon::Paletted& paletted,
                                                          const IconPixels& trueColour);
};

}  // namespace norvu
