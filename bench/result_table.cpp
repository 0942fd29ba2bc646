#include "result_table.h"

#include <cmath>
#include <cstdio>

namespace norvu::bench {

namespace {

// Three significant figures, as a benchmark's noise allows no more.
std::string significant(double value, const char* unit) {
    char text[64];
    const double magnitude = std::fabs(value);
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

std::string ratioText(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", ratio);
    return text;
}

std::string cells(std::string_view name, const std::string& measured, std::string_view floor,
                  const std::string& ratio, std::string_view target, std::string_view met) {
    std::string row = "| ";
    for (const std::string_view cell :
         {name, std::string_view(measured), floor, std::string_view(ratio), target}) {
        row += cell;
        row += " | ";
    }
    row += met;
    row += " |";
    return row;
}

}  // namespace

std::string Quantity::text() const {
    switch (unit) {
        case Unit::nanoseconds:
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
        case Unit::kibibytes:
            return significant(value / 1024, "MiB");
        case Unit::count: {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", value);
            return text;
        }
    }
    return {};
}

std::string ResultTable::heading() {
    return "| name | measured | floor | ratio | target | met? |\n"
           "|---|---|---|---|---|---|";
}

std::string ResultTable::ratioRow(std::string_view name, Quantity measured, Quantity floor,
                                  std::optional<double> maxRatio) {
    const double ratio = measured.value / floor.value;
    std::string target = "—";
    std::string met = "—";
    if (maxRatio) {
        target = "≤ " + ratioText(*maxRatio);
        met = ratio <= *maxRatio ? "yes" : "**no**";
    }
    return cells(name, measured.text(), floor.text(), ratioText(ratio), target, met);
}

std::string ResultTable::absoluteRow(std::string_view name, Quantity measured,
                                     std::string_view floor, std::string_view target, bool met) {
    return cells(name, measured.text(), floor, "—", target, met ? "yes" : "**no**");
}

}  // namespace norvu::bench
