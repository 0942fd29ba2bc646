/*
 * Turns measured numbers into finished markdown rows. A quantity is scaled to a readable unit and
 * rounded, a ratio is taken from the raw values, and both paths end in one function that joins six
 * cells. Nothing is kept between calls, so rows can be built in any order; the caller adds the
 * line break.
 */
#include "bench/result_table.h"

#include <cmath>
#include <cstdio>

namespace norvu::bench {

namespace {

// Three significant figures, as a benchmark's noise allows no more.
std::string significant(double value, const char* unit) {
    char text[64];
    const double magnitude = std::fabs(value);
    // Fewer decimals as the number grows: 12345 ns arrives here as 12.345 and becomes "12.3 µs".
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

std::string ratioText(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", ratio);
    return text;
}

}  // namespace

std::string Quantity::text() const {
    switch (unit) {
        case Unit::Nanoseconds:
            if (value < 1e3) {
                return significant(value, "ns");
            }
            if (value < 1e6) {
                return significant(value / 1e3, "µs");
            }
            if (value < 1e9) {
                return significant(value / 1e6, "ms");
            }
            return significant(value / 1e9, "s");
        case Unit::Kibibytes:
            // Sizes have no smaller step: 512 KiB reads "0.50 MiB".
            return significant(value / 1024, "MiB");
        case Unit::Count: {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", value);
            return text;
        }
    }
    return {};
}

std::string ResultTable::ratioRow(std::string_view name, Quantity measured, Quantity floor,
                                  std::optional<double> maxRatio) {
    // The units are not compared, so both quantities must be in the same one.
    const double ratio = measured.value / floor.value;
    if (!maxRatio) {
        return row(name, measured.text(), floor.text(), ratio, "—", std::nullopt);
    }
    // The verdict uses the unrounded ratio: 1.104 against 1.10 prints "1.10×" and still fails.
    return row(name, measured.text(), floor.text(), ratio, "≤ " + ratioText(*maxRatio),
               ratio <= *maxRatio);
}

std::string ResultTable::row(std::string_view name, std::string_view measured,
                             std::string_view floor, std::optional<double> ratio,
                             std::string_view target, std::optional<bool> met) {
    // Kept in a named string because the cell list below holds only a view of it.
    const std::string ratioCell = ratio ? ratioText(*ratio) : "—";
    const std::string_view metCell = !met ? "—" : *met ? "yes" : "**no**";
    std::string line = "|";
    for (const std::string_view cell :
         {name, measured, floor, std::string_view(ratioCell), target, metCell}) {
        line += ' ';
        line += cell;
        line += " |";
    }
    return line;
}

}  // namespace norvu::bench
