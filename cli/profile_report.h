// A corrugation profile as the command line writes it, for every subcommand that
// makes one: its report (the heading, one row per period; json adds the settings
// and figures), and the files beside it (--write-sections, --dxf, --svg), written
// with the report, all or none.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/profile_options.h"
#include "cli/report.h"
#include "geometry/sections.h"
#include "profile/profile.h"

namespace welkap::cli {

// The report of `welkap profile` for the profile made from the inputs.
void write_profile_report(const Profile& profile, const ProfileInputs& inputs, const Common& common,
                          Output& out, const std::vector<std::string>& warnings);

// The same as one json object: {"designed", "settings", "figures", "rows"}.
nlohmann::ordered_json profile_json(const Profile& profile, const ProfileInputs& inputs);

// A file beside the result named by an option: refused early when it names no file.
std::string extra_file(const CLI::Option* option, const std::string& path);

// --write-sections, --dxf and --svg: added to a subcommand, their names checked
// before any work, opened among the run's outputs (each refused when it cannot be
// written) and committed with them. --sections is the old spelling of
// --write-sections, kept for one release with a note.
class ProfileFiles {
 public:
  void add(CLI::App& sub);
  void check();  // the names
  // The note of the old spelling when it is used.
  std::vector<std::string> deprecations() const;
  void open(Outputs& outputs);
  // The drawings and the stack; throws WriteError when the DXF cannot be written.
  void write(const Profile& profile);

 private:
  std::string sections_path_, old_sections_path_, dxf_path_, svg_path_;
  CLI::Option *sections_ = nullptr, *old_sections_ = nullptr, *dxf_ = nullptr, *svg_ = nullptr;
  std::string sections_option_ = "--write-sections";
  std::optional<SectionsFormat> sections_format_;
  Output *sections_out_ = nullptr, *dxf_out_ = nullptr, *svg_out_ = nullptr;
};

}  // namespace welkap::cli
