/*
 * Turns a list of sections into the data that every frequency shares, or into an error text when
 * the list, the mode count or the memory rules it out. The input is checked as given, its memory
 * need is estimated on the simplified list, and only then are the coupling matrices computed, one
 * per distinct pair of radii. Junctions refer to those matrices by index, which lets a coarser
 * stack be cut from a finer one without new integrals. The memory estimate follows the same
 * simplification and sharing, so it has to change along with them.
 */
#include "modematch/stack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "modematch/coupling.h"
#include "numeric/memory.h"

namespace welkap::modematch {

namespace {

std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  return buffer;
}

}  // namespace

// Merging and dropping alternate until a pass changes nothing, because a drop can bring equal
// radii together. Radii 10, 12, 10 with lengths 5, 0, 3 lose the middle section in the first pass
// and become one section of length 8 in the second. Each pass that changes something shortens the
// list, so the loop ends.
std::vector<Section> simplify_sections(std::span<const Section> sections) {
  std::vector<Section> out(sections.begin(), sections.end());
  bool changed = true;
  while (changed) {
    changed = false;
    std::vector<Section> merged;
    for (const Section& s : out) {
      // Exact comparison: radii that differ only by rounding stay separate sections with a step
      // between them.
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
      // With zero length between 10 and 12, a radius of 11 is dropped (11 >= 10) and a radius of 8
      // is kept as an iris. Neighbours are read from merged, so a drop earlier in this pass does
      // not affect the test.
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

// On failure error is set and stack stays empty. Section numbers in messages count the list as
// given, so the checks run before simplification.
PreparedStack prepare_stack(std::span<const Section> sections, int modes_in_widest) {
  PreparedStack result;
  if (sections.empty()) {
    result.error = "no sections: the stack needs at least the input guide";
    return result;
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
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

  // Stored before the test, so the caller gets the estimate with a refusal too.
  result.memory = memory_need(sections, modes_in_widest);
  if (!fits_in_memory(result.memory)) {
    result.error = memory_refusal("N = " + std::to_string(modes_in_widest), result.memory,
                                  most_modes_in_memory(sections));
    return result;
  }

  std::vector<Section> simple = simplify_sections(sections);
  double widest = 0.0;
  // Taken after simplification: a dropped section may have been the widest, and modes_in_widest
  // must apply to a radius that remains.
  for (const Section& s : simple) widest = std::max(widest, s.radius);
  Stack stack{std::move(simple), Truncation(modes_in_widest, widest), {}, {}, {}};
  for (const Section& s : stack.sections) stack.counts.push_back(stack.truncation.count(s.radius));

  // Keyed by (narrow, wide), so a step up and a step down between the same radii share one matrix:
  // 10, 12, 10 gives two junctions, both with coupling 0, the first widening and the second not.
  std::map<std::pair<double, double>, int> distinct;
  for (std::size_t j = 0; j + 1 < stack.sections.size(); ++j) {
    const double left = stack.sections[j].radius;
    const double right = stack.sections[j + 1].radius;
    const double a = std::min(left, right);
    const double b = std::max(left, right);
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

// modes_in_widest must not exceed the stack's own, since each block is cut from an existing
// matrix. The junctions are copied unchanged, so couplings keeps its size and order.
Stack coarsened(const Stack& stack, int modes_in_widest) {
  double widest = 0.0;
  for (const Section& s : stack.sections) widest = std::max(widest, s.radius);
  Stack coarse{stack.sections, Truncation(modes_in_widest, widest), {}, stack.junctions, {}};
  for (const Section& s : coarse.sections)
    coarse.counts.push_back(coarse.truncation.count(s.radius));
  coarse.couplings.resize(stack.couplings.size());
  std::vector<bool> made(stack.couplings.size(), false);
  for (const Junction& j : stack.junctions) {
    const auto c = static_cast<std::size_t>(j.coupling);
    // Junctions sharing a matrix have the same two radii, hence the same block; the first one met
    // makes it.
    if (made[c]) continue;
    made[c] = true;
    const double left = stack.sections[static_cast<std::size_t>(j.left)].radius;
    const double right = stack.sections[static_cast<std::size_t>(j.left) + 1].radius;
    const int narrow = coarse.truncation.count(std::min(left, right));
    const int wide = coarse.truncation.count(std::max(left, right));
    coarse.couplings[c] = stack.couplings[c].topLeftCorner(narrow, wide);
  }
  return coarse;
}

namespace {

// The memory of one truncation: its coupling matrices, and what one frequency
// in flight holds (te11_response's workspace: per section a factorization in
// real form, 32 n², a reflection kept from frequency to frequency, 16 n², and
// the right-hand sides of the step before it, 16 n n_prev; the modal waves;
// and blocks of the largest step with the transients of a reflection, about
// 160 n_max²).
MemoryNeed truncation_need(std::span<const Section> sections, const Truncation& truncation) {
  MemoryNeed need{0.0, 0.0};
  std::map<std::pair<double, double>, bool> distinct;
  double widest = 0.0, previous = 0.0;
  for (std::size_t j = 0; j < sections.size(); ++j) {
    // Held as a double so that the products below are formed in floating point and cannot overflow
    // an int.
    const double n = truncation.count(sections[j].radius);
    widest = std::max(widest, n);
    // Counts of 10 and 20 give 5800 and then 24400 bytes; the 160 n_max² term after the loop adds
    // 64000.
    need.frequency_bytes += 48.0 * n * n + 16.0 * n * previous + 100.0 * n;
    previous = n;
    if (j + 1 < sections.size()) {
      const double a = std::min(sections[j].radius, sections[j + 1].radius);
      const double b = std::max(sections[j].radius, sections[j + 1].radius);
      if (distinct.try_emplace({a, b}, true).second) {
        need.horn_bytes += 8.0 * truncation.count(a) * truncation.count(b);
      }
    }
  }
  need.frequency_bytes += 160.0 * widest * widest;
  need.horn_bytes += 64.0 * static_cast<double>(sections.size());
  return need;
}

}  // namespace

// Sums the need at N and at half of N rounded up (7 gives 4), so room for both truncations is
// reserved together. An empty stack or a mode count below 1 needs nothing.
MemoryNeed memory_need(std::span<const Section> sections, int modes) {
  const std::vector<Section> simple = simplify_sections(sections);
  double widest = 0.0;
  for (const Section& s : simple) widest = std::max(widest, s.radius);
  if (simple.empty() || !(widest > 0.0) || modes < 1) return {0.0, 0.0};
  const MemoryNeed fine = truncation_need(simple, Truncation(modes, widest));
  const MemoryNeed coarse = truncation_need(simple, Truncation((modes + 1) / 2, widest));
  return {fine.horn_bytes + coarse.horn_bytes, fine.frequency_bytes + coarse.frequency_bytes};
}

std::string memory_refusal(const std::string& modes_text, const MemoryNeed& need, int most_modes) {
  std::string text = modes_text + " needs " + memory_text(need.horn_bytes + need.frequency_bytes) +
                     " for this stack (" + memory_text(need.horn_bytes) + " for the horn, " +
                     memory_text(need.frequency_bytes) +
                     " for each frequency at once), more than the " +
                     memory_text(memory_room().bytes) + " of memory available";
  text += most_modes > 0 ? ": at most " + std::to_string(most_modes) + " modes fit"
                         : ": even one mode does not fit (a shorter stack would)";
  return text;
}

// Counts one frequency in flight; running several at once needs more than this test covers.
bool fits_in_memory(const MemoryNeed& need) {
  const MemoryRoom room = memory_room();
  return need.horn_bytes + need.frequency_bytes <= room.bytes;
}

int most_modes_in_memory(std::span<const Section> sections) {
  // The need grows with N: the largest that fits, by bisection.
  if (!fits_in_memory(memory_need(sections, 1))) return 0;
  int fits = 1, too_many = kMaxModes + 1;
  if (fits_in_memory(memory_need(sections, kMaxModes))) return kMaxModes;
  too_many = kMaxModes;
  // fits is known to fit and too_many known not to. From 1 and 9 with 5 the largest that fits, the
  // trials 5, 7 and 6 leave 5 and 6, and 5 is returned.
  while (too_many - fits > 1) {
    const int middle = (fits + too_many) / 2;
    (fits_in_memory(memory_need(sections, middle)) ? fits : too_many) = middle;
  }
  return fits;
}

}  // namespace welkap::modematch
