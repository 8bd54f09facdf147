/*
 * Runs a console dialogue of nested prompt loops that sizes conical corrugated horns and then
 * analyses them. After one report file and one unit, each frequency and gain leads to sweeps of S,
 * and each table of designs is followed by the analysis prompts. A zero answer goes back one
 * level, and at the outer prompts it ends the dialogue. The answers stay in the members of one
 * Dialogue between prompts, which is how the last designed radius reaches the analysis.
 * run_program wraps all this and turns thrown errors into an exit status.
 */
#include "dialogue/dialogue.h"

#include <array>
#include <string_view>

#include "dialogue/sweep.h"
#include "horn/beamwidth.h"
#include "horn/gain.h"
#include "horn/model_constants.h"
#include "horn/sizing.h"
#include "numeric/checked_math.h"

namespace welkap {

// A row is 5 + 10 + 3 + 7 + 8 + 7 + 11 + 7 = 58 columns wide, spaced so that each figure falls
// under its heading in frequency_loop.
std::array<Item, 8> analysis_row_layout(float frequency, float gain_db, float bw3, float bw10) {
  return {nx(5), fw(10, 3, frequency), nx(3),  fw(7, 2, gain_db),
          nx(8), fw(7, 1, bw3),        nx(11), fw(7, 1, bw10)};
}

namespace {

// Lengths are shown in the chosen unit and held in inches; index 0 is unused.
constexpr std::array<float, 3> UNITFAC = {0.0f, 2.54f, 1.0f};
// Indexed by units_ like UNITFAC; each label is four characters long, to fill the a4 field.
constexpr std::array<std::string_view, 3> UNITLAB = {"", " cm ", " in."};

class Dialogue {
 public:
  explicit Dialogue(TextIO& io) : io_(io) {}
  void run();

 private:
  void phase_deviation_loop();
  void analysis();
  void frequency_loop(float a, float r);
  // Valid only once run has accepted 1 or 2: the factor at index 0 is 0, and analysis divides by
  // it.
  float unit_factor() const { return UNITFAC[static_cast<std::size_t>(units_)]; }

  TextIO& io_;
  std::int32_t units_ = 0;
  std::array<float, 2> design_point_{};  // frequency F (GHz), required gain G (dB)
  std::array<float, 3> s_sweep_{};       // start, stop, step
  // Aperture radius and slant radius as answered, in the user's unit; the design
  // rows leave their aperture radius here too, which a null answer then keeps.
  std::array<float, 2> horn_{};
  std::array<float, 3> frequency_sweep_{};
  bool banner_written_ = false;
};

void Dialogue::run() {
  io_.write(Stream::console, {slash, lit(" Conical Corrugated Horn Design"), slash});
  io_.write(Stream::console, {lit(" Enter output file "), dollar});
  io_.open_report(io_.read_text_line());
  // Zero leaves the dialogue, 1 and 2 go on, and any other number asks again, so units_ is a valid
  // index from here on.
  for (;;) {
    io_.write(Stream::console, {lit(" Enter units: 1 cm, 2 inches "), dollar});
    io_.read_integer(units_);
    if (units_ == 0) return;
    if (units_ == 1 || units_ == 2) break;
  }
  for (;;) {
    io_.write(Stream::console, {lit(" Enter Frequency (GHz), Gain (dB) (0 terminates) "), dollar});
    io_.read_reals(design_point_);
    // Only the frequency is tested; a gain of 0 does not end the loop.
    if (design_point_[0] == 0.0f) return;
    // Written once, with the first design point, so a dialogue ended before that leaves no banner
    // in the report.
    if (!banner_written_) {
      io_.write(Stream::report, {slash, nx(4), lit(" WELKAP  ")});
      io_.write(Stream::report, {lit("     Code: P. N. Sorbelle")});
      banner_written_ = true;
    }
    phase_deviation_loop();
  }
}

void Dialogue::phase_deviation_loop() {
  const float f = design_point_[0];
  const float g = design_point_[1];
  for (;;) {
    io_.write(Stream::console, {slash, lit(" Enter Max Aperture Phase Deviation (0 TO 1)"), slash,
                                nx(5), lit(" Start,Stop,Step (0 terminates) "), dollar});
    io_.read_reals(s_sweep_);
    const auto [start, stop, step] = s_sweep_;
    // The step alone decides, which also keeps sweep_rows from dividing by zero. 0.1, 0.5, 0.1
    // goes on and gives five rows.
    if (step == 0.0f) return;
    const std::int32_t rows = sweep_rows(start, stop, step);
    io_.write(Stream::report, {slash, slash, lit("    Conical Corrugated Horn Design"), slash,
                               slash, nx(6), fw(7, 2, g), lit(" dB Gain at Frequency (GHz) = "),
                               fw(10, 3, f), slash, slash, nx(8), lit(" S"), nx(5),
                               lit(" Aperture Radius"), nx(2), lit(" Slant Length"), slash});
    io_.write(Stream::console, {slash, nx(8), lit(" S"), nx(5), lit(" Aperture Radius"), nx(2),
                                lit(" Slant Length"), slash});
    // A count of zero or less, as from a step of the wrong sign, leaves the headings without rows.
    for (std::int64_t i = 1; i <= rows; ++i) {
      const float s = sweep_value(start, step, i);
      float a = 0.0f;
      float sl = 0.0f;
      HCCGN(f, g, s, a, sl);
      const float fac = unit_factor();
      // The row leaves its radius in the user's unit, as printed: a null answer at
      // the horn prompt then analyses the horn just designed.
      horn_[0] = a * fac;
      io_.write(Stream::report_then_console,
                {nx(6), fw(7, 4, s), nx(7), fw(7, 3, horn_[0]), nx(9), fw(8, 3, sl * fac)});
    }
    // Each design table leads straight into the analysis; the next S sweep is asked for when that
    // ends.
    analysis();
  }
}

void Dialogue::analysis() {
  for (;;) {
    io_.write(Stream::console,
              {slash, slash, lit(" Gain of a Conical Corrugated Horn"), slash, slash,
               lit(" Enter Aperture Radius, Slant Radius (0 terminates) "), dollar});
    io_.read_reals(horn_);
    // Back to inches for the model: 5.08 cm / 2.54 = 2. horn_ itself keeps the user's unit for the
    // headings.
    const float a = horn_[0] / unit_factor();
    const float r = horn_[1] / unit_factor();
    if (horn_[0] == 0.0f) return;
    frequency_loop(a, r);
  }
}

void Dialogue::frequency_loop(float a, float r) {
  const std::string_view label = UNITLAB[static_cast<std::size_t>(units_)];
  for (;;) {
    io_.write(Stream::console,
              {slash, lit(" Enter Frequency (GHz)  Start,Stop,Step (0 terminates) "), dollar});
    io_.read_reals(frequency_sweep_);
    const auto [start, stop, step] = frequency_sweep_;
    if (step == 0.0f) return;
    const std::int32_t rows = sweep_rows(start, stop, step);
    // clang-format off
    io_.write(Stream::report_then_console,
              {slash, slash, nx(5), lit(" Conical Corrugated Horn"), slash,
               slash, nx(5), lit(" Aperture Radius = "), fw(8, 3, horn_[0]), a4(label),
                      nx(5), lit(" Slant Radius = "), fw(8, 3, horn_[1]), slash,
               slash, nx(5), lit(" Frequency"), nx(2), lit(" Gain(dB)"), nx(2),
                      lit(" 3 dB Beamwidth"), nx(2), lit(" 10 dB Beamwidth"), slash});
    // clang-format on
    for (std::int64_t i = 1; i <= rows; ++i) {
      const float f = sweep_value(start, step, i);
      const float gain = CCHGN(f, a, r);
      // Decibels from the natural logarithm: a gain of 100 has ln 4.605 and gives 20 dB.
      const auto gain_db = static_cast<float>(kDbPerNeper * checked_log(gain));
      float bw3 = 0.0f;
      float bw10 = 0.0f;
      HCNBW(f, a, r, bw3, bw10);
      io_.write(Stream::report_then_console, analysis_row_layout(f, gain_db, bw3, bw10));
    }
  }
}

}  // namespace

void run_dialogue(TextIO& io) {
  Dialogue(io).run();
}

// normal_end stands inside the try, so an error thrown while ending is caught as well.
int run_program(TextIO& io) {
  try {
    run_dialogue(io);
    io.normal_end();
    return 0;
  } catch (const FatalError& error) {
    return io.fatal_end(error);
  } catch (const MathError& error) {
    return io.math_end(error.what());
  }
}

}  // namespace welkap
