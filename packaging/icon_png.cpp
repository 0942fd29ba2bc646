// Writes the window icon's 32-bit version as a PNG, for the desktop menu entry.
#include <QtGui/QImage>
#include <cstdio>

#include "norvu_icon.h"

// Copies the icon's pixels into a QImage and saves it to the one path given; exits with 2 on wrong
// usage, 1 when saving fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QImage image(norvu::iconSize, norvu::iconSize, QImage::Format_ARGB32);
    const norvu::IconPixels pixels = norvu::NorvuIcon::trueColour();
    for (int y = 0; y < norvu::iconSize; ++y) {
        for (int x = 0; x < norvu::iconSize; ++x) {
            // Pixels are stored row by row: x 3, y 2 is element 2 * iconSize + 3.
            const norvu::IconPixel& p = pixels[static_cast<std::size_t>(y * norvu::iconSize + x)];
            image.setPixel(x, y, qRgba(p.red, p.green, p.blue, p.alpha));
        }
    }
    // Naming the format makes the output PNG whatever extension the path has.
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
