/*
 * Builds a complete .ico file in memory from the two forms of the icon. Each image is encoded
 * first as a headerless-file bitmap: info header, palette if it has one, colour rows and AND mask.
 * The encoder then writes the directory, whose offsets depend on the finished image sizes, and
 * appends the images in the same order. All output goes through one little-endian byte buffer.
 */
#include "ico_file.h"

#include <cstddef>

namespace norvu {

namespace {

constexpr std::uint32_t bitmapHeaderSize = 40;
constexpr std::uint32_t paletteEntries = 256;
constexpr std::uint32_t maskRowBytes = 4;  // 16 bits, padded to a 32-bit boundary

// Grows a byte buffer, writing the low byte first whatever the host's byte order: u32(1128), which
// is 0x468, gives 68 04 00 00.
class Bytes {
public:
    void u8(std::uint32_t value) { data.push_back(static_cast<std::uint8_t>(value & 0xFFU)); }
    void u16(std::uint32_t value) {
        u8(value);
        u8(value >> 8U);
    }
    void u32(std::uint32_t value) {
        u16(value & 0xFFFFU);
        u16(value >> 16U);
    }

    std::vector<std::uint8_t> data;
};

// Row by row from the top: (3, 2) is 2 * 16 + 3 = 35. Both coordinates must lie in 0 to iconSize -
// 1; nothing checks them.
std::size_t at(int x, int y) {
    return static_cast<std::size_t>(y * iconSize + x);
}

// BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
void bitmapHeader(Bytes& out, std::uint32_t bitCount, std::uint32_t imageBytes,
                  std::uint32_t coloursUsed) {
    out.u32(bitmapHeaderSize);
    out.u32(iconSize);
    out.u32(2 * iconSize);
    out.u16(1);
    out.u16(bitCount);
    out.u32(0);  // no compression
    out.u32(imageBytes);
    out.u32(0);
    out.u32(0);
    out.u32(coloursUsed);
    out.u32(0);
}

// Rows bottom to top, a set bit for each transparent pixel.
template <typename Transparent>
void andMask(Bytes& out, Transparent transparent) {
    for (int y = iconSize - 1; y >= 0; --y) {
        std::uint32_t bits = 0;
        for (int x = 0; x < iconSize; ++x) {
            if (transparent(x, y)) {
                // The leftmost pixel takes the highest bit, so the high byte goes out first,
                // unlike in u16. With pixels 0 and 15 transparent the row is 80 01 00 00.
                bits |= 0x8000U >> static_cast<unsigned>(x);
            }
        }
        out.u8(bits >> 8U);
        out.u8(bits);
        for (std::uint32_t pad = 2; pad < maskRowBytes; ++pad) {
            out.u8(0);
        }
    }
}

std::vector<std::uint8_t> image8(const NorvuIcon::Paletted& paletted) {
    // A row of 16 one-byte indices already ends on a 32-bit boundary, so the colour rows need no
    // padding. The image takes 40 + 1024 + 256 + 64 = 1384 bytes.
    constexpr std::uint32_t colourBytes = iconSize * iconSize;
    constexpr std::uint32_t maskBytes = iconSize * maskRowBytes;
    Bytes out;
    bitmapHeader(out, 8, colourBytes + maskBytes, paletteEntries);
    for (std::uint32_t i = 0; i < paletteEntries; ++i) {
        // A shorter palette is filled up to 256 entries, because the header promises that many and
        // the colour rows must start right after them.
        const IconPixel colour = i < paletted.palette.size() ? paletted.palette[i] : IconPixel{};
        out.u8(colour.blue);
        out.u8(colour.green);
        out.u8(colour.red);
        out.u8(0);
    }
    for (int y = iconSize - 1; y >= 0; --y) {
        for (int x = 0; x < iconSize; ++x) {
            out.u8(paletted.indices[at(x, y)]);
        }
    }
    // Palette index 0 means transparent, whatever colour that entry holds.
    andMask(out, [&](int x, int y) { return paletted.indices[at(x, y)] == 0; });
    return out.data;
}

std::vector<std::uint8_t> image32(const IconPixels& pixels) {
    constexpr std::uint32_t colourBytes = iconSize * iconSize * 4;
    constexpr std::uint32_t maskBytes = iconSize * maskRowBytes;
    Bytes out;
    bitmapHeader(out, 32, colourBytes + maskBytes, 0);
    for (int y = iconSize - 1; y >= 0; --y) {
        for (int x = 0; x < iconSize; ++x) {
            const IconPixel p = pixels[at(x, y)];
            out.u8(p.blue);
            out.u8(p.green);
            out.u8(p.red);
            out.u8(p.alpha);
        }
    }
    // Only alpha 0 counts as transparent in the mask; a partly transparent pixel stays opaque
    // there.
    andMask(out, [&](int x, int y) { return pixels[at(x, y)].alpha == 0; });
    return out.data;
}

}  // namespace

std::vector<std::uint8_t> IcoFile::encode(const NorvuIcon::Paletted& paletted,
                                          const IconPixels& trueColour) {
    struct Entry {
        std::uint32_t bitCount;
        std::vector<std::uint8_t> data;
    };
    const Entry entries[] = {{8, image8(paletted)}, {32, image32(trueColour)}};
    constexpr std::uint32_t dirHeaderBytes = 6;
    constexpr std::uint32_t dirEntryBytes = 16;

    Bytes out;
    out.u16(0);  // reserved
    out.u16(1);  // icon, not cursor
    out.u16(std::size(entries));
    // The first image starts after the directory, at 6 + 2 * 16 = 38, and the second at 38 + 1384
    // = 1422.
    auto offset = static_cast<std::uint32_t>(dirHeaderBytes + dirEntryBytes * std::size(entries));
    for (const Entry& entry : entries) {
        out.u8(iconSize);
        out.u8(iconSize);
        out.u8(0);  // colour count: 0 for 256 colours or more
        out.u8(0);
        out.u16(1);  // planes
        out.u16(entry.bitCount);
        out.u32(static_cast<std::uint32_t>(entry.data.size()));
        out.u32(offset);
        offset += static_cast<std::uint32_t>(entry.data.size());
    }
    // Must follow the order of the directory entries, or their offsets would point at the wrong
    // image.
    for (const Entry& entry : entries) {
        out.data.insert(out.data.end(), entry.data.begin(), entry.data.end());
    }
    return out.data;
}

}  // namespace norvu
