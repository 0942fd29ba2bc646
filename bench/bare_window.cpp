// The floors for the panel's start-up: a bare Qt window of the panel's size (4020 x 2865 twips),
// built by the same build with the same Qt; with --label it also shows one line of text, which is
// what brings in the toolkit's font machinery.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(268, 191);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        auto* label = new QLabel(QStringLiteral("Norvu Installation Utility"), &window);
        label->setGeometry(16, 8, 225, 25);
    }
    window.show();
    return QApplication::exec();
}
