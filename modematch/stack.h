// A stack of coaxial sections prepared for mode matching: checked, equal
// neighbours merged, zero-length sections that are no iris dropped, the common
// truncation applied, and one coupling matrix per distinct step, computed once
// and shared by every frequency.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modematch/eigen.h"

#include "geometry/sections.h"
#include "modematch/modematch.h"
#include "modematch/modes.h"

namespace welkap::modematch {

// The step between section left and left + 1.
struct Junction {
  int left;
  bool widening;  // the section on the aperture side is the wider one
  int coupling;   // index into Stack::couplings: X with the narrow side's modes as rows
};

struct Stack {
  std::vector<Section> sections;  // input guide first, aperture section last
  Truncation truncation;
  std::vector<int> counts;  // modes kept in each section
  std::vector<Junction> junctions;
  std::vector<Eigen::MatrixXd> couplings;
};

// The stack, or why it cannot be analysed (message for the front ends, naming
// the section from 1 as given).
struct PreparedStack {
  std::optional<Stack> stack;
  std::string error;
  MemoryNeed memory{0.0, 0.0};
};
PreparedStack prepare_stack(std::span<const Section> sections, int modes_in_widest);

// The same stack at a smaller N in the same rule: the counts and K_max of N,
// each coupling matrix the top-left block of the stack's own (the modes of a
// section are a prefix of one list, whatever the truncation).
Stack coarsened(const Stack& stack, int modes_in_widest);

// The sections after merging equal neighbours and dropping zero-length sections
// that are not irises (narrower than both neighbours): a zero-length section is
// otherwise only a reference plane inside a step. The first and last sections
// (the ports) stay.
std::vector<Section> simplify_sections(std::span<const Section> sections);

}  // namespace welkap::modematch
