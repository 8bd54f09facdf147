// Writes the body model's results for the Python checks against independent
// references (check_open_guide.py): each argument a case,
//   tube:KA:LENGTH:MODES:SPW        the open thin-walled guide, radius 1 cm,
//                                    LENGTH wavelengths long, closed at the back:
//                                    the aperture's TE11 reflection, the
//                                    E- and H-plane cuts 0..90° by 2°, the
//                                    power balance;
//   flange:KA:R:MODES:SPW           the same guide (half a wavelength long) in a
//                                    flange of radius R wavelengths, 0.1 λ thick,
//                                    outer wall 0.1 λ: the admittance matrix;
//   infinite:KA:MODES               the same in an infinite flange (image theory);
//   horn:FILE:WALL:GHZ:STEP         a horn from a sections file (csv or json, as
//                                    welkap profile writes it), outer wall WALL
//                                    (the file's unit) beyond the largest
//                                    section, at GHZ: S11, the figures and the
//                                    E-, H-plane and Ludwig-3 cuts 0..180° every
//                                    STEP degrees, of the body model and of the
//                                    aperture model (N = 140 both);
// as one json array on standard output.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "exterior/body.h"
#include "exterior/exterior.h"
#include "exterior/moment.h"
#include "geometry/sections.h"
#include "modematch/stack.h"

namespace {

using namespace welkap;
using namespace welkap::exterior;
using nlohmann::json;

// Pairs centimetres with gigahertz, so a wavelength in cm divides straight into GHz: for ka = 3, λ
// = 2π/3 = 2.094 cm and the frequency is 14.31 GHz.
constexpr double kSpeedOfLight = 29.9792458;  // cm·GHz
constexpr double kPi = std::numbers::pi;

// A colon can't be escaped, so a FILE holding one gives more than five fields and main refuses the
// case as unknown. A trailing colon adds no empty field, since getline fails at the end of the
// text.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string f; std::getline(in, f, ':');) out.push_back(f);
  return out;
}

json matrix(const Eigen::MatrixXcd& y) {
  json rows = json::array();
  for (Eigen::Index i = 0; i < y.rows(); ++i) {
    json row = json::array();
    // Json has no complex numbers, so an entry goes out as a [real, imaginary] pair.
    for (Eigen::Index j = 0; j < y.cols(); ++j) row.push_back({y(i, j).real(), y(i, j).imag()});
    rows.push_back(row);
  }
  return rows;
}

json tube(double ka, double length, int modes, double spw) {
  // ka is 2πa/λ, and with a = 1 cm that inverts to λ = 2π/ka in cm. LENGTH, given in wavelengths,
  // is scaled by it to make the section.
  const double wavelength = 2.0 * kPi / ka;
  const modematch::Horn horn =
      *modematch::prepare(std::vector<Section>{{1.0, length * wavelength}}, Unit::cm, 60);
  Discretisation d;
  d.segments_per_wavelength = spw;
  d.aperture_modes = modes;
  const Body body = *prepare(horn, Outside{}, d);
  const double ghz = kSpeedOfLight / wavelength;
  const Checked<FrequencyResult> r = analyse(body, ghz);
  std::vector<double> theta;
  for (int t = 0; t <= 90; t += 2) theta.push_back(t);
  const Checked<std::vector<modematch::CutPoint>> c = cuts(body, ghz, theta);
  json e = json::array(), h = json::array();
  for (const modematch::CutPoint& p : *c) {
    // Field amplitudes, hence 20 and not 10: a magnitude of 0.5 is -6.02 dB. A field of exactly 0
    // gives minus infinity, which the json library writes as null.
    e.push_back(20.0 * std::log10(std::abs(p.e_plane)));
    h.push_back(20.0 * std::log10(std::abs(p.h_plane)));
  }
  return {{"reflection", {r->aperture_reflection.real(), r->aperture_reflection.imag()}},
          {"power_balance", r->power_balance},
          {"theta_deg", theta},
          {"e_plane_db", e},
          {"h_plane_db", h},
          {"unknowns", r->discretised.unknowns},
          {"exterior_modes", r->discretised.exterior_modes}};
}

json flange(double ka, double radius, int modes, double spw) {
  const double wavelength = 2.0 * kPi / ka;
  const modematch::Horn horn =
      *modematch::prepare(std::vector<Section>{{1.0, 0.5 * wavelength}}, Unit::cm, 30);
  Outside o;
  o.wall = 0.1 * wavelength;
  o.flange = {FlangeKind::finite, radius * wavelength, 0.1 * wavelength};
  Discretisation d;
  d.segments_per_wavelength = spw;
  const Checked<Body> body = prepare(horn, o, d);
  // The same span of modes serves the mesh and the solution. first() and back() need MODES to lie
  // between 1 and the number of modes in the truncation.
  const std::span<const modematch::Mode> m =
      horn.stack().truncation.modes().first(static_cast<std::size_t>(modes));
  // Meshes and solves directly instead of calling analyse, because the admittance matrix itself is
  // wanted. With a radius of 1 cm, ka and the wavenumber per cm are the same number.
  const Mesh mesh = mesh_curve(body->curve(), wavelength, spw, m.back().x);
  const ExteriorSolution s = solve_exterior(mesh, m, 1.0, ka, d.combination);
  return {{"admittance", matrix(s.admittance)}, {"unknowns", mesh.unknowns()}};
}

// Needs no mesh: the horn is prepared just to supply the modes, so its 1 cm length isn't tied to
// the wavelength. The matrix has flange's key and layout, so the two compare entry by entry for
// equal MODES.
json infinite(double ka, int modes) {
  const modematch::Horn horn = *modematch::prepare(std::vector<Section>{{1.0, 1.0}}, Unit::cm, 30);
  const std::span<const modematch::Mode> m =
      horn.stack().truncation.modes().first(static_cast<std::size_t>(modes));
  return {{"admittance", matrix(flanged_admittance(m, 1.0, ka))}};
}

json complex_pair(std::complex<double> z) {
  return {z.real(), z.imag()};
}

// Complex values rather than tube's decibels, so the phase is kept for the comparison.
json cut_json(const std::vector<modematch::CutPoint>& c) {
  json e = json::array(), h = json::array(), co = json::array(), x = json::array();
  for (const modematch::CutPoint& p : c) {
    e.push_back(complex_pair(p.e_plane));
    h.push_back(complex_pair(p.h_plane));
    co.push_back(complex_pair(p.co_45));
    x.push_back(complex_pair(p.cross_45));
  }
  return {{"e", e}, {"h", h}, {"co45", co}, {"cross45", x}};
}

json figures(const modematch::FrequencyResult& r) {
  return {{"s11", complex_pair(r.s11)},
          {"return_loss_db", r.return_loss_db},
          {"directivity_dbi", r.directivity_dbi},
          {"cross_polar_db", r.cross_polar_db},
          {"cross_polar_theta_deg", r.cross_polar_theta_deg}};
}

json horn_case(const std::string& file, double wall, double ghz, double step) {
  std::ifstream in(file);
  // The extra brackets round the first iterator keep this from being parsed as a function
  // declaration. A file that can't be opened leaves the text empty, and the reader then returns a
  // fault.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const SectionsRead read = read_sections(text, *sections_format_for(file));
  if (!std::holds_alternative<Geometry>(read))
    return {{"error", std::get<SectionsFault>(read).fault}};
  const Checked<modematch::Horn> horn = modematch::prepare(std::get<Geometry>(read));
  if (!horn) return {{"error", "horn"}};
  Outside o;
  o.wall = wall;
  const Checked<Body> body = prepare(*horn, o);
  if (!body) return {{"error", "body"}};
  std::vector<double> theta;
  // Multiplies rather than adding step by step, so rounding doesn't build up; the 1e-9 lets in a
  // last product just above 180. STEP must be above 0: 0.5 gives 361 angles, 7 ends at 175.
  for (int i = 0; i * step <= 180.0 + 1e-9; ++i) theta.push_back(i * step);
  const Checked<FrequencyResult> b = analyse(*body, ghz);
  const Checked<modematch::FrequencyResult> a = modematch::analyse(*horn, ghz);
  const Checked<std::vector<modematch::CutPoint>> bc = cuts(*body, ghz, theta);
  const Checked<std::vector<modematch::CutPoint>> ac = modematch::cuts(*horn, ghz, theta);
  // One failed result replaces the whole case with an error, so body and aperture appear together
  // or not at all.
  if (!b || !a || !bc || !ac) return {{"error", "analysis"}};
  // The body's row has the aperture model's result type, so figures gives both objects the same
  // keys; the fields added below belong to the body alone.
  json body_json = figures(b->row);
  body_json["cuts"] = cut_json(*bc);
  body_json["aperture_reflection"] = complex_pair(b->aperture_reflection);
  body_json["power_balance"] = b->power_balance;
  body_json["back_lobe_db"] = b->back_lobe_db;
  body_json["unknowns"] = b->discretised.unknowns;
  json aperture_json = figures(*a);
  aperture_json["cuts"] = cut_json(*ac);
  return {{"frequency_ghz", ghz},
          {"theta_deg", theta},
          {"body", body_json},
          {"aperture", aperture_json}};
}

}  // namespace

int main(int argc, char** argv) {
  json out = json::array();
  for (int i = 1; i < argc; ++i) {
    const std::vector<std::string> f = fields(argv[i]);
    json r;
    if (f[0] == "tube" && f.size() == 5) {
      r = tube(std::stod(f[1]), std::stod(f[2]), std::stoi(f[3]), std::stod(f[4]));
    } else if (f[0] == "flange" && f.size() == 5) {
      r = flange(std::stod(f[1]), std::stod(f[2]), std::stoi(f[3]), std::stod(f[4]));
    } else if (f[0] == "horn" && f.size() == 5) {
      r = horn_case(f[1], std::stod(f[2]), std::stod(f[3]), std::stod(f[4]));
    } else if (f[0] == "infinite" && f.size() == 3) {
      r = infinite(std::stod(f[1]), std::stoi(f[2]));
    } else {
      // Output waits until all cases are done, so an unknown one leaves standard output empty and
      // not with half an array.
      std::cerr << "unknown case " << argv[i] << "\n";
      return 2;
    }
    // The case builders return an object, on error too, so the argument can be added as a key that
    // says which case a result answers.
    r["case"] = argv[i];
    out.push_back(r);
  }
  std::cout << out.dump() << "\n";
  return 0;
}
