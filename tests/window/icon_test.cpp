// The window icon: the committed Windows .ico is what the drawing code makes, Windows and Qt can
// read both of its pictures, and they look as described: a green play sign on a transparent
// ground with a dark green left edge, and a soft grey shadow in the 32-bit picture only.
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTest>
#include <cstdint>
#include <vector>

#include "ico_file.h"
#include "norvu_icon.h"

namespace {

// Reads `size` bytes (at most 4) as a little-endian number, from the highest byte down: 20 01 in
// hex gives 0x0120, or 288. The cast to an unsigned byte keeps a byte from 0x80 up from being
// sign-extended over the bits already gathered.
std::uint32_t le(const QByteArray& bytes, qsizetype at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8U) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

// An icon that cannot be opened gives an empty array, which fails the callers' first checks.
QByteArray committedIcon() {
    QFile file(QStringLiteral(NORVU_ICO_PATH));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only neighbouring channels are compared, so red and blue may lie up to 22 apart: (100, 111, 122)
// still counts as grey.
bool isGrey(QColor c) {
    return qAbs(c.red() - c.green()) < 12 && qAbs(c.green() - c.blue()) < 12;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. A failed check returns from that slot
// alone, and as each slot reads the icon afresh, none depends on another.
class IconTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void committedIcoIsTheDrawnIcon();
    void icoHoldsA256ColourAndA32BitPicture();
    void picturesLookAsDescribed();
};

void IconTest::committedIcoIsTheDrawnIcon() {
    // The comparison covers the whole file, so the order of the pictures and every header byte
    // count, not just the pixels.
    const std::vector<std::uint8_t> drawn =
        norvu::IcoFile::encode(norvu::NorvuIcon::paletted(), norvu::NorvuIcon::trueColour());
    const QByteArray committed = committedIcon();
    QVERIFY2(committed == QByteArray(reinterpret_cast<const char*>(drawn.data()),
                                     static_cast<qsizetype>(drawn.size())),
             "window/resources/norvu.ico is out of date: build the target update_icon");
}

void IconTest::icoHoldsA256ColourAndA32BitPicture() {
    const QByteArray ico = committedIcon();
    QVERIFY(ico.size() > 6);
    QCOMPARE(le(ico, 0, 2), 0U);  // reserved
    QCOMPARE(le(ico, 2, 2), 1U);  // an icon
    QCOMPARE(le(ico, 4, 2), 2U);
    const std::uint32_t bitCounts[] = {8, 32};
    // The first picture must start at 38, right after the 6-byte header and two 16-byte entries.
    // Each picture then has to begin where the one before ended, and the last has to end with the
    // file, so gaps, overlaps and trailing bytes all fail.
    std::uint32_t end = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        const qsizetype entry = 6 + 16 * i;
        QCOMPARE(le(ico, entry, 1), 16U);
        QCOMPARE(le(ico, entry + 1, 1), 16U);
        QCOMPARE(le(ico, entry + 6, 2), bitCounts[i]);
        const std::uint32_t size = le(ico, entry + 8, 4);
        const std::uint32_t offset = le(ico, entry + 12, 4);
        QCOMPARE(offset, end);
        QCOMPARE(le(ico, offset + 14, 2), bitCounts[i]);  // the bitmap header says the same
        QCOMPARE(le(ico, offset + 8, 4), 32U);            // colour rows and mask rows
        end += size;
    }
    QCOMPARE(static_cast<qsizetype>(end), ico.size());
}

void IconTest::picturesLookAsDescribed() {
    QByteArray ico = committedIcon();
    // The buffer reads from `ico` itself, so the array must outlive both the buffer and the
    // reader.
    QBuffer buffer(&ico);
    QImageReader reader(&buffer, "ico");
    QCOMPARE(reader.imageCount(), 2);
    // One common format lets both pictures go through the same pixel checks, alpha included.
    const QImage paletted = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(reader.jumpToNextImage());
    const QImage trueColour = reader.read().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(paletted.size(), QSize(16, 16));
    QCOMPARE(trueColour.size(), QSize(16, 16));

    for (const QImage& image : {paletted, trueColour}) {
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(15, 15).alpha(), 0);
        QCOMPARE(image.pixelColor(2, 8), QColor(0, 102, 0));  // the dark green left edge
        const QColor upperLeft = image.pixelColor(4, 5);
        const QColor towardsApex = image.pixelColor(10, 8);
        // Blue is left unchecked, and red and green may stray by up to 29, which leaves room for
        // the palette's coarser colours.
        QVERIFY(qAbs(upperLeft.red() - 124) < 30 && qAbs(upperLeft.green() - 226) < 30);
        QVERIFY(qAbs(towardsApex.red() - 45) < 30 && qAbs(towardsApex.green() - 176) < 30);
        QVERIFY(upperLeft.lightness() > towardsApex.lightness());
        // Any alpha below 255 passes, because the 32-bit picture may have shadow here.
        QCOMPARE(image.pixelColor(14, 8).alpha() == 255, false);  // right of the apex
    }
    int shadow = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QColor hard = paletted.pixelColor(x, y);
            // The 256-colour picture has no half-transparent pixels, and none of its opaque ones
            // may be grey, so a shadow there would fail.
            QVERIFY(hard.alpha() == 0 || hard.alpha() == 255);
            QVERIFY(hard.alpha() == 0 || !isGrey(hard));
            const QColor soft = trueColour.pixelColor(x, y);
            // Shadow is what is grey and partly transparent, with alpha from 1 to 199; the green
            // sign fails the grey test.
            if (soft.alpha() > 0 && soft.alpha() < 200 && isGrey(soft)) {
                ++shadow;
                QVERIFY2(x >= 2, "no shadow left of the triangle");
            }
        }
    }
    QVERIFY(shadow >= 8);

    // Qt reads back exactly the pixels the window uses.
    const norvu::IconPixels drawn = norvu::NorvuIcon::trueColour();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The drawn pixels lie row by row, 16 to a row: x = 3, y = 2 is index 35.
            const norvu::IconPixel p = drawn[static_cast<std::size_t>(y * 16 + x)];
            const QColor read = trueColour.pixelColor(x, y);
            QCOMPARE(read.alpha(), int(p.alpha));
            // Alpha must match exactly, but colour is compared only above alpha 64, so fainter
            // pixels are checked by their alpha alone.
            if (p.alpha > 64) {
                QVERIFY(qAbs(read.red() - p.red) <= 2 && qAbs(read.green() - p.green) <= 2 &&
                        qAbs(read.blue() - p.blue) <= 2);
            }
        }
    }
}

// QImage needs no GUI application, so the test also runs without a display.
QTEST_GUILESS_MAIN(IconTest)
#include "icon_test.moc"
