// A horn as machined, the one description of its geometry that the profile
// generator writes, the mode-matching analysis reads and every front end passes
// on: coaxial circular-waveguide sections (radius, length) from the input guide
// to the aperture, all in one length unit. Port 1 is the start of the first
// section, port 2 the end of the last one (the aperture plane).
#pragma once

#include <vector>

#include "horn/figures.h"

namespace welkap {

struct Section {
  double radius;  // finite and > 0
  double length;  // finite and >= 0; 0 is a reference plane at a junction
};

struct Geometry {
  Unit unit = Unit::cm;
  std::vector<Section> sections;  // input guide first, aperture section last
};

}  // namespace welkap
