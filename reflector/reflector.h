// A horn as the feed of a paraboloid, from its m = 1 far field: the edge taper in
// the E, H and 45° planes, the spillover, taper, cross-polar and phase efficiency
// and their product (the aperture efficiency the feed gives), the phase centre
// that maximises the phase efficiency and the per-plane phase centres over the
// subtended cone, for the full-wave pattern of a machined horn and for the
// aperture model's pattern alike.
//
// An m = 1 pattern is fixed by its E- and H-plane functions: with the feed
// polarised along x, E(θ, φ) = FE(θ) cos φ θ̂ − FH(θ) sin φ φ̂, so that Ludwig's
// third definition gives co = CO + XP cos 2φ and cross = XP sin 2φ with
// CO = (FE + FH)/2, XP = (FE − FH)/2. Every φ integral is then exact, and with
// θ0 the half angle the reflector subtends at the feed (Kildal's BOR1
// efficiencies, whose product is the aperture efficiency exactly):
//   spillover    ∫0^θ0 (|FE|² + |FH|²) sin θ dθ / ∫0^π (|FE|² + |FH|²) sin θ dθ
//   cross-polar  ∫0^θ0 |CO|² sin θ dθ / ∫0^θ0 (|CO|² + |XP|²) sin θ dθ
//                (the lost part is the cross-polar XP sin 2φ and the co-polar
//                field's XP cos 2φ, of the same power: neither reaches the
//                on-axis beam of the reflector)
//   taper        2 cot²(θ0/2) [∫0^θ0 |CO| tan(θ/2) dθ]² / ∫0^θ0 |CO|² sin θ dθ
//   phase        |∫0^θ0 CO e^{jkd cos θ} tan(θ/2) dθ|² / [∫0^θ0 |CO| tan(θ/2) dθ]²
//                at the focus d behind the aperture plane that maximises it
// The power radiated is the pattern's own integral over the sphere (the Huygens
// field does not radiate exactly the power through the aperture). θ is
// integrated by composite 16-point Gauss-Legendre panels on [0, θ0] and
// [θ0, π], about one panel per lobe, the panels on [0, θ0] ending at the minima
// of |CO| (where |CO| has a kink at a null); the result states its node count
// and what halving the panels changes.
#pragma once

#include <complex>
#include <functional>
#include <optional>

#include "modematch/modematch.h"
#include "modematch/radiation.h"

namespace welkap::reflector {

using modematch::Checked;

// The cone a reflector fills as the feed sees it: a paraboloid of focal ratio f/D
// (θ0 = 2 atan(1/(4 f/D))), or a half angle given, read as the paraboloid (or a
// dual reflector's equivalent paraboloid) that subtends it. The space loss and
// the tan(θ/2) of the efficiencies are the paraboloid's.
struct Subtended {
  double half_angle_deg;           // θ0, in (0, 180)
  std::optional<double> f_over_d;  // when θ0 comes from a focal ratio
};
// Fails on a focal ratio that is not finite and positive, or a half angle
// outside (0°, 180°).
Checked<Subtended> paraboloid(double f_over_d);
Checked<Subtended> half_angle(double degrees);

// The spreading from the focus to the rim against the vertex, 20 log10((1 + cos θ0)/2):
// negative, the same for every feed.
double space_loss_db(const Subtended& subtended);

struct Efficiencies {
  double spillover;
  double taper;        // the illumination efficiency of the co-polar amplitude
  double cross_polar;  // Kildal's polarisation efficiency
  double phase;        // with the focus at the phase centre below
  double aperture;     // the product of the four
};

// Lengths in the unit of the wavenumber's inverse.
struct FeedIllumination {
  Subtended subtended;
  double space_loss_db;
  // Edge taper as the sizing of a feed defines it: the field at θ0 against
  // boresight, in dB, plus the space loss; in the 45° plane of the co-polar CO.
  double edge_taper_e_db, edge_taper_h_db, edge_taper_45_db;
  Efficiencies efficiency;
  // The focus, behind the aperture plane (positive inside the horn), to about
  // 1e-7 λ: the efficiency is flat at its peak. A real pattern has two, ±d.
  double phase_centre;
  // Least-squares fits of the unwrapped phase over 0..θ0 in each plane, as
  // the phase centres of the beams are fitted.
  double phase_centre_e, phase_centre_h, phase_centre_45;
  // 4π U(0) over the pattern's integral over the sphere, dBi.
  double pattern_directivity_dbi;
  int quadrature_nodes;      // θ nodes on 0..π of the result
  double quadrature_change;  // largest change of an efficiency with half the panels
};

// The E- and H-plane functions at one angle, any common scale and phase.
struct PlaneFields {
  std::complex<double> e_plane, h_plane;
};
using FieldFunction = std::function<PlaneFields(double theta_rad)>;

// The figures of any m = 1 pattern: field(θ) for θ in [0, π], ka the aperture's
// electrical radius (sets the panels: the pattern's lobes are about π/ka wide),
// the wavenumber for the phase centres. Fails when the boresight field is zero
// or not finite.
Checked<FeedIllumination> illumination(const FieldFunction& field, double ka, double wavenumber,
                                       const Subtended& subtended);

// The aperture's Huygens far field of one analysed frequency (its forward modal
// amplitudes), unnormalised as modematch radiates it. Fails when the result
// does not belong to the horn (its aperture modes are not the horn's).
Checked<modematch::FarField> aperture_far_field(const modematch::Horn& horn,
                                                const modematch::FrequencyResult& result);

// The full-wave figures of one analysed frequency, lengths in the horn's unit.
Checked<FeedIllumination> full_wave(const modematch::Horn& horn,
                                    const modematch::FrequencyResult& result,
                                    const Subtended& subtended);

// The aperture model's figures for the horn of aperture radius a and slant
// radius R (in the unit) at the frequency: its E(θ) in both planes, no
// cross-polar, the quadratic phase of the spherical front included. Fails on a
// radius, slant or frequency that is not finite and positive, or beyond the
// aperture model's range of ka and S.
Checked<FeedIllumination> aperture_model(double aperture_radius, double slant_radius, Unit unit,
                                         double frequency_ghz, const Subtended& subtended);

}  // namespace welkap::reflector
