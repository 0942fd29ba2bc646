#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvu::bench {

// One measured quantity and how it is written in the table.
struct Quantity {
    enum class Unit { Nanoseconds, Kibibytes, Count };

    double value = 0;
    Unit unit = Unit::Nanoseconds;

    [[nodiscard]] std::string text() const;
};

// The rows of the one benchmark table, in markdown: name, measured, floor, ratio, target, met?.
// Every benchmark program prints its rows on standard output; bench/run.sh adds the heading.
class ResultTable {
public:
    /// A row judged by measured / floor; "—" as target and verdict when there is no `maxRatio`.
    [[nodiscard]] static std::string ratioRow(std::string_view name, Quantity measured,
                                              Quantity floor, std::optional<double> maxRatio);
    /// A row of texts, judged by the caller: "—" for an absent ratio or verdict.
    [[nodiscard]] static std::string row(std::string_view name, std::string_view measured,
                                         std::string_view floor, std::optional<double> ratio,
                                         std::string_view target, std::optional<bool> met);
};

}  // namespace norvu::bench
