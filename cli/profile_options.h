// The options of a corrugation profile, for every subcommand that generates one:
// the horn (given, or designed first with the dialogue's sizing) and the rules,
// added to a subcommand, read and checked into the model's ProfileOptions, and the
// model's errors worded as the command line's: the option, why, and its value.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "horn/figures.h"
#include "profile/profile.h"

namespace welkap::cli {

// A horn designed for a gain at a frequency and S (single precision, as the
// dialogue), in the unit.
struct DesignedHorn {
  float frequency_ghz, gain_db, s;
  float aperture_radius, slant_radius;
};

struct ProfileInputs {
  ProfileOptions options;
  std::optional<DesignedHorn> designed;
  std::vector<std::string> warnings;  // of the design, each cause once
};

// Which horns a subcommand's profile options describe: given by --aperture and
// --slant, or also designed first by --frequency, --gain and --s (left out where
// --frequency means something else).
enum class HornOptions : std::uint8_t { given_or_designed, given };

class ProfileOptionReader {
 public:
  // --aperture, --slant or --frequency, --gain, --s; --band and the rules.
  // With HornOptions::given, the horn's options are in the group named.
  void add(CLI::App& sub, HornOptions horn = HornOptions::given_or_designed,
           const std::string& horn_group = "");
  // The first profile option given, for a subcommand that takes its horn
  // otherwise too; nothing when none is.
  std::optional<std::string> first_given() const;
  // The same, leaving one option out (one a subcommand also takes with its
  // horn from elsewhere), and that option's text when given.
  std::optional<std::string> first_given_besides(ProfileField f) const;
  std::optional<std::string> given_text(ProfileField f) const;
  // The options as typed, checked, with the horn designed when asked for.
  ProfileInputs read(Unit unit) const;
  // The band alone, for a subcommand that may take its horn from elsewhere.
  std::pair<double, double> read_band() const;
  // The first horn or rule option given besides --band, or null.
  const CLI::Option* given_besides_band() const;
  // The model's error as the text after "welkap SUBCOMMAND: ".
  std::string message(const ProfileError& error, const ProfileInputs& inputs) const;

 private:
  // Texts as typed and the options that received them, by ProfileField.
  struct Typed {
    std::string text;
    CLI::Option* option = nullptr;
    bool given() const { return option != nullptr && option->count() > 0; }
  };
  std::array<Typed, kProfileFieldCount> fields_;
  Typed frequency_, gain_, s_;

  Typed& field(ProfileField f) { return fields_[static_cast<std::size_t>(f)]; }
  const Typed& field(ProfileField f) const { return fields_[static_cast<std::size_t>(f)]; }
  void add_design_options(CLI::App& sub, const std::string& horn);
  std::optional<double> optional_number(ProfileField f, Domain domain) const;
  void read_horn(Unit unit, ProfileInputs& inputs) const;
};

}  // namespace welkap::cli
