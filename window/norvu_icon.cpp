/*
 * Draws a green triangle with two results: smooth alpha over a shadow, or hard-edged palette
 * indices. Both walk the pixels row by row and call `sample`, which tests a grid of points with
 * `inside`, averages `colourAt` over the points that hit and returns their share as coverage.
 * `trueColour` turns the coverage into alpha and puts a blurred shadow behind it, while `paletted`
 * only asks whether it reaches one half. Nothing is kept between calls.
 */
#include "norvu_icon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace norvu {

namespace {

// The triangle in pixel units: its left side is vertical, its apex points right.
constexpr double leftX = 2.0;
constexpr double topY = 1.5;
constexpr double bottomY = 14.5;
constexpr double apexX = 13.0;
constexpr double apexY = 8.0;
constexpr double edgeWidth = 1.25;  // the dark green band along the left side

constexpr IconPixel edgeColour{0, 102, 0, 255};
constexpr IconPixel lightFill{124, 226, 73, 255};
constexpr IconPixel midFill{45, 176, 23, 255};

// The shadow is the triangle moved right and a little down, blurred, grey and half transparent;
// the triangle covers it except right of its slanted edges.
constexpr double shadowDx = 1.5;
// The moved apex lies at x 14.5 and the lower corner at y 15, so even with one more pixel of blur
// the shadow ends inside the 16 x 16 image.
constexpr double shadowDy = 0.5;
constexpr double shadowOpacity = 0.45;
constexpr double shadowGrey = 96.0;

constexpr int samplesPerAxis = 8;

bool inside(double x, double y) {
    if (x < leftX || x > apexX) {
        return false;
    }
    // At x 7.5, t is 0.5 and y may run from 4.75 to 11.25; at the apex both bounds meet at 8.
    const double t = (x - leftX) / (apexX - leftX);
    return y >= topY + (apexY - topY) * t && y <= bottomY + (apexY - bottomY) * t;
}

struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
};

Colour colourAt(double x, double y) {
    if (x < leftX + edgeWidth) {
        return {edgeColour.red, edgeColour.green, edgeColour.blue};
    }
    // 17.5 is the sum at the apex, 11 across plus 6.5 down, so the shading reaches `midFill`
    // there; it has to change with the corners.
    const double t = std::clamp(((x - leftX) + (y - topY)) / 17.5, 0.0, 1.0);
    auto mix = [t](std::uint8_t from, std::uint8_t to) { return from + (to - from) * t; };
    return {mix(lightFill.red, midFill.red), mix(lightFill.green, midFill.green),
            mix(lightFill.blue, midFill.blue)};
}

struct Sample {
    double coverage = 0;  // 0 to 1
    Colour colour;        // mean colour of the covered part
};

// Supersamples one pixel of the triangle, moved by (dx, dy).
Sample sample(int px, int py, double dx = 0, double dy = 0) {
    Sample result;
    int covered = 0;
    for (int sy = 0; sy < samplesPerAxis; ++sy) {
        for (int sx = 0; sx < samplesPerAxis; ++sx) {
            // Moving the shape right by dx equals testing points dx further left. The 0.5 centres
            // each point in its cell, from 0.0625 to 0.9375 within the pixel.
            const double x = px + (sx + 0.5) / samplesPerAxis - dx;
            const double y = py + (sy + 0.5) / samplesPerAxis - dy;
            if (!inside(x, y)) {
                continue;
            }
            const Colour c = colourAt(x, y);
            result.colour.red += c.red;
            result.colour.green += c.green;
            result.colour.blue += c.blue;
            ++covered;
        }
    }
    // Dividing by the hits alone keeps border pixels at full colour, and a pixel without hits
    // avoids a division by zero.
    if (covered > 0) {
        result.colour.red /= covered;
        result.colour.green /= covered;
        result.colour.blue /= covered;
    }
    result.coverage = covered / double(samplesPerAxis * samplesPerAxis);
    return result;
}

std::uint8_t toByte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

std::size_t at(int x, int y) {
    return static_cast<std::size_t>(y * iconSize + x);
}

}  // namespace

IconPixels NorvuIcon::trueColour() {
    std::array<double, iconSize * iconSize> shadow{};
    for (int y = 0; y < iconSize; ++y) {
        for (int x = 0; x < iconSize; ++x) {
            shadow[at(x, y)] = sample(x, y, shadowDx, shadowDy).coverage;
        }
    }
    // A 3 x 3 binomial blur softens the shadow's edge.
    std::array<double, iconSize * iconSize> soft{};
    constexpr std::array<double, 3> weights{0.25, 0.5, 0.25};
    for (int y = 0; y < iconSize; ++y) {
        for (int x = 0; x < iconSize; ++x) {
            double sum = 0;
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) {
                    const int sx = x + i;
                    const int sy = y + j;
                    if (sx >= 0 && sx < iconSize && sy >= 0 && sy < iconSize) {
                        sum += weights[static_cast<std::size_t>(i + 1)] *
                               weights[static_cast<std::size_t>(j + 1)] * shadow[at(sx, sy)];
                    }
                }
            }
            soft[at(x, y)] = sum * shadowOpacity;
        }
    }

    IconPixels pixels{};
    for (int y = 0; y < iconSize; ++y) {
        for (int x = 0; x < iconSize; ++x) {
            const Sample s = sample(x, y);
            const double front = s.coverage;
            // The shadow shows only through the part the triangle leaves free: coverage 0.5 over a
            // shadow of 0.45 gives back 0.225 and alpha 0.725. `blend` divides by that alpha
            // because the pixels are not premultiplied.
            const double back = soft[at(x, y)] * (1.0 - front);
            const double alpha = front + back;
            if (alpha <= 0.0) {
                continue;
            }
            auto blend = [&](double channel) {
                return (channel * front + shadowGrey * back) / alpha;
            };
            pixels[at(x, y)] = {toByte(blend(s.colour.red)), toByte(blend(s.colour.green)),
                                toByte(blend(s.colour.blue)), toByte(alpha * 255.0)};
        }
    }
    return pixels;
}

NorvuIcon::Paletted NorvuIcon::paletted() {
    Paletted result;
    // Stored colours have alpha 255, so the search below can never match this transparent entry.
    result.palette.push_back({});
    for (int y = 0; y < iconSize; ++y) {
        for (int x = 0; x < iconSize; ++x) {
            const Sample s = sample(x, y);
            if (s.coverage < 0.5) {
                continue;
            }
            const IconPixel colour{toByte(s.colour.red), toByte(s.colour.green),
                                   toByte(s.colour.blue), 255};
            auto found = std::find(result.palette.begin(), result.palette.end(), colour);
            if (found == result.palette.end()) {
                found = result.palette.insert(result.palette.end(), colour);
            }
            // The triangle touches only columns 2 to 12, at most 176 pixels, so the index fits a
            // byte even if every colour differs.
            result.indices[at(x, y)] =
                static_cast<std::uint8_t>(std::distance(result.palette.begin(), found));
        }
    }
    return result;
}

}  // namespace norvu
