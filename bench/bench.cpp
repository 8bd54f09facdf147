// Cost of every routine on the arguments the program gives it, and of one whole
// analysis row with its two formatted lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dialogue/dialogue.h"
#include "horn/beamwidth.h"
#include "horn/gain.h"
#include "horn/model_constants.h"
#include "horn/sizing.h"
#include "numeric/bessel.h"
#include "numeric/quadrature.h"
#include "tests/string_lines.h"
#include "text/fixed_field.h"
#include "text/freeform.h"
#include "text/layout.h"

namespace welkap {
namespace {

// The 16 arguments the aperture integrand gives J0: the first zero of J0 times the nodes over [0,
// 1].
std::array<float, 16> j0_arguments() {
  std::array<float, 16> args{};
  std::array<float, 1> record{};
  std::size_t i = 0;
  GLINT(
      0.0f, 1.0f, record,
      [&](std::span<const float> x) {
        args[i++] = x[0] * kApertureJ0Zero;
        return 0.0f;
      },
      16);
  return args;
}

void BM_Besj0_SixteenNodes(benchmark::State& state) {
  const auto args = j0_arguments();
  for (auto _ : state) {
    for (const float x : args) benchmark::DoNotOptimize(BESJ0(x));
  }
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_Besj0_SixteenNodes);

void BM_Glint16_Fint(benchmark::State& state) {
  std::array<float, kFintRecordSize> record = {0.0f, 0.0f, kPi};
  for (auto _ : state) {
    benchmark::DoNotOptimize(GLINT(0.0f, 1.0f, record, FINT, 16));
  }
}
BENCHMARK(BM_Glint16_Fint);

void BM_Cchgn(benchmark::State& state) {
  float f = 10.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CCHGN(f, 2.927119f, 7.259288f));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Cchgn);

// The reference gain, GLINT of FINT with J0 at every node: CCHGN before its table.
void BM_GainByGlint(benchmark::State& state) {
  float f = 10.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detail::gain_by_glint(f, 2.927119f, 7.259288f));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GainByGlint);

void BM_Hcnbw(benchmark::State& state) {
  float bw3 = 0.0f;
  float bw10 = 0.0f;
  for (auto _ : state) {
    HCNBW(10.0f, 3.0f, 10.0f, bw3, bw10);
    benchmark::DoNotOptimize(bw3);
    benchmark::DoNotOptimize(bw10);
  }
}
BENCHMARK(BM_Hcnbw);

void BM_Hccgn(benchmark::State& state) {
  float a = 0.0f;
  float sl = 0.0f;
  for (auto _ : state) {
    HCCGN(10.0f, 20.0f, 0.5f, a, sl);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(sl);
  }
}
BENCHMARK(BM_Hccgn);

void BM_FixedField(benchmark::State& state) {
  std::string out;
  float x = 12.345678f;
  for (auto _ : state) {
    out.clear();
    append_fixed(out, x, 10, 3);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FixedField);

void BM_FreeFormThreeReals(benchmark::State& state) {
  welkap_test::StringLines lines({"8 12 0.5"}, true);
  std::array<float, 3> values{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_reals(lines, values));
  }
}
BENCHMARK(BM_FreeFormThreeReals);

void BM_FreeFormUnits(benchmark::State& state) {
  welkap_test::StringLines lines({"2"}, true);
  std::int32_t units = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_integer(lines, units));
  }
}
BENCHMARK(BM_FreeFormUnits);

struct DiscardingSink {
  std::size_t bytes = 0;
  void line(std::string_view text) { bytes += text.size() + 2; }
  void prompt(std::string_view text) { bytes += text.size(); }
};

// One analysis row as the dialogue makes it: gain, dB, beamwidths, and its line
// formatted once for the report and the console.
void BM_AnalysisRow(benchmark::State& state) {
  DiscardingSink sink;
  std::string buffer;
  float f = 10.0f;
  for (auto _ : state) {
    const float gain = CCHGN(f, 2.927119f, 7.259288f);
    const auto db = static_cast<float>(kDbPerNeper * std::log(static_cast<double>(gain)));
    float bw3 = 0.0f;
    float bw10 = 0.0f;
    HCNBW(f, 2.927119f, 7.259288f, bw3, bw10);
    write_layout(sink, analysis_row_layout(f, db, bw3, bw10), buffer);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(sink.bytes);
}
BENCHMARK(BM_AnalysisRow);

// The model's share of a row alone.
void BM_AnalysisRowModelOnly(benchmark::State& state) {
  float f = 10.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CCHGN(f, 2.927119f, 7.259288f));
    float bw3 = 0.0f;
    float bw10 = 0.0f;
    HCNBW(f, 2.927119f, 7.259288f, bw3, bw10);
    benchmark::DoNotOptimize(bw3);
    benchmark::DoNotOptimize(bw10);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AnalysisRowModelOnly);

// The floor of a report line: one write(2) of a 60-byte line to a file in the
// current folder.
void BM_ReportLineWrite(benchmark::State& state) {
  const char* name = "welkap-bench-write.tmp";
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string line = std::string(58, ' ') + "\r\n";
  std::int64_t lines = 0;
  for (auto _ : state) {
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("write failed");
      break;
    }
    if (++lines == 1'000'000) {  // keep the file at a report's size
      state.PauseTiming();
      static_cast<void>(::ftruncate(fd, 0));
      static_cast<void>(::lseek(fd, 0, SEEK_SET));
      lines = 0;
      state.ResumeTiming();
    }
  }
  ::close(fd);
  ::unlink(name);
}
BENCHMARK(BM_ReportLineWrite);

}  // namespace
}  // namespace welkap

BENCHMARK_MAIN();
