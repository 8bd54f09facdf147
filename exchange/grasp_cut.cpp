/*
 * Samples a horn's far field into three polar cuts and writes cuts as GRASP text. horn_cuts()
 * derives the field and its scale from an analysed frequency and hands both to polar_cuts(), which
 * checks the angles, evaluates the field once per |θ| and combines the E- and H-plane values for
 * each φ. grasp_cut_text() is a separate last step that formats finished cuts. Failures come back
 * as Checked values with a message.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "exchange/exchange.h"

namespace welkap::exchange {

namespace {

constexpr double kPi = std::numbers::pi;

// The fewest digits that read back to the same double; −0 written as 0.
std::string shortest(double value) {
  std::array<char, 32> buffer;
  // Adding +0.0 turns −0 into +0 and leaves other values as they are. The shortest form of a
  // double takes at most 24 characters, so the buffer suffices and the error code need not be
  // read.
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value + 0.0).ptr;
  return std::string(buffer.data(), end);
}

// Six significant digits, for error messages only; numbers in the cut file go through shortest().
std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// The planes cut, with the factors of FE and FH in co = FE cos²φ + FH sin²φ and
// of FE − FH in cross = (FE − FH) sin φ cos φ, exact.
struct CutPlane {
  double phi_deg, cos2, sin2, sin_cos;
};
// Written out because cosines computed from rounded radians would miss the zeros: cos 90° comes
// out near 6e-17, which would leave a false cross-polar trace in the 90° cut.
constexpr std::array<CutPlane, 3> kCutPlanes = {{
    {0.0, 1.0, 0.0, 0.0},
    {45.0, 0.5, 0.5, 0.5},
    {90.0, 0.0, 1.0, 0.0},
}};

}  // namespace

std::string grasp_cut_text(std::span<const PolarCut> cuts) {
  std::string out;
  for (const PolarCut& cut : cuts) {
    out += cut.text;
    out += '\n';
    // V_INI V_INC V_NUM C ICOMP ICUT NCOMP: Ludwig 3 co and cross, a polar cut, two components.
    out += shortest(cut.theta_first_deg) + ' ' + shortest(cut.theta_step_deg) + ' ' +
           std::to_string(cut.co.size()) + ' ' + shortest(cut.phi_deg) + " 3 1 2\n";
    // cross is indexed by co's size, so it must hold at least as many entries.
    for (std::size_t i = 0; i < cut.co.size(); ++i) {
      out += shortest(cut.co[i].real()) + ' ' + shortest(cut.co[i].imag()) + ' ' +
             shortest(cut.cross[i].real()) + ' ' + shortest(cut.cross[i].imag()) + '\n';
    }
  }
  return out;
}

Checked<std::vector<PolarCut>> polar_cuts(const reflector::FieldFunction& field,
                                          std::complex<double> scale, double frequency_ghz,
                                          double step_deg, double theta_max_deg,
                                          const std::string& description) {
  using Cuts = Checked<std::vector<PolarCut>>;
  // Written as a negated condition so that NaN fails too; the step test below does the same.
  if (!(theta_max_deg > 0.0 && theta_max_deg <= 180.0)) {
    return Cuts::failure("largest angle " + text(theta_max_deg) + " degrees is outside 0..180");
  }
  const double steps = theta_max_deg / step_deg;
  // The tolerance is relative, so a quotient a few roundings off a whole number still passes,
  // while 180/0.7 = 257.14 is refused. A zero step makes the quotient infinite and is stopped by
  // the first test. A step larger than θmax fails as well, so half is at least 1.
  if (!(step_deg > 0.0 && std::fabs(steps - std::round(steps)) <= 1e-9 * steps && steps <= 1e6)) {
    return Cuts::failure("angle step " + text(step_deg) + " degrees does not divide " +
                         text(theta_max_deg) + " degrees into at most a million steps");
  }
  // Rounded, not truncated, as a quotient just below a whole number would otherwise lose a step.
  const auto half = static_cast<std::size_t>(std::round(steps));

  // The field at |θ| for θ = −θmax + i·step, i = 0 … 2·half: each |θ| once.
  std::vector<reflector::PlaneFields> at(half + 1);
  for (std::size_t i = 0; i <= half; ++i) {
    // The last angle is θmax itself, so rounding in i·step cannot carry it past the limit.
    const double theta_deg = i == half ? theta_max_deg : static_cast<double>(i) * step_deg;
    at[i] = field(theta_deg * (kPi / 180.0));
  }
  const std::string covered =
      theta_max_deg < 180.0
          ? "; theta beyond +-" + shortest(theta_max_deg) + " deg is not modelled and left out"
          : "";

  std::vector<PolarCut> cuts;
  for (const CutPlane& plane : kCutPlanes) {
    PolarCut cut;
    cut.phi_deg = plane.phi_deg;
    cut.theta_first_deg = -theta_max_deg;
    cut.theta_step_deg = step_deg;
    cut.text = "welkap far field at " + shortest(frequency_ghz) +
               " GHz, phi = " + shortest(plane.phi_deg) +
               " deg, co and cross of Ludwig 3 (co along x, the E-plane at phi = 0)" + covered +
               "; " + description;
    for (std::size_t k = 0; k <= 2 * half; ++k) {
      // Mirrors the samples about θ = 0: with half = 360, k = 0 reads at[360], k = 360 reads at[0]
      // and k = 720 reads at[360] again. The plane factors serve both signs of θ, since cos², sin²
      // and sin·cos are the same at φ and φ + 180°.
      const reflector::PlaneFields& f = at[k < half ? half - k : k - half];
      cut.co.push_back(scale * (plane.cos2 * f.e_plane + plane.sin2 * f.h_plane));
      cut.cross.push_back(scale * (plane.sin_cos * (f.e_plane - f.h_plane)));
    }
    cuts.push_back(std::move(cut));
  }
  return cuts;
}

Checked<std::vector<PolarCut>> horn_cuts(const modematch::Horn& horn,
                                         const modematch::FrequencyResult& result,
                                         double step_deg) {
  const Checked<modematch::FarField> far = reflector::aperture_far_field(horn, result);
  if (!far) return Checked<std::vector<PolarCut>>::failure(far.error());
  const modematch::FarField& f = *far;
  // |j k F/√(8π P_ap)|² = D at boresight.
  const std::complex<double> scale =
      std::complex<double>(0.0, f.wavenumber()) / std::sqrt(8.0 * kPi * f.aperture_power());
  const std::string description =
      "|E|^2 is the directivity against the power through the aperture, exp(-jkr)/r left out, "
      "time exp(+jwt), phase referred to the aperture plane's centre; mode matching with " +
      std::to_string(horn.modes()) + " modes in the widest section, " +
      std::string(modematch::kAssumptions);
  // The lambda holds f by reference, which is sound because polar_cuts() calls it only before
  // returning. At the default 0.5° step it runs 361 times, for 721 angles in each cut.
  return polar_cuts(
      [&](double theta) {
        const modematch::FarField::Fields at = f.at(theta);
        return reflector::PlaneFields{at.e_plane, at.h_plane};
      },
      scale, result.frequency_ghz, step_deg, 180.0, description);
}

}  // namespace welkap::exchange
