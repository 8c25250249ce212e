#pragma once

namespace orv {

// An sRGB colour, each channel 0…1.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Rgba&) const = default;
};

}  // namespace orv
