// profile: the corrugation profile of a horn, from its aperture radius and slant
// radius (or a design) and its band, to one row per slot and ridge period, with
// the section stack, the half cross-section as DXF and SVG beside it.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/profile_options.h"
#include "cli/profile_report.h"
#include "cli/subcommands.h"
#include "profile/profile.h"

namespace welkap::cli {

namespace {

class ProfileCommand : public Command {
 public:
  void add_options(CLI::App& sub) override {
    reader_.add(sub);
    files_.add(sub);
  }

  std::vector<std::string> deprecations() const override { return files_.deprecations(); }

  std::vector<std::string> run(const Common& common) override {
    files_.check();
    ProfileInputs in = reader_.read(common.unit);
    // Every output is opened before the work, and all are committed together.
    Outputs outputs;
    Output& out = outputs.add("--output", common.output);
    files_.open(outputs);
    auto generated = generate_profile(in.options);
    if (const auto* error = std::get_if<ProfileError>(&generated)) {
      throw UsageError(reader_.message(*error, in));
    }
    const Profile& profile = std::get<Profile>(generated);
    std::vector<std::string> warnings = in.warnings;
    warnings.insert(warnings.end(), profile.warnings.begin(), profile.warnings.end());

    files_.write(profile);
    write_profile_report(profile, in, common, out, warnings);
    outputs.commit();
    return warnings;
  }

 private:
  ProfileOptionReader reader_;
  ProfileFiles files_;
};

}  // namespace

std::unique_ptr<Command> make_profile_command() {
  return std::make_unique<ProfileCommand>();
}

}  // namespace welkap::cli
