// Writes the feed figures and the exchange files for the independent checks in
// check_feed.py, as json on standard output:
//   write_feed guide KA DEG...      a pure TE11 open guide of electrical radius KA:
//                                   the full-wave figures for each half angle
//   write_feed model A R UNIT GHZ DEG...  the aperture model's figures
//   write_feed figures SECTIONS MODES GHZ F_OVER_D A R
//                                   the full-wave figures of a horn and the aperture
//                                   model's for aperture radius A and slant R
//   write_feed horn SECTIONS MODES GHZ F_OVER_D STEP FOLDER
//                                   the full-wave figures of a horn at GHZ; into
//                                   FOLDER the cuts at GHZ and GHZ + 1 (horn.cut,
//                                   step STEP degrees), S11 from 8.2 to 12.2 GHz by
//                                   0.5 (horn.s1p) and the modal network from 8.2
//                                   to 12.2 by 1 (horn.sNp, N in the json)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/exchange.h"
#include "geometry/sections.h"
#include "modematch/modematch.h"
#include "reflector/reflector.h"

namespace {

using namespace welkap;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "write_feed: %s\n", why.c_str());
  std::exit(1);
}

template <class T>
const T& get(const modematch::Checked<T>& checked) {
  if (!checked) fail(checked.error());
  return *checked;
}

nlohmann::ordered_json figures_json(const reflector::FeedIllumination& r) {
  nlohmann::ordered_json j;
  j["half_angle_deg"] = r.subtended.half_angle_deg;
  j["space_loss_db"] = r.space_loss_db;
  j["edge_taper_e_db"] = r.edge_taper_e_db;
  j["edge_taper_h_db"] = r.edge_taper_h_db;
  j["edge_taper_45_db"] = r.edge_taper_45_db;
  j["spillover"] = r.efficiency.spillover;
  j["taper"] = r.efficiency.taper;
  j["cross_polar"] = r.efficiency.cross_polar;
  j["phase"] = r.efficiency.phase;
  j["aperture"] = r.efficiency.aperture;
  j["phase_centre"] = r.phase_centre;
  j["phase_centre_e"] = r.phase_centre_e;
  j["phase_centre_h"] = r.phase_centre_h;
  j["phase_centre_45"] = r.phase_centre_45;
  j["pattern_directivity_dbi"] = r.pattern_directivity_dbi;
  j["quadrature_nodes"] = r.quadrature_nodes;
  j["quadrature_change"] = r.quadrature_change;
  return j;
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A uniform guide of radius 1 cm, one wavelength long, at the frequency of k·a = KA.
int guide(int argc, char** argv) {
  const double ka = std::stod(argv[2]);
  const double frequency = ka * wavelength_in(Unit::cm, 1.0) / (2.0 * 3.141592653589793);
  const std::vector<Section> stack = {{1.0, wavelength_in(Unit::cm, frequency)}};
  const modematch::Horn horn = get(modematch::prepare(stack, Unit::cm, 20));
  const modematch::FrequencyResult result = get(modematch::analyse(horn, frequency));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (int i = 3; i < argc; ++i) {
    const reflector::Subtended cone = get(reflector::half_angle(std::stod(argv[i])));
    out.push_back(figures_json(get(reflector::full_wave(horn, result, cone))));
  }
  std::cout << out.dump(1) << "\n";
  return 0;
}

int model(int argc, char** argv) {
  const std::optional<Unit> unit = parse_unit(argv[4]);
  if (!unit) fail("unknown unit");
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (int i = 6; i < argc; ++i) {
    const reflector::Subtended cone = get(reflector::half_angle(std::stod(argv[i])));
    out.push_back(figures_json(get(reflector::aperture_model(std::stod(argv[2]), std::stod(argv[3]),
                                                             *unit, std::stod(argv[5]), cone))));
  }
  std::cout << out.dump(1) << "\n";
  return 0;
}

Geometry read_geometry(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const SectionsRead read = read_sections(text.str(), SectionsFormat::csv);
  if (const auto* fault = std::get_if<SectionsFault>(&read)) fail(fault->fault);
  return std::get<Geometry>(read);
}

int figures(char** argv) {
  const Geometry geometry = read_geometry(argv[2]);
  const modematch::Horn horn = get(modematch::prepare(geometry, std::stoi(argv[3])));
  const double frequency = std::stod(argv[4]);
  const reflector::Subtended cone = get(reflector::paraboloid(std::stod(argv[5])));
  const modematch::FrequencyResult result = get(modematch::analyse(horn, frequency));
  nlohmann::ordered_json out;
  out["full_wave"] = figures_json(get(reflector::full_wave(horn, result, cone)));
  out["aperture_model"] = figures_json(get(reflector::aperture_model(
      std::stod(argv[6]), std::stod(argv[7]), geometry.unit, frequency, cone)));
  std::cout << out.dump(1) << "\n";
  return 0;
}

int horn(char** argv) {
  const modematch::Horn horn = get(modematch::prepare(read_geometry(argv[2]), std::stoi(argv[3])));
  const double frequency = std::stod(argv[4]);
  const reflector::Subtended cone = get(reflector::paraboloid(std::stod(argv[5])));
  const double step = std::stod(argv[6]);
  const std::string folder = argv[7];

  const modematch::FrequencyResult result = get(modematch::analyse(horn, frequency));
  nlohmann::ordered_json out;
  out["full_wave"] = figures_json(get(reflector::full_wave(horn, result, cone)));

  std::vector<exchange::PolarCut> cuts;
  for (const double f : {frequency, frequency + 1.0}) {
    const auto at = get(exchange::horn_cuts(horn, get(modematch::analyse(horn, f)), step));
    cuts.insert(cuts.end(), at.begin(), at.end());
  }
  write(folder + "/horn.cut", exchange::grasp_cut_text(cuts));

  // Highest first: the file is in increasing frequency whatever the order of the rows.
  std::vector<modematch::Checked<modematch::FrequencyResult>> rows;
  for (int i = 8; i >= 0; --i) rows.push_back(modematch::analyse(horn, 8.2 + 0.5 * i));
  write(folder + "/horn.s1p", get(exchange::te11_touchstone(horn, rows)));

  const std::vector<double> coarse = {8.2, 9.2, 10.2, 11.2, 12.2};
  const exchange::ModalNetwork network = get(exchange::modal_network(horn, coarse, 2));
  const std::size_t ports = network.port_names.size();
  write(folder + "/horn.s" + std::to_string(ports) + "p",
        get(exchange::modal_touchstone(horn, network)));
  out["modal_ports"] = ports;
  out["port_names"] = network.port_names;
  std::cout << out.dump(1) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "guide" && argc >= 4) return guide(argc, argv);
  if (what == "model" && argc >= 7) return model(argc, argv);
  if (what == "figures" && argc == 8) return figures(argv);
  if (what == "horn" && argc == 8) return horn(argv);
  std::fprintf(stderr,
               "usage: write_feed guide KA DEG... | model A R UNIT GHZ DEG... |\n"
               "       figures SECTIONS MODES GHZ F_OVER_D A R |\n"
               "       horn SECTIONS MODES GHZ F_OVER_D STEP FOLDER\n");
  return 2;
}
