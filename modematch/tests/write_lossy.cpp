// Writes every number of the metal-walled solve of the README's horn (copper and
// aluminium; N = 30 and 70; the band's edges, its centre and a slot resonance)
// in hexadecimal floating point, one per line: the output of a build with AVX2
// and of one without, compared byte for byte (.ci/run), shows the two give the
// same bits.
// Usage: write_lossy
#include <complex>
#include <cstdio>

#include "modematch/conductor.h"
#include "modematch/lossy.h"
#include "modematch/modematch.h"
#include "modematch/stack.h"
#include "modematch/tests/corrugated_horn.h"

namespace {

void put(const char* what, std::complex<double> z) {
  std::printf("%s %a %a\n", what, z.real(), z.imag());
}

}  // namespace

int main() {
  using namespace welkap;
  using namespace welkap::modematch;
  const testing_horn::BuiltHorn built = testing_horn::build(testing_horn::readme_horn());
  for (const int modes : {30, 70}) {
    PreparedStack prepared = prepare_stack(built.sections, modes);
    if (!prepared.stack) {
      std::fprintf(stderr, "write_lossy: %s\n", prepared.error.c_str());
      return 1;
    }
    const Stack& stack = *prepared.stack;
    const FaceFactors faces = face_factors(stack);
    for (const char* metal : {"copper", "aluminium"}) {
      const double sigma = *metal_conductivity(metal);
      for (const double ghz : {8.2, 9.1794, built.design_ghz, 12.2}) {
        const double k = 2.0 * 3.14159265358979323846 * ghz / testing_horn::kSpeedOfLight;
        const LossyResponse r =
            lossy_te11_response(stack, faces, k, normalised_surface_impedance(sigma, ghz));
        std::printf("N %d %s %.4f GHz\n", modes, metal, ghz);
        for (const std::complex<double> z : r.reflected) put("b", z);
        for (const std::complex<double> z : r.aperture) put("c", z);
        std::printf("loss %a %a %a %a\n", r.reflected_power, r.aperture_power, r.wall_loss,
                    r.face_loss);
      }
      // The figures as analyse() gives them (the far field from the same solve).
      const Checked<Horn> horn = prepare(built.sections, Unit::cm, modes, *metal_walls(metal));
      const Checked<FrequencyResult> f = analyse(*horn, built.design_ghz);
      if (!f.ok()) return 1;
      put("s11", f->s11);
      std::printf("figures %a %a %a\n", f->cross_polar_db, f->directivity_dbi,
                  f->loss->insertion_loss_db);
    }
  }
  return 0;
}
