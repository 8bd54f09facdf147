// The m = 1 modes of a circular guide (one polarisation): TE1n and TM1n in
// order of cutoff, normalised to ∫|e_t|² dS = 1, the common truncation K_max of
// a whole stack from the count N in its widest section, and each mode's
// propagation constant and wave admittance at a wavenumber.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace welkap::modematch {

enum class ModeKind : std::uint8_t { te, tm };

// A mode of a guide of radius R, with k_c = x/R. TE1n: ψ = J1(k_c ρ) cos φ,
// e_t = ẑ × ∇ψ / N; TM1n: Φ = J1(k_c ρ) sin φ, e_t = ∇Φ / N. N > 0 makes every
// mode point along +y on the axis. x, N, J0(x), J1(x) do not depend on R.
struct Mode {
  ModeKind kind;
  int index;  // n of TE1n / TM1n, from 1
  double x;   // a zero of J1′ (TE) or of J1 (TM)
  double norm;
  double j0, j1;  // J0(x), J1(x)
};

// The first count modes in order of cutoff (TE11, TM11, TE12, TM12, ...: the
// zeros of J1′ and J1 interlace).
std::vector<Mode> modes_by_cutoff(int count);

// Every section keeps the modes with cutoff k_c < K_max, K_max = (x_N + x_{N+1})/(2 r_max):
// the widest section (radius r_max) holds N modes and a section of radius r the
// modes with x < K_max·r, a prefix of the same list; at least TE11.
class Truncation {
 public:
  Truncation(int modes_in_widest, double widest_radius);
  double k_max() const { return k_max_; }
  int count(double radius) const;
  std::span<const Mode> modes() const { return modes_; }  // the N of the widest section

 private:
  std::vector<Mode> modes_;
  double k_max_;
};

// Propagation constant β (e^{−jβz} for +z travel) and the principal square root
// of the normalised wave admittance y (× η0): y_TE = β/k, y_TM = k/β; β real and
// positive above cutoff, −j√(k_c² − k²) below. A mode within 1e-9 k of its
// cutoff is taken that far below it (the admittance has no finite value there).
struct ModeWave {
  std::complex<double> beta;
  std::complex<double> sqrt_y;
  bool propagating;
};
ModeWave mode_wave(const Mode& mode, double radius, double wavenumber);

}  // namespace welkap::modematch
