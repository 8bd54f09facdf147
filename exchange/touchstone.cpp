/*
 * Writes scattering matrices as Touchstone 2.0 text and computes the matrix of a horn's
 * propagating modes. te11_touchstone and modal_touchstone compose their own comment lines and port
 * names and then both end in touchstone_text, which checks the shape and order of the data before
 * writing it. modal_network supplies the points and names that modal_touchstone writes. Matrices
 * are stored row by row throughout, and a fault comes back as a failed Checked with a message.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "exchange/exchange.h"
#include "modematch/modes.h"
#include "modematch/scattering.h"
#include "modematch/stack.h"
#include "numeric/parallel.h"

namespace welkap::exchange {

namespace {

constexpr double kPi = std::numbers::pi;

// The fewest digits that read back to the same double; −0 written as 0.
std::string shortest(double value) {
  std::array<char, 32> buffer;
  // In IEEE arithmetic -0.0 + 0.0 is +0.0, while any other value is unchanged by the addition. The
  // buffer has room to spare, as the shortest form of a double takes at most 24 characters.
  // to_chars writes no terminating zero, so the string is cut at the returned end.
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value + 0.0).ptr;
  return std::string(buffer.data(), end);
}

// Touchstone lines of network data hold at most four complex pairs.
constexpr int kPairsPerLine = 4;

// Both kinds of file quote this definition of the waves. Its 1 ohm must agree with the option line
// and the [Reference] values that touchstone_text writes.
constexpr std::string_view kWaves =
    "waves b = S a are the power-normalised modal amplitudes of the guides (a propagating "
    "mode carries |a|^2/2), so every port's reference is a real 1 ohm";

// The first digit is fixed and only the index varies: a TE mode with index 1 becomes TE11, a TM
// mode with index 2 becomes TM12.
std::string mode_name(const modematch::Mode& mode) {
  return std::string(mode.kind == modematch::ModeKind::te ? "TE1" : "TM1") +
         std::to_string(mode.index);
}

}  // namespace

// All checks come before the first character is written, so a caller gets either the complete text
// or a message. Each point must hold ports × ports entries, row by row.
Checked<std::string> touchstone_text(int ports, std::span<const NetworkPoint> points,
                                     std::span<const std::string> port_names,
                                     std::span<const std::string> comments) {
  using Text = Checked<std::string>;
  // This check comes first because ports is cast to an unsigned size below, where a negative
  // number would become a huge one.
  if (ports < 1) return Text::failure("a network has at least one port");
  if (port_names.size() != static_cast<std::size_t>(ports)) {
    return Text::failure("one name per port is needed");
  }
  if (points.empty()) return Text::failure("a network needs at least one frequency");
  // Both factors are widened before the product, so it is not formed in int.
  const auto entries = static_cast<std::size_t>(ports) * static_cast<std::size_t>(ports);
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (points[k].s.size() != entries) return Text::failure("a matrix is not N x N");
    // Zero is accepted as a frequency here, whereas modal_network needs a positive one.
    if (!(std::isfinite(points[k].frequency_ghz) && points[k].frequency_ghz >= 0.0)) {
      return Text::failure("a frequency is not a finite number >= 0");
    }
    // The frequencies must rise strictly: a repeated value such as 10, 10 is refused along with a
    // falling one.
    if (k > 0 && !(points[k].frequency_ghz > points[k - 1].frequency_ghz)) {
      return Text::failure("the frequencies do not increase");
    }
  }

  std::string out;
  for (const std::string& line : comments) out += "! " + line + '\n';
  out += "[Version] 2.0\n";
  out += "# GHz S RI R 1\n";
  out += "[Number of Ports] " + std::to_string(ports) + '\n';
  // 12_21 declares S11, S12, S21, S22, the order in which the loops below write a two-port matrix.
  // Changing either one alone would swap S12 and S21 for a reader.
  if (ports == 2) out += "[Two-Port Data Order] 12_21\n";
  out += "[Number of Frequencies] " + std::to_string(points.size()) + '\n';
  // The values may follow the keyword on the next line.
  out += "[Reference]\n";
  // One reference per port, each the same 1 ohm as in the option line.
  for (int p = 0; p < ports; ++p) out += p == 0 ? "1" : " 1";
  out += '\n';
  for (int p = 0; p < ports; ++p) {
    out +=
        "! Port[" + std::to_string(p + 1) + "] = " + port_names[static_cast<std::size_t>(p)] + '\n';
  }
  out += "[Network Data]\n";
  for (const NetworkPoint& point : points) {
    out += shortest(point.frequency_ghz);
    for (int row = 0; row < ports; ++row) {
      for (int column = 0; column < ports; ++column) {
        // A row longer than four pairs continues on an indented line: with five ports, column 4
        // starts a second line and each row takes two. The first row shares its line with the
        // frequency, so only later rows begin with a break.
        if (column > 0 && column % kPairsPerLine == 0) out += "\n ";
        if (column == 0 && row > 0) out += "\n ";
        const std::complex<double> s =
            point.s[static_cast<std::size_t>(row) * static_cast<std::size_t>(ports) +
                    static_cast<std::size_t>(column)];
        out += ' ' + shortest(s.real()) + ' ' + shortest(s.imag());
      }
    }
    out += '\n';
  }
  out += "[End]\n";
  return out;
}

// Turns a sweep into a one-port file of S11. The rows may come in any order and may include
// failures, which are counted and mentioned in the comments.
Checked<std::string> te11_touchstone(
    const modematch::Horn& horn,
    std::span<const modematch::Checked<modematch::FrequencyResult>> rows) {
  std::vector<NetworkPoint> points;
  std::size_t failed = 0;
  for (const auto& row : rows) {
    if (row) {
      points.push_back({row->frequency_ghz, {row->s11}});
    } else {
      ++failed;
    }
  }
  if (points.empty()) return Checked<std::string>::failure("no frequency has a result");
  // touchstone_text accepts rising frequencies only, while a sweep may have been asked for in
  // another order.
  std::stable_sort(points.begin(), points.end(), [](const NetworkPoint& a, const NetworkPoint& b) {
    return a.frequency_ghz < b.frequency_ghz;
  });
  // After the sort, equal frequencies are neighbours, so one pass finds them. Testing here lets
  // the message name the frequency, which the general check in touchstone_text does not.
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (points[k].frequency_ghz == points[k - 1].frequency_ghz) {
      return Checked<std::string>::failure("two rows share the frequency " +
                                           shortest(points[k].frequency_ghz) + " GHz");
    }
  }
  const std::string unit(unit_name(horn.unit()));
  std::vector<std::string> comments = {
      "welkap: S11 of the horn's TE11 input, TE11 incident, by mode matching with " +
          std::to_string(horn.modes()) + " modes in the widest section",
      "reference plane: the start of the first section (input guide radius " +
          shortest(horn.sections().front().radius) + " " + unit + ")",
      std::string(kWaves),
      "assumed: " + std::string(modematch::kAssumptions),
  };
  if (failed > 0) {
    comments.push_back(
        "frequencies of the sweep left out for want of a result (below a guide's "
        "cutoff): " +
        std::to_string(failed));
  }
  const std::array<std::string, 1> names = {"TE11 of the input guide"};
  return touchstone_text(1, points, names, comments);
}

// Builds one matrix per frequency over a fixed set of ports, the input guide's modes first and
// then the aperture guide's. The set must not change along the sweep, because each point of a file
// has the same number of ports.
Checked<ModalNetwork> modal_network(const modematch::Horn& horn,
                                    std::span<const double> frequency_ghz, int threads) {
  using Network = Checked<ModalNetwork>;
  if (frequency_ghz.empty()) return Network::failure("no frequency given");
  for (std::size_t k = 0; k < frequency_ghz.size(); ++k) {
    if (!(std::isfinite(frequency_ghz[k]) && frequency_ghz[k] > 0.0)) {
      return Network::failure("a frequency is not a positive finite number");
    }
    if (k > 0 && !(frequency_ghz[k] > frequency_ghz[k - 1])) {
      return Network::failure("the frequencies do not increase");
    }
  }
  const modematch::Stack& stack = horn.stack();
  // The modes that propagate at every frequency are those that do at the lowest.
  const double lowest_k = 2.0 * kPi / wavelength_in(horn.unit(), frequency_ghz.front());
  const std::vector<modematch::SectionWaves> lowest = section_waves(stack, lowest_k);
  const int input = lowest.front().propagating;
  const int aperture = lowest.back().propagating;
  if (input == 0 || aperture == 0) {
    return Network::failure("at " + shortest(frequency_ghz.front()) +
                            " GHz no mode propagates in the input or the aperture guide");
  }
  const int ports = input + aperture;
  // The first modes of this list serve as the propagating ones of either guide, which relies on
  // the list running in order of rising cutoff.
  const std::span<const modematch::Mode> modes = stack.truncation.modes();

  ModalNetwork network;
  for (int i = 0; i < input; ++i) {
    network.port_names.push_back(mode_name(modes[static_cast<std::size_t>(i)]) +
                                 " of the input guide");
  }
  for (int i = 0; i < aperture; ++i) {
    network.port_names.push_back(mode_name(modes[static_cast<std::size_t>(i)]) +
                                 " of the aperture guide");
  }
  // The points are sized before the parallel loop, so each task writes only its own element and
  // the vector never moves under another thread.
  network.points.resize(frequency_ghz.size());
  parallel_for(frequency_ghz.size(), threads, [&](std::size_t n) {
    const double k = 2.0 * kPi / wavelength_in(horn.unit(), frequency_ghz[n]);
    // The cascade yields the four blocks for both ends of the horn; only their leading rows and
    // columns, those of the port modes, are copied below.
    const modematch::Gsm gsm = cascade(stack, section_waves(stack, k));
    NetworkPoint& point = network.points[n];
    point.frequency_ghz = frequency_ghz[n];
    point.s.resize(static_cast<std::size_t>(ports) * static_cast<std::size_t>(ports));
    for (int row = 0; row < ports; ++row) {
      for (int column = 0; column < ports; ++column) {
        // The row and the column each pick a side and so a block. With one input and two aperture
        // ports, row 2 and column 0 read s21(1, 0).
        const bool row_in = row < input, column_in = column < input;
        const Eigen::MatrixXcd& block =
            row_in ? (column_in ? gsm.s11 : gsm.s12) : (column_in ? gsm.s21 : gsm.s22);
        point.s[static_cast<std::size_t>(row) * static_cast<std::size_t>(ports) +
                static_cast<std::size_t>(column)] =
            block(row_in ? row : row - input, column_in ? column : column - input);
      }
    }
  });
  return network;
}

// The radii and the mode count in the comments are read from the horn and the data from the
// network, so the network must have been computed from this same horn. A network without ports or
// points is refused by touchstone_text.
Checked<std::string> modal_touchstone(const modematch::Horn& horn, const ModalNetwork& network) {
  const std::string unit(unit_name(horn.unit()));
  const std::vector<std::string> comments = {
      "welkap: the horn's modal network by mode matching with " + std::to_string(horn.modes()) +
          " modes in the widest section, one port per mode that propagates at every frequency",
      "input ports at the start of the first section (radius " +
          shortest(horn.sections().front().radius) + " " + unit +
          "), aperture ports at the aperture plane (radius " +
          shortest(horn.sections().back().radius) + " " + unit + "), each port named below",
      std::string(kWaves),
      "modes that propagate at the higher frequencies only are no ports: there the network "
      "is not lossless",
      "assumed: perfectly conducting walls; the aperture ports are the aperture guide's own modes "
      "(no radiation in this network)",
  };
  return touchstone_text(static_cast<int>(network.port_names.size()), network.points,
                         network.port_names, comments);
}

}  // namespace welkap::exchange
