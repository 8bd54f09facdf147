// The horn model for Python: vectorised functions over numpy arrays that
// broadcast, checked before the model sees them (the model throws nothing),
// computed with the GIL released and split over the machine's threads for long
// arrays. Each returns its arrays and the texts of the warnings that apply; the
// package's Python layer turns 0-d results into scalars and issues the warnings.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "exchange/exchange.h"
#include "exterior/exterior.h"
#include "geometry/sections.h"
#include "horn/feed.h"
#include "horn/figures.h"
#include "horn/pattern.h"
#include "modematch/conductor.h"
#include "modematch/modematch.h"
#include "optimise/optimise.h"
#include "profile/drawing.h"
#include "profile/profile.h"
#include "reflector/reflector.h"
#include "sweep/sweep.h"

namespace py = pybind11;

namespace {

using welkap::Caution;
using welkap::Cautions;
using welkap::Unit;

// What an argument must be; the ValueError says it with the argument's name.
enum class Rule { finite, positive, non_negative, negative, angle };

// These words finish the sentence "<name> must be …" that Call::check and scalar build, for
// example "s must be zero or positive and finite, got -1". A new rule needs an entry here and one
// in obeys, or its message ends in nothing.
std::string_view rule_text(Rule rule) {
  switch (rule) {
    case Rule::finite:
      return "finite";
    case Rule::positive:
      return "positive and finite";
    case Rule::non_negative:
      return "zero or positive and finite";
    case Rule::negative:
      return "negative and finite";
    case Rule::angle:
      return "an angle from 0 to 180 degrees";
  }
  return "";
}

// NaN fails all five rules: isfinite refuses it in four, and in the angle rule both comparisons
// with it are false. Infinities lie outside 0 to 180, so the angle needs no isfinite either.
bool obeys(Rule rule, double x) {
  switch (rule) {
    case Rule::finite:
      return std::isfinite(x);
    case Rule::positive:
      return std::isfinite(x) && x > 0;
    case Rule::non_negative:
      return std::isfinite(x) && x >= 0;
    case Rule::negative:
      return std::isfinite(x) && x < 0;
    case Rule::angle:
      return x >= 0 && x <= 180;
  }
  // Reached when the value is none of the enumerators. False makes such a rule refuse all input.
  return false;
}

// Nine significant digits are enough to tell any two floats apart: the float nearest 0.1 shows as
// 0.100000001. The longest text of %.9g, such as -1.23456789e-300, fits well inside the 32 bytes.
std::string shown(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

// One argument broadcast to the call's shape: either one value for every row or
// a C-contiguous array of the full size.
struct Input {
  // Holds the reference that keeps the buffer alive. The pointer below points into it, so an Input
  // stays usable after the constructor's own arrays are gone.
  py::array_t<double> array;
  const double* data = nullptr;
  bool constant = true;
  // With one value for all rows the index is ignored, so a single frequency serves a thousand
  // angles without being copied. The read goes through a plain pointer and touches no Python
  // object, which lets the workers of for_rows use it without the GIL.
  double operator[](std::size_t i) const { return constant ? data[0] : data[i]; }
};

using Shape = std::vector<py::ssize_t>;

// Integers, lists and single-precision arrays are converted to double. The template asks for no
// memory layout, so the result may be strided or in Fortran order; the Call constructor makes it
// contiguous before the values are read by a flat index.
py::array_t<double> as_doubles(const py::handle& value, const char* name) {
  auto array = py::array_t<double, py::array::forcecast>::ensure(value);
  if (!array) {
    // Leaves no Python error pending from the failed conversion before the ValueError that names
    // the argument takes its place.
    PyErr_Clear();
    throw py::value_error(std::string(name) + " must be a number or an array of numbers");
  }
  return array;
}

// Broadcasts the arguments with numpy's rules, then checks every value. A
// single-precision argument is checked as the float the model will receive.
class Call {
 public:
  // The handle is borrowed: the caller's own reference keeps the value alive while the constructor
  // reads it. The name appears in error texts.
  struct Argument {
    const char* name;
    py::handle value;
    Rule rule;
  };

  // Converts all the arguments, finds their common shape, then settles and checks them one by one
  // in the order of the list. That order is also the index used later, as in call[2], and
  // check_lengths, check_size and PatternCache count on it: aperture radius 0, slant radius 1,
  // frequency 2.
  Call(std::initializer_list<Argument> arguments, bool single_precision = false) {
    std::vector<py::array_t<double>> arrays;
    for (const Argument& argument : arguments)
      arrays.push_back(as_doubles(argument.value, argument.name));
    // The shape needs all the arrays, so none can be broadcast until the loop above has converted
    // the last one.
    shape_ = broadcast_shape(arguments, arrays);
    // Starting from 1 gives a call made with scalars alone, whose shape is (), one row. An extent
    // of 0 gives no rows.
    size_ = 1;
    for (py::ssize_t extent : shape_) size_ *= static_cast<std::size_t>(extent);

    std::size_t k = 0;
    for (const Argument& argument : arguments) {
      py::array_t<double> array = arrays[k++];
      Input input;
      // One element counts as a constant whatever its number of axes. Its axes still took part in
      // the common shape, so [[5.0]] gives results with two axes.
      if (array.size() == 1) {
        input.array = array;
      } else if (shape_of(array) == shape_ && (array.flags() & py::array::c_style)) {
        // Already of the full size and contiguous, so the array is shared, not copied.
        input.array = array;
        input.constant = false;
      } else {
        // broadcast_to gives a view that repeats values through zero strides, and asking for
        // c_style then copies it into one contiguous block. Values of shape (3, 1) against (3, 4)
        // become 12 doubles, each value four times in a row, so the flat index i matches the row
        // of the results. Full-sized arrays that are not contiguous take this path too.
        input.array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
            py::module_::import("numpy").attr("broadcast_to")(array, py::tuple(py::cast(shape_))));
        input.constant = false;
      }
      // Taken after the array is settled, since the pointer must be into the buffer that the Input
      // keeps.
      input.data = input.array.data();
      check(input, argument, single_precision);
      // Moving the Input moves the array's handle, not its buffer, so the data pointer set above
      // stays right.
      inputs_.push_back(std::move(input));
    }
  }

  const Input& operator[](std::size_t k) const { return inputs_[k]; }
  const Shape& shape() const { return shape_; }
  std::size_t size() const { return size_; }

  template <class T>
  py::array_t<T> output() const {
    // The new array has the broadcast shape and its contents are not set, so a caller has to write
    // all its rows, NaN where there is no figure. Creating it needs the GIL, which is why the
    // functions below make their outputs and take the raw pointers before for_rows.
    return py::array_t<T>(shape_);
  }

 private:
  // Throws at the first value that breaks the rule. With single precision the value is judged
  // after conversion to float: 1e-50 is positive as a double but becomes 0 as a float, and so
  // fails the positive rule.
  static void check(const Input& input, const Argument& argument, bool single_precision) {
    // A constant is checked once, even when the common shape has no rows.
    const std::size_t n = input.constant ? 1 : static_cast<std::size_t>(input.array.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double x = input.data[i];
      const double seen = single_precision ? static_cast<double>(static_cast<float>(x)) : x;
      if (!obeys(argument.rule, seen)) {
        std::string message =
            std::string(argument.name) + " must be " + std::string(rule_text(argument.rule));
        // The addition tells the user that the number itself is fine and that its conversion to
        // float breaks the rule, as 1e-50 does for a positive argument.
        if (single_precision && obeys(argument.rule, x)) message += " in single precision";
        throw py::value_error(message + ", got " + shown(x));
      }
    }
  }

  static Shape shape_of(const py::array_t<double>& array) {
    return Shape(array.shape(), array.shape() + array.ndim());
  }

  // Written as Python writes a tuple: "()", "(3,)" or "(3, 4)".
  static std::string shape_text(const Shape& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(shape[i]);
    }
    return text + (shape.size() == 1 ? ",)" : ")");
  }

  // numpy's rule: shapes aligned at their last axis, each extent 1 or the common one.
  static Shape broadcast_shape(std::initializer_list<Argument> arguments,
                               const std::vector<py::array_t<double>>& arrays) {
    // Shapes with fewer axes are lined up at the right by the offset. Shapes (3, 1) and (4,) have
    // offsets 0 and 1, and give (3, 4).
    std::size_t ndim = 0;
    for (const auto& array : arrays) ndim = std::max(ndim, static_cast<std::size_t>(array.ndim()));
    Shape shape(ndim, 1);
    bool fits = true;
    for (const auto& array : arrays) {
      const std::size_t offset = ndim - static_cast<std::size_t>(array.ndim());
      for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        // A reference into the result: it starts at 1 and takes the first extent that differs from
        // 1. An extent of 0 replaces it as well, so (1,) with (0,) gives (0,).
        py::ssize_t& common = shape[offset + static_cast<std::size_t>(axis)];
        const py::ssize_t extent = array.shape(axis);
        if (extent == common || extent == 1) continue;
        if (common == 1)
          common = extent;
        else
          fits = false;
      }
    }
    if (fits) return shape;
    // On a conflict all the shapes are listed, not just the two that clash: "the shapes of s (3,),
    // gain_db (4,) do not broadcast together".
    std::string seen;
    std::size_t k = 0;
    for (const Argument& argument : arguments) {
      if (k > 0) seen += ", ";
      seen += argument.name;
      seen += ' ';
      seen += shape_text(shape_of(arrays[k]));
      ++k;
    }
    throw py::value_error("the shapes of " + seen + " do not broadcast together");
  }

  std::vector<Input> inputs_;
  Shape shape_;
  std::size_t size_ = 0;
};

// A value for a message: its repr, or beyond 80 characters its first 60, an
// ellipsis and its length, as the package's Python layer shows one.
std::string shown_value(py::handle value) {
  // A repr runs the object's own Python code and may raise. The type's name then stands in, so
  // that making an error message does not raise a different error.
  std::string text;
  try {
    text = py::repr(value);
  } catch (const py::error_already_set&) {
    text = "<" + std::string(py::str(value.get_type().attr("__name__"))) + ">";
  }
  // Characters are counted in UTF-8: each byte but the continuations starts one.
  std::size_t characters = 0, cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are passed over, so a character of several
    // bytes counts once.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The byte where the 61st character starts, so that cutting there splits no character. A text
    // of 70 characters sets it too but is returned whole; one of 100 gives its first 60 and "…
    // (100 characters)".
    if (characters == 60) cut = i;
    ++characters;
  }
  if (characters <= 80) return text;
  return text.substr(0, cut) + "… (" + std::to_string(characters) + " characters)";
}

std::string shown_value(const std::string& text) {
  // Going through a Python string gives the quotes and escapes of repr, so text shows as 'ft' and
  // an empty one stays visible as ''.
  return shown_value(py::str(text));
}

// The one place where a unit's text is turned into a Unit. Unknown text ends in a ValueError, so
// callers can use the result without a test.
Unit unit_from(const std::string& units) {
  if (auto unit = welkap::parse_unit(units)) return *unit;
  throw py::value_error("units must be \"mm\", \"cm\" or \"in\", got " + shown_value(units));
}

// The units of a spec: text, or the TypeError that names what it takes.
std::string units_text(py::handle units) {
  // The value comes out of a dict, where pybind11 has not checked its type as it does for a
  // function declared with a string parameter.
  if (!py::isinstance<py::str>(units)) {
    throw py::type_error("units must be \"mm\", \"cm\" or \"in\", got " + shown_value(units));
  }
  const std::string text = units.cast<std::string>();
  // Called for its check alone; the text is what the caller passes on.
  unit_from(text);
  return text;
}

// Why rows are missing or to be read with care: the model's cautions, and the
// causes that the double-precision figures add, worded as the command line's.
struct Warnings {
  // Each block of rows in for_rows fills its own Warnings, and add merges them afterwards, so no
  // lock is needed. The flags only go from false to true, and their order of merging does not
  // matter.
  Cautions cautions;
  // Empty until a first level is missed, so its size may be less than the number of levels asked
  // for.
  std::vector<bool> level_not_reached;  // by position in levels_db
  bool phase_centre_3db_missing = false;
  bool phase_centre_10db_missing = false;
  bool taper_above_rim = false;
  bool taper_beyond_null = false;
  std::string open_waveguide;  // the first sized horn's that is in effect an open waveguide

  void level_missing(std::size_t k, std::size_t levels) {
    // Resizing keeps the marks already made, so a second missed level adds to the first. Here k
    // must be less than levels.
    level_not_reached.resize(levels);
    level_not_reached[k] = true;
  }
  void add(const Warnings& other) {
    cautions.add(other.cautions);
    // The two lists may differ in size, since a block that missed no level has an empty one. An
    // empty list merged with {false, true} becomes {false, true}.
    level_not_reached.resize(std::max(level_not_reached.size(), other.level_not_reached.size()));
    for (std::size_t k = 0; k < other.level_not_reached.size(); ++k)
      if (other.level_not_reached[k]) level_not_reached[k] = true;
    phase_centre_3db_missing = phase_centre_3db_missing || other.phase_centre_3db_missing;
    phase_centre_10db_missing = phase_centre_10db_missing || other.phase_centre_10db_missing;
    taper_above_rim = taper_above_rim || other.taper_above_rim;
    taper_beyond_null = taper_beyond_null || other.taper_beyond_null;
    // The first text found is kept. As for_rows merges in block order, it belongs to the lowest
    // row that has one.
    if (open_waveguide.empty()) open_waveguide = other.open_waveguide;
  }
};

// The order is fixed: the model's cautions, the levels, the phase centres, the tapers, the open
// waveguide. A caller whose rows mark missed levels must pass the same levels_db that the rows
// used, since the marks are positions in it. It builds Python strings and so needs the GIL.
py::list warning_texts(const Warnings& warnings, const std::vector<double>& levels_db = {}) {
  py::list texts;
  for (int c = 0; c < welkap::kCautionCount; ++c) {
    if (warnings.cautions.has(static_cast<Caution>(c)))
      texts.append(py::str(std::string(welkap::caution_text(static_cast<Caution>(c)))));
  }
  for (std::size_t k = 0; k < warnings.level_not_reached.size(); ++k) {
    if (!warnings.level_not_reached[k]) continue;
    texts.append(welkap::beamwidth_not_reached(levels_db[k]));
  }
  for (const auto& [missing, level] : {std::pair{warnings.phase_centre_3db_missing, 3.0},
                                       std::pair{warnings.phase_centre_10db_missing, 10.0}}) {
    if (missing) texts.append(welkap::phase_centre_not_reached(level));
  }
  if (warnings.taper_above_rim)
    texts.append(
        "the edge taper is above what the spreading to the rim alone gives at that f/D: no horn "
        "reaches it");
  if (warnings.taper_beyond_null)
    texts.append(
        "the edge taper lies beyond the first null of the pattern at that S: no horn "
        "reaches it");
  if (!warnings.open_waveguide.empty()) texts.append(warnings.open_waveguide);
  return texts;
}

// The horn's lengths (arguments 0 and 1 of the call: aperture radius and slant
// radius) within those a horn has; the slant radius unbounded above, a longer one
// a flatter front.
void check_lengths(const Call& call, Unit unit) {
  // Runs over the broadcast rows and raises at the first fault, with the GIL held and before any
  // output is made. The lengths are compared as doubles, also for gain, whose rows then work in
  // single precision.
  const std::size_t n = call.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The position in this table is also the argument's index in the call: 0 for the aperture
    // radius, 1 for the slant radius.
    const std::pair<const char*, welkap::LengthBounds> lengths[] = {
        {"aperture_radius", welkap::LengthBounds::both},
        {"slant_radius", welkap::LengthBounds::lower}};
    for (std::size_t k = 0; k < 2; ++k) {
      if (auto reason = welkap::length_bound_fault(call[k][i], unit, lengths[k].second)) {
        throw py::value_error(std::string(lengths[k].first) + " " + *reason + ", got " +
                              shown(call[k][i]));
      }
    }
  }
}

// Apertures too large against the wavelength for the pattern (arguments 0 and 2
// of the call: aperture radius and frequency).
void check_size(const Call& call, Unit unit) {
  // The frequency must already be known to be positive, as the wavelength divides by it. The
  // callers of this function check it with Rule::positive.
  for (std::size_t i = 0; i < call.size(); ++i) {
    const double wavelength = welkap::wavelength_in(unit, call[2][i]);
    // Compares ka = 2πa/λ with the limit. An aperture radius of 3 cm at 10 GHz, where λ is about
    // 2.998 cm, gives ka of about 6.29. The message states the same limit as a radius, a/λ =
    // ka/2π, in wavelengths and in the call's unit.
    if (2.0 * std::numbers::pi * call[0][i] / wavelength <= welkap::kLargestKa) continue;
    char limit[96];
    std::snprintf(limit, sizeof limit, "%.1f wavelengths (%.3f %s at %s GHz)",
                  welkap::kLargestKa / (2.0 * std::numbers::pi),
                  welkap::kLargestKa / (2.0 * std::numbers::pi) * wavelength,
                  std::string(welkap::unit_name(unit)).c_str(), shown(call[2][i]).c_str());
    throw py::value_error(std::string("aperture_radius must be at most ") + limit +
                          " for the pattern, got " + shown(call[0][i]));
  }
}

// Runs rows(begin, end) -> Warnings over 0…n without the GIL, in one block per
// hardware thread when there are at least min_parallel rows.
template <class Rows>
Warnings for_rows(std::size_t n, std::size_t min_parallel, Rows rows) {
  // From here to the return no Python object may be touched, so rows must work through raw
  // pointers and C++ values. The destructor takes the GIL back on a normal return and also when a
  // failure is raised again below.
  py::gil_scoped_release no_gil;
  // hardware_concurrency may return 0, hence the floor of 1. The cap at n leaves no thread without
  // a row, and with n = 0 it gives 0 threads, so that rows(0, 0) runs on the calling thread.
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), n);
  if (n < min_parallel || threads < 2) return rows(std::size_t{0}, n);
  // One slot for each thread, written by that thread alone.
  std::vector<Warnings> found(threads);
  // The model throws nothing, but a failure in a worker must not end the
  // interpreter: it is carried to this thread and raised here.
  std::vector<std::exception_ptr> failures(threads);
  {
    // The inner braces matter: at their end the jthreads are destroyed, which joins them. What
    // they wrote to found and failures is complete only after that.
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        try {
          // Whole-number division gives blocks that meet without gap or overlap and differ by at
          // most one row. Ten rows over four threads become 0–2, 2–5, 5–7 and 7–10, each end
          // exclusive.
          found[t] = rows(n * t / threads, n * (t + 1) / threads);
        } catch (...) {
          // An exception that leaves a thread's function ends the process, so it is stored for the
          // calling thread.
          failures[t] = std::current_exception();
        }
      });
    }
  }
  // When several blocks fail, the one with the lowest rows is raised and the others are dropped.
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  Warnings all;
  // Merged in row order, so the result does not depend on which thread finished first.
  for (const Warnings& w : found) all.add(w);
  return all;
}

// Rows cheap enough that threads pay only for long arrays, and rows that each
// integrate a whole pattern.
constexpr std::size_t kManyCheapRows = 10'000;
// For the points of pattern, which lie between the two: a row costs one evaluation of the field,
// while the horn behind it is built again only when it changes.
constexpr std::size_t kManyPatternPoints = 2'000;
// Rows that integrate a whole pattern are so costly that four are already worth the threads.
constexpr std::size_t kManyPatterns = 4;
// Marks a figure that does not exist, so that arrays keep their shape when some rows have no
// result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cautions of one row, one bit each in the model's order.
std::uint32_t row_bits(Cautions cautions) {
  // Bit c stands for the caution numbered c, so cautions 0 and 3 give 1 + 8 = 9. The module's
  // caution_bits are made with this same function and agree with it. The count of cautions may not
  // pass 32.
  std::uint32_t bits = 0;
  for (int c = 0; c < welkap::kCautionCount; ++c) {
    if (cautions.has(static_cast<Caution>(c))) bits |= std::uint32_t{1} << c;
  }
  return bits;
}

// The dialogue's design rows: HCCGN in single precision; with each row's
// cautions, for charts that mark the rows they touch.
py::tuple design(py::handle frequency_ghz, py::handle gain_db, py::handle s,
                 const std::string& units) {
  const Unit unit = unit_from(units);
  // The index of each argument below follows this list: 0 the frequency, 1 the gain, 2 s. An s of
  // zero is allowed here, whereas read_horn asks for a positive one.
  Call call({{"frequency_ghz", frequency_ghz, Rule::positive},
             {"gain_db", gain_db, Rule::finite},
             {"s", s, Rule::non_negative}},
            true);
  auto aperture = call.output<float>();
  auto slant = call.output<float>();
  auto cautions = call.output<std::uint32_t>();
  // Raw pointers are taken while the GIL is held; the rows write through them, each block to its
  // own range, without touching the arrays as Python objects.
  float* a = aperture.mutable_data();
  float* l = slant.mutable_data();
  std::uint32_t* bits = cautions.mutable_data();
  const Warnings warnings =
      for_rows(call.size(), kManyCheapRows, [&](std::size_t begin, std::size_t end) {
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        Warnings w;
        for (std::size_t i = begin; i < end; ++i) {
          // The narrowing to float matches what Call checked, since the call was made with single
          // precision on.
          const welkap::DesignRow row =
              welkap::design_row(static_cast<float>(call[0][i]), static_cast<float>(call[1][i]),
                                 static_cast<float>(call[2][i]), unit);
          a[i] = row.aperture_radius.value_or(nan);
          // The flat front's slant radius is infinite; no horn has none.
          const bool flat = row.cautions.has(Caution::flat_front);
          // A missing slant radius has two meanings, told apart by the caution: infinity for the
          // flat front, NaN when there is no horn.
          l[i] = row.slant_radius.value_or(flat ? std::numeric_limits<float>::infinity() : nan);
          bits[i] = row_bits(row.cautions);
          // The same cautions go two ways: as bits for their own row, and merged into the one list
          // of texts for the call.
          w.cautions.add(row.cautions);
        }
        return w;
      });
  // The order of the four is what the caller unpacks: aperture radius, slant radius, warnings,
  // caution bits. The warnings come before the bits.
  return py::make_tuple(aperture, slant, warning_texts(warnings), cautions);
}

// The dialogue's analysis rows: CCHGN in dB and HCNBW in single precision.
py::tuple gain(py::handle aperture_radius, py::handle slant_radius, py::handle frequency_ghz,
               const std::string& units) {
  const Unit unit = unit_from(units);
  // A frequency of zero passes here, unlike in the pattern functions, and the model's cautions
  // include one for it.
  Call call({{"aperture_radius", aperture_radius, Rule::positive},
             {"slant_radius", slant_radius, Rule::positive},
             {"frequency_ghz", frequency_ghz, Rule::non_negative}},
            true);
  // Relies on the two lengths being arguments 0 and 1 of the call above.
  check_lengths(call, unit);
  auto gain_db = call.output<float>();
  auto bw3 = call.output<float>();
  auto bw10 = call.output<float>();
  auto cautions = call.output<std::uint32_t>();
  float* g = gain_db.mutable_data();
  float* b3 = bw3.mutable_data();
  float* b10 = bw10.mutable_data();
  std::uint32_t* bits = cautions.mutable_data();
  const Warnings warnings =
      for_rows(call.size(), kManyCheapRows, [&](std::size_t begin, std::size_t end) {
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        Warnings w;
        for (std::size_t i = begin; i < end; ++i) {
          // The model takes the frequency first and the lengths after it, so the indices run 2, 0,
          // 1. Swapping them would still compile, as all are floats.
          const welkap::AnalysisRow row =
              welkap::analysis_row(static_cast<float>(call[2][i]), static_cast<float>(call[0][i]),
                                   static_cast<float>(call[1][i]), unit);
          // A figure the model does not give becomes NaN, one by one: a row may have a gain and no
          // 10 dB beamwidth.
          g[i] = row.gain_db.value_or(nan);
          b3[i] = row.beamwidth_3db.value_or(nan);
          b10[i] = row.beamwidth_10db.value_or(nan);
          bits[i] = row_bits(row.cautions);
          w.cautions.add(row.cautions);
        }
        return w;
      });
  return py::make_tuple(gain_db, bw3, bw10, warning_texts(warnings), cautions);
}

// The pattern of the horn of row i, rebuilt only when the horn or the frequency
// changes from one row to the next (a cut over θ builds it once).
class PatternCache {
 public:
  // Keeps a reference to the call, which must outlive it. Since at() changes the cache, each block
  // of rows makes its own and shares it with no other thread.
  PatternCache(const Call& call, Unit unit) : call_(call), unit_(unit) {}

  // The reference it returns holds until the next call, which may build another pattern in the
  // same place.
  const welkap::Pattern& at(std::size_t i, Warnings& w) {
    const double a = call_[0][i], r = call_[1][i], f = call_[2][i];
    // Compared with the row before only, and exactly. With frequencies of shape (3, 1) and angles
    // of shape (181,) the angles run fastest and one thread builds three patterns; with the axes
    // swapped the horn changes at each row and is built 543 times.
    if (!pattern_ || a != a_ || r != r_ || f != f_) {
      a_ = a, r_ = r, f_ = f;
      const double wavelength = welkap::wavelength_in(unit_, f);
      pattern_.emplace(a, r, wavelength);
      // The cautions depend on the horn and the frequency, not on the angle, so adding them when
      // the pattern is built covers the rows that reuse it.
      w.cautions.add(welkap::horn_cautions(pattern_->s(), a, r, wavelength));
    }
    return *pattern_;
  }

 private:
  const Call& call_;
  Unit unit_;
  std::optional<welkap::Pattern> pattern_;
  // Not read until a pattern has been built, as the test above looks at pattern_ first. The zeros
  // are never taken for a horn.
  double a_ = 0, r_ = 0, f_ = 0;
};

py::tuple pattern(py::handle aperture_radius, py::handle slant_radius, py::handle frequency_ghz,
                  py::handle theta_deg, const std::string& units) {
  const Unit unit = unit_from(units);
  Call call({{"aperture_radius", aperture_radius, Rule::positive},
             {"slant_radius", slant_radius, Rule::positive},
             {"frequency_ghz", frequency_ghz, Rule::positive},
             {"theta_deg", theta_deg, Rule::angle}});
  // Both checks come before any output is made or thread started, so a refused horn costs nothing.
  // They read arguments 0, 1 and 2 by position.
  check_lengths(call, unit);
  check_size(call, unit);
  auto field = call.output<std::complex<double>>();
  std::complex<double>* e = field.mutable_data();
  const Warnings warnings =
      for_rows(call.size(), kManyPatternPoints, [&](std::size_t begin, std::size_t end) {
        Warnings w;
        PatternCache horn(call, unit);
        for (std::size_t i = begin; i < end; ++i) {
          // The angle comes in degrees and the field takes radians: 90 becomes π/2. The cache
          // settles the horn of the row first and adds its cautions to w.
          e[i] = horn.at(i, w).field(call[3][i] * (std::numbers::pi / 180));
        }
        return w;
      });
  return py::make_tuple(field, warning_texts(warnings));
}

py::tuple pattern_figures(py::handle aperture_radius, py::handle slant_radius,
                          py::handle frequency_ghz, const std::vector<double>& levels_db,
                          const std::string& units) {
  const Unit unit = unit_from(units);
  // The levels do not broadcast with the horns, so Call does not see them and they are checked
  // here, with the same rule and wording.
  for (double level : levels_db) {
    if (!obeys(Rule::positive, level))
      throw py::value_error("levels_db must hold positive finite levels, got " + shown(level));
  }
  Call call({{"aperture_radius", aperture_radius, Rule::positive},
             {"slant_radius", slant_radius, Rule::positive},
             {"frequency_ghz", frequency_ghz, Rule::positive}});
  check_lengths(call, unit);
  check_size(call, unit);
  auto s = call.output<double>();
  auto gain_dbi = call.output<double>();
  auto sidelobe_level = call.output<double>();
  auto sidelobe_theta = call.output<double>();
  std::vector<py::array_t<double>> beamwidths;
  std::vector<double*> bw;
  for (std::size_t k = 0; k < levels_db.size(); ++k) {
    // One array for each level. The pointer saved next to it points into numpy's buffer, so it
    // stays valid when the vector of arrays grows and moves its handles.
    beamwidths.push_back(call.output<double>());
    bw.push_back(beamwidths.back().mutable_data());
  }
  double* s_out = s.mutable_data();
  double* g_out = gain_dbi.mutable_data();
  double* sl_level = sidelobe_level.mutable_data();
  double* sl_theta = sidelobe_theta.mutable_data();
  const Warnings warnings =
      for_rows(call.size(), kManyPatterns, [&](std::size_t begin, std::size_t end) {
        Warnings w;
        PatternCache horn(call, unit);
        for (std::size_t i = begin; i < end; ++i) {
          const welkap::Pattern& p = horn.at(i, w);
          s_out[i] = p.s();
          g_out[i] = p.gain_dbi();
          for (std::size_t k = 0; k < levels_db.size(); ++k) {
            // A pattern may not fall as far as the level asked for. The row then gets NaN, and the
            // level is marked so that one warning names it, however many rows missed it.
            const auto width = p.beamwidth_deg(levels_db[k]);
            if (!width) w.level_missing(k, levels_db.size());
            bw[k][i] = width.value_or(kNaN);
          }
          const auto sidelobe = p.first_sidelobe();
          // Without a sidelobe both its level and its angle are NaN, so the two columns are
          // missing together.
          sl_level[i] = sidelobe ? sidelobe->level_db : kNaN;
          sl_theta[i] = sidelobe ? sidelobe->theta_deg : kNaN;
        }
        return w;
      });
  py::dict figures;
  figures["s"] = s;
  figures["gain_dbi"] = gain_dbi;
  // A list of arrays in the order of levels_db; an empty list of levels gives an empty list.
  figures["beamwidth_deg"] = py::cast(beamwidths);
  figures["sidelobe_level_db"] = sidelobe_level;
  figures["sidelobe_theta_deg"] = sidelobe_theta;
  // The levels go along so that the marked positions can be turned back into values for the texts.
  return py::make_tuple(figures, warning_texts(warnings, levels_db));
}

// Columns of the feed figures, named as the command line's json, lengths with
// the unit's suffix.
struct FeedColumns {
  // Creates the columns in the order in which the resulting dict will hold them. All share the
  // call's shape, and reflector and sized decide which groups exist. It makes numpy arrays, so it
  // must run with the GIL held.
  FeedColumns(const Call& call, const std::string& u, bool reflector, bool sized) {
    // Returns the pointer into the new array's buffer. The vector may move the array's handle when
    // it grows, but the buffer stays where it is.
    auto add = [&](const std::string& name) {
      arrays.emplace_back(name, call.output<double>());
      return arrays.back().second.mutable_data();
    };
    if (sized) {
      aperture_radius = add("aperture_radius_" + u);
      slant_radius = add("slant_radius_" + u);
    }
    s = add("s");
    gain_dbi = add("gain_dbi");
    waist_radius = add("waist_radius_" + u);
    waist_offset = add("waist_offset_" + u);
    coupling = add("gaussian_coupling");
    phase_centre_3db = add("phase_centre_3db_" + u);
    phase_centre_10db = add("phase_centre_10db_" + u);
    if (reflector) {
      half_angle = add("subtended_half_angle_deg");
      edge_taper = add("edge_taper_db");
      spillover = add("spillover_efficiency");
      taper = add("taper_efficiency");
      illumination = add("illumination_efficiency");
    }
  }

  // Writes one row and may be called from several threads for different rows. It leaves the two
  // length columns alone: size_for_edge_taper writes those itself.
  void set(std::size_t i, const welkap::FeedFigures& f) {
    s[i] = f.s;
    gain_dbi[i] = f.gain_dbi;
    waist_radius[i] = f.waist_radius;
    waist_offset[i] = f.waist_offset;
    coupling[i] = f.gaussian_coupling;
    phase_centre_3db[i] = f.phase_centre_3db.value_or(kNaN);
    phase_centre_10db[i] = f.phase_centre_10db.value_or(kNaN);
    // The five reflector columns are created together, so testing one pointer stands for all of
    // them.
    if (half_angle) {
      half_angle[i] = f.reflector ? f.reflector->subtended_half_angle_deg : kNaN;
      edge_taper[i] = f.reflector ? f.reflector->edge_taper_db : kNaN;
      spillover[i] = f.reflector ? f.reflector->spillover_efficiency : kNaN;
      taper[i] = f.reflector ? f.reflector->taper_efficiency : kNaN;
      illumination[i] = f.reflector ? f.reflector->illumination_efficiency : kNaN;
    }
  }

  // Covers all the columns, the lengths of a sized horn included, so a caller that still has
  // something to report must write it after this call. The loop takes references, because copying
  // an array's handle would change its reference count, which needs the GIL.
  void set_missing(std::size_t i) {
    for (auto& [name, array] : arrays) array.mutable_data()[i] = kNaN;
  }

  // The frequency comes first and the rest follow in the order they were added, as Python's dicts
  // keep insertion order.
  py::dict dict(py::handle frequency_ghz_column) const {
    py::dict d;
    d["frequency_ghz"] = frequency_ghz_column;
    for (const auto& [name, array] : arrays) d[py::str(name)] = array;
    return d;
  }

  std::vector<std::pair<std::string, py::array_t<double>>> arrays;
  // Null unless the horn is sized by the call; feed has no such columns and must not write through
  // them.
  double *aperture_radius = nullptr, *slant_radius = nullptr;
  double *s, *gain_dbi, *waist_radius, *waist_offset, *coupling, *phase_centre_3db,
      *phase_centre_10db;
  double *half_angle = nullptr, *edge_taper = nullptr, *spillover = nullptr, *taper = nullptr,
         *illumination = nullptr;
};

void note_missing(const welkap::FeedFigures& figures, Warnings& w) {
  // A phase centre is missing when the pattern does not fall to its level. The row shows NaN, and
  // this flag gives the reason once for the call.
  if (!figures.phase_centre_3db) w.phase_centre_3db_missing = true;
  if (!figures.phase_centre_10db) w.phase_centre_10db_missing = true;
}

// Writes the argument out in the full shape, so that a single frequency against five values of f/D
// gives a column of five equal entries beside the figures.
py::array_t<double> broadcast_column(const Call& call, std::size_t k) {
  auto column = call.output<double>();
  double* out = column.mutable_data();
  for (std::size_t i = 0; i < call.size(); ++i) out[i] = call[k][i];
  return column;
}

py::tuple feed(py::handle aperture_radius, py::handle slant_radius, py::handle frequency_ghz,
               py::object f_over_d, const std::string& units) {
  const Unit unit = unit_from(units);
  const bool reflector = !f_over_d.is_none();
  // The call keeps four arguments in either case. With None the 1.0 is a filler that passes the
  // rule and adds no axis; the rows hand over nullopt in its place and do not read it.
  const py::object focal_ratio = reflector ? f_over_d : py::float_(1.0);
  Call call({{"aperture_radius", aperture_radius, Rule::positive},
             {"slant_radius", slant_radius, Rule::positive},
             {"frequency_ghz", frequency_ghz, Rule::positive},
             {"f_over_d", focal_ratio, Rule::positive}});
  check_lengths(call, unit);
  check_size(call, unit);
  // The second flag is off because the lengths are the caller's own, so no length columns are
  // added.
  FeedColumns columns(call, units, reflector, false);
  auto cautions = call.output<std::uint32_t>();
  std::uint32_t* bits = cautions.mutable_data();
  const Warnings warnings =
      for_rows(call.size(), kManyPatterns, [&](std::size_t begin, std::size_t end) {
        Warnings w;
        for (std::size_t i = begin; i < end; ++i) {
          const double wavelength = welkap::wavelength_in(unit, call[2][i]);
          const welkap::FeedFigures figures =
              welkap::feed_figures(call[0][i], call[1][i], wavelength,
                                   reflector ? std::optional(call[3][i]) : std::nullopt);
          // Cautions are judged with the s that the figures found, so the figures have to come
          // first.
          const Cautions row = welkap::horn_cautions(figures.s, call[0][i], call[1][i], wavelength);
          bits[i] = row_bits(row);
          w.cautions.add(row);
          note_missing(figures, w);
          columns.set(i, figures);
        }
        return w;
      });
  return py::make_tuple(columns.dict(broadcast_column(call, 2)), warning_texts(warnings), cautions);
}

py::tuple size_for_edge_taper(py::handle edge_taper_db, py::handle f_over_d,
                              py::handle frequency_ghz, py::handle s, const std::string& units) {
  const Unit unit = unit_from(units);
  Call call({{"edge_taper_db", edge_taper_db, Rule::negative},
             {"f_over_d", f_over_d, Rule::positive},
             {"frequency_ghz", frequency_ghz, Rule::positive},
             {"s", s, Rule::positive}});
  // The limit on s is not one of the rules Call knows, so it is checked here, before the sizing
  // receives the value.
  for (std::size_t i = 0; i < call.size(); ++i) {
    if (call[3][i] > welkap::kLargestS) {
      throw py::value_error("s must be at most " + shown(welkap::kLargestS) + ", got " +
                            shown(call[3][i]));
    }
  }
  // The horns first, held to the limits of a horn given before any figure.
  std::vector<std::optional<welkap::FeedSize>> sizes(call.size());
  {
    // Sizing runs without the GIL but on this thread alone; the costly part, the figures, is split
    // over threads further down.
    py::gil_scoped_release no_gil;
    for (std::size_t i = 0; i < call.size(); ++i) {
      sizes[i] = welkap::size_horn_for_edge_taper(
          call[0][i], call[1][i], welkap::wavelength_in(unit, call[2][i]), call[3][i]);
    }
  }
  // A loop of its own, with the GIL held again, as raising needs it. All sized horns are judged
  // before any figure is computed, so one bad row fails the call early. Rows without a horn are no
  // fault: they get NaN and a warning.
  for (std::size_t i = 0; i < call.size(); ++i) {
    if (!sizes[i]) continue;
    if (const auto fault = welkap::sized_horn_fault(*sizes[i], call[2][i], unit)) {
      // Turns the input the model blames into the argument's position: 2 for the frequency, 1 for
      // f/D, 3 for s otherwise. The names below follow the order of the call, so the same index
      // finds both the name and the value.
      const std::size_t k = fault->input == welkap::SizingInput::frequency  ? 2
                            : fault->input == welkap::SizingInput::f_over_d ? 1
                                                                            : 3;
      const char* const names[] = {"edge_taper_db", "f_over_d", "frequency_ghz", "s"};
      throw py::value_error(std::string(names[k]) + " " + fault->reason + ", got " +
                            shown(call[k][i]));
    }
  }
  FeedColumns columns(call, units, true, true);
  auto cautions = call.output<std::uint32_t>();
  std::uint32_t* bits = cautions.mutable_data();
  const Warnings warnings =
      for_rows(call.size(), kManyPatterns, [&](std::size_t begin, std::size_t end) {
        Warnings w;
        for (std::size_t i = begin; i < end; ++i) {
          const double wavelength = welkap::wavelength_in(unit, call[2][i]);
          // Set by hand because output() does not clear its arrays and the branch without a horn
          // leaves early.
          bits[i] = 0;
          if (!sizes[i]) {
            // Tells apart the two reasons for having no horn. Tapers are negative: if the
            // spreading to the rim alone gives −2 dB, then −1 dB asked for is above it and out of
            // reach. Otherwise the taper lies beyond the pattern's first null.
            const bool above_rim = call[0][i] > welkap::weakest_edge_taper_db(call[1][i]);
            (above_rim ? w.taper_above_rim : w.taper_beyond_null) = true;
            columns.set_missing(i);
            continue;
          }
          const welkap::FeedSize& size = *sizes[i];
          const Cautions row = welkap::horn_cautions(call[3][i], size.aperture_radius,
                                                     size.slant_radius, wavelength);
          bits[i] = row_bits(row);
          w.cautions.add(row);
          // Asked until the block has found its first such horn. Warnings::add keeps the text of
          // the earliest block, so the warning names the lowest row.
          if (w.open_waveguide.empty()) {
            w.open_waveguide = welkap::open_waveguide_when_profiled(
                                   size.aperture_radius, size.slant_radius, call[2][i], unit)
                                   .value_or("");
          }
          // A cone's slant length cannot be less than its aperture radius. Such a row reports the
          // two lengths and s, and NaN for the figures.
          if (size.slant_radius < size.aperture_radius) {
            // No cone: its lengths, and no figure made from them.
            columns.set_missing(i);
            // Has to follow set_missing, which puts NaN in this column too. The two lengths below
            // are written last for the same reason.
            columns.s[i] = call[3][i];
          } else {
            const welkap::FeedFigures figures = welkap::feed_figures(
                size.aperture_radius, size.slant_radius, wavelength, call[1][i]);
            note_missing(figures, w);
            columns.set(i, figures);
          }
          columns.aperture_radius[i] = size.aperture_radius;
          columns.slant_radius[i] = size.slant_radius;
        }
        return w;
      });
  return py::make_tuple(columns.dict(broadcast_column(call, 2)), warning_texts(warnings), cautions);
}

// ---------------------------------------------------------------------------
// The corrugation profile: one horn at a time, so scalars, not arrays.

// A scalar argument, checked: a number (not a string, not a bool) that obeys the rule.
double scalar(const char* name, py::handle value, Rule rule) {
  // One number: an array, even of one element, is for the functions that broadcast.
  const bool array =
      py::isinstance<py::array>(value) && py::reinterpret_borrow<py::array>(value).ndim() != 0;
  // A bool counts as an integer in Python and would pass as 0 or 1, so it is refused by name. A
  // numpy array without axes is still one number and goes through.
  if (!PyNumber_Check(value.ptr()) || PyBool_Check(value.ptr()) || array) {
    throw py::value_error(std::string(name) + " must be a number, got " + shown_value(value));
  }
  const double x = PyFloat_AsDouble(value.ptr());
  // PyFloat_AsDouble reports failure by returning −1.0, which is also an ordinary value, so the
  // error state decides. An integer too large for a double, such as 10**400, ends here; a plain −1
  // goes on to the rule.
  if (x == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::value_error(std::string(name) + " must be a number, got " + shown_value(value));
  }
  if (!obeys(rule, x)) {
    throw py::value_error(std::string(name) + " must be " + std::string(rule_text(rule)) +
                          ", got " + shown(x));
  }
  return x;
}

std::optional<double> optional_scalar(const char* name, py::handle value, Rule rule) {
  // None means "not given" and is kept apart from any number, so that the model can fill in its
  // own default.
  if (value.is_none()) return std::nullopt;
  return scalar(name, value, rule);
}

// The keyword of each ProfileField, and the rule its default follows (named when
// the default is at fault).
struct ProfileArgument {
  const char* name;
  // Empty when there is no rule worth naming. profile_message tests its first character, so it
  // must not be null.
  const char* default_rule;
};
// Indexed by the number of the ProfileField, so the entries must stand in the order of that enum.
// An entry out of place compiles and then names the wrong argument in messages;
// read_profile_freedoms also uses these names as its dict keys.
constexpr std::array<ProfileArgument, welkap::kProfileFieldCount> kProfileArguments = {{
    {"band_ghz", ""},
    {"design_frequency_ghz", "√(f_min·f_max)"},
    {"aperture_radius", ""},
    {"slant_radius", ""},
    {"input_radius", "k_c·a_i = 3"},
    {"shape", ""},
    {"power", ""},
    {"mix", ""},
    {"length", "the linear horn's"},
    {"pitch", "λ_c/8"},
    {"slot_ratio", ""},
    {"converter_slots", ""},
    {"first_depth", ""},
    {"input_length", ""},
    {"min_width", ""},
    {"wall", "λ_c/10"},
    {"converter_depths", ""},
    {"balance_frequency_ghz", "the design frequency"},
    {"body_taper", ""},
    {"body_start_depth", "the converter's last depth"},
    {"body_end_depth", "the last slot's balanced depth"},
    {"body_depths", ""},
    {"knots", ""},
    {"converter_slot_ratio", ""},
    {"stepped_slots", ""},
    {"step_width", ""},
    {"step_depth", ""},
    {"depth_range", ""},
}};

// A value the model derived, to four significant digits.
std::string four_digits(double value) {
  // 2.99792 becomes "2.998". Enough for a message about a default that the user did not type.
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// Inputs of a profile as given: which arguments were given (a default at fault is
// said to be one), the horn designed when asked for, and its warnings.
struct ProfileCall {
  welkap::ProfileOptions options;
  // Set by note alone. A field left false is described as a default when the model finds fault
  // with it.
  std::array<bool, welkap::kProfileFieldCount> given{};
  // The value as the user wrote it, quoted back in place of the number the model made of it.
  std::array<std::string, welkap::kProfileFieldCount> shown_value{};
  // Set when the horn came from frequency, gain and s. It also decides whether the result has its
  // "designed" entry and whether a fault in a length is blamed on s.
  std::optional<welkap::DesignRow> designed;
  float frequency_ghz = 0, gain_db = 0, s = 0;
  std::vector<std::string> warnings;

  // Must be called for each argument that was given, once its value has been read, or a later
  // fault in it would be reported as one in a default.
  void note(welkap::ProfileField field, std::string value) {
    given[static_cast<std::size_t>(field)] = true;
    shown_value[static_cast<std::size_t>(field)] = std::move(value);
  }
};

std::string profile_message(const welkap::ProfileError& error, const ProfileCall& call) {
  using welkap::ProfileField;
  // Words the model's error in the caller's terms. The cases are tried in order: a length of a
  // designed horn, a list that is needed but absent, a value that was given, and last a default,
  // shown with the rule it comes from.
  const auto k = static_cast<std::size_t>(error.field);
  const ProfileArgument& argument = kProfileArguments[k];
  // The user gave s and no lengths, so naming aperture_radius would point at an argument that is
  // not in the call.
  if (call.designed &&
      (error.field == ProfileField::aperture_radius || error.field == ProfileField::slant_length)) {
    return std::string("s designs a horn whose ") +
           (error.field == ProfileField::aperture_radius ? "aperture radius " : "slant radius ") +
           error.value_text + " " + error.reason + ", got " + shown(call.s);
  }
  // A list needed and not given: nothing to show.
  if (!call.given[k] && error.value_text == "(none)") {
    return std::string(argument.name) + " " + error.reason;
  }
  std::string text = std::string(argument.name) + " " + error.reason + ", got ";
  // The user's own text comes first, as the model's number may differ from what was typed.
  if (call.given[k]) return text + call.shown_value[k];
  const std::string unit(welkap::unit_name(call.options.unit));
  // Frequencies are shown in GHz and lengths in the call's unit; other fields use the model's own
  // text, which needs no unit added.
  switch (error.field) {
    case ProfileField::design_frequency:
    case ProfileField::balance_frequency:
      text += "the default " + four_digits(error.value) + " GHz";
      break;
    case ProfileField::input_radius:
    case ProfileField::length:
    case ProfileField::pitch:
    case ProfileField::wall:
      text += "the default " + four_digits(error.value) + " " + unit;
      break;
    default:
      text += "the default " + error.value_text;
  }
  // Adds the origin of the default when there is one. With λ_c = 2.4 cm a pitch at fault ends in
  // "got the default 0.3 cm (λ_c/8)".
  if (*argument.default_rule) text += std::string(" (") + argument.default_rule + ")";
  return text;
}

std::string shape_names() {
  std::string list;
  for (int s = 0; s < welkap::kProfileShapeCount; ++s) {
    // Puts " or " before the last name and commas between the others, so three names read "a, b or
    // c".
    if (s > 0) list += s + 1 == welkap::kProfileShapeCount ? " or " : ", ";
    list += welkap::profile_shape_name(static_cast<welkap::ProfileShape>(s));
  }
  return list;
}

// The 7-significant-digit decimal of a single-precision length, as the design
// table prints it.
double seven_digits(float value) {
  char text[32];
  // The float nearest 2.927 is about 2.92700005 when widened to double. Printing seven digits and
  // reading them back gives 2.927, so the profile is made from the length a user sees in the table
  // and not from its float noise.
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
  return std::strtod(text, nullptr);
}

// The horn: given, or designed with the dialogue's single-precision sizing.
void read_horn(ProfileCall& call, py::handle aperture_radius, py::handle slant_radius,
               py::handle frequency_ghz, py::handle gain_db, py::handle s) {
  using welkap::ProfileField;
  // One of the three is enough to choose the design branch. A call with gain_db alone is then told
  // which of the others is missing, not that the lengths are.
  const bool design = !frequency_ghz.is_none() || !gain_db.is_none() || !s.is_none();
  if (!design) {
    if (aperture_radius.is_none() || slant_radius.is_none()) {
      throw py::value_error(
          "aperture_radius and slant_radius are needed (or frequency_ghz, gain_db and s to "
          "design the horn)");
    }
    call.options.aperture_radius = scalar("aperture_radius", aperture_radius, Rule::positive);
    call.options.slant_length = scalar("slant_radius", slant_radius, Rule::positive);
    // Both lengths are noted as given, so a fault found later quotes them as the user's.
    call.note(ProfileField::aperture_radius, shown(call.options.aperture_radius));
    call.note(ProfileField::slant_length, shown(call.options.slant_length));
    return;
  }
  // Lengths beside a design request would contradict it, so the mix is refused. The message names
  // the aperture radius when both lengths were given.
  if (!aperture_radius.is_none() || !slant_radius.is_none()) {
    throw py::value_error(
        std::string(aperture_radius.is_none() ? "slant_radius" : "aperture_radius") +
        " cannot be given with frequency_ghz, gain_db and s (they design the horn)");
  }
  // All three are needed together; the first one missing is named, in this order.
  for (const auto& [name, value] : {std::pair{"frequency_ghz", frequency_ghz},
                                    std::pair{"gain_db", gain_db}, std::pair{"s", s}}) {
    if (value.is_none()) {
      throw py::value_error(std::string(name) +
                            " is needed to design the horn (with frequency_ghz, gain_db and s)");
    }
  }
  // Checked as the floats the sizing receives.
  const auto single = [](const char* name, py::handle value, Rule rule) {
    const double x = scalar(name, value, rule);
    const auto f = static_cast<float>(x);
    // Refuses a value that leaves the float range: 1e39 becomes infinite and fails the rule. The
    // second test catches a number that is not zero but turns into zero, which the finite rule for
    // the gain would let pass; a true 0 dB is accepted.
    if (!obeys(rule, f) || (x != 0.0 && f == 0.0f)) {
      throw py::value_error(std::string(name) + " must be " + std::string(rule_text(rule)) +
                            " in single precision, got " + shown(x));
    }
    return f;
  };
  // Kept in the call as floats, since profile_result reports them in its "designed" entry.
  call.frequency_ghz = single("frequency_ghz", frequency_ghz, Rule::positive);
  call.gain_db = single("gain_db", gain_db, Rule::finite);
  call.s = single("s", s, Rule::positive);
  // Needs options.unit, so profile_call sets the unit before it calls read_horn.
  const welkap::DesignRow row =
      welkap::design_row(call.frequency_ghz, call.gain_db, call.s, call.options.unit);
  // Both lengths are needed for a profile. A flat front has no finite slant radius and cannot be
  // used here, though design can show it as infinity.
  if (!row.aperture_radius || !row.slant_radius) {
    throw py::value_error("s gives " + std::string(welkap::caution_text(Caution::no_horn)) +
                          ", got " + shown(call.s));
  }
  // The sizing's cautions are kept as texts; profile_result puts them before the profile's own
  // warnings.
  for (int c = 0; c < welkap::kCautionCount; ++c) {
    if (row.cautions.has(static_cast<Caution>(c)))
      call.warnings.emplace_back(welkap::caution_text(static_cast<Caution>(c)));
  }
  call.options.aperture_radius = seven_digits(*row.aperture_radius);
  call.options.slant_length = seven_digits(*row.slant_radius);
  // Set last, after the checks that may throw.
  call.designed = row;
}

py::object optional_value(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// Keys carry their unit: the length unit's name, "ghz" or "wavelengths". An option without a value
// among the basic ones appears as None, so those keys are present for all profiles.
py::dict profile_settings(const welkap::ProfileOptions& s) {
  const std::string u(welkap::unit_name(s.unit));
  py::dict d;
  d["band_min_ghz"] = s.band_min_ghz;
  d["band_max_ghz"] = s.band_max_ghz;
  d[py::str("aperture_radius_" + u)] = s.aperture_radius;
  d[py::str("slant_radius_" + u)] = s.slant_length;
  d["design_frequency_ghz"] = optional_value(s.design_frequency_ghz);
  d[py::str("input_radius_" + u)] = optional_value(s.input_radius);
  d["shape"] = std::string(welkap::profile_shape_name(s.shape));
  d["power"] = optional_value(s.power);
  d["mix"] = optional_value(s.mix);
  d[py::str("length_" + u)] = optional_value(s.length);
  d[py::str("pitch_" + u)] = optional_value(s.pitch);
  d["slot_ratio"] = s.slot_ratio;
  d["converter_slots"] = s.converter_slots;
  d["first_depth_wavelengths"] = s.first_depth;
  d[py::str("input_length_" + u)] = s.input_length;
  d[py::str("min_width_" + u)] = s.min_width;
  d[py::str("wall_" + u)] = optional_value(s.wall);
  // The freedoms beyond the rules, each only where it is used (as the command line's json).
  if (s.balance_frequency_ghz) d["balance_frequency_ghz"] = *s.balance_frequency_ghz;
  // The body's depths have a meaning only when the taper is not the balanced one, so they are left
  // out otherwise, even if they were given.
  if (s.body_taper != welkap::BodyTaper::balanced) {
    d["body_taper"] = std::string(welkap::body_taper_name(s.body_taper));
    if (s.body_start_depth) d["body_start_depth_wavelengths"] = *s.body_start_depth;
    if (s.body_end_depth) d["body_end_depth_wavelengths"] = *s.body_end_depth;
    if (!s.body_depths.empty()) d["body_depths_wavelengths"] = py::cast(s.body_depths);
  }
  if (!s.knots.empty()) {
    py::list knots;
    // Each knot becomes a list of its place and its share of the widening, the same pair form that
    // read_profile_freedoms accepts.
    for (const welkap::ProfileKnot& k : s.knots) {
      py::list knot;
      knot.append(k.s);
      knot.append(k.fraction);
      knots.append(knot);
    }
    d["knots"] = knots;
  }
  if (s.converter_slot_ratio) d["converter_slot_ratio"] = *s.converter_slot_ratio;
  // Width and depth of the steps have default values even when nothing is stepped, so the count
  // decides whether they are shown.
  if (s.stepped_slots > 0) {
    d["stepped_slots"] = s.stepped_slots;
    d["step_width"] = s.step_width;
    d["step_depth"] = s.step_depth;
  }
  if (s.depth_range) {
    py::list range;
    range.append((*s.depth_range)[0]);
    range.append((*s.depth_range)[1]);
    d["depth_range_wavelengths"] = range;
  }
  return d;
}

// The lengths among the figures take the unit's name in their key, and the wavenumber reads "per"
// unit. The unit passed in must be the one the profile was made in, as no conversion is done.
py::dict profile_figures(const welkap::ProfileFigures& f, Unit unit) {
  const std::string u(welkap::unit_name(unit));
  py::dict d;
  d[py::str("wavelength_" + u)] = f.wavelength;
  d[py::str("wavenumber_per_" + u)] = f.wavenumber;
  d[py::str("input_radius_" + u)] = f.input_radius;
  d["flare_angle_deg"] = f.flare_angle_deg;
  d[py::str("linear_length_" + u)] = f.linear_length;
  d[py::str("length_" + u)] = f.length;
  d[py::str("pitch_" + u)] = f.pitch;
  d["periods"] = f.periods;
  d[py::str("slot_width_" + u)] = f.slot_width;
  d[py::str("ridge_width_" + u)] = f.ridge_width;
  d["ka_input_band_min"] = f.ka_input_low;
  d["ka_input_band_max"] = f.ka_input_high;
  d[py::str("balanced_depth_aperture_" + u)] = f.balanced_depth_aperture;
  d[py::str("balanced_depth_fit_aperture_" + u)] = f.balanced_depth_fit_aperture;
  return d;
}

template <class T>
py::array_t<T> array_of(const std::vector<T>& values) {
  // Copies into memory that numpy owns, so the result outlives the vector. An empty vector gives
  // an array of length 0.
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// The profile's arguments read and checked into its options.
ProfileCall profile_call(py::handle aperture_radius, py::handle slant_radius, py::handle band_ghz,
                         py::handle frequency_ghz, py::handle gain_db, py::handle s,
                         py::handle design_frequency_ghz, py::handle input_radius, py::handle shape,
                         py::handle power, py::handle mix, py::handle length, py::handle pitch,
                         py::handle slot_ratio, py::handle converter_slots, py::handle first_depth,
                         py::handle converter_depths, py::handle input_length, py::handle min_width,
                         py::handle wall, const std::string& units) {
  using welkap::ProfileField;
  ProfileCall call;
  welkap::ProfileOptions& o = call.options;
  // First of all, because the messages and the sizing in read_horn work in this unit.
  o.unit = unit_from(units);

  // The band: two positive frequencies, lowest first.
  py::sequence band;
  // A string is a sequence to Python too, so "10" would pass the length test and be split into
  // characters. The length is asked last, once the value is known to have one.
  if (py::isinstance<py::str>(band_ghz) || !py::isinstance<py::sequence>(band_ghz) ||
      py::len(band_ghz) != 2) {
    throw py::value_error("band_ghz must be (f_min, f_max), two frequencies in GHz, got " +
                          shown_value(band_ghz));
  }
  band = py::reinterpret_borrow<py::sequence>(band_ghz);
  o.band_min_ghz = scalar("band_ghz", band[0], Rule::positive);
  o.band_max_ghz = scalar("band_ghz", band[1], Rule::positive);
  // Both ends belong to one field and are noted as one text, such as "(8.2, 12.2)".
  call.note(ProfileField::band, "(" + shown(o.band_min_ghz) + ", " + shown(o.band_max_ghz) + ")");

  read_horn(call, aperture_radius, slant_radius, frequency_ghz, gain_db, s);

  // Reads one argument that may be None. The name comes from the table by field, and the value is
  // noted only when given, so that a fault in a default is told apart later.
  const auto optional_field = [&](ProfileField field, py::handle value, Rule rule) {
    const auto k = static_cast<std::size_t>(field);
    std::optional<double> x = optional_scalar(kProfileArguments[k].name, value, rule);
    if (x) call.note(field, shown(*x));
    return x;
  };
  // For options that hold a plain number. The fallback is not noted, so a fault in it is reported
  // as one in the default.
  const auto field_or = [&](ProfileField field, py::handle value, Rule rule, double fallback) {
    return optional_field(field, value, rule).value_or(fallback);
  };
  o.design_frequency_ghz =
      optional_field(ProfileField::design_frequency, design_frequency_ghz, Rule::positive);
  o.input_radius = optional_field(ProfileField::input_radius, input_radius, Rule::positive);
  if (!shape.is_none()) {
    // A value that is not text gets the same answer as an unknown name, a ValueError that lists
    // the shapes.
    const std::optional<welkap::ProfileShape> parsed =
        py::isinstance<py::str>(shape) ? welkap::parse_profile_shape(shape.cast<std::string>())
                                       : std::nullopt;
    if (!parsed) {
      throw py::value_error("shape must be " + shape_names() + ", got " + shown_value(shape));
    }
    o.shape = *parsed;
    call.note(ProfileField::shape, shown_value(shape));
  }
  o.power = optional_field(ProfileField::power, power, Rule::positive);
  o.mix = optional_field(ProfileField::mix, mix, Rule::finite);
  o.length = optional_field(ProfileField::length, length, Rule::positive);
  o.pitch = optional_field(ProfileField::pitch, pitch, Rule::positive);
  o.slot_ratio =
      field_or(ProfileField::slot_ratio, slot_ratio, Rule::finite, welkap::kDefaultSlotRatio);
  if (!converter_slots.is_none()) {
    const double count = scalar("converter_slots", converter_slots, Rule::non_negative);
    // 12.0 is accepted and 12.5 is not. The range is tested before the cast below, so the
    // conversion to int cannot overflow.
    if (count > welkap::kMostPeriods || std::floor(count) != count) {
      throw py::value_error("converter_slots must be a whole number from 0 to " +
                            std::to_string(welkap::kMostPeriods) + ", got " + shown(count));
    }
    o.converter_slots = static_cast<int>(count);
    call.note(ProfileField::converter_slots, shown(count));
  }
  o.first_depth =
      field_or(ProfileField::first_depth, first_depth, Rule::positive, welkap::kDefaultFirstDepth);
  if (!converter_depths.is_none()) {
    // Accepts a list, a tuple or an array. One plain number has no axis and is refused by the next
    // test.
    auto depths = as_doubles(converter_depths, "converter_depths");
    if (depths.ndim() != 1) {
      throw py::value_error("converter_depths must be a sequence of depths in wavelengths, got " +
                            shown_value(converter_depths));
    }
    std::string text;
    for (py::ssize_t i = 0; i < depths.size(); ++i) {
      o.converter_depths.push_back(depths.at(i));
      text += (i == 0 ? "" : ", ") + shown(depths.at(i));
    }
    call.note(ProfileField::converter_depths, "[" + text + "]");
  }
  // Left out, both this and the least width are zero, which the non_negative rule also allows to
  // be given outright.
  o.input_length = field_or(ProfileField::input_length, input_length, Rule::non_negative, 0.0);
  o.min_width = field_or(ProfileField::min_width, min_width, Rule::non_negative, 0.0);
  o.wall = optional_field(ProfileField::wall, wall, Rule::positive);

  return call;
}

// A sequence of depths in wavelengths (one dimension), with its text for messages.
std::vector<double> depth_list(py::handle value, const char* name, std::string& text) {
  auto depths = as_doubles(value, name);
  if (depths.ndim() != 1) {
    throw py::value_error(std::string(name) + " must be a sequence of depths in wavelengths, got " +
                          shown_value(value));
  }
  // The text argument must come in empty: the values are appended to it and the brackets are put
  // round the whole, so 0.4 and 0.3 give "[0.4, 0.3]".
  std::vector<double> out;
  for (py::ssize_t i = 0; i < depths.size(); ++i) {
    out.push_back(depths.at(i));
    text += (i == 0 ? "" : ", ") + shown(depths.at(i));
  }
  text = "[" + text + "]";
  return out;
}

// A whole number from 0 to the most periods.
int profile_count(const char* name, py::handle value) {
  // Read as a double, so that 3.0 from numpy or JSON counts as whole. The range test comes before
  // the cast and keeps it from overflowing.
  const double count = scalar(name, value, Rule::non_negative);
  if (count > welkap::kMostPeriods || std::floor(count) != count) {
    throw py::value_error(std::string(name) + " must be a whole number from 0 to " +
                          std::to_string(welkap::kMostPeriods) + ", got " + shown(count));
  }
  return static_cast<int>(count);
}

// The freedoms beyond the rules, from their keywords (absent or None: the rules').
void read_profile_freedoms(ProfileCall& call, const py::dict& freedoms) {
  using welkap::ProfileField;
  welkap::ProfileOptions& o = call.options;
  // An absent key and a None mean the same. The handle is borrowed from the dict, which the caller
  // holds for the whole call.
  const auto get = [&](const char* key) {
    return freedoms.contains(key) ? py::handle(freedoms[key]) : py::handle(Py_None);
  };
  // The table's name serves both as the key to look up and as the name in messages, so the two
  // cannot drift apart.
  const auto number = [&](ProfileField field, Rule rule) -> std::optional<double> {
    const char* name = kProfileArguments[static_cast<std::size_t>(field)].name;
    std::optional<double> x = optional_scalar(name, get(name), rule);
    if (x) call.note(field, shown(*x));
    return x;
  };
  o.balance_frequency_ghz = number(ProfileField::balance_frequency, Rule::positive);
  if (const py::handle taper = get("body_taper"); !taper.is_none()) {
    const std::optional<welkap::BodyTaper> parsed =
        py::isinstance<py::str>(taper) ? welkap::parse_body_taper(taper.cast<std::string>())
                                       : std::nullopt;
    if (!parsed) {
      std::string names;
      // Built only for the error text, in the same "a, b or c" form as shape_names.
      for (int t = 0; t < welkap::kBodyTaperCount; ++t) {
        if (t > 0) names += t + 1 == welkap::kBodyTaperCount ? " or " : ", ";
        names += welkap::body_taper_name(static_cast<welkap::BodyTaper>(t));
      }
      throw py::value_error("body_taper must be " + names + ", got " + shown_value(taper));
    }
    o.body_taper = *parsed;
    call.note(ProfileField::body_taper, shown_value(taper));
  }
  o.body_start_depth = number(ProfileField::body_start_depth, Rule::positive);
  o.body_end_depth = number(ProfileField::body_end_depth, Rule::positive);
  if (const py::handle depths = get("body_depths"); !depths.is_none()) {
    std::string text;
    o.body_depths = depth_list(depths, "body_depths", text);
    call.note(ProfileField::body_depths, text);
  }
  if (const py::handle knots = get("knots"); !knots.is_none()) {
    // Shares of the widening at evenly spaced s, or (s, share) pairs.
    const std::string rule =
        "knots must be a sequence of shares of the widening, or of (z/L, share) pairs, got ";
    if (py::isinstance<py::str>(knots) || !py::isinstance<py::sequence>(knots)) {
      throw py::value_error(rule + shown_value(knots));
    }
    const auto items = py::reinterpret_borrow<py::sequence>(knots);
    // A string is a sequence to Python but not a pair here, so it goes on to scalar, which refuses
    // it as not a number.
    const auto pair = [](py::handle item) {
      return !py::isinstance<py::str>(item) && py::isinstance<py::sequence>(item);
    };
    // The first item decides which of the two forms the list has, and the others must follow it:
    // [0.2, (0.5, 0.6)] is refused. An empty list counts as plain shares and leaves the knots
    // empty.
    const bool placed = py::len(items) > 0 && pair(items[0]);
    for (const py::handle item : items) {
      if (pair(item) != placed || (placed && py::len(item) != 2)) {
        throw py::value_error(rule + shown_value(knots));
      }
      if (placed) {
        const auto two = py::reinterpret_borrow<py::sequence>(item);
        o.knots.push_back(
            {scalar("knots", two[0], Rule::finite), scalar("knots", two[1], Rule::finite)});
      } else {
        // The place is filled in after the loop, when the number of knots is known.
        o.knots.push_back({0.0, scalar("knots", item, Rule::finite)});
      }
    }
    if (!placed) {
      // One more than the number of knots, which leaves out both ends: three shares lie at s =
      // 0.25, 0.5 and 0.75.
      const auto count = static_cast<double>(o.knots.size() + 1);
      for (std::size_t k = 0; k < o.knots.size(); ++k)
        o.knots[k].s = static_cast<double>(k + 1) / count;
    }
    call.note(ProfileField::knots, shown_value(knots));
  }
  o.converter_slot_ratio = number(ProfileField::converter_slot_ratio, Rule::finite);
  if (const py::handle stepped = get("stepped_slots"); !stepped.is_none()) {
    o.stepped_slots = profile_count("stepped_slots", stepped);
    call.note(ProfileField::stepped_slots, shown(o.stepped_slots));
  }
  // The defaults are put in even when no slot is stepped; profile_settings then hides them.
  o.step_width = number(ProfileField::step_width, Rule::finite).value_or(welkap::kDefaultStepWidth);
  o.step_depth = number(ProfileField::step_depth, Rule::finite).value_or(welkap::kDefaultStepDepth);
  if (const py::handle range = get("depth_range"); !range.is_none()) {
    if (py::isinstance<py::str>(range) || !py::isinstance<py::sequence>(range) ||
        py::len(range) != 2) {
      throw py::value_error("depth_range must be (least, most), two depths in wavelengths, got " +
                            shown_value(range));
    }
    const auto two = py::reinterpret_borrow<py::sequence>(range);
    // Both depths are held positive here. Their order is not looked at in this function.
    o.depth_range = std::array<double, 2>{scalar("depth_range", two[0], Rule::positive),
                                          scalar("depth_range", two[1], Rule::positive)};
    call.note(ProfileField::depth_range, shown_value(range));
  }
}

// A profile as the package's Profile is made from: its columns, stack, outline,
// settings, figures, design, warnings and SVG.
py::dict profile_result(const welkap::Profile& p, const ProfileCall& call) {
  // Settings come from the profile and not from call.options. The call is used for what the
  // profile does not know: the design request and its warnings.
  const welkap::ProfileOptions& o = p.settings;
  const std::size_t n = p.periods.size();
  std::vector<std::int64_t> period(n);
  // Six columns in the order of the names array further down. A change to one needs the same
  // change to the other.
  std::array<std::vector<double>, 6> lengths;
  for (auto& column : lengths) column.resize(n);
  py::list role;
  for (std::size_t i = 0; i < n; ++i) {
    const welkap::ProfilePeriod& row = p.periods[i];
    period[i] = row.period;
    lengths[0][i] = row.z;
    lengths[1][i] = row.slot_width;
    lengths[2][i] = row.ridge_width;
    lengths[3][i] = row.ridge_radius;
    lengths[4][i] = row.slot_depth;
    lengths[5][i] = row.slot_radius;
    role.append(std::string(welkap::period_role_name(row.role)));
  }
  py::dict columns;
  columns["period"] = array_of(period);
  const char* const names[] = {"z",          "slot_width", "ridge_width", "ridge_radius",
                               "slot_depth", "slot_radius"};
  for (std::size_t k = 0; k < lengths.size(); ++k) columns[names[k]] = array_of(lengths[k]);
  columns["role"] = role;

  std::vector<double> radius, section_length;
  for (const welkap::Section& section : p.geometry.sections) {
    radius.push_back(section.radius);
    section_length.push_back(section.length);
  }
  // Made once and used twice, for the outline's points and for the SVG, so the two show the same
  // drawing.
  const welkap::HalfSection drawing = welkap::half_section(p);
  std::vector<double> outline_z, outline_r;
  for (const welkap::DrawingPoint& point : drawing.outline) {
    outline_z.push_back(point.z);
    outline_r.push_back(point.r);
  }

  py::dict result;
  result["columns"] = columns;
  result["sections_radius"] = array_of(radius);
  result["sections_length"] = array_of(section_length);
  result["outline_z"] = array_of(outline_z);
  result["outline_r"] = array_of(outline_r);
  result["settings"] = profile_settings(p.settings);
  result["figures"] = profile_figures(p.figures, o.unit);
  if (call.designed) {
    py::dict designed;
    // Brought back to the decimals that were typed, since the floats would show as 10.1000003815
    // for 10.1.
    designed["frequency_ghz"] = seven_digits(call.frequency_ghz);
    designed["gain_db"] = seven_digits(call.gain_db);
    designed["s"] = seven_digits(call.s);
    designed["sizing"] = "the dialogue's, in single precision";
    result["designed"] = designed;
  } else {
    result["designed"] = py::none();
  }
  // The sizing's warnings first, then the profile's, in the order the steps were taken.
  std::vector<std::string> warnings = call.warnings;
  warnings.insert(warnings.end(), p.warnings.begin(), p.warnings.end());
  result["warnings"] = warnings;
  result["svg"] = welkap::half_section_svg(drawing);
  return result;
}

// Runs the steps in order: the basic arguments and the horn, then the freedoms on top of the same
// options, then the generation. An error of the model is worded by profile_message, which needs
// the whole call to know what was given, so the call is kept to the end.
py::dict profile(py::handle aperture_radius, py::handle slant_radius, py::handle band_ghz,
                 py::handle frequency_ghz, py::handle gain_db, py::handle s,
                 py::handle design_frequency_ghz, py::handle input_radius, py::handle shape,
                 py::handle power, py::handle mix, py::handle length, py::handle pitch,
                 py::handle slot_ratio, py::handle converter_slots, py::handle first_depth,
                 py::handle converter_depths, py::handle input_length, py::handle min_width,
                 py::handle wall, const std::string& units, const py::dict& freedoms) {
  ProfileCall call = profile_call(aperture_radius, slant_radius, band_ghz, frequency_ghz, gain_db,
                                  s, design_frequency_ghz, input_radius, shape, power, mix, length,
                                  pitch, slot_ratio, converter_slots, first_depth, converter_depths,
                                  input_length, min_width, wall, units);
  read_profile_freedoms(call, freedoms);
  auto generated = welkap::generate_profile(call.options);
  if (const auto* error = std::get_if<welkap::ProfileError>(&generated)) {
    throw py::value_error(profile_message(*error, call));
  }
  return profile_result(std::get<welkap::Profile>(generated), call);
}

// The one way from two Python arrays to a checked Geometry. The arrays must have one axis, the
// same length and at least one entry. The first section at fault is named by its number counted
// from 1.
welkap::Geometry geometry_from(py::handle radius, py::handle length, const std::string& units) {
  welkap::Geometry geometry;
  geometry.unit = unit_from(units);
  auto r = as_doubles(radius, "radius");
  auto l = as_doubles(length, "length");
  if (r.ndim() != 1 || l.ndim() != 1 || r.size() != l.size() || r.size() == 0) {
    throw py::value_error("radius and length must be two arrays of one length, at least 1");
  }
  for (py::ssize_t i = 0; i < r.size(); ++i) {
    // The indexed reads work for any memory layout, which matters because as_doubles does not
    // promise a contiguous array.
    const welkap::Section section{r.at(i), l.at(i)};
    if (auto fault = welkap::section_fault(section, geometry.unit)) {
      throw py::value_error("section " + std::to_string(i + 1) + ": " + *fault);
    }
    geometry.sections.push_back(section);
  }
  return geometry;
}

// Turns both kinds of fault, one in the stack and one in the drawing, into a ValueError, so its
// callers receive a finished drawing.
welkap::HalfSection drawing_of(py::handle radius, py::handle length, const std::string& units,
                               double wall) {
  auto drawing = welkap::half_section(geometry_from(radius, length, units), wall);
  if (const auto* reason = std::get_if<std::string>(&drawing)) throw py::value_error(*reason);
  return std::get<welkap::HalfSection>(std::move(drawing));
}

// Writes the half cross-section as DXF to path; the reason when it cannot, else None.
py::object write_dxf(py::handle radius, py::handle length, const std::string& units, double wall,
                     const std::string& path) {
  // A bad stack or wall raises here. A file that cannot be written is returned as text further
  // down, so the caller can tell the two apart and choose the error for the second.
  const welkap::HalfSection drawing = drawing_of(radius, length, units, wall);
  std::optional<std::string> reason;
  {
    // Writing the file may take time, so other Python threads may run. The reason is held in a C++
    // string and becomes a Python object only after this block has taken the GIL back.
    py::gil_scoped_release no_gil;
    reason = welkap::write_half_section_dxf(drawing, path);
  }
  return reason ? py::object(py::str(*reason)) : py::object(py::none());
}

// A section-stack text read: (radius, length, units), or ValueError "name:line: fault".
py::tuple read_sections(const std::string& text, const std::string& format,
                        const std::string& name) {
  // Any word other than "json" is read as CSV; this function does not refuse an unknown format.
  const welkap::SectionsFormat kind =
      format == "json" ? welkap::SectionsFormat::json : welkap::SectionsFormat::csv;
  const welkap::SectionsRead read = welkap::read_sections(text, kind);
  if (const auto* fault = std::get_if<welkap::SectionsFault>(&read)) {
    // In the form that editors and compilers use, such as "horn.csv:7: …", with the name supplied
    // by the caller.
    throw py::value_error(name + ":" + std::to_string(fault->line) + ": " + fault->fault);
  }
  const welkap::Geometry& geometry = std::get<welkap::Geometry>(read);
  std::vector<double> radius, length;
  for (const welkap::Section& section : geometry.sections) {
    radius.push_back(section.radius);
    length.push_back(section.length);
  }
  return py::make_tuple(array_of(radius), array_of(length),
                        std::string(welkap::unit_name(geometry.unit)));
}

// The stack passes the same checks as for an analysis before it is written, so a faulty one raises
// and gives no text. As in read_sections, a format other than "json" means CSV.
std::string write_sections_text(py::handle radius, py::handle length, const std::string& units,
                                const std::string& format) {
  return welkap::write_sections(
      geometry_from(radius, length, units),
      format == "json" ? welkap::SectionsFormat::json : welkap::SectionsFormat::csv);
}

// ---------------------------------------------------------------------------
// The full-wave analysis of a section stack by mode matching.

namespace mm = welkap::modematch;
namespace reflector = welkap::reflector;
namespace exchange = welkap::exchange;
namespace ex = welkap::exterior;

int mode_count(py::handle modes) {
  if (modes.is_none()) return mm::kDefaultModes;
  // Read with the loose finite rule so that 0 or −3 reaches the message with the real range and
  // not one that says "positive".
  const double n = scalar("modes", modes, Rule::finite);
  if (n < 1 || n > mm::kMaxModes || std::floor(n) != n) {
    throw py::value_error("modes must be a whole number from 1 to " +
                          std::to_string(mm::kMaxModes) + ", got " + shown(n));
  }
  return static_cast<int>(n);
}

// Declared here because analyse and analyse_band use it before its definition further down.
int whole(const char* name, py::handle value, int least, int most);

// A stop for long work requested by a signal pending for Python (Ctrl-C): the
// calling thread checks for one between frequencies, samples and evaluations,
// holding the GIL for the check alone. The signal's handler sets the error
// (KeyboardInterrupt) that the call then raises.
class PythonStop {
 public:
  // The check takes the GIL itself, so it may be called from code that has released it. Python
  // runs signal handlers on its main thread alone; on another thread the check reports nothing
  // pending.
  PythonStop()
      : request_([] {
          py::gil_scoped_acquire gil;
          return PyErr_CheckSignals() != 0;
        }) {}
  // Points into this object. The PythonStop must live until the work that holds the pointer has
  // ended, so callers create it before they release the GIL.
  const welkap::StopRequest* get() const { return &request_; }

 private:
  welkap::StopRequest request_;
};

// The horn and one frequency must fit in the memory left: MemoryError before
// any work, naming the mode count and the largest that fits.
void check_memory(const welkap::Geometry& geometry, int modes) {
  // An estimate from the sections and the mode count, made before the horn is prepared.
  const mm::MemoryNeed need = mm::memory_need(geometry.sections, modes);
  if (mm::fits_in_memory(need)) return;
  // Set by hand and then thrown as the pending error, so that the MemoryError carries the full
  // text of the refusal.
  PyErr_SetString(PyExc_MemoryError, mm::memory_refusal("modes=" + std::to_string(modes), need,
                                                        mm::most_modes_in_memory(geometry.sections))
                                         .c_str());
  throw py::error_already_set();
}

// N must keep every mode that propagates at the highest frequency: ValueError.
void check_mode_floor(const welkap::Geometry& geometry, int modes, double highest) {
  const double reach = mm::highest_frequency_ghz(geometry.sections, geometry.unit, modes);
  // A frequency equal to the reach still passes, as does the 0 that analyse hands over for an
  // empty list of frequencies.
  if (!(highest > reach)) return;
  // May come out above the most modes allowed. The message then says that no count is enough, and
  // does not advise a value that mode_count would refuse.
  const int least = mm::least_modes_for(geometry.sections, geometry.unit, highest);
  char above[32];
  std::snprintf(above, sizeof above, "%.4f", reach);
  throw py::value_error(
      "modes=" + std::to_string(modes) + " keeps too few modes for this horn at " + shown(highest) +
      " GHz (frequency_ghz): above " + above +
      " GHz the widest section carries propagating modes that it leaves out, and the field "
      "cannot be represented; " +
      (least <= mm::kMaxModes
           ? "give modes=" + std::to_string(least) + " or more"
           : "no mode count up to " + std::to_string(mm::kMaxModes) + " reaches it"));
}

// The walls of metal= (a name of the table of metals) or conductivity= (S/m):
// perfectly conducting when both are None.
mm::Walls walls_of(py::handle metal, py::handle conductivity) {
  // The list of known names is for the messages and is taken from the table, so a metal added
  // there appears here without a change.
  std::string known;
  for (const mm::Metal& m : mm::kMetals) known += (known.empty() ? "" : ", ") + std::string(m.name);
  if (!metal.is_none()) {
    // A named metal already brings its conductivity, so a second value is refused and not silently
    // preferred.
    if (!conductivity.is_none()) {
      throw py::value_error("conductivity cannot be given with metal (which sets it)");
    }
    if (!py::isinstance<py::str>(metal)) {
      throw py::type_error("metal must name a metal of " + known + ", got " + shown_value(metal));
    }
    // The result holds either the walls or a failure; a failure here means a name that is not in
    // the table.
    const mm::Checked<mm::Walls> walls = mm::metal_walls(metal.cast<std::string>());
    if (!walls) {
      throw py::value_error("metal must name a metal of " + known + ", got " + shown_value(metal));
    }
    return *walls;
  }
  // Default walls are the perfectly conducting ones, which walls.perfect() reports.
  if (conductivity.is_none()) return {};
  const double sigma = scalar("conductivity", conductivity, Rule::positive);
  const mm::Checked<mm::Walls> walls = mm::conducting_walls(sigma);
  if (!walls) {
    throw py::value_error("conductivity must be from 1e5 to 1e9 S/m (a good conductor), got " +
                          shown(sigma));
  }
  return *walls;
}

// "copper walls (5.8e+07 S/m)", or "perfectly conducting walls".
std::string walls_words(const mm::Walls& walls) {
  if (walls.perfect()) return "perfectly conducting walls";
  char sigma[32];
  std::snprintf(sigma, sizeof sigma, "%.6g", walls.conductivity);
  // Walls given by conductivity have no metal's name and are called "metal walls".
  return (walls.metal.empty() ? std::string("metal") : walls.metal) + " walls (" + sigma + " S/m)";
}

// The walls in a result: {"metal": name or None, "conductivity_s_per_m": S/m}.
py::dict walls_dict(const mm::Walls& walls) {
  py::dict d;
  // None tells the reader that the conductivity was given as a number.
  d["metal"] = walls.metal.empty() ? py::object(py::none()) : py::object(py::str(walls.metal));
  d["conductivity_s_per_m"] = walls.conductivity;
  return d;
}

// Goes from the cheap refusals to the costly work: the stack, the mode count, the frequency that
// the modes must reach, the memory, and only then the preparation. Callers pass the highest
// frequency they will use, so that too few modes is found before anything long starts.
mm::Horn prepared_horn(py::handle radius, py::handle length, const std::string& units,
                       py::handle modes, std::optional<double> highest = std::nullopt,
                       const mm::Walls& walls = {}) {
  const welkap::Geometry geometry = geometry_from(radius, length, units);
  const int n = mode_count(modes);
  if (highest) check_mode_floor(geometry, n, *highest);
  check_memory(geometry, n);
  // Declared outside the block so that it outlives it, and filled inside without the GIL.
  std::optional<mm::Checked<mm::Horn>> horn;
  {
    py::gil_scoped_release no_gil;
    horn.emplace(mm::prepare(geometry, n, walls));
  }
  // Tested after the GIL is back, since raising a Python error needs it. The first star opens the
  // optional, and the result inside it says whether the horn was made.
  if (!*horn) throw py::value_error(horn->error());
  return **horn;
}

// Describes how the figures were obtained, for the reader of a result. For a body of revolution
// amend_body_model later replaces the entries on the aperture, the radiation, the directivity and
// the truncation error.
py::dict model_dict(const mm::Horn& horn) {
  const std::string u(welkap::unit_name(horn.unit()));
  py::dict d;
  d["method"] = "mode matching, TE1n and TM1n modes";
  if (horn.walls().perfect()) {
    d["walls"] = "perfectly conducting";
  } else {
    d["walls"] =
        walls_words(horn.walls()) + ", surface impedance on the walls and the faces of the steps";
    // The metal and the conductivity stand here as well as in the sentence, so that a program need
    // not take them out of the text.
    d["metal"] = walls_dict(horn.walls())["metal"];
    d["conductivity_s_per_m"] = horn.walls().conductivity;
    d["insertion_loss"] = std::string(mm::kInsertionLossMeaning);
  }
  d["aperture"] = "matched (its reflection neglected)";
  d["radiation"] = "Huygens source on the aperture plane, no flange";
  d["modes"] = horn.modes();
  d[py::str("k_max_per_" + u)] = horn.k_max();
  d["directivity"] = "from the power through the aperture";
  d["cross_polar"] = "Ludwig 3, peak within 90 deg, against the co-polar boresight";
  // Half the modes, rounded up: 40 gives 20 and 41 gives 21.
  d["coarse_modes"] = (horn.modes() + 1) / 2;
  d["truncation_error"] = std::string(mm::kTruncationErrorMeaning);
  return d;
}

// The narrow resonances a sweep found; with the sweep's frequencies, the rows
// near each as well.
py::list resonance_list(const std::vector<mm::Resonance>& resonances,
                        std::span<const double> frequency_ghz = {}) {
  py::list list;
  for (const mm::Resonance& r : resonances) {
    py::dict d;
    d["frequency_ghz"] = r.frequency_ghz;
    d["width_ghz"] = r.width_ghz;
    // The resonance's quality factor is its frequency over its width: 10 GHz with a width of 0.01
    // GHz gives 1000.
    d["q"] = r.frequency_ghz / r.width_ghz;
    d["worst_return_loss_db"] = r.worst_return_loss_db;
    // The rows are indices into the sweep's frequencies, so they have a meaning only when those
    // are passed. The optimiser's results leave them out.
    if (!frequency_ghz.empty()) {
      std::vector<double> rows;
      for (const std::size_t row : r.rows) rows.push_back(frequency_ghz[row]);
      d["rows_ghz"] = array_of(rows);
    }
    list.append(d);
  }
  return list;
}

// What analyse adds for a feed and for other tools, asked by the dict feed:
// f_over_d or half_angle_deg, the figures of the full-wave pattern per
// frequency (and with aperture_radius and slant_radius, in the stack's unit, the
// aperture model's as aperture_model_*); cut and touchstone (true), the texts
// of the GRASP cuts and the .s1p as cut_text and touchstone_text.
template <typename Output>
void add_feed_outputs(py::dict& out, const mm::Horn& horn, const mm::SweepResult& result,
                      const Output& output, const py::dict& feed) {
  const auto given = [&](const char* key) {
    return feed.contains(key) && !py::handle(feed[key]).is_none();
  };
  const std::optional<double> f_over_d =
      given("f_over_d") ? std::optional(scalar("f_over_d", feed["f_over_d"], Rule::positive))
                        : std::nullopt;
  const std::optional<double> half_angle =
      given("half_angle_deg")
          ? std::optional(scalar("half_angle_deg", feed["half_angle_deg"], Rule::positive))
          : std::nullopt;
  // Both describe the same cone from the focus to the rim, so two values could disagree.
  if (f_over_d && half_angle) {
    throw py::value_error("half_angle_deg cannot be given with f_over_d (each gives the rim)");
  }
  std::optional<reflector::Subtended> subtended;
  if (f_over_d) subtended = *reflector::paraboloid(*f_over_d);
  if (half_angle) {
    const mm::Checked<reflector::Subtended> s = reflector::half_angle(*half_angle);
    if (!s) {
      throw py::value_error("half_angle_deg must be less than 180 (degrees), got " +
                            shown(*half_angle));
    }
    subtended = *s;
  }
  const std::string u(welkap::unit_name(horn.unit()));
  // Without a rim there are no illumination figures, but the cut and the Touchstone text below can
  // still be asked for.
  if (subtended) {
    // The aperture model needs both lengths. With one of them alone its columns are left out.
    const bool model = given("aperture_radius") && given("slant_radius");
    const double a = model ? scalar("aperture_radius", feed["aperture_radius"], Rule::positive) : 0;
    const double r = model ? scalar("slant_radius", feed["slant_radius"], Rule::positive) : 0;
    const std::vector<std::string> names = {"edge_taper_e_db",
                                            "edge_taper_h_db",
                                            "edge_taper_45_db",
                                            "spillover_efficiency",
                                            "taper_efficiency",
                                            "cross_polar_efficiency",
                                            "phase_efficiency",
                                            "aperture_efficiency",
                                            "feed_phase_centre_" + u,
                                            "feed_phase_centre_e_" + u,
                                            "feed_phase_centre_h_" + u,
                                            "feed_phase_centre_45_" + u,
                                            "pattern_directivity_dbi",
                                            "quadrature_nodes",
                                            "quadrature_change",
                                            "aperture_model_edge_taper_db",
                                            "aperture_model_spillover_efficiency",
                                            "aperture_model_taper_efficiency",
                                            "aperture_model_aperture_efficiency"};
    // The last four of the 19 names belong to the aperture model, so 15 columns are left without
    // it.
    const std::size_t count = model ? names.size() : names.size() - 4;
    std::vector<py::array_t<double>> columns;
    for (std::size_t k = 0; k < count; ++k) columns.push_back(output.template output<double>());
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
      // Starts as NaN, so a frequency without a result, or one whose illumination fails, keeps its
      // row.
      std::vector<double> v(count, kNaN);
      const mm::Checked<mm::FrequencyResult>& row = result.rows[i];
      if (row) {
        const mm::Checked<reflector::FeedIllumination> fw =
            reflector::full_wave(horn, *row, *subtended);
        if (fw) {
          const reflector::FeedIllumination& x = *fw;
          // The order must match the first 15 names above, since the values are placed by
          // position.
          const std::array<double, 15> full = {x.edge_taper_e_db,
                                               x.edge_taper_h_db,
                                               x.edge_taper_45_db,
                                               x.efficiency.spillover,
                                               x.efficiency.taper,
                                               x.efficiency.cross_polar,
                                               x.efficiency.phase,
                                               x.efficiency.aperture,
                                               x.phase_centre,
                                               x.phase_centre_e,
                                               x.phase_centre_h,
                                               x.phase_centre_45,
                                               x.pattern_directivity_dbi,
                                               static_cast<double>(x.quadrature_nodes),
                                               x.quadrature_change};
          std::copy(full.begin(), full.end(), v.begin());
        }
        if (model) {
          // Computed at the row's own frequency and for the same rim, so its four columns can be
          // compared directly with the full-wave ones. A failure leaves them NaN without touching
          // the others.
          const mm::Checked<reflector::FeedIllumination> am =
              reflector::aperture_model(a, r, horn.unit(), row->frequency_ghz, *subtended);
          if (am) {
            v[15] = am->edge_taper_e_db;
            v[16] = am->efficiency.spillover;
            v[17] = am->efficiency.taper;
            v[18] = am->efficiency.aperture;
          }
        }
      }
      for (std::size_t k = 0; k < count; ++k) columns[k].mutable_data()[i] = v[k];
    }
    for (std::size_t k = 0; k < count; ++k) out[py::str(names[k])] = columns[k];
    py::dict about;
    about["f_over_d"] = py::cast(subtended->f_over_d);
    about["half_angle_deg"] = subtended->half_angle_deg;
    about["space_loss_db"] = reflector::space_loss_db(*subtended);
    out["feed"] = about;
  }
  // The key may be there and be False, so its truth is tested as well.
  if (given("cut") && py::bool_(feed["cut"])) {
    std::vector<exchange::PolarCut> cuts;
    for (const mm::Checked<mm::FrequencyResult>& row : result.rows) {
      // Frequencies without a result add no cut, so the text may hold fewer frequencies than the
      // sweep has rows.
      if (!row) continue;
      mm::Checked<std::vector<exchange::PolarCut>> found = exchange::horn_cuts(horn, *row);
      // The prefix names the output that was asked for, as the same call may ask for several.
      if (!found) throw py::value_error("cut: " + found.error());
      for (exchange::PolarCut& c : found.value()) cuts.push_back(std::move(c));
    }
    out["cut_text"] = exchange::grasp_cut_text(cuts);
  }
  if (given("touchstone") && py::bool_(feed["touchstone"])) {
    const mm::Checked<std::string> text = exchange::te11_touchstone(horn, result.rows);
    if (!text) throw py::value_error("touchstone: " + text.error());
    out["touchstone_text"] = *text;
  }
}

// The open end asked by the dict outside: radiation "aperture" (none) or
// "body", with wall (the outer wall beyond the largest radius, in the stack's
// unit), flange ("none", "infinite" or a radius) and flange_thickness.
std::optional<ex::Body> body_from(const mm::Horn& horn, const py::dict& outside) {
  const auto given = [&](const char* key) {
    return outside.contains(key) && !py::handle(outside[key]).is_none();
  };
  const std::string radiation =
      given("radiation") ? py::cast<std::string>(outside["radiation"]) : std::string("aperture");
  if (radiation == "aperture") {
    // A flange is part of the body's shape, so asking for one with the plain aperture is refused
    // and not ignored.
    for (const char* key : {"flange", "flange_thickness"}) {
      if (given(key)) throw py::value_error(std::string(key) + " needs radiation=\"body\"");
    }
    return std::nullopt;
  }
  if (radiation != "body") {
    throw py::value_error("radiation must be \"aperture\" or \"body\", got " +
                          shown_value(radiation));
  }
  ex::Outside o;
  if (given("wall")) o.wall = scalar("wall", outside["wall"], Rule::non_negative);
  if (given("flange")) {
    const py::handle flange = outside["flange"];
    // Text chooses one of the two words; anything else is read as a radius. The word "none" leaves
    // the default kind as it is.
    if (py::isinstance<py::str>(flange)) {
      const std::string word = py::cast<std::string>(flange);
      if (word == "infinite") {
        o.flange.kind = ex::FlangeKind::infinite;
      } else if (word != "none") {
        throw py::value_error("flange must be \"none\", \"infinite\" or a radius, got " +
                              shown_value(word));
      }
    } else {
      o.flange.kind = ex::FlangeKind::finite;
      o.flange.radius = scalar("flange", flange, Rule::positive);
    }
  }
  if (given("flange_thickness")) {
    // Has to follow the reading of the flange, since only a finite one has a thickness.
    if (o.flange.kind != ex::FlangeKind::finite) {
      throw py::value_error("flange_thickness needs a flange of finite radius (flange=R)");
    }
    o.flange.thickness = scalar("flange_thickness", outside["flange_thickness"], Rule::positive);
  } else if (o.flange.kind == ex::FlangeKind::finite) {
    // The default is the outer wall's thickness, or without a wall a tenth of the last section's
    // radius: an aperture of 4 cm gives a flange 0.4 cm thick.
    o.flange.thickness = o.wall > 0.0 ? o.wall : horn.sections().back().radius / 10.0;
  }
  mm::Checked<ex::Body> body = ex::prepare(horn, o);
  if (!body) throw py::value_error("the outside cannot be modelled (" + body.error() + ")");
  return *body;
}

// The body model's rows as the aperture model's sweep gives them (the
// aperture's directivity bound does not hold for the outside's currents).
mm::Checked<mm::SweepResult> body_sweep(const std::vector<mm::Checked<ex::FrequencyResult>>& rows) {
  mm::SweepResult out;
  bool any = false;
  for (const auto& row : rows) {
    if (!row) {
      // A failed frequency keeps its place as a failure, so that row i still belongs to frequency
      // i, as analyse expects when it fills its arrays.
      out.rows.push_back(mm::Checked<mm::FrequencyResult>::failure(row.error()));
      continue;
    }
    mm::FrequencyResult r = row->row;
    // An infinite bound cannot be exceeded.
    r.aperture_bound_dbi = INFINITY;
    out.rows.emplace_back(std::move(r));
    any = true;
  }
  // The same outcome as a plain sweep in which no frequency could be analysed, so analyse treats
  // the two alike.
  if (!any) return mm::Checked<mm::SweepResult>::failure("no frequency has a result");
  return out;
}

void drop_aperture_warnings(std::vector<std::string>& warnings) {
  // Found by their opening words, so this text must follow the one that sweep_warnings writes. If
  // that wording changes, the warning comes through again.
  std::erase_if(warnings, [](const std::string& w) {
    return w.starts_with("aperture radius under one wavelength");
  });
}

// Overwrites entries that model_dict has already written, so it must run after it, and adds the
// outside's description.
void amend_body_model(py::dict& model, const ex::Body& body) {
  model["aperture"] = "its reflection included: the outside's admittance terminates the aperture";
  model["radiation"] =
      "body of revolution: the outside's electric current and the aperture's magnetic current by "
      "a moment method (m = 1, combined-field equation), the far field over the whole sphere";
  model["directivity"] = "from the radiated power";
  model["truncation_error"] = "not computed by the body model";
  model["assumptions"] = std::string(ex::kAssumptions);
  const ex::Outside& o = body.outside();
  py::dict outside;
  outside["wall"] = o.wall;
  // The radius and thickness follow below for a finite flange only; the other two kinds have
  // neither.
  outside["flange"] = o.flange.kind == ex::FlangeKind::none       ? "none"
                      : o.flange.kind == ex::FlangeKind::infinite ? "infinite"
                                                                  : "finite";
  if (o.flange.kind == ex::FlangeKind::finite) {
    outside["flange_radius"] = o.flange.radius;
    outside["flange_thickness"] = o.flange.thickness;
  }
  model["outside"] = outside;
  model["segments_per_wavelength"] = ex::kDefaultSegmentsPerWavelength;
}

// Checks all the arguments and prepares the horn, runs the sweep without the GIL, then copies the
// rows into numpy arrays of the frequency argument's shape. A frequency without a result keeps its
// row with NaN; the call fails when none has one. The feed's and the body's figures are added at
// the end, as both read the finished rows.
py::dict analyse(py::handle radius, py::handle length, const std::string& units,
                 py::handle frequency_ghz, py::handle modes, py::handle threads,
                 const py::dict& feed, const py::dict& outside, py::handle metal,
                 py::handle conductivity) {
  const Call call({{"frequency_ghz", frequency_ghz, Rule::non_negative}});
  // A flat copy, whatever the shape of the argument. The arrays made by call.output are filled by
  // the same flat index and so get the shape back.
  std::vector<double> f(call.size());
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = call[0][i];
  const int thread_count = threads.is_none() ? 0 : whole("threads", threads, 0, 1024);
  // Starts from 0, so an empty list of frequencies asks nothing of the mode count.
  double highest = 0.0;
  for (const double x : f) highest = std::max(highest, x);
  const mm::Walls walls = walls_of(metal, conductivity);
  const mm::Horn horn = prepared_horn(radius, length, units, modes, highest, walls);
  const std::optional<ex::Body> body = body_from(horn, outside);
  // Checked after the body is built, because only then is it known whether the outside was asked
  // for at all.
  if (body && !walls.perfect()) {
    throw py::value_error(
        "radiation=\"body\" cannot be given with metal or conductivity (the body model's outside "
        "is perfectly conducting)");
  }
  if (body) {
    for (const char* key : {"f_over_d", "half_angle_deg", "cut"}) {
      // None and a plain False count as not asked for, so a caller may pass cut=False along with
      // the body.
      if (feed.contains(key) && !py::handle(feed[key]).is_none() &&
          !(py::isinstance<py::bool_>(feed[key]) && !py::cast<bool>(feed[key]))) {
        throw py::value_error(std::string(key) +
                              " cannot be given with radiation=\"body\" (it takes the Huygens "
                              "pattern of the aperture)");
      }
    }
  }

  std::optional<mm::Checked<mm::SweepResult>> swept;
  std::vector<mm::Checked<ex::FrequencyResult>> body_rows;
  std::vector<std::string> warnings;
  // Made while the GIL is held and kept until the function returns, so it outlives the sweep that
  // holds its pointer.
  const PythonStop stop;
  {
    py::gil_scoped_release no_gil;
    if (body) {
      body_rows = ex::sweep(*body, f, thread_count);
      // Recast in the plain sweep's form, so that the warnings and the arrays below need not know
      // which model ran. The body's own rows are kept for its extra columns.
      swept.emplace(body_sweep(body_rows));
    } else {
      swept.emplace(mm::sweep(horn, f, thread_count, stop.get()));
    }
    // Works on C++ strings alone, so it may run here without the GIL; they become Python objects
    // later.
    if (*swept) warnings = mm::sweep_warnings(horn, f, **swept);
    if (body) drop_aperture_warnings(warnings);
  }
  if (!*swept) {
    throw py::value_error("frequency_ghz is below " + mm::input_cutoff_text(horn) +
                          ", at every frequency");
  }
  const mm::SweepResult& result = **swept;

  const std::string u(welkap::unit_name(horn.unit()));
  // Thirteen names that match the values array further down by position. The phase centres carry
  // the unit, as they are lengths.
  const std::array<std::string, 13> names = {
      "return_loss_db",      "s11_phase_deg",       "directivity_dbi",      "cross_polar_db",
      "beamwidth_3db_e_deg", "beamwidth_3db_h_deg", "beamwidth_10db_e_deg", "beamwidth_10db_h_deg",
      "phase_centre_e_" + u, "phase_centre_h_" + u, "return_loss_error_db", "cross_polar_error_db",
      "directivity_error_db"};
  std::vector<py::array_t<double>> columns;
  for (std::size_t k = 0; k < names.size(); ++k) columns.push_back(call.output<double>());
  py::array_t<std::complex<double>> s11 = call.output<std::complex<double>>();
  py::array_t<double> frequency = call.output<double>();
  // With metal walls each row's loss: insertion loss, and its split into walls and faces.
  const bool lossy = !walls.perfect();
  std::array<py::array_t<double>, 3> loss;
  if (lossy) {
    for (auto& column : loss) column = call.output<double>();
  }
  for (std::size_t i = 0; i < f.size(); ++i) {
    frequency.mutable_data()[i] = f[i];
    const mm::Checked<mm::FrequencyResult>& row = result.rows[i];
    if (lossy) {
      // The row is tested before its loss, as a failed frequency has neither.
      const bool has = row && row->loss;
      loss[0].mutable_data()[i] = has ? row->loss->insertion_loss_db : kNaN;
      loss[1].mutable_data()[i] = has ? row->loss->wall_fraction : kNaN;
      loss[2].mutable_data()[i] = has ? row->loss->face_fraction : kNaN;
    }
    if (!row) {
      // Written out because the arrays are not cleared when they are made.
      for (auto& column : columns) column.mutable_data()[i] = kNaN;
      s11.mutable_data()[i] = {kNaN, kNaN};
      continue;
    }
    const mm::FrequencyResult& r = *row;
    // Takes a pointer to the wanted member, so that one test covers all three error columns:
    // without a truncation estimate they are NaN.
    const auto error = [&](double mm::TruncationError::*figure) -> std::optional<double> {
      if (!r.truncation) return std::nullopt;
      return (*r.truncation).*figure;
    };
    const std::array<std::optional<double>, 13> values = {
        r.return_loss_db,
        r.s11_phase_deg,
        r.directivity_dbi,
        r.cross_polar_db,
        r.e_plane.beamwidth_3db_deg,
        r.h_plane.beamwidth_3db_deg,
        r.e_plane.beamwidth_10db_deg,
        r.h_plane.beamwidth_10db_deg,
        r.e_plane.phase_centre,
        r.h_plane.phase_centre,
        error(&mm::TruncationError::return_loss_db),
        error(&mm::TruncationError::cross_polar_db),
        error(&mm::TruncationError::directivity_db)};
    for (std::size_t k = 0; k < values.size(); ++k) {
      columns[k].mutable_data()[i] = values[k].value_or(kNaN);
    }
    s11.mutable_data()[i] = r.s11;
  }

  py::dict out;
  out["frequency_ghz"] = frequency;
  for (std::size_t k = 0; k < names.size(); ++k) out[py::str(names[k])] = columns[k];
  if (lossy) {
    out["insertion_loss_db"] = loss[0];
    out["wall_loss_fraction"] = loss[1];
    out["face_loss_fraction"] = loss[2];
  }
  out["s11"] = s11;
  out["resonances"] = resonance_list(result.resonances, f);
  out["model"] = model_dict(horn);
  out["warnings"] = warnings;
  // Comes after the plain columns and adds to the same dict. It takes the call only to make arrays
  // of the right shape.
  add_feed_outputs(out, horn, result, call, feed);
  if (body) {
    // This is the same dict that out holds, not a copy, so the changes show in the result.
    py::dict model = out["model"];
    amend_body_model(model, *body);
    const std::array<const char*, 8> extra = {
        "outside_reflection_db", "power_balance",   "back_lobe_db",
        "back_lobe_theta_deg",   "segments",        "unknowns",
        "exterior_modes",        "half_space_modes"};
    std::vector<py::array_t<double>> columns;
    for (std::size_t k = 0; k < extra.size(); ++k) columns.push_back(call.output<double>());
    for (std::size_t i = 0; i < body_rows.size(); ++i) {
      std::array<double, 8> v;
      v.fill(kNaN);
      if (body_rows[i]) {
        const ex::FrequencyResult& r = *body_rows[i];
        // The reflection becomes decibels by 20·log10 of its size: 0.1 gives −20 dB. The order
        // follows the eight names above, and the counts are stored as doubles so that failed rows
        // can hold NaN.
        v = {20.0 * std::log10(std::abs(r.aperture_reflection)),
             r.power_balance,
             r.back_lobe_db,
             r.back_lobe_theta_deg,
             static_cast<double>(r.discretised.segments),
             static_cast<double>(r.discretised.unknowns),
             static_cast<double>(r.discretised.exterior_modes),
             static_cast<double>(r.discretised.half_space_modes)};
      }
      for (std::size_t k = 0; k < extra.size(); ++k) columns[k].mutable_data()[i] = v[k];
    }
    for (std::size_t k = 0; k < extra.size(); ++k) out[py::str(extra[k])] = columns[k];
  }
  return out;
}

// The band from the band sweep's rational fit: points rows over the band,
// each with its estimated fit error, and the resonances from the fit's poles.
py::dict analyse_band(py::handle radius, py::handle length, const std::string& units,
                      py::handle band_ghz, py::handle points, py::handle modes, py::handle threads,
                      py::handle metal, py::handle conductivity) {
  const Call call({{"band_ghz", band_ghz, Rule::positive}});
  // The size is tested first, so the second value is read only when there are exactly two. Equal
  // frequencies are refused along with a reversed pair.
  if (call.size() != 2 || !(call[0][1] > call[0][0])) {
    throw py::value_error("band_ghz must be two frequencies, the lower first, got " +
                          shown_value(band_ghz));
  }
  const double lo = call[0][0], hi = call[0][1];
  // At least two, so that both ends of the band can have a row.
  const int count = whole("points", points, 2, 100000);
  const int thread_count = threads.is_none() ? 0 : whole("threads", threads, 0, 1024);
  const mm::Walls walls = walls_of(metal, conductivity);
  // The upper end is the frequency the modes must reach.
  const mm::Horn horn = prepared_horn(radius, length, units, modes, hi, walls);

  std::optional<mm::Checked<welkap::sweep::Band>> fitted;
  std::vector<welkap::sweep::Row> rows;
  std::vector<double> f;
  {
    py::gil_scoped_release no_gil;
    welkap::sweep::Options options;
    options.threads = thread_count;
    fitted.emplace(welkap::sweep::sweep_band(horn, lo, hi, options));
    // The rows are taken from the fit, so they exist only if the fit does. An unfitted band leaves
    // both vectors empty and ends in the error below.
    if (*fitted) {
      f = welkap::sweep::even_frequencies(lo, hi, count);
      rows = welkap::sweep::rows(**fitted, f, thread_count);
    }
  }
  if (!*fitted) throw py::value_error("band_ghz cannot be fitted (" + fitted->error() + ")");
  const welkap::sweep::Band& band = **fitted;

  const std::string u(welkap::unit_name(horn.unit()));
  // The same names and order as the first ten columns of analyse, whose three truncation errors
  // have no counterpart here; fit_error_db takes their place.
  const std::array<std::string, 10> names = {
      "return_loss_db",      "s11_phase_deg",       "directivity_dbi",      "cross_polar_db",
      "beamwidth_3db_e_deg", "beamwidth_3db_h_deg", "beamwidth_10db_e_deg", "beamwidth_10db_h_deg",
      "phase_centre_e_" + u, "phase_centre_h_" + u};
  std::array<std::vector<double>, 10> columns;
  std::vector<double> fit_error(rows.size());
  std::vector<std::complex<double>> s11(rows.size());
  py::array_t<bool> within(static_cast<py::ssize_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const mm::FrequencyResult& r = rows[i].result;
    const std::array<std::optional<double>, 10> values = {r.return_loss_db,
                                                          r.s11_phase_deg,
                                                          r.directivity_dbi,
                                                          r.cross_polar_db,
                                                          r.e_plane.beamwidth_3db_deg,
                                                          r.h_plane.beamwidth_3db_deg,
                                                          r.e_plane.beamwidth_10db_deg,
                                                          r.h_plane.beamwidth_10db_deg,
                                                          r.e_plane.phase_centre,
                                                          r.h_plane.phase_centre};
    // Filled in the order of the rows, so entry i of each column belongs to frequency i.
    for (std::size_t k = 0; k < values.size(); ++k) columns[k].push_back(values[k].value_or(kNaN));
    fit_error[i] = rows[i].fit_error_db;
    s11[i] = r.s11;
    within.mutable_data()[i] = rows[i].within_resonance;
  }
  py::list resonances;
  for (const welkap::sweep::Resonance& r : band.resonances()) {
    py::dict d;
    // The keys that resonance_list also uses keep their meaning, so code can read either. Here Q
    // is the fit's loaded value and not the ratio of frequency to width, and the dip and the pole
    // are added.
    d["frequency_ghz"] = r.frequency_ghz;
    d["q"] = r.loaded_q;
    d["width_ghz"] = r.width_ghz;
    d["worst_return_loss_db"] = r.return_loss_db;
    d["dip_db"] = r.dip_db;
    d["pole_ghz"] = r.pole_ghz;
    resonances.append(d);
  }
  py::dict sweep;
  sweep["solves"] = band.solved_ghz().size();
  sweep["batches"] = band.batches();
  sweep["converged"] = band.converged();
  sweep["cut_points_ghz"] =
      array_of(std::vector<double>(band.cut_points_ghz().begin(), band.cut_points_ghz().end()));
  sweep["solved_ghz"] =
      array_of(std::vector<double>(band.solved_ghz().begin(), band.solved_ghz().end()));

  py::dict out;
  out["frequency_ghz"] = array_of(f);
  for (std::size_t k = 0; k < names.size(); ++k) out[py::str(names[k])] = array_of(columns[k]);
  out["fit_error_db"] = array_of(fit_error);
  out["within_resonance"] = within;
  out["s11"] = array_of(s11);
  out["resonances"] = resonances;
  out["band_sweep"] = sweep;
  out["model"] = model_dict(horn);
  std::vector<std::string> warnings;
  // An unconverged fit is still returned, with this warning. Its error estimates come from the
  // same fit, so they may be too small.
  if (!band.converged()) {
    warnings.push_back("the band's fit did not converge within " +
                       std::to_string(band.solved_ghz().size()) +
                       " solves: its rows may be off by more than their fit_error_db");
  }
  out["warnings"] = warnings;
  return out;
}

py::dict analyse_cuts(py::handle radius, py::handle length, const std::string& units,
                      py::handle frequency_ghz, py::handle theta_deg, py::handle modes,
                      const py::dict& outside, py::handle metal, py::handle conductivity) {
  const double frequency = scalar("frequency_ghz", frequency_ghz, Rule::positive);
  const mm::Walls walls = walls_of(metal, conductivity);
  // The single frequency is also the highest one, so the mode count is checked against it before
  // the horn is prepared.
  const mm::Horn horn = prepared_horn(radius, length, units, modes, frequency, walls);
  const std::optional<ex::Body> body = body_from(horn, outside);
  if (body && !walls.perfect()) {
    throw py::value_error(
        "radiation=\"body\" cannot be given with metal or conductivity (the body model's outside "
        "is perfectly conducting)");
  }
  // The angles may have any shape and the fields come back in the same one. They are flattened for
  // the model below.
  const Call call({{"theta_deg", theta_deg, Rule::angle}});
  std::vector<double> theta(call.size());
  for (std::size_t i = 0; i < theta.size(); ++i) theta[i] = call[0][i];

  std::optional<mm::Checked<mm::FrequencyResult>> row;
  std::optional<mm::Checked<std::vector<mm::CutPoint>>> points;
  std::vector<std::string> warnings;
  {
    py::gil_scoped_release no_gil;
    if (body) {
      // Wrapped as a sweep of one row, so that the body's result passes through the same
      // conversion as in analyse.
      const mm::Checked<mm::SweepResult> one = body_sweep({ex::analyse(*body, frequency)});
      row.emplace(one ? one->rows.front()
                      : mm::Checked<mm::FrequencyResult>::failure("no frequency has a result"));
    } else {
      row.emplace(mm::analyse(horn, frequency));
    }
    if (*row) {
      // Computed only for a frequency that has a result, so the optional stays empty otherwise.
      // The test of the row below must therefore come before the one of the points.
      points.emplace(body ? ex::cuts(*body, frequency, theta) : mm::cuts(horn, frequency, theta));
      mm::SweepResult one;
      // The warnings are written for sweeps, so the one result is put into a sweep of its own.
      one.rows.push_back(*row);
      warnings = mm::sweep_warnings(horn, std::span(&frequency, 1), one);
      if (body) drop_aperture_warnings(warnings);
    }
  }
  if (!*row) {
    // The TE11 mode's cutoff in the first section, f = k·c/(2πa). The wavelength at 1 GHz is the
    // speed of light in the horn's unit times GHz. With the root 1.8412 and a radius of 1 cm this
    // gives about 8.79 GHz.
    const double cutoff = welkap::kTe11Cutoff * welkap::wavelength_in(horn.unit(), 1.0) /
                          (2.0 * std::numbers::pi * horn.sections().front().radius);
    // Separates the plain cause, a frequency at or below cutoff, from other failures, whose own
    // text is then shown.
    if (!(frequency > cutoff)) {
      throw py::value_error("frequency_ghz is below " + mm::input_cutoff_text(horn) + ", got " +
                            shown(frequency));
    }
    throw py::value_error("frequency_ghz cannot be analysed (" + row->error() + "), got " +
                          shown(frequency));
  }
  if (!*points) throw py::value_error("theta_deg: " + (*points).error());

  std::array<py::array_t<std::complex<double>>, 4> fields;
  for (auto& field : fields) field = call.output<std::complex<double>>();
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const mm::CutPoint& p = (**points)[i];
    fields[0].mutable_data()[i] = p.e_plane;
    fields[1].mutable_data()[i] = p.h_plane;
    fields[2].mutable_data()[i] = p.co_45;
    fields[3].mutable_data()[i] = p.cross_45;
  }
  py::dict out;
  out["theta_deg"] = call[0].array;
  out["e_plane"] = fields[0];
  out["h_plane"] = fields[1];
  out["co_45"] = fields[2];
  out["cross_45"] = fields[3];
  // Present when the row has a loss, so its absence means that none was computed.
  if ((**row).loss) out["insertion_loss_db"] = (**row).loss->insertion_loss_db;
  out["model"] = model_dict(horn);
  if (body) {
    py::dict model = out["model"];
    amend_body_model(model, *body);
  }
  out["warnings"] = warnings;
  return out;
}

// A Dask worker starts with a small malloc trim threshold, which in glibc also
// fixes the mmap threshold at its default: every matrix of the cascade above
// 128 KB is then mapped and unmapped afresh, and the analysis runs half as
// fast. A task of ours keeps freed memory for reuse instead (at most the peak
// of its own work, tens of MB).
void keep_freed_memory() {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB come from the heap, where freed memory can be used again without a system
  // call. Setting either threshold also stops glibc from adjusting them itself, so both are set.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Up to 256 MiB free at the top of the heap is kept and not given back to the system.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

// ---------------------------------------------------------------------------
// Designing to a band: the optimiser and the tolerance study. Each takes its
// arguments as one dict, so that a Dask task carries them whole; the work runs
// with the GIL released.

py::handle item(const py::dict& spec, const char* key) {
  // An absent key reads as None, so readers have one case to handle. The handle is borrowed from
  // the dict, which must outlive its use.
  return spec.contains(key) ? py::handle(spec[key]) : py::handle(Py_None);
}

// A whole number from least to most.
int whole(const char* name, py::handle value, int least, int most) {
  // The finite rule refuses NaN and the infinities first. 12.0 is then accepted and 12.5 is not,
  // and the bounds are tested before the cast, which therefore cannot overflow.
  const double x = scalar(name, value, Rule::finite);
  if (std::floor(x) != x || x < least || x > most) {
    throw py::value_error(std::string(name) + " must be a whole number from " +
                          std::to_string(least) + " to " + std::to_string(most) + ", got " +
                          shown(x));
  }
  return static_cast<int>(x);
}

std::uint64_t seed_of(py::handle value) {
  const double x = scalar("seed", value, Rule::non_negative);
  // The limit is 2 to the power 53. Up to it a double holds all whole numbers exactly; beyond it
  // neighbours merge, and 2**53 + 1 would silently become the seed 2**53.
  if (std::floor(x) != x || x > 9007199254740992.0) {
    throw py::value_error("seed must be a whole number from 0 to 2**53, got " + shown(x));
  }
  return static_cast<std::uint64_t>(x);
}

// The keyword of each DesignField.
constexpr std::array<const char*, welkap::kDesignFieldCount> kDesignArguments = {
    "band_ghz",
    "return_loss",
    "cross_polar",
    "frequencies",
    "vary",
    "max_length",
    "starts",
    "max_evaluations",
    "finish_evaluations",
    "search_modes",
    "modes",
    "check_frequencies",
    "sections",
    "sigma_radius",
    "sigma_width",
    "samples"};

std::string design_message(const welkap::DesignError& e, const char* sigma_name = nullptr) {
  const char* name = kDesignArguments[static_cast<std::size_t>(e.field)];
  // When the user gave one sigma for both spreads, a fault in either has to be named "sigma", as
  // the two separate names are not in the user's call.
  if (sigma_name != nullptr && (e.field == welkap::DesignField::sigma_radius ||
                                e.field == welkap::DesignField::sigma_width)) {
    name = sigma_name;
  }
  return std::string(name) + " " + e.value_text + " " + e.reason;
}

struct OptimiseCall {
  // Kept beside the problem because its record of what was given is needed to word errors, and its
  // design and warnings go into the result.
  ProfileCall profile;
  welkap::OptimiseProblem problem;
};

OptimiseCall optimise_call(const py::dict& spec) {
  // Each entry point rebuilds the problem from the dict. A start run in one task and the finish in
  // another therefore work on the same problem, as long as they receive the same dict.
  OptimiseCall c;
  c.profile = profile_call(
      item(spec, "aperture_radius"), item(spec, "slant_radius"), item(spec, "band_ghz"),
      item(spec, "frequency_ghz"), item(spec, "gain_db"), item(spec, "s"),
      item(spec, "design_frequency_ghz"), item(spec, "input_radius"), item(spec, "shape"),
      item(spec, "power"), item(spec, "mix"), item(spec, "length"), item(spec, "pitch"),
      item(spec, "slot_ratio"), item(spec, "converter_slots"), item(spec, "first_depth"),
      item(spec, "converter_depths"), item(spec, "input_length"), item(spec, "min_width"),
      item(spec, "wall"), units_text(item(spec, "units")));
  welkap::OptimiseOptions o;
  // Copied after profile_call has filled the options, so the search begins from the profile the
  // user described.
  o.start = c.profile.options;
  o.return_loss_goal_db = scalar("return_loss", item(spec, "return_loss"), Rule::finite);
  o.cross_polar_goal_db = scalar("cross_polar", item(spec, "cross_polar"), Rule::finite);
  const py::handle vary = item(spec, "vary");
  const std::string vary_rule =
      "vary must name parameters from converter, first-depth, mix, power, input-radius and "
      "pitch, got ";
  // A string would otherwise be walked letter by letter.
  if (py::isinstance<py::str>(vary) || !py::isinstance<py::sequence>(vary)) {
    throw py::value_error(vary_rule + shown_value(vary));
  }
  // Removes the default choice, so that only the parameters named are varied.
  o.vary.clear();
  for (const py::handle name : py::reinterpret_borrow<py::sequence>(vary)) {
    const auto t = py::isinstance<py::str>(name) ? welkap::parse_tunable(name.cast<std::string>())
                                                 : std::nullopt;
    if (!t) throw py::value_error(vary_rule + shown_value(vary));
    o.vary.push_back(*t);
  }
  o.frequencies = whole("frequencies", item(spec, "frequencies"), 2, 10000);
  // Left unset when None, and reported as None in the result.
  if (const auto length = optional_scalar("max_length", item(spec, "max_length"), Rule::positive)) {
    o.max_length = *length;
  }
  o.starts = whole("starts", item(spec, "starts"), 1, 10000);
  o.max_evaluations = whole("max_evaluations", item(spec, "max_evaluations"), 1, 100000000);
  o.search_modes = whole("search_modes", item(spec, "search_modes"), 1, 400);
  o.finish_evaluations =
      whole("finish_evaluations", item(spec, "finish_evaluations"), 0, 100000000);
  o.modes = whole("modes", item(spec, "modes"), 1, 400);
  o.check_frequencies = whole("check_frequencies", item(spec, "check_frequencies"), 2, 100000);
  o.seed = seed_of(item(spec, "seed"));
  o.threads = whole("threads", item(spec, "threads"), 0, 1024);
  o.walls = walls_of(item(spec, "metal"), item(spec, "conductivity"));
  auto prepared = welkap::prepare_optimisation(o);
  if (const auto* e = std::get_if<welkap::DesignError>(&prepared)) {
    // A fault may lie in the starting profile or in the search's own options. The first is worded
    // as the profile function words it, so the user sees the same message from both.
    throw py::value_error(e->profile ? profile_message(*e->profile, c.profile)
                                     : design_message(*e));
  }
  c.problem = std::get<welkap::OptimiseProblem>(std::move(prepared));
  return c;
}

py::dict optimise_result(const OptimiseCall& c, const welkap::OptimiseResult& r) {
  const welkap::OptimiseOptions& o = c.problem.options;
  const std::string u(welkap::unit_name(o.start.unit));
  // The least margin over the check's rows, resonant ones included; rows without a finite margin
  // are passed over. With no finite margin at all the result is infinity.
  const auto worst_all = [](const welkap::BandCheck& check) {
    double worst = HUGE_VAL;
    for (const auto& row : check.rows) {
      if (std::isfinite(row.margin_db)) worst = std::min(worst, row.margin_db);
    }
    return worst;
  };
  py::dict d;
  d["units"] = u;
  d["band_min_ghz"] = o.start.band_min_ghz;
  d["band_max_ghz"] = o.start.band_max_ghz;
  py::dict goals;
  goals["return_loss_db"] = o.return_loss_goal_db;
  goals["cross_polar_db"] = o.cross_polar_goal_db;
  d["goals"] = goals;
  d["assumptions"] = "mode matching with " +
                     (o.walls.perfect() ? std::string("perfect walls") : walls_words(o.walls)) +
                     "; the aperture is taken as matched; margin = min(RL - goal, goal - XP), XP "
                     "the peak cross-polar (Ludwig 3)";
  if (!o.walls.perfect()) d["walls"] = walls_dict(o.walls);
  py::list vary;
  for (const auto t : o.vary) vary.append(std::string(welkap::tunable_name(t)));
  d["vary"] = vary;
  // None when the length was not limited.
  d[py::str("max_length_" + u)] = optional_value(o.max_length);
  py::dict search;
  search["starts"] = o.starts;
  search["seed"] = o.seed;
  search["evaluations"] = r.search_evaluations;
  search["modes"] = o.search_modes;
  search["frequencies_ghz"] = array_of(c.problem.frequency_ghz);
  search["method"] = std::string(welkap::search_method_name(o.method));
  d["search"] = search;
  py::dict finish;
  finish["best_start"] = r.best_start;
  finish["ranked"] = r.ranking_evaluations;
  finish["evaluations"] = r.finish_evaluations;
  finish["modes"] = o.modes;
  d["finish"] = finish;
  py::dict check;
  check["frequencies"] = o.check_frequencies;
  check["modes"] = o.modes;
  d["check"] = check;
  // The check is made before and after with the same options, so each figure comes as a pair that
  // can be compared directly.
  d["worst_margin_before_db"] = r.check_before.worst_margin_db;
  d["worst_margin_after_db"] = r.check_after.worst_margin_db;
  d["worst_margin_error_before_db"] = r.check_before.worst_margin_error_db;
  d["worst_margin_error_after_db"] = r.check_after.worst_margin_error_db;
  d["worst_return_loss_before_db"] = r.check_before.worst_return_loss_db;
  d["worst_cross_polar_before_db"] = r.check_before.worst_cross_polar_db;
  d["worst_return_loss_after_db"] = r.check_after.worst_return_loss_db;
  d["worst_cross_polar_after_db"] = r.check_after.worst_cross_polar_db;
  d["worst_margin_with_resonances_before_db"] = worst_all(r.check_before);
  d["worst_margin_with_resonances_after_db"] = worst_all(r.check_after);
  d["sampled_margin_before_db"] = r.sampled_margin_before_db;
  d["sampled_margin_after_db"] = r.sampled_margin_after_db;
  d["search_margin_db"] = r.search_margin_db;
  d["kept_start"] = r.kept_start;
  d["out_of_time"] = r.out_of_time;
  // One entry for each goal: its worst value, the margin there and the frequency where it occurs.
  const auto goal_list = [](const std::vector<welkap::GoalWorst>& goals) {
    py::list list;
    for (const welkap::GoalWorst& g : goals) {
      py::dict q;
      q["goal"] = std::string(welkap::goal_key(g.goal));
      q["worst"] = g.value;
      q["margin"] = g.margin;
      q["frequency_ghz"] = g.frequency_ghz;
      list.append(q);
    }
    return list;
  };
  d["goals_before"] = goal_list(r.check_before.goals);
  d["goals_after"] = goal_list(r.check_after.goals);
  py::list parameters;
  py::dict before, after;
  // The parameters and the two lists of values run in parallel. The values are given twice: in the
  // list with their bounds, and by key in two dicts for direct lookup.
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    const welkap::Parameter& p = r.parameters[i];
    py::dict q;
    q["name"] = p.name;
    q["key"] = p.key;
    q["lower"] = p.lower;
    q["upper"] = p.upper;
    q["before"] = r.before[i];
    q["after"] = r.after[i];
    q["decimals"] = p.decimals;
    parameters.append(q);
    before[py::str(p.key)] = r.before[i];
    after[py::str(p.key)] = r.after[i];
  }
  d["parameters"] = parameters;
  d["parameters_before"] = before;
  d["parameters_after"] = after;
  py::list starts;
  for (const welkap::StartResult& s : r.starts) {
    py::dict q;
    q["start"] = s.start;
    q["margin_db"] = s.margin_db;
    q["evaluations"] = s.evaluations;
    starts.append(q);
  }
  d["starts"] = starts;
  d["resonances_before"] = resonance_list(r.check_before.resonances);
  d["resonances_after"] = resonance_list(r.check_after.resonances);
  // The finished profile in the same form as the profile function returns, with the design taken
  // from the original call.
  d["profile"] = profile_result(r.profile, c.profile);

  // One count serves both checks, and the rows are paired by index, so both must cover the same
  // frequencies. The frequency itself is read from the check made after.
  const std::size_t n = r.check_after.rows.size();
  std::array<std::vector<double>, 8> columns;
  for (auto& column : columns) column.resize(n);
  py::list resonance;
  for (std::size_t i = 0; i < n; ++i) {
    const welkap::CheckRow& b = r.check_before.rows[i];
    const welkap::CheckRow& a = r.check_after.rows[i];
    // The order follows the eight names below, where before and after alternate in groups of
    // three.
    const std::array<double, 8> values = {a.frequency_ghz, b.return_loss_db, b.cross_polar_db,
                                          b.margin_db,     a.return_loss_db, a.cross_polar_db,
                                          a.margin_db,     a.directivity_dbi};
    for (std::size_t k = 0; k < values.size(); ++k) columns[k][i] = values[k];
    // A frequency may be resonant in the starting horn, in the finished one, in both or in
    // neither, so one word carries both flags.
    resonance.append(b.resonant && a.resonant ? "both"
                     : b.resonant             ? "before"
                     : a.resonant             ? "after"
                                              : "none");
  }
  const char* const names[] = {"frequency_ghz",    "return_loss_before_db", "cross_polar_before_db",
                               "margin_before_db", "return_loss_after_db",  "cross_polar_after_db",
                               "margin_after_db",  "directivity_after_dbi"};
  py::dict rows;
  for (std::size_t k = 0; k < columns.size(); ++k) rows[names[k]] = array_of(columns[k]);
  // Perfect walls lose nothing, so the loss columns exist for metal walls alone.
  if (!o.walls.perfect()) {
    std::vector<double> loss_before(n), loss_after(n);
    for (std::size_t i = 0; i < n; ++i) {
      loss_before[i] = r.check_before.rows[i].insertion_loss_db;
      loss_after[i] = r.check_after.rows[i].insertion_loss_db;
    }
    rows["insertion_loss_before_db"] = array_of(loss_before);
    rows["insertion_loss_after_db"] = array_of(loss_after);
  }
  rows["resonance"] = resonance;
  d["rows"] = rows;
  std::vector<std::string> warnings = c.profile.warnings;
  warnings.insert(warnings.end(), r.warnings.begin(), r.warnings.end());
  d["warnings"] = warnings;
  return d;
}

// One start of the search: (start, values, margin, evaluations).
py::tuple optimise_start(const py::dict& spec, int start) {
  const OptimiseCall c = optimise_call(spec);
  // Checked here because the start is not part of the dict and so was not seen by optimise_call.
  if (start < 0 || start >= c.problem.options.starts) {
    throw py::value_error("start must be from 0 to starts - 1, got " + std::to_string(start));
  }
  welkap::StartResult s;
  {
    const PythonStop stop;
    // A copy, as the call is const and the stop pointer is valid only in this block. The stop is
    // declared before the release of the GIL, so it is destroyed after the GIL has been taken
    // back.
    welkap::OptimiseProblem problem = c.problem;
    problem.options.stop = stop.get();
    py::gil_scoped_release no_gil;
    s = welkap::run_start(problem, start);
  }
  // optimise_finish reads the tuple back by position in this order, so the two must change
  // together.
  return py::make_tuple(s.start, s.values, s.margin_db, s.evaluations);
}

py::dict finished(const OptimiseCall& c, const std::vector<welkap::StartResult>& starts) {
  std::variant<welkap::OptimiseResult, welkap::DesignError> result;
  {
    const PythonStop stop;
    welkap::OptimiseProblem problem = c.problem;
    problem.options.stop = stop.get();
    py::gil_scoped_release no_gil;
    // An empty list means that no start has been run, so the whole optimisation is done here. With
    // results at hand only the ranking, the finish and the check are left.
    result = starts.empty() ? welkap::optimise_profile(problem)
                            : welkap::finish_optimisation(problem, starts);
  }
  // Worded as in optimise_call. It stands outside the block above because raising needs the GIL.
  if (const auto* e = std::get_if<welkap::DesignError>(&result)) {
    throw py::value_error(e->profile ? profile_message(*e->profile, c.profile)
                                     : design_message(*e));
  }
  return optimise_result(c, std::get<welkap::OptimiseResult>(result));
}

// The finish and check from the starts' results (tuples of optimise_start).
py::dict optimise_finish(const py::dict& spec, const py::list& starts) {
  const OptimiseCall c = optimise_call(spec);
  std::vector<welkap::StartResult> results;
  for (const py::handle item : starts) {
    // The four positions are those of optimise_start's tuple: start, values, margin, evaluations.
    // A wrong type fails in the cast.
    const auto t = item.cast<py::tuple>();
    results.push_back({t[0].cast<int>(), t[1].cast<std::vector<double>>(), t[2].cast<double>(),
                       t[3].cast<int>()});
  }
  // Without this an empty list would make finished run the entire search, which is not what a
  // caller who collected starts asked for.
  if (results.empty()) throw py::value_error("starts gave no result");
  return finished(c, results);
}

py::dict optimise(const py::dict& spec) {
  // The empty list of starts is what selects the full run.
  return finished(optimise_call(spec), {});
}

struct ToleranceCall {
  welkap::ToleranceStudy study;
  // A label that is passed through to the result; empty when the dict has none.
  std::string horn;
};

ToleranceCall tolerance_call(const py::dict& spec) {
  welkap::ToleranceOptions o;
  const std::string units = units_text(item(spec, "units"));
  o.nominal = geometry_from(item(spec, "radius"), item(spec, "length"), units);
  const py::handle band = item(spec, "band_ghz");
  if (py::isinstance<py::str>(band) || !py::isinstance<py::sequence>(band) || py::len(band) != 2) {
    throw py::value_error("band_ghz must be (f_min, f_max), two frequencies in GHz, got " +
                          shown_value(band));
  }
  // Borrowed only after the tests above have shown a sequence of two that is not text.
  const auto pair = py::reinterpret_borrow<py::sequence>(band);
  o.band_min_ghz = scalar("band_ghz", pair[0], Rule::positive);
  o.band_max_ghz = scalar("band_ghz", pair[1], Rule::positive);
  o.return_loss_goal_db = scalar("return_loss", item(spec, "return_loss"), Rule::finite);
  o.cross_polar_goal_db = scalar("cross_polar", item(spec, "cross_polar"), Rule::finite);
  o.frequencies = whole("frequencies", item(spec, "frequencies"), 1, 10000);
  // The values are still read from the two separate keys; a "sigma" entry changes only the name
  // shown when one of them is at fault.
  const char* radius_name = spec.contains("sigma") ? "sigma" : "sigma_radius";
  const char* width_name = spec.contains("sigma") ? "sigma" : "sigma_width";
  o.sigma_radius = scalar(radius_name, item(spec, "sigma_radius"), Rule::non_negative);
  o.sigma_width = scalar(width_name, item(spec, "sigma_width"), Rule::non_negative);
  o.samples = whole("samples", item(spec, "samples"), 1, 100000000);
  o.seed = seed_of(item(spec, "seed"));
  o.modes = whole("modes", item(spec, "modes"), 1, 400);
  o.threads = whole("threads", item(spec, "threads"), 0, 1024);
  o.walls = walls_of(item(spec, "metal"), item(spec, "conductivity"));
  auto prepared = welkap::prepare_tolerance(o);
  if (const auto* e = std::get_if<welkap::DesignError>(&prepared)) {
    throw py::value_error(design_message(*e, spec.contains("sigma") ? "sigma" : nullptr));
  }
  // The label is converted only if it is there, as a None would not cast to text.
  return {std::get<welkap::ToleranceStudy>(std::move(prepared)),
          item(spec, "horn").is_none() ? std::string() : spec["horn"].cast<std::string>()};
}

// All six figures describe one quantity over the samples: its nominal value, the extremes and
// three percentiles.
py::dict spread_dict(const welkap::Spread& s) {
  py::dict d;
  d["nominal"] = s.nominal;
  d["min"] = s.minimum;
  d["p5"] = s.p5;
  d["p50"] = s.p50;
  d["p95"] = s.p95;
  d["max"] = s.maximum;
  return d;
}

// Takes the samples and the summary apart, so that tolerance, which runs the whole study, and
// tolerance_summary, which is handed the samples, give results of the same form.
py::dict tolerance_result(const ToleranceCall& c, const std::vector<welkap::SampleFigures>& samples,
                          const welkap::ToleranceSummary& s) {
  const welkap::ToleranceOptions& o = c.study.options;
  const std::string u(welkap::unit_name(o.nominal.unit));
  py::dict d;
  d["units"] = u;
  d["horn"] = c.horn;
  d["band_min_ghz"] = o.band_min_ghz;
  d["band_max_ghz"] = o.band_max_ghz;
  py::dict goals;
  goals["return_loss_db"] = o.return_loss_goal_db;
  goals["cross_polar_db"] = o.cross_polar_goal_db;
  d["goals"] = goals;
  d["assumptions"] =
      "every radius and every non-zero length moved independently by sigma times a standard "
      "normal truncated at 3; mode matching with " +
      (o.walls.perfect() ? std::string("perfect walls") : walls_words(o.walls)) +
      "; the aperture taken as matched";
  // Wall and loss entries appear for metal walls alone.
  if (!o.walls.perfect()) {
    d["walls"] = walls_dict(o.walls);
    d["nominal_insertion_loss_db"] = s.nominal_insertion_loss_db;
  }
  d[py::str("sigma_radius_" + u)] = o.sigma_radius;
  d[py::str("sigma_width_" + u)] = o.sigma_width;
  d["samples"] = o.samples;
  d["seed"] = o.seed;
  d["modes"] = o.modes;
  d["frequencies_ghz"] = array_of(c.study.frequency_ghz);
  d["nominal_meets_goals"] = s.nominal_passes;
  d["yield"] = s.yield;
  d["yield_low"] = s.yield_low;
  d["yield_high"] = s.yield_high;
  d["passed"] = s.passed;
  d["unanalysed"] = s.unanalysed;
  py::dict truncation;
  truncation["coarse_modes"] = s.coarse_modes;
  truncation["what"] =
      "each sample's worst figures' change from coarse_modes to modes in the same rule; a sample "
      "is undecided when a change within it could turn its verdict";
  truncation["nominal_return_loss_error_db"] = s.nominal_return_loss_error_db;
  truncation["nominal_cross_polar_error_db"] = s.nominal_cross_polar_error_db;
  // The bounds on the yield in this dict concern the truncation of the modes, while the entries of
  // the same name one level up stand outside it. A reader must keep the level in mind.
  truncation["undecided"] = s.undecided;
  truncation["yield_low"] = s.yield_truncation_low;
  truncation["yield_high"] = s.yield_truncation_high;
  d["truncation"] = truncation;
  d["worst_return_loss_db"] = spread_dict(s.worst_return_loss_db);
  d["worst_cross_polar_db"] = spread_dict(s.worst_cross_polar_db);
  d["correlations"] = s.correlations;
  d["correlation_threshold"] = s.correlation_threshold;
  d["correlation_level"] = welkap::kCorrelationLevel;
  // Taken from the samples as passed in, so the arrays are in sample order and position i is
  // sample i.
  std::vector<double> rl, xp, rl_error, xp_error;
  for (const auto& f : samples) {
    rl.push_back(f.worst_return_loss_db);
    xp.push_back(f.worst_cross_polar_db);
    rl_error.push_back(f.return_loss_error_db);
    xp_error.push_back(f.cross_polar_error_db);
  }
  py::dict per_sample;
  per_sample["worst_return_loss_db"] = array_of(rl);
  per_sample["worst_cross_polar_db"] = array_of(xp);
  per_sample["return_loss_error_db"] = array_of(rl_error);
  per_sample["cross_polar_error_db"] = array_of(xp_error);
  d["per_sample"] = per_sample;
  const std::size_t n = s.sensitivity.size();
  std::vector<std::int64_t> section(n);
  std::array<std::vector<double>, 6> columns;
  for (auto& column : columns) column.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const welkap::SectionSensitivity& row = s.sensitivity[i];
    section[i] = row.section;
    // Six values in the order of the names below. The section's number is a whole number and goes
    // into an array of its own.
    const std::array<double, 6> values = {row.radius,
                                          row.length,
                                          row.radius_return_loss,
                                          row.radius_cross_polar,
                                          row.length_return_loss,
                                          row.length_cross_polar};
    for (std::size_t k = 0; k < values.size(); ++k) columns[k][i] = values[k];
  }
  py::dict rows;
  rows["section"] = array_of(section);
  const std::string names[] = {"radius_" + u,
                               "length_" + u,
                               "radius_return_loss_correlation",
                               "radius_cross_polar_correlation",
                               "length_return_loss_correlation",
                               "length_cross_polar_correlation"};
  for (std::size_t k = 0; k < columns.size(); ++k) rows[py::str(names[k])] = array_of(columns[k]);
  d["rows"] = rows;
  d["warnings"] = s.warnings;
  return d;
}

// Samples first..first+count−1: (worst return loss, worst cross-polar and
// their truncation errors) arrays.
py::tuple tolerance_samples(const py::dict& spec, std::uint64_t first, std::size_t count,
                            int threads) {
  // Rebuilds the study from the dict, so separate tasks can each compute a range. The range and
  // the thread count come beside the dict, as they differ from task to task.
  ToleranceCall c = tolerance_call(spec);
  std::vector<welkap::SampleFigures> samples;
  {
    const PythonStop stop;
    // Set on this call's own copy of the options. The stop lives in the same block as the work, so
    // the pointer is not used after it.
    c.study.options.stop = stop.get();
    py::gil_scoped_release no_gil;
    samples = welkap::tolerance_samples(c.study, first, count, threads);
  }
  // The same order as the four array arguments of tolerance_summary, so joined ranges can be
  // handed on directly.
  std::array<std::vector<double>, 4> columns;
  for (const auto& f : samples) {
    columns[0].push_back(f.worst_return_loss_db);
    columns[1].push_back(f.worst_cross_polar_db);
    columns[2].push_back(f.return_loss_error_db);
    columns[3].push_back(f.cross_polar_error_db);
  }
  return py::make_tuple(array_of(columns[0]), array_of(columns[1]), array_of(columns[2]),
                        array_of(columns[3]));
}

// The summary of every sample's figures, in sample order (their truncation
// errors NaN when not given).
py::dict tolerance_summary(const py::dict& spec, py::handle worst_return_loss,
                           py::handle worst_cross_polar, py::handle return_loss_error,
                           py::handle cross_polar_error) {
  ToleranceCall c = tolerance_call(spec);
  const auto n = static_cast<py::ssize_t>(c.study.options.samples);
  // Reads one array of n values. None gives n NaNs, which is meant for the two error arrays; the
  // other two are refused as None just below, before this is called for them.
  const auto per_sample = [&](py::handle values, const char* name) {
    std::vector<double> out(static_cast<std::size_t>(n), kNaN);
    if (values.is_none()) return out;
    const auto array = as_doubles(values, name);
    // The length must be the study's full number of samples, so the results of all ranges have to
    // be joined, in sample order, first.
    if (array.ndim() != 1 || array.size() != n) {
      throw py::value_error("the sample figures must be arrays of one value per sample");
    }
    for (py::ssize_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = array.at(i);
    return out;
  };
  if (worst_return_loss.is_none() || worst_cross_polar.is_none()) {
    throw py::value_error("the sample figures must be arrays of one value per sample");
  }
  const std::vector<double> rl = per_sample(worst_return_loss, "worst_return_loss");
  const std::vector<double> xp = per_sample(worst_cross_polar, "worst_cross_polar");
  const std::vector<double> rl_error = per_sample(return_loss_error, "return_loss_error");
  const std::vector<double> xp_error = per_sample(cross_polar_error, "cross_polar_error");
  std::vector<welkap::SampleFigures> samples;
  for (std::size_t i = 0; i < rl.size(); ++i) {
    samples.push_back({rl[i], xp[i], rl_error[i], xp_error[i]});
  }
  welkap::ToleranceSummary summary;
  {
    const PythonStop stop;
    c.study.options.stop = stop.get();
    py::gil_scoped_release no_gil;
    summary = welkap::summarise_tolerance(c.study, samples);
  }
  return tolerance_result(c, samples, summary);
}

py::dict tolerance(const py::dict& spec) {
  // Runs the whole study in this process. The same figures can be had in parts from
  // tolerance_samples followed by tolerance_summary.
  ToleranceCall c = tolerance_call(spec);
  welkap::ToleranceResult r;
  {
    const PythonStop stop;
    c.study.options.stop = stop.get();
    py::gil_scoped_release no_gil;
    r = welkap::tolerance_study(c.study);
  }
  return tolerance_result(c, r.samples, r.summary);
}

}  // namespace

// Registers the functions under the names that the package's Python layer calls, then publishes
// the model's constants as attributes. The argument names given here are the keywords Python sees,
// so they must stay in the order of each function's parameters; the compiler does not check that a
// name fits its place.
PYBIND11_MODULE(_model, m) {
  m.doc() = "welkap's horn model over numpy arrays (use the welkap package, not this module)";
  // Long work stopped by a pending signal raises the error its handler set
  // (KeyboardInterrupt for Ctrl-C).
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      // Thrown again so that its type can be caught. Anything other than Interrupted leaves this
      // function, and pybind11 then tries its other translators.
      if (failure) std::rethrow_exception(failure);
    } catch (const welkap::Interrupted&) {
      // The error that the signal's handler set is kept as it is. KeyboardInterrupt is set only
      // when there is none, because returning to Python as failed without an error would itself be
      // an error.
      if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
  });
  m.def("design", &design, py::arg("frequency_ghz"), py::arg("gain_db"), py::arg("s"),
        py::arg("units"));
  m.def("gain", &gain, py::arg("aperture_radius"), py::arg("slant_radius"),
        py::arg("frequency_ghz"), py::arg("units"));
  m.def("pattern", &pattern, py::arg("aperture_radius"), py::arg("slant_radius"),
        py::arg("frequency_ghz"), py::arg("theta_deg"), py::arg("units"));
  m.def("pattern_figures", &pattern_figures, py::arg("aperture_radius"), py::arg("slant_radius"),
        py::arg("frequency_ghz"), py::arg("levels_db"), py::arg("units"));
  m.def("feed", &feed, py::arg("aperture_radius"), py::arg("slant_radius"),
        py::arg("frequency_ghz"), py::arg("f_over_d"), py::arg("units"));
  m.def("size_for_edge_taper", &size_for_edge_taper, py::arg("edge_taper_db"), py::arg("f_over_d"),
        py::arg("frequency_ghz"), py::arg("s"), py::arg("units"));
  m.def("profile", &profile, py::arg("aperture_radius"), py::arg("slant_radius"),
        py::arg("band_ghz"), py::arg("frequency_ghz"), py::arg("gain_db"), py::arg("s"),
        py::arg("design_frequency_ghz"), py::arg("input_radius"), py::arg("shape"),
        py::arg("power"), py::arg("mix"), py::arg("length"), py::arg("pitch"),
        py::arg("slot_ratio"), py::arg("converter_slots"), py::arg("first_depth"),
        py::arg("converter_depths"), py::arg("input_length"), py::arg("min_width"), py::arg("wall"),
        py::arg("units"), py::arg("freedoms"));
  m.def("write_dxf", &write_dxf, py::arg("radius"), py::arg("length"), py::arg("units"),
        py::arg("wall"), py::arg("path"));
  m.def(
      "half_section_svg",
      [](py::handle radius, py::handle length, const std::string& units, double wall) {
        return welkap::half_section_svg(drawing_of(radius, length, units, wall));
      },
      py::arg("radius"), py::arg("length"), py::arg("units"), py::arg("wall"));
  m.def("read_sections", &read_sections, py::arg("text"), py::arg("format"), py::arg("name"));
  m.def("write_sections", &write_sections_text, py::arg("radius"), py::arg("length"),
        py::arg("units"), py::arg("format"));
  m.def("keep_freed_memory", &keep_freed_memory);
  m.def("optimise", &optimise, py::arg("spec"));
  m.def("optimise_start", &optimise_start, py::arg("spec"), py::arg("start"));
  // Does all the checks of an optimisation without running it and returns the number of starts, so
  // that a caller can fail early and then hand out the starts 0 to n − 1.
  m.def(
      "optimise_check",
      [](const py::dict& spec) { return optimise_call(spec).problem.options.starts; },
      py::arg("spec"));
  m.def("optimise_finish", &optimise_finish, py::arg("spec"), py::arg("starts"));
  m.def("tolerance", &tolerance, py::arg("spec"));
  m.def("tolerance_samples", &tolerance_samples, py::arg("spec"), py::arg("first"),
        py::arg("count"), py::arg("threads"));
  // The two error arrays may be left out; the summary then receives NaN for them.
  m.def("tolerance_summary", &tolerance_summary, py::arg("spec"), py::arg("worst_return_loss"),
        py::arg("worst_cross_polar"), py::arg("return_loss_error") = py::none(),
        py::arg("cross_polar_error") = py::none());
  // The default dicts are made once, when the module loads, and shared by all calls that leave
  // them out. This is sound because analyse takes them as const and only reads them.
  m.def("analyse", &analyse, py::arg("radius"), py::arg("length"), py::arg("units"),
        py::arg("frequency_ghz"), py::arg("modes"), py::arg("threads") = py::none(),
        py::arg("feed") = py::dict(), py::arg("outside") = py::dict(),
        py::arg("metal") = py::none(), py::arg("conductivity") = py::none());
  m.def("analyse_band", &analyse_band, py::arg("radius"), py::arg("length"), py::arg("units"),
        py::arg("band_ghz"), py::arg("points"), py::arg("modes"), py::arg("threads") = py::none(),
        py::arg("metal") = py::none(), py::arg("conductivity") = py::none());
  m.def("analyse_cuts", &analyse_cuts, py::arg("radius"), py::arg("length"), py::arg("units"),
        py::arg("frequency_ghz"), py::arg("theta_deg"), py::arg("modes"),
        py::arg("outside") = py::dict(), py::arg("metal") = py::none(),
        py::arg("conductivity") = py::none());
  m.attr("default_modes") = mm::kDefaultModes;
  py::dict metals;
  for (const mm::Metal& metal : mm::kMetals)
    metals[py::str(std::string(metal.name))] = metal.conductivity;
  m.attr("metals") = metals;
  m.attr("speed_of_light_cm_ghz") = welkap::kSpeedOfLightCmGHz;
  m.attr("largest_sections_text") = welkap::kLargestSectionsText;
  m.attr("largest_sections_text_name") = std::string(welkap::kLargestSectionsTextName);
  // The texts of the caution bits that design and gain give for each row.
  py::list caution_texts;
  // A text's position in the list is the number of its bit, as in row_bits, so bit 3 of a row is
  // explained by entry 3.
  for (int c = 0; c < welkap::kCautionCount; ++c) {
    caution_texts.append(py::str(std::string(welkap::caution_text(static_cast<Caution>(c)))));
  }
  m.attr("caution_texts") = caution_texts;
  // Each caution's bit by name, for the charts that read a table's rows.
  py::dict caution_bits;
  for (const auto& [name, caution] :
       {std::pair{"s_outside_fit", Caution::s_outside_fit},
        {"beamwidth_10db_not_wider", Caution::beamwidth_10db_not_wider},
        {"aperture_under_wavelength", Caution::aperture_under_wavelength},
        {"needs_larger_aperture", Caution::needs_larger_aperture},
        {"zero_frequency", Caution::zero_frequency},
        {"s_outside_model", Caution::s_outside_model},
        {"no_such_cone", Caution::no_such_cone},
        {"beyond_beamwidth_tables", Caution::beyond_beamwidth_tables}}) {
    // Builds a set with this one caution and passes it through row_bits, so the published bit is
    // the same one that design, gain and feed write into their rows.
    caution_bits[name] = row_bits([c = caution] {
      Cautions one;
      one.add(c);
      return one;
    }());
  }
  m.attr("caution_bits") = caution_bits;
}
