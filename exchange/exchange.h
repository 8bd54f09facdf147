// The texts of the files that other software reads a horn from: its far field
// as GRASP polar cuts (.cut: the φ = 0°, 45° and 90° cuts of each frequency,
// Ludwig's third definition) for reflector tools, and its S-parameters as
// Touchstone version 2 (.s1p of the TE11 input, .sNp of the modal ports of the
// input and the aperture) for circuit tools. The front ends write the texts.
#pragma once

#include <complex>
#include <span>
#include <string>
#include <vector>

#include "modematch/modematch.h"
#include "reflector/reflector.h"

namespace welkap::exchange {

using modematch::Checked;

// One polar cut (ICUT 1) at constant φ, θ from theta_first_deg by theta_step_deg,
// co- and cross-polar of Ludwig's third definition (ICOMP 3, NCOMP 2), one pair
// per angle.
struct PolarCut {
  std::string text;  // the cut's text line, one line
  double phi_deg;
  double theta_first_deg, theta_step_deg;
  std::vector<std::complex<double>> co, cross;
};

// The cut file: per cut its text line, the line "V_INI V_INC V_NUM C ICOMP ICUT
// NCOMP", then one line "Re(co) Im(co) Re(cross) Im(cross)" per angle; the cuts
// follow each other. Numbers in the fewest digits that read back the same.
std::string grasp_cut_text(std::span<const PolarCut> cuts);

// The φ = 0°, 45° and 90° cuts of an m = 1 pattern at one frequency, from
// θ = −θmax to θmax by the step (θmax/step whole, θmax in (0°, 180°]; a negative
// θ of a cut at φ is the direction (|θ|, φ + 180°)), the co-polar along x:
//   co = FE cos²φ + FH sin²φ, cross = (FE − FH) sin φ cos φ,
// field·scale written. When θmax < 180° the text line says what is left out.
// description ends each text line: the model, its scaling and its assumptions.
Checked<std::vector<PolarCut>> polar_cuts(const reflector::FieldFunction& field,
                                          std::complex<double> scale, double frequency_ghz,
                                          double step_deg, double theta_max_deg,
                                          const std::string& description);

// The three cuts of one analysed frequency over the whole sphere (the Huygens
// field radiates to every side): the field with the factor e^{−jkr}/r left out
// and scaled so that |E|² is the directivity against the power through the
// aperture, j k F/√(8π P_ap), the phase referred to the aperture plane's centre,
// time e^{+jωt}; the assumptions of the analysis in each text line.
Checked<std::vector<PolarCut>> horn_cuts(const modematch::Horn& horn,
                                         const modematch::FrequencyResult& result,
                                         double step_deg = 0.5);

// A network's S-matrix at one frequency, rows of N entries one after the other.
struct NetworkPoint {
  double frequency_ghz;
  std::vector<std::complex<double>> s;  // N × N, row-major: s[i·N + j] = S_(i+1)(j+1)
};

// The Touchstone text: the comments (each line after "! "), [Version] 2.0, the
// option line "# GHz S RI R 1", [Number of Ports], [Two-Port Data Order] 12_21
// for two ports, [Number of Frequencies], [Reference] with a real 1 Ω for every
// port (power-normalised waves), each port's name in a comment "! Port[i] = ...",
// [Network Data], per frequency its value and the matrix row by row (each row
// from a new line, at most four pairs a line), [End]. Fails when the names are
// not one per port, a matrix is not N × N, or the frequencies do not increase.
Checked<std::string> touchstone_text(int ports, std::span<const NetworkPoint> points,
                                     std::span<const std::string> port_names,
                                     std::span<const std::string> comments);

// The .s1p of a sweep: S11 of TE11 at the input, the aperture matched, rows in
// increasing frequency (the rows that failed left out, and said in a comment).
// Fails when no row has a result or two rows share a frequency.
Checked<std::string> te11_touchstone(
    const modematch::Horn& horn,
    std::span<const modematch::Checked<modematch::FrequencyResult>> rows);

// The modal network of the horn at each frequency (increasing): one port per
// mode that propagates at every one of them, the input guide's modes first, then
// the aperture guide's, each at its reference plane (the start of the first
// section, the aperture plane), from the full generalized scattering matrix
// (several times the cost of the TE11 analysis), the frequencies on threads
// (0: every core).
struct ModalNetwork {
  std::vector<std::string> port_names;
  std::vector<NetworkPoint> points;
};
Checked<ModalNetwork> modal_network(const modematch::Horn& horn,
                                    std::span<const double> frequency_ghz, int threads = 0);

// Its .sNp text, with the definition of the modal waves in the comments.
Checked<std::string> modal_touchstone(const modematch::Horn& horn, const ModalNetwork& network);

}  // namespace welkap::exchange
