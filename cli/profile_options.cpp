/*
 * Turns the typed text of the profile options into the ProfileInputs that generate_profile works
 * from, and turns a ProfileError back into a message naming the option at fault. One table indexed
 * by ProfileField supplies option names, help and message wording, and the reader keeps each typed
 * text under the same index. add must run before the command line is parsed, read after it, and
 * message only once the inputs from read have been refused. read takes the band, then the horn
 * (typed or designed from three numbers), then the rules, and stops at the first bad value.
 * Several untyped options stay unset so that their defaults can follow from the horn and band,
 * which is why message must also explain values nobody typed.
 */
#include "cli/profile_options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <tuple>

#include "cli/options.h"
#include "cli/report.h"

namespace welkap::cli {

namespace {

// Decides how message prints a default that was refused: a length gets the chosen unit, a
// frequency gets GHz, and a plain value is shown as the error's own text. It plays no part in
// parsing.
enum class Kind : std::uint8_t { length, frequency, plain };

// One rule option: its name, value name, help, what it reads, and the rule its
// default follows (named in the message when the default is at fault).
struct FieldOption {
  // Serves both as the name registered on the command line and as the start of every error message
  // about the field.
  std::string_view name;
  std::string_view type;
  std::string_view help;
  Domain domain;
  Kind kind;
  // Empty for a field with no derived default to explain; message then leaves out the bracketed
  // rule.
  std::string_view default_rule;
};

// Indexed by ProfileField. The band, the shape and the converter slots are read
// apart (a pair, a name, a count); the horn's two lengths belong to the horn.
constexpr std::array<FieldOption, kProfileFieldCount> kFields = {{
    {"--band", "FMIN:FMAX", "Band in GHz, lowest to highest frequency (required)", Domain::positive,
     Kind::frequency, ""},
    {"--design-frequency", "GHZ", "Design frequency f_c in GHz (default √(FMIN·FMAX))",
     Domain::positive, Kind::frequency, "√(f_min·f_max)"},
    {"--aperture", "A",
     "Aperture radius in --units (required, unless --frequency, --gain and --s design the horn)",
     Domain::positive, Kind::length, ""},
    {"--slant", "R", "Slant radius (apex to aperture rim) in --units (required with --aperture)",
     Domain::positive, Kind::length, ""},
    {"--input-radius", "A_I",
     "Radius of the input guide, the throat, in --units (default k_c·a_i = 3)", Domain::positive,
     Kind::length, "k_c·a_i = 3"},
    {"--shape", "SHAPE",
     "Ridge-tip profile: linear, sine, tangent, polynomial, exponential, gaussian or spline "
     "(through --knots) (default linear)",
     Domain::finite, Kind::plain, ""},
    {"--power", "RHO", "Power of the sine, tangent and polynomial shapes, above 0 (default 2)",
     Domain::positive, Kind::plain, ""},
    {"--mix", "MIX",
     "Share of the shaped part against the linear one, 0 to 1, for sine, tangent and "
     "polynomial (default 1)",
     Domain::finite, Kind::plain, ""},
    {"--length", "L",
     "Axial length from the throat to the aperture in --units, for the non-linear shapes "
     "(default that of the linear horn, (a_o − a_i)/tan α with sin α = a_o/R)",
     Domain::positive, Kind::length, "the linear horn's"},
    {"--pitch", "P",
     "Corrugation pitch in --units, below half the shortest wavelength (default λ_c/8); "
     "a whole number of periods is built, the pitch made is in the output",
     Domain::positive, Kind::length, "λ_c/8"},
    {"--slot-ratio", "DELTA", "Slot width over pitch, 0.5 to 0.95 (default 0.8)", Domain::finite,
     Kind::plain, ""},
    {"--converter-slots", "N",
     "Slots of the mode converter, deepest first, tapering to the balanced depth (default 5)",
     Domain::non_negative, Kind::plain, ""},
    {"--first-depth", "SIGMA",
     "Depth of the first converter slot in design wavelengths λ_c (default 0.5)", Domain::positive,
     Kind::plain, ""},
    {"--input-length", "L_IN",
     "Length of the input guide in --units (default 0: the stack starts at the throat; the "
     "drawings carry its bore through a back plate of the wall's thickness)",
     Domain::non_negative, Kind::length, ""},
    {"--min-width", "W",
     "Narrowest slot or ridge the cutter can make, in --units (default 0: no limit)",
     Domain::non_negative, Kind::length, ""},
    {"--wall", "T",
     "Metal beyond the deepest slot and behind the first (a back plate around the input "
     "bore where the input guide is shorter), for the drawings, in --units (default λ_c/10)",
     Domain::positive, Kind::length, "λ_c/10"},
    {"--converter-depths", "D1,D2,...",
     "Depth of each converter slot in λ_c, one per slot, instead of the taper from "
     "--first-depth (as optimise finds them)",
     Domain::positive, Kind::plain, ""},
    {"--balance-frequency", "GHZ",
     "Frequency in GHz at which the body's slots are balanced (infinite reactance) and to "
     "which the converter tapers (default the design frequency)",
     Domain::positive, Kind::frequency, "the design frequency"},
    {"--body-taper", "TAPER",
     "Depths of the body's slots: balanced (default, each at the balanced depth), linear or "
     "smooth (from --body-start-depth to --body-end-depth), knots (through --body-depths at "
     "evenly spaced points) or slots (--body-depths, one per slot)",
     Domain::finite, Kind::plain, ""},
    {"--body-start-depth", "D",
     "First body slot's depth in λ_c, for the linear and smooth body tapers (default the "
     "converter's last depth)",
     Domain::positive, Kind::plain, "the converter's last depth"},
    {"--body-end-depth", "D",
     "Last body slot's depth in λ_c, for the linear and smooth body tapers (default its "
     "balanced depth)",
     Domain::positive, Kind::plain, "the last slot's balanced depth"},
    {"--body-depths", "D1,D2,...",
     "Body slot depths in λ_c: for --body-taper knots 2 or more, from the first body slot to the "
     "last evenly spaced and joined by a monotone cubic; for slots one per body slot",
     Domain::positive, Kind::plain, ""},
    {"--knots", "F1,F2,...",
     "The spline's knots: the share of the widening a_o − a_i (0 to 1, never falling) reached "
     "at evenly spaced points of z/L, or S1:F1,S2:F2,... at z/L = S (0 < S < 1, rising)",
     Domain::finite, Kind::plain, ""},
    {"--converter-slot-ratio", "DELTA",
     "Slot width over pitch in the converter's periods, 0.5 to 0.95 (default --slot-ratio)",
     Domain::finite, Kind::plain, ""},
    {"--stepped-slots", "N",
     "The first N converter slots stepped (L-shaped): a leg cut to the slot's depth, then a "
     "shelf towards the aperture (default 0)",
     Domain::non_negative, Kind::plain, ""},
    {"--step-width", "F",
     "Share of a stepped slot's width that is the shelf, between 0 and 1 (default 0.5)",
     Domain::finite, Kind::plain, ""},
    {"--step-depth", "F",
     "Depth of a stepped slot's shelf over the slot's depth, between 0 and 1 (default 0.5)",
     Domain::finite, Kind::plain, ""},
    {"--depth-range", "MIN:MAX",
     "Depths in λ_c that every slot must keep (default 0.125:0.6, kept by the slots that "
     "--balance-frequency and --body-taper set)",
     Domain::positive, Kind::plain, ""},
}};

// The cast is the whole lookup, so a row's position must equal its enumerator's value. A new
// ProfileField needs its row at the matching place: std::array accepts too few rows and fills the
// rest with empty names, so a forgotten row would still compile.
const FieldOption& option_of(ProfileField field) {
  return kFields[static_cast<std::size_t>(field)];
}

// A value the model derived, to four significant digits: 0.56352 -> "0.5635".
std::string four_digits(double value) {
  // General format with precision 4 drops trailing zeros and turns to an exponent for large
  // values, so 123456 gives "1.235e+05". The longest such text, like "-1.235e-308", has 11
  // characters and fits easily.
  std::array<char, 32> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 4)
          .ptr;
  // to_chars writes no terminating zero, so the end pointer has to bound the string.
  return std::string(text.data(), end);
}

// The single-precision design's lengths as the design subcommand prints them (7
// significant digits), so that the horn designed here and that of its table agree.
double seven_digits(float value) {
  // Widening the float directly would carry its binary tail into the double calculation: 0.1f
  // would become 0.10000000149 instead of 0.1.
  return single_json(value).get<double>();
}

// Builds the choices for the --body-taper message from the enum itself, so a new taper shows up
// without editing the text. It relies on the enumerators running from 0 to kBodyTaperCount - 1
// without gaps.
std::string taper_list() {
  std::string list;
  for (int t = 0; t < kBodyTaperCount; ++t) {
    // The separator goes before each name but the first, and the last one gets " or ": three names
    // a, b and c give "a, b or c".
    if (t > 0) list += t + 1 == kBodyTaperCount ? " or " : ", ";
    list += body_taper_name(static_cast<BodyTaper>(t));
  }
  return list;
}

// The same joining as taper_list, for the --shape message; the enumerators must likewise run
// without gaps from 0.
std::string shape_list() {
  std::string list;
  for (int s = 0; s < kProfileShapeCount; ++s) {
    if (s > 0) list += s + 1 == kProfileShapeCount ? " or " : ", ";
    list += profile_shape_name(static_cast<ProfileShape>(s));
  }
  return list;
}

// Numbers separated by commas, each read by `read` (which refuses what it cannot
// take with the option's message).
template <class Read>
void read_list(const std::string& text, Read&& read) {
  // There is no loop condition because the last item is the one with no comma after it, and it
  // must still be read. An empty text therefore yields one empty item, and "1,2," yields "1", "2"
  // and an empty third, so stray commas reach the callback instead of being skipped.
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // With no comma left, npos - start is still longer than what remains, and substr cuts it to
    // the end of the text.
    read(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// Shared by --converter-depths and --body-depths, hence the option name as a parameter. One bad
// item refuses the whole list, and the message shows the full text as typed. How many depths are
// needed is not decided here, since that depends on the slots of the profile.
std::vector<double> read_depths(std::string_view option, const std::string& text) {
  std::vector<double> depths;
  read_list(text, [&](const std::string& item) {
    const std::optional<double> depth = parse_number(item);
    if (!depth || !in_domain(*depth, Domain::positive)) {
      bad_value(option, "must be positive depths in wavelengths separated by commas", text);
    }
    depths.push_back(*depth);
  });
  return depths;
}

// F1,F2,... at evenly spaced s = k/(K + 1), or S1:F1,S2:F2,...
std::vector<ProfileKnot> read_knots(const std::string& text) {
  // One wording for both failures below, a mix of the two forms and an item that is not a number,
  // since the remedy is the same.
  const std::string_view rule =
      "must be shares F1,F2,... of the widening, or knots S1:F1,S2:F2,... with z/L = S, "
      "separated by commas, all of one form";
  // A single colon anywhere settles the form for the whole list, and each item is then held to it.
  // "0.2:0.5,0.7" counts as placed, and its second item is refused for lacking a colon.
  const bool placed = text.find(':') != std::string::npos;
  std::vector<ProfileKnot> knots;
  read_list(text, [&](const std::string& item) {
    const std::size_t colon = item.find(':');
    if ((colon != std::string::npos) != placed) bad_value("--knots", rule, text);
    // In the unplaced form 0.0 only fills the position so that the check below turns on the share
    // alone; the real position is set after the loop.
    const std::optional<double> s = placed ? parse_number(item.substr(0, colon)) : 0.0;
    const std::optional<double> f = parse_number(placed ? item.substr(colon + 1) : item);
    if (!s || !f) bad_value("--knots", rule, text);
    knots.push_back({*s, *f});
  });
  // Positions can be given only now that the number of shares is known. Dividing by one more than
  // that number keeps both ends out: three shares land at z/L = 0.25, 0.5 and 0.75, never at the
  // throat (0) or the aperture (1).
  if (!placed) {
    const auto count = static_cast<double>(knots.size() + 1);
    for (std::size_t k = 0; k < knots.size(); ++k) {
      knots[k].s = static_cast<double>(k + 1) / count;
    }
  }
  return knots;
}

// A whole number from 0 to kMostPeriods.
int read_count(std::string_view option, const std::string& text) {
  // Read as a double first so that "2.5" is refused, not cut to 2, while "3.0" still counts as 3.
  // The range test also keeps the later cast to int within bounds, and a NaN fails because it
  // never equals its own floor.
  const std::optional<double> count = parse_number(text);
  if (!count || *count < 0 || *count > kMostPeriods || std::floor(*count) != *count) {
    bad_value(option,
              "must be a whole number from 0 to " + std::to_string(kMostPeriods) +
                  " (the most periods built)",
              text);
  }
  return static_cast<int>(*count);
}

// The one value of a design option: a range would design many horns.
Number read_one(std::string_view option, const std::string& text, Domain domain) {
  // Looked for before read_number runs, so that a range gets this explanation and not a general
  // one about numbers.
  if (text.find(':') != std::string::npos) {
    bad_value(option, "must be one value (a profile is of one horn)", text);
  }
  return read_number(option, text, domain);
}

}  // namespace

// Registers the options in one of two layouts. With given_or_designed the horn group also offers
// --frequency, --gain and --s; otherwise the horn lengths and the band go into the caller's own
// group and the design options are not offered. The reading and message methods use the option
// pointers stored here, so each ProfileField must be added in one of the lists below, exactly once
// per layout.
void ProfileOptionReader::add(CLI::App& sub, HornOptions horn_options,
                              const std::string& horn_group) {
  const auto add_field = [&](ProfileField f, const std::string& group) {
    const FieldOption& o = option_of(f);
    field(f).option =
        cli::add(sub, std::string(o.name), field(f).text, std::string(o.type), std::string(o.help))
            ->group(group);
  };
  const bool designed = horn_options == HornOptions::given_or_designed;
  const std::string horn =
      designed ? "Horn (given, or designed with the dialogue's sizing)" : horn_group;
  add_field(ProfileField::aperture_radius, horn);
  add_field(ProfileField::slant_length, horn);
  if (!designed) {
    // The table's help speaks of designing the horn, which this layout does not offer, so the text
    // is replaced once the option exists.
    field(ProfileField::aperture_radius).option->description("Aperture radius in --units");
    add_field(ProfileField::band, horn);
    field(ProfileField::band)
        .option->description("Band in GHz, lowest to highest frequency (required with --aperture)");
  } else {
    add_design_options(sub, horn);
  }
  const std::string rules = "Profile rules";
  for (const ProfileField f :
       {ProfileField::band, ProfileField::design_frequency, ProfileField::input_radius,
        ProfileField::shape, ProfileField::power, ProfileField::mix, ProfileField::length,
        ProfileField::pitch, ProfileField::slot_ratio, ProfileField::converter_slots,
        ProfileField::first_depth, ProfileField::converter_depths, ProfileField::input_length,
        ProfileField::min_width, ProfileField::wall}) {
    // In the other layout the band already sits in the horn group, and CLI11 throws when an option
    // name is added twice.
    if (f != ProfileField::band || designed) add_field(f, rules);
  }
  const std::string beyond = "Profile freedoms beyond the rules";
  for (const ProfileField f :
       {ProfileField::balance_frequency, ProfileField::body_taper, ProfileField::body_start_depth,
        ProfileField::body_end_depth, ProfileField::body_depths, ProfileField::knots,
        ProfileField::converter_slot_ratio, ProfileField::stepped_slots, ProfileField::step_width,
        ProfileField::step_depth, ProfileField::depth_range}) {
    add_field(f, beyond);
  }
}

// Gives a name by a fixed order, not by the order typed: the three design options first, then the
// fields in ProfileField order. With --pitch typed before --band, the answer is "--band".
std::optional<std::string> ProfileOptionReader::first_given() const {
  for (const Typed* typed : {&frequency_, &gain_, &s_}) {
    if (typed->given()) return typed->option->get_name();
  }
  for (const Typed& typed : fields_) {
    if (typed.given()) return typed.option->get_name();
  }
  return std::nullopt;
}

// As first_given, but passing over one field. The field is recognised by its address in fields_,
// so the loop must go by reference; a copy would never match.
std::optional<std::string> ProfileOptionReader::first_given_besides(ProfileField f) const {
  for (const Typed* typed : {&frequency_, &gain_, &s_}) {
    if (typed->given()) return typed->option->get_name();
  }
  for (const Typed& typed : fields_) {
    if (typed.given() && &typed != &field(f)) return typed.option->get_name();
  }
  return std::nullopt;
}

// Keeps "not typed" apart from any typed text, which an empty string alone could not do.
std::optional<std::string> ProfileOptionReader::given_text(ProfileField f) const {
  if (!field(f).given()) return std::nullopt;
  return field(f).text;
}

void ProfileOptionReader::add_design_options(CLI::App& sub, const std::string& horn) {
  frequency_.option =
      cli::add(sub, "--frequency", frequency_.text, "GHZ",
               "Design the horn first, for this frequency in GHz, with --gain and --s")
          ->group(horn);
  gain_.option = cli::add(sub, "--gain", gain_.text, "DB", "Design the horn first: its gain in dB")
                     ->group(horn);
  s_.option = cli::add(sub, "--s", s_.text, "S",
                       "Design the horn first: its phase deviation S, above 0 (the model is made "
                       "for up to 1)")
                  ->group(horn);
}

// An unset result means the option was not typed, and each caller in read chooses between a fixed
// default and leaving the value to be derived. Lengths are not converted here: they stay in the
// chosen unit, which travels along in ProfileOptions::unit.
std::optional<double> ProfileOptionReader::optional_number(ProfileField f, Domain domain) const {
  if (!field(f).given()) return std::nullopt;
  return read_number(option_of(f).name, field(f).text, domain).value;
}

// Fills the horn's two lengths in one of two exclusive ways. Typing any one of --frequency, --gain
// and --s selects the design, which then needs all three and refuses --aperture and --slant;
// otherwise both lengths must be typed. Only the design sets inputs.designed, which message later
// uses to tell the two apart.
void ProfileOptionReader::read_horn(Unit unit, ProfileInputs& inputs) const {
  const Typed& aperture = field(ProfileField::aperture_radius);
  const Typed& slant = field(ProfileField::slant_length);
  const bool design = frequency_.given() || gain_.given() || s_.given();
  if (!design) {
    if (!aperture.given()) {
      throw BadOption("--aperture is required (or --frequency, --gain and --s to design the horn)");
    }
    require(slant.option);
    inputs.options.aperture_radius = read_length("--aperture", aperture.text, unit).value;
    inputs.options.slant_length = read_length("--slant", slant.text, unit).value;
    return;
  }
  // Conflicts come before missing options: with --aperture and --gain typed, the user hears that
  // they exclude each other, not that --frequency is missing.
  for (const Typed* given : {&aperture, &slant}) {
    if (given->given()) {
      throw BadOption(given->option->get_name() +
                      " cannot be used with --frequency, --gain and --s (they design the horn)");
    }
  }
  require(frequency_.option);
  require(gain_.option);
  require(s_.option);
  const Number frequency = read_one("--frequency", frequency_.text, Domain::positive);
  const Number gain = read_one("--gain", gain_.text, Domain::finite);
  const Number s = read_one("--s", s_.text, Domain::positive);
  // The design works in single precision, and a value valid as a double may not survive the
  // narrowing: 1e-50 is positive but becomes 0 as a float. So the checks must precede the casts
  // below.
  check_single("--frequency", frequency_.text, frequency.value, Domain::positive);
  check_single("--gain", gain_.text, gain.value, Domain::finite);
  check_single("--s", s_.text, s.value, Domain::positive);

  DesignedHorn horn{static_cast<float>(frequency.value), static_cast<float>(gain.value),
                    static_cast<float>(s.value), 0.0f, 0.0f};
  // The row is asked for in the chosen unit, so its radii need no conversion before they go into
  // the options.
  const DesignRow row = design_row(horn.frequency_ghz, horn.gain_db, horn.s, unit);
  // Either radius may be absent when the three numbers give no horn. Testing both here is what
  // allows the dereferences below, and the message puts it down to --s.
  if (!row.aperture_radius || !row.slant_radius) {
    bad_value("--s", "gives " + std::string(caution_text(Caution::no_horn)), s_.text);
  }
  horn.aperture_radius = *row.aperture_radius;
  horn.slant_radius = *row.slant_radius;
  // Cautions that still leave a usable horn become warnings, in enum order. ProfileCommand later
  // lists them ahead of the profile's own warnings.
  for (int c = 0; c < kCautionCount; ++c) {
    const auto caution = static_cast<Caution>(c);
    if (row.cautions.has(caution)) inputs.warnings.emplace_back(caution_text(caution));
  }
  // The profile is built from the rounded lengths, while inputs.designed keeps the radii as the
  // design returned them.
  inputs.options.aperture_radius = seven_digits(horn.aperture_radius);
  inputs.options.slant_length = seven_digits(horn.slant_radius);
  inputs.designed = horn;
}

// Splits at the first colon, so "8:12" gives 8 and 12. A text without a colon leaves both halves
// unset and meets the same message as a half that is no number.
std::pair<double, double> ProfileOptionReader::read_band() const {
  const Typed& band = field(ProfileField::band);
  require(band.option);
  const std::size_t colon = band.text.find(':');
  const std::optional<double> low =
      colon == std::string::npos ? std::nullopt : parse_number(band.text.substr(0, colon));
  const std::optional<double> high =
      colon == std::string::npos ? std::nullopt : parse_number(band.text.substr(colon + 1));
  if (!low || !high || !in_domain(*low, Domain::positive) || !in_domain(*high, Domain::positive)) {
    bad_value("--band", "must be FMIN:FMAX, two positive frequencies in GHz", band.text);
  }
  return {*low, *high};
}

// Returns the option itself, not its name, and looks through the fields before the design options,
// the reverse of first_given. Null means that at most the band was typed.
const CLI::Option* ProfileOptionReader::given_besides_band() const {
  for (std::size_t f = 0; f < fields_.size(); ++f) {
    if (f != static_cast<std::size_t>(ProfileField::band) && fields_[f].given()) {
      return fields_[f].option;
    }
  }
  for (const Typed* typed : {&frequency_, &gain_, &s_}) {
    if (typed->given()) return typed->option;
  }
  return nullptr;
}

// Only the form and sign of single values are settled here; rules that tie values together need
// the whole profile and come back as a ProfileError. Options with a fixed default get it through
// value_or, while those whose default follows from other values, such as the pitch at λ_c/8, are
// left unset.
ProfileInputs ProfileOptionReader::read(Unit unit) const {
  using F = ProfileField;
  ProfileInputs inputs;
  ProfileOptions& o = inputs.options;
  o.unit = unit;

  std::tie(o.band_min_ghz, o.band_max_ghz) = read_band();

  read_horn(unit, inputs);

  o.design_frequency_ghz = optional_number(F::design_frequency, Domain::positive);
  o.input_radius = optional_number(F::input_radius, Domain::positive);
  // When the option is absent the shape keeps the value ProfileOptions starts with; the converter
  // slots, body taper and stepped slots below are treated the same way.
  if (field(F::shape).given()) {
    const std::optional<ProfileShape> shape = parse_profile_shape(field(F::shape).text);
    // bad_value does not come back, which is what makes the dereference after it valid; the other
    // parse checks here lean on the same thing.
    if (!shape) bad_value("--shape", "must be " + shape_list(), field(F::shape).text);
    o.shape = *shape;
  }
  o.power = optional_number(F::power, Domain::positive);
  o.mix = optional_number(F::mix, Domain::finite);
  o.length = optional_number(F::length, Domain::positive);
  o.pitch = optional_number(F::pitch, Domain::positive);
  o.slot_ratio = optional_number(F::slot_ratio, Domain::finite).value_or(kDefaultSlotRatio);
  if (field(F::converter_slots).given()) {
    o.converter_slots = read_count("--converter-slots", field(F::converter_slots).text);
  }
  o.first_depth = optional_number(F::first_depth, Domain::positive).value_or(kDefaultFirstDepth);
  if (field(F::converter_depths).given()) {
    o.converter_depths = read_depths("--converter-depths", field(F::converter_depths).text);
  }
  o.input_length = optional_number(F::input_length, Domain::non_negative).value_or(0.0);
  o.min_width = optional_number(F::min_width, Domain::non_negative).value_or(0.0);
  o.wall = optional_number(F::wall, Domain::positive);

  o.balance_frequency_ghz = optional_number(F::balance_frequency, Domain::positive);
  if (field(F::body_taper).given()) {
    const std::string& text = field(F::body_taper).text;
    const std::optional<BodyTaper> taper = parse_body_taper(text);
    if (!taper) bad_value("--body-taper", "must be " + taper_list(), text);
    o.body_taper = *taper;
  }
  o.body_start_depth = optional_number(F::body_start_depth, Domain::positive);
  o.body_end_depth = optional_number(F::body_end_depth, Domain::positive);
  if (field(F::body_depths).given()) {
    o.body_depths = read_depths("--body-depths", field(F::body_depths).text);
  }
  if (field(F::knots).given()) o.knots = read_knots(field(F::knots).text);
  // Left unset and not filled with slot_ratio, so that it remains visible whether the converter
  // was given a ratio of its own.
  o.converter_slot_ratio = optional_number(F::converter_slot_ratio, Domain::finite);
  if (field(F::stepped_slots).given()) {
    o.stepped_slots = read_count("--stepped-slots", field(F::stepped_slots).text);
  }
  o.step_width = optional_number(F::step_width, Domain::finite).value_or(kDefaultStepWidth);
  o.step_depth = optional_number(F::step_depth, Domain::finite).value_or(kDefaultStepDepth);
  // Unset differs from typing the default's numbers: a typed range binds every slot, while the
  // default one binds only the slots that --balance-frequency and --body-taper set.
  if (field(F::depth_range).given()) {
    const std::string& text = field(F::depth_range).text;
    const std::size_t colon = text.find(':');
    const std::optional<double> least =
        colon == std::string::npos ? std::nullopt : parse_number(text.substr(0, colon));
    const std::optional<double> most =
        colon == std::string::npos ? std::nullopt : parse_number(text.substr(colon + 1));
    if (!least || !most || !in_domain(*least, Domain::positive) ||
        !in_domain(*most, Domain::positive)) {
      bad_value("--depth-range", "must be MIN:MAX, two positive depths in wavelengths", text);
    }
    o.depth_range = std::array<double, 2>{*least, *most};
  }
  return inputs;
}

// Words the error by where the value came from: a designed horn, a missing list, the user's own
// text, or a default. inputs must be what read returned for this same reader, because the typed
// texts are taken from the reader and the unit and design from inputs.
std::string ProfileOptionReader::message(const ProfileError& error,
                                         const ProfileInputs& inputs) const {
  const FieldOption& o = option_of(error.field);
  const bool horn_length =
      error.field == ProfileField::aperture_radius || error.field == ProfileField::slant_length;
  // With a designed horn neither length was typed, so naming --aperture or --slant would point at
  // an option the user never used. The message names --s and shows its text instead.
  if (inputs.designed && horn_length) {
    const std::string_view what =
        error.field == ProfileField::aperture_radius ? "aperture radius" : "slant radius";
    return "--s designs a horn whose " + std::string(what) + " " + error.value_text + " " +
           error.reason + ", got " + shown(s_.text);
  }
  const Typed& typed = field(error.field);
  // A list needed and not given: nothing to show.
  if (!typed.given() && error.value_text == "(none)")
    return std::string(o.name) + " " + error.reason;
  // A typed value is quoted as the user wrote it, not as the number parsed from it.
  std::string text = std::string(o.name) + " " + error.reason + ", got ";
  if (typed.given()) return text + shown(typed.text);
  // A default at fault: its value, and the rule it follows.
  text += "the default ";
  // For a band of 8:12 the default design frequency is √96 = 9.79796, so the text ends "got the
  // default 9.798 GHz (√(f_min·f_max))".
  switch (o.kind) {
    case Kind::length:
      text += four_digits(error.value) + " " + std::string(unit_name(inputs.options.unit));
      break;
    case Kind::frequency:
      text += four_digits(error.value) + " GHz";
      break;
    case Kind::plain:
      text += error.value_text;
      break;
  }
  if (!o.default_rule.empty()) text += " (" + std::string(o.default_rule) + ")";
  return text;
}

}  // namespace welkap::cli
