#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <string_view>

#include "window/core/form.h"

class QWidget;

namespace norvu {

// The form in Qt's terms: its texts, colours, fonts and places as Qt's values, and its controls as
// widgets. The panel's window and the benchmarks' static window of the same form are both built
// from it.
class FormWidgets {
public:
    /// The window flags of the form's window: a fixed-size dialog frame with a close box.
    static constexpr Qt::WindowFlags windowFlags =
        Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
        Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

    [[nodiscard]] static QString text(std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    [[nodiscard]] static QColor colour(Colour colour) {
        return {colour.red, colour.green, colour.blue};
    }
    [[nodiscard]] static QFont font(const FontSpec& fontSpec);
    /// Qt lays out in device-independent pixels, 96 to the inch; its high-DPI scaling maps them
    /// onto other densities.
    static constexpr int logicalDotsPerInch = 96;

    /// Twips to Qt's device-independent pixels.
    [[nodiscard]] static constexpr int pixels(int twips) {
        return Form::pixels(twips, logicalDotsPerInch);
    }
    [[nodiscard]] static QRect rect(const TwipRect& rect) {
        return {pixels(rect.left), pixels(rect.top), pixels(rect.width), pixels(rect.height)};
    }

    /// Gives `window` the form's client size and background and creates its seven controls in it,
    /// each named after its control: FlatFillButtons and labels, in tab order, which makes it the
    /// focus chain.
    static void build(QWidget& window);
};

}  // namespace norvu
