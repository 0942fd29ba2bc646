#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvu::bench {

// One measured quantity and how it is written in the table.
struct Quantity {
    enum class Unit { nanoseconds, kibibytes, count };

    double value = 0;
    Unit unit = Unit::nanoseconds;

    [[nodiscard]] std::string text() const;
};

// The rows of the one benchmark table, in markdown: name, measured, floor, ratio, target, met?.
// Every benchmark program prints its rows on standard output; bench/run.sh adds the heading.
class ResultTable {
public:
    /// The heading and its rule.
    [[nodiscard]] static std::string heading();
    /// A row judged by measured / floor; "—" as target and verdict when there is no `maxRatio`.
    [[nodiscard]] static std::string ratioRow(std::string_view name, Quantity measured,
                                              Quantity floor, std::optional<double> maxRatio);
    /// A row judged by the measured quantity itself against a target written as `target`.
    [[nodiscard]] static std::string absoluteRow(std::string_view name, Quantity measured,
                                                 std::string_view floor, std::string_view target,
                                                 bool met);
};

}  // namespace norvu::bench
