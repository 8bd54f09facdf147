/*
 * Turns a raw list of guide sections into a stack ready for analysis. The input is checked first,
 * then reduced, and only then are the mode counts, junctions and coupling matrices derived, so
 * their indices refer to the reduced list and not to the caller's. The first failed check ends the
 * work with a message and no stack.
 */
#include "modematch/stack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "modematch/coupling.h"

namespace welkap::modematch {

namespace {

std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  return buffer;
}

}  // namespace

std::vector<Section> simplify_sections(std::span<const Section> sections) {
  std::vector<Section> out(sections.begin(), sections.end());
  bool changed = true;
  // Dropping a section can bring equal radii together, so both passes repeat until neither changes
  // anything. Radii 1, 2, 1 with a middle length of 0 first lose the middle, then merge into one
  // section of the summed length. Each change shortens the list, so the loop ends.
  while (changed) {
    changed = false;
    std::vector<Section> merged;
    for (const Section& s : out) {
      if (!merged.empty() && merged.back().radius == s.radius) {
        merged.back().length += s.length;
        changed = true;
      } else {
        merged.push_back(s);
      }
    }
    out.clear();
    for (std::size_t i = 0; i < merged.size(); ++i) {
      const bool interior = i > 0 && i + 1 < merged.size();
      if (interior && merged[i].length == 0.0 &&
          merged[i].radius >= std::min(merged[i - 1].radius, merged[i + 1].radius)) {
        changed = true;
        continue;
      }
      out.push_back(merged[i]);
    }
  }
  return out;
}

PreparedStack prepare_stack(std::span<const Section> sections, int modes_in_widest) {
  PreparedStack result;
  if (sections.empty()) {
    result.error = "no sections: the stack needs at least the input guide";
    return result;
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    // Numbered before simplification, so the message gives the position in the caller's list.
    const std::string which = "section " + std::to_string(i + 1) + ": ";
    if (!(std::isfinite(s.radius) && s.radius > 0.0)) {
      result.error = which + "radius " + number_text(s.radius) + " is not a positive finite number";
      return result;
    }
    if (!(std::isfinite(s.length) && s.length >= 0.0)) {
      result.error = which + "length " + number_text(s.length) + " is not a finite number >= 0";
      return result;
    }
  }
  if (modes_in_widest < 1 || modes_in_widest > kMaxModes) {
    result.error = "mode count " + std::to_string(modes_in_widest) + " outside 1.." +
                   std::to_string(kMaxModes);
    return result;
  }

  std::vector<Section> simple = simplify_sections(sections);
  // Taken after simplification: for radii 1, 3, 2 with a zero-length middle, the modes are spread
  // over 2, not 3.
  double widest = 0.0;
  for (const Section& s : simple) widest = std::max(widest, s.radius);
  Stack stack{std::move(simple), Truncation(modes_in_widest, widest), {}, {}, {}};
  for (const Section& s : stack.sections) stack.counts.push_back(stack.truncation.count(s.radius));

  // Keyed by the exact narrow and wide radii, so a step down shares the matrix of the same step
  // up. Radii 1, 2, 1, 2 give three junctions but one matrix.
  std::map<std::pair<double, double>, int> distinct;
  for (std::size_t j = 0; j + 1 < stack.sections.size(); ++j) {
    const double left = stack.sections[j].radius;
    const double right = stack.sections[j + 1].radius;
    const double a = std::min(left, right);
    const double b = std::max(left, right);
    // The size before the push is the index a new matrix will take; for a known pair the stored
    // index stays.
    const auto [place, fresh] =
        distinct.try_emplace({a, b}, static_cast<int>(stack.couplings.size()));
    if (fresh) {
      stack.couplings.push_back(coupling_matrix(
          stack.truncation.modes(), a, b, stack.truncation.count(a), stack.truncation.count(b)));
    }
    stack.junctions.push_back({static_cast<int>(j), right > left, place->second});
  }
  result.stack = std::move(stack);
  return result;
}

}  // namespace welkap::modematch
