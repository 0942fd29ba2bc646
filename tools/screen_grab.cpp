// Saves a picture of an X window, or of the whole screen, as a PNG file. The run command uses it
// to show what the panel looks like when it has to run the panel on a virtual display.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <cstdio>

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
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "%s: could not grab the window or write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
