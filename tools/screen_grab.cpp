// Saves a picture of an X window, or of the whole screen, as a PNG file. The run command uses it
// to show what the panel looks like when it has to run the panel on a virtual display.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QThread>
#include <cstdio>

namespace {

bool uniform(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [X-WINDOW-ID]\n", argv[0]);
        return 2;
    }
    bool valid = true;
    const WId window = args.size() == 3 ? args.at(2).toULongLong(&valid, 0) : 0;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!valid || screen == nullptr) {
        std::fprintf(stderr, "%s: no screen or no such window\n", argv[0]);
        return 1;
    }
    // A window that has just been mapped may not be painted yet: wait until it shows more than
    // one colour, for a few seconds at most.
    QImage picture;
    QElapsedTimer waited;
    waited.start();
    do {
        picture = screen->grabWindow(window).toImage();
        if (!picture.isNull() && !uniform(picture)) {
            break;
        }
        QThread::msleep(50);
    } while (waited.elapsed() < 5000);
    if (picture.isNull() || !picture.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "%s: could not grab the window or write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
