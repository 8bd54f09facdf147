/*
 * Turns a computed profile into what the command line shows or saves: a report with heading and
 * rows, a single json object, and the files beside the result. Both report functions draw on the
 * same helpers for columns, row values, settings, figures and the designed horn, so their keys and
 * their order agree. Lengths are labelled with a unit and never converted here, so the unit passed
 * in has to be the profile's own. The side files go through four steps in order: the options are
 * added, their names checked after parsing, the outputs opened, and the contents written once a
 * profile exists.
 */
#include "cli/profile_report.h"

#include <array>
#include <string_view>

#include "cli/options.h"
#include "profile/drawing.h"

namespace welkap::cli {

namespace {

// Table decimals of a length, a micrometre or so in each unit.
int length_decimals(Unit unit) {
  return unit == Unit::mm ? 3 : 4;
}

// The order here must match row_values entry by entry, because values are paired with columns by
// position. The role has to stay last: profile_json takes it from the back of this list and loops
// over the rest. A length column gets its unit twice, as "z_mm" in the name and "z (mm)" in the
// heading.
std::vector<Column> profile_columns(Unit unit) {
  const std::string u(unit_name(unit));
  const int d = length_decimals(unit);
  const auto length = [&](const std::string& stem, const std::string& head) {
    return Column{stem + "_" + u, head + " (" + u + ")", Digits::shortest, d};
  };
  return {
      {"period", "period", Digits::whole, 0}, length("z", "z"),
      length("slot_width", "slot width"),     length("ridge_width", "ridge width"),
      length("ridge_radius", "ridge radius"), length("slot_depth", "slot depth"),
      length("slot_radius", "slot radius"),   {"role", "role", Digits::text, -1},
  };
}

// An absent value becomes json null, so the key is still present and a reader can tell "not set"
// from a key it doesn't know.
nlohmann::ordered_json optional_json(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The settings of the freedoms beyond the rules that a profile uses, in their
// json names and values: none for a profile of the rules alone, so that its json
// is as it was.
std::vector<std::pair<std::string, nlohmann::ordered_json>> profile_freedom_settings(
    const ProfileOptions& s) {
  std::vector<std::pair<std::string, nlohmann::ordered_json>> out;
  if (s.balance_frequency_ghz) out.emplace_back("balance_frequency_ghz", *s.balance_frequency_ghz);
  // The depth settings are written only under a taper other than balanced; with the balanced one
  // they are left out even if they hold values.
  if (s.body_taper != BodyTaper::balanced) {
    out.emplace_back("body_taper", std::string(body_taper_name(s.body_taper)));
    if (s.body_start_depth) out.emplace_back("body_start_depth_wavelengths", *s.body_start_depth);
    if (s.body_end_depth) out.emplace_back("body_end_depth_wavelengths", *s.body_end_depth);
    if (!s.body_depths.empty()) out.emplace_back("body_depths_wavelengths", s.body_depths);
  }
  if (!s.knots.empty()) {
    nlohmann::ordered_json knots = nlohmann::ordered_json::array();
    // Braces that start with a number, not a string, make a json array, so each knot becomes a
    // pair: one knot at 0.5 with fraction 0.4 gives [[0.5,0.4]].
    for (const ProfileKnot& k : s.knots) knots.push_back({k.s, k.fraction});
    out.emplace_back("knots", std::move(knots));
  }
  if (s.converter_slot_ratio) out.emplace_back("converter_slot_ratio", *s.converter_slot_ratio);
  // The step's width and depth mean nothing without stepped slots, so a count of 0 leaves out all
  // three keys.
  if (s.stepped_slots > 0) {
    out.emplace_back("stepped_slots", s.stepped_slots);
    out.emplace_back("step_width", s.step_width);
    out.emplace_back("step_depth", s.step_depth);
  }
  if (s.depth_range) {
    out.emplace_back("depth_range_wavelengths",
                     nlohmann::ordered_json::array({(*s.depth_range)[0], (*s.depth_range)[1]}));
  }
  return out;
}

// What the heading says of the depths beyond the rules: nothing for the rules'.
std::string body_text(const ProfileOptions& s) {
  std::string text;
  switch (s.body_taper) {
    case BodyTaper::balanced:
      // Empty text tells heading to add no line. Both balanced returns leave before the suffix
      // below, so the balance frequency isn't named twice.
      if (!s.balance_frequency_ghz) return {};
      return "body slots balanced at " + shortest_text(*s.balance_frequency_ghz) + " GHz";
    case BodyTaper::linear:
    case BodyTaper::smooth:
      // The start depth stands for both ends: once it is set, the end depth is read unchecked, so
      // the two must be set together. Without it the text ends here, with no balance frequency
      // added.
      if (!s.body_start_depth) return "no body slots to taper";
      text = std::string("body slots tapered ") +
             (s.body_taper == BodyTaper::linear ? "linearly" : "smoothly") + " from " +
             fixed_text(*s.body_start_depth, 4) + " to " + fixed_text(*s.body_end_depth, 4) +
             " λ_c";
      break;
    case BodyTaper::knots:
      // Reading the first and last depth needs a list that isn't empty; this taper must arrive
      // with at least one depth.
      text = "body slot depths through " + std::to_string(s.body_depths.size()) + " knots from " +
             shortest_text(s.body_depths.front()) + " to " + shortest_text(s.body_depths.back()) +
             " λ_c";
      break;
    case BodyTaper::slots:
      text = "body slot depths given slot by slot";
      break;
  }
  // Reached by the tapers that aren't balanced, whose text is already filled, so the leading comma
  // always follows something.
  if (s.balance_frequency_ghz) {
    text += ", balanced depths at " + shortest_text(*s.balance_frequency_ghz) + " GHz";
  }
  return text;
}

// Takes the key suffix from the settings' own unit, unlike figures_json, which is told its unit; a
// report's two blocks agree when both are the same.
nlohmann::ordered_json settings_json(const ProfileOptions& s) {
  const std::string u(unit_name(s.unit));
  nlohmann::ordered_json j;
  j["band_min_ghz"] = s.band_min_ghz;
  j["band_max_ghz"] = s.band_max_ghz;
  j["aperture_radius_" + u] = s.aperture_radius;
  j["slant_radius_" + u] = s.slant_length;
  j["design_frequency_ghz"] = optional_json(s.design_frequency_ghz);
  j["input_radius_" + u] = optional_json(s.input_radius);
  j["shape"] = std::string(profile_shape_name(s.shape));
  j["power"] = optional_json(s.power);
  j["mix"] = optional_json(s.mix);
  j["length_" + u] = optional_json(s.length);
  j["pitch_" + u] = optional_json(s.pitch);
  j["slot_ratio"] = s.slot_ratio;
  j["converter_slots"] = s.converter_slots;
  j["first_depth_wavelengths"] = s.first_depth;
  j["input_length_" + u] = s.input_length;
  j["min_width_" + u] = s.min_width;
  j["wall_" + u] = optional_json(s.wall);
  // The freedoms beyond the rules, each only where it is used.
  for (const auto& [key, value] : profile_freedom_settings(s)) j[key] = value;
  return j;
}

// The unit only names the keys. The values go out as they stand, so passing another unit than the
// profile's would mislabel them.
nlohmann::ordered_json figures_json(const ProfileFigures& f, Unit unit) {
  const std::string u(unit_name(unit));
  nlohmann::ordered_json j;
  j["wavelength_" + u] = f.wavelength;
  j["wavenumber_per_" + u] = f.wavenumber;
  j["input_radius_" + u] = f.input_radius;
  j["flare_angle_deg"] = f.flare_angle_deg;
  j["linear_length_" + u] = f.linear_length;
  j["length_" + u] = f.length;
  j["pitch_" + u] = f.pitch;
  j["periods"] = f.periods;
  j["slot_width_" + u] = f.slot_width;
  j["ridge_width_" + u] = f.ridge_width;
  j["ka_input_band_min"] = f.ka_input_low;
  j["ka_input_band_max"] = f.ka_input_high;
  j["balanced_depth_aperture_" + u] = f.balanced_depth_aperture;
  j["balanced_depth_fit_aperture_" + u] = f.balanced_depth_fit_aperture;
  return j;
}

// The table's heading: the horn and band, then the figures a machinist and a
// designer look for first.
std::vector<std::string> heading(const Profile& p, const ProfileInputs& in) {
  const ProfileOptions& s = p.settings;
  const ProfileFigures& f = p.figures;
  const std::string u = " " + std::string(unit_name(s.unit));
  const int d = length_decimals(s.unit);
  const auto length = [&](double value) { return fixed_text(value, d) + u; };
  std::vector<std::string> lines;
  if (in.designed) {
    const DesignedHorn& h = *in.designed;
    lines.push_back("Horn designed with the dialogue's sizing for " + single_text(h.gain_db) +
                    " dB at " + single_text(h.frequency_ghz) + " GHz, S " + single_text(h.s));
  }
  lines.push_back("Corrugation profile of a conical corrugated horn: aperture radius " +
                  shortest_text(s.aperture_radius) + u + ", slant radius " +
                  shortest_text(s.slant_length) + u + ", band " + shortest_text(s.band_min_ghz) +
                  " to " + shortest_text(s.band_max_ghz) + " GHz");
  // The design frequency is optional in the settings but read unchecked here, so the profile's
  // settings must carry the one actually used.
  std::string input = "design frequency " + fixed_text(*s.design_frequency_ghz, 4) +
                      " GHz (wavelength " + length(f.wavelength) + "), input radius " +
                      length(f.input_radius) + " (k·a_i " + fixed_text(f.ka_input_low, 3) + " to " +
                      fixed_text(f.ka_input_high, 3) + ")";
  if (s.input_length > 0.0) input += ", input guide " + length(s.input_length) + " long";
  lines.push_back(input);
  std::string shape = std::string(profile_shape_name(s.shape)) + " profile";
  // The power decides for both numbers: a shape with a power must have its mix set too.
  if (s.power)
    shape += " (power " + shortest_text(*s.power) + ", mix " + shortest_text(*s.mix) + ")";
  if (!s.knots.empty()) {
    shape +=
        " through " + std::to_string(s.knots.size()) + (s.knots.size() == 1 ? " knot" : " knots");
  }
  lines.push_back(shape + ", flare angle " + fixed_text(f.flare_angle_deg, 2) + " deg, length " +
                  length(f.length) + ": " + counted(f.periods, "period") + " of " +
                  length(f.pitch) + ", slot " + length(f.slot_width) + ", ridge " +
                  length(f.ridge_width));
  // The converter can't be longer than the profile: 8 converter slots asked for over 5 periods
  // read as 5 slots here, while the json settings keep the 8.
  const int converter = std::min(s.converter_slots, f.periods);
  const std::string balanced = "balanced slot depth at the aperture " +
                               length(f.balanced_depth_aperture) + " (fit " +
                               length(f.balanced_depth_fit_aperture) + ")";
  std::string converter_text = "mode converter of " + counted(converter, "slot");
  if (s.converter_slot_ratio) {
    converter_text += " (slot ratio " + shortest_text(*s.converter_slot_ratio) + ")";
  }
  converter_text += ", the first " + trimmed_text(s.first_depth, 3) + " λ_c deep";
  // Limited in turn by the converter as shown: 6 stepped slots in a converter of 5 read "slots 1
  // to 5", and with no converter the count is 0.
  const int stepped = std::min(s.stepped_slots, converter);
  if (stepped > 0) {
    converter_text +=
        (stepped == 1 ? std::string(", slot 1") : ", slots 1 to " + std::to_string(stepped)) +
        " stepped (the shelf " + shortest_text(s.step_width) + " of the width at " +
        shortest_text(s.step_depth) + " of the depth)";
  }
  // Without a converter the text built above is dropped whole, slot ratio and first depth
  // included; the balanced depth is shown either way.
  lines.push_back(converter == 0 ? "no mode converter; " + balanced
                                 : converter_text + "; " + balanced);
  if (const std::string body = body_text(s); !body.empty()) lines.push_back(body);
  return lines;
}

nlohmann::ordered_json designed_json(const ProfileInputs& in) {
  if (!in.designed) return nullptr;
  const DesignedHorn& h = *in.designed;
  // Pairs that each begin with a string make a json object, not an array of arrays, and the
  // ordered type keeps them in this order.
  return {{"frequency_ghz", single_json(h.frequency_ghz)},
          {"gain_db", single_json(h.gain_db)},
          {"s", single_json(h.s)},
          {"sizing", "the dialogue's, in single precision"}};
}

// One value per column of profile_columns, in the same order. The last is empty because the role
// is text and is handed over separately; reading it as a number would be an error.
std::array<std::optional<double>, 8> row_values(const ProfilePeriod& row) {
  return {row.period,       row.z,          row.slot_width,  row.ridge_width,
          row.ridge_radius, row.slot_depth, row.slot_radius, std::nullopt};
}

// The cause of a failed write (": the file ends early ..."), without the
// temporary file's name that the model's reason gives.
std::string cause(const std::string& reason) {
  // Keeps the text from the last ": " on, separator included, so it can be joined straight to a
  // file name: "cannot write a.tmp: the disk is full" gives ": the disk is full". A reason without
  // that separator is reported as a failed opening.
  const std::size_t colon = reason.rfind(": ");
  return colon == std::string::npos ? ": the file could not be opened" : reason.substr(colon);
}

}  // namespace

// The heading and the json members go to the writer before any row, then one row per period in the
// profile's order, and finish last with the warnings.
void write_profile_report(const Profile& p, const ProfileInputs& in, const Common& common,
                          Output& out, const std::vector<std::string>& warnings) {
  nlohmann::ordered_json members;
  members["units"] = std::string(unit_name(common.unit));
  members["designed"] = designed_json(in);
  members["settings"] = settings_json(p.settings);
  members["figures"] = figures_json(p.figures, common.unit);
  ReportWriter writer(common.format, out, profile_columns(common.unit), heading(p, in), members);
  for (const ProfilePeriod& row : p.periods) {
    const std::array<std::string_view, 1> role = {period_role_name(row.role)};
    writer.row(row_values(row), role);
  }
  writer.finish(warnings);
}

nlohmann::ordered_json profile_json(const Profile& p, const ProfileInputs& in) {
  nlohmann::ordered_json j;
  j["designed"] = designed_json(in);
  j["settings"] = settings_json(p.settings);
  j["figures"] = figures_json(p.figures, p.settings.unit);
  const std::vector<Column> columns = profile_columns(p.settings.unit);
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const ProfilePeriod& row : p.periods) {
    const auto values = row_values(row);
    nlohmann::ordered_json r;
    // Stops one short of the last column, the role, whose entry in values is empty and must not be
    // dereferenced.
    for (std::size_t c = 0; c + 1 < columns.size(); ++c) {
      if (columns[c].digits == Digits::whole) {
        // The period number was widened to double to share an array with the lengths; cast back,
        // it prints as 3 and not 3.0.
        r[columns[c].name] = static_cast<long long>(*values[c]);
      } else {
        r[columns[c].name] = *values[c];
      }
    }
    r[columns.back().name] = std::string(period_role_name(row.role));
    rows.push_back(std::move(r));
  }
  j["rows"] = std::move(rows);
  return j;
}

// An option not given yields an empty path, which the rest of ProfileFiles reads as "not asked
// for". That is why an empty name typed by the user is refused instead of passed on, and "-" is
// refused with it.
std::string extra_file(const CLI::Option* option, const std::string& path) {
  if (option->count() == 0) return {};
  if (path.empty() || path == "-") bad_value(option->get_name(), "must name a file", path);
  return path;
}

// The option pointers kept here are what the other methods ask whether an option was given, so
// this has to run before any of them. The path members receive the typed text, so the object must
// stay in place until parsing is done.
void ProfileFiles::add(CLI::App& sub) {
  const std::string files = "Files beside the result (all written, or none)";
  // The cli:: is needed: inside this class a plain add would find the member function and not the
  // free one.
  sections_ = cli::add(sub, "--write-sections", sections_path_, "FILE",
                       "Write the section stack (radius, length from the input guide to the "
                       "aperture): csv or json by the name's ending")
                  ->group(files);
  dxf_ = cli::add(sub, "--dxf", dxf_path_, "FILE",
                  "Write the half cross-section as DXF, one closed polyline ready to revolve; its "
                  "input face mates with a circular waveguide of the input radius (TE11)")
             ->group(files);
  svg_ = cli::add(sub, "--svg", svg_path_, "FILE",
                  "Write the half cross-section as SVG, with its length, its aperture radius and "
                  "what its input face mates with")
             ->group(files);
  old_sections_ = cli::add(sub, "--sections", old_sections_path_, "FILE",
                           "Deprecated: the old spelling of --write-sections, for this release "
                           "only (--sections reads a stack in analyse and tolerance)")
                      ->group(files);
}

// Counts uses of the options, so it is meaningful after parsing.
std::vector<std::string> ProfileFiles::deprecations() const {
  // Both given is refused by check, with its own message.
  if (old_sections_->count() == 0 || sections_->count() > 0) return {};
  // The two literals join into one string, so this is a single note.
  return {
      "--sections FILE writing the stack is deprecated and goes in the next release: use "
      "--write-sections FILE (--sections is what analyse and tolerance read)"};
}

// Runs after parsing and before open. It leaves each path either empty or naming a file, and sets
// the format whenever there is a sections path.
void ProfileFiles::check() {
  if (old_sections_->count() > 0) {
    if (sections_->count() > 0) {
      throw BadOption("--sections cannot be used with --write-sections (it is its old spelling)");
    }
    // From here on errors and the output carry the spelling the user typed.
    sections_option_ = "--sections";
    // The old spelling's path moves into the new one's member, so open and write deal with one
    // path whichever was used.
    sections_path_ = extra_file(old_sections_, old_sections_path_);
  } else {
    sections_path_ = extra_file(sections_, sections_path_);
  }
  if (!sections_path_.empty()) {
    // Settled from the name's ending before any work; write dereferences this format without
    // asking again.
    sections_format_ = sections_format_for(sections_path_);
    if (!sections_format_) {
      bad_value(sections_option_, "must end in .csv or .json (the file's format)", sections_path_);
    }
  }
  dxf_path_ = extra_file(dxf_, dxf_path_);
  svg_path_ = extra_file(svg_, svg_path_);
}

// Needs check to have run, as an empty path is what skips a file. The addresses of the entries are
// kept, so outputs must outlive the call to write and must not move its entries as more are added.
void ProfileFiles::open(Outputs& outputs) {
  if (!sections_path_.empty()) sections_out_ = &outputs.add(sections_option_, sections_path_);
  if (!dxf_path_.empty()) dxf_out_ = &outputs.add("--dxf", dxf_path_);
  if (!svg_path_.empty()) svg_out_ = &outputs.add("--svg", svg_path_);
}

// A null output means the file wasn't asked for, so with no side file this does nothing.
void ProfileFiles::write(const Profile& profile) {
  if (sections_out_ != nullptr) {
    sections_out_->write(write_sections(profile.geometry, *sections_format_));
  }
  // The half section is worked out once for both drawings, so the SVG and the DXF show the same
  // outline, and not at all when neither is wanted.
  if (dxf_out_ != nullptr || svg_out_ != nullptr) {
    const HalfSection drawing = half_section(profile);
    if (svg_out_ != nullptr) svg_out_->write(half_section_svg(drawing));
    if (dxf_out_ != nullptr) {
      // Here a returned value means failure: it is the reason, and an empty result is success. The
      // DXF is written straight into the output's file, where the SVG and the sections are handed
      // over as finished content.
      if (const auto reason = write_half_section_dxf(drawing, dxf_out_->file_to_write())) {
        // Names the path the user gave; cause drops the name in the reason, which is that of the
        // file being written to.
        throw WriteError("cannot write " + clipped_name(dxf_path_) + cause(*reason));
      }
    }
  }
}

}  // namespace welkap::cli
