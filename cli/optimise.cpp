// optimise: the corrugation profile of a horn tuned to a band's goals. The
// profile from the rules is the first start; the parameters named vary within
// machinable bounds to maximise the worst margin over the band; the start and
// the result are checked on a fine sweep at the default mode count. Writes the
// analysis of both over the band, the margins and parameters before and after,
// and the result's profile and files as `welkap profile` writes them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/design_options.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/profile_options.h"
#include "cli/profile_report.h"
#include "cli/report.h"
#include "cli/subcommands.h"
#include "cli/walls_option.h"
#include "optimise/optimise.h"

namespace welkap::cli {

namespace {

// Lays out the report's columns in the order write_report fills them: eight numbers, the two
// insertion losses for metal walls, then the resonance word. A row thus has 9 entries with perfect
// walls and 11 with metal ones. Adding or moving a column here needs the same change to the values
// pushed in write_report, since they are matched by position.
std::vector<Column> check_columns(bool metal) {
  std::vector<Column> columns = {
      {"frequency_ghz", "frequency (GHz)", Digits::shortest, 3},
      {"return_loss_before_db", "RL before (dB)", Digits::shortest, 2},
      {"cross_polar_before_db", "XP before (dB)", Digits::shortest, 2},
      {"margin_before_db", "margin before (dB)", Digits::shortest, 2},
      {"return_loss_after_db", "RL after (dB)", Digits::shortest, 2},
      {"cross_polar_after_db", "XP after (dB)", Digits::shortest, 2},
      {"margin_after_db", "margin after (dB)", Digits::shortest, 2},
      {"directivity_after_dbi", "D after (dBi)", Digits::shortest, 2},
  };
  // The same condition, walls that are not perfect, guards the two insertion losses pushed into
  // each row in write_report; the two tests must agree or the later values shift by two columns.
  if (metal) {
    columns.push_back({"insertion_loss_before_db", "IL before (dB)", Digits::shortest, 4});
    columns.push_back({"insertion_loss_after_db", "IL after (dB)", Digits::shortest, 4});
  }
  // The one text column. Its number slot in the row is left empty and the word is passed to the
  // writer separately, so it stays last, after the optional metal columns.
  columns.push_back({"resonance", "resonance", Digits::text, -1});
  return columns;
}

// "perfect walls", "copper walls (5.8e+07 S/m)": the walls as the heading and
// the assumptions name them.
std::string walls_words(const modematch::Walls& walls) {
  return walls.perfect() ? "perfect walls" : walls_text(walls);
}

// Which of the two sweeps a resonance disturbs at a row.
std::string_view resonance_word(bool before, bool after) {
  // The case of both sweeps has to be tested first, otherwise a row disturbed in both would be
  // reported as "before".
  if (before && after) return "both";
  if (before) return "before";
  if (after) return "after";
  return "none";
}

// The names of --vary: the search's own (converter, first-depth, ...) when
// every one is, else the profile's freedoms.
struct Varied {
  // read_vary fills one of these lists and leaves the other empty; run moves both into the
  // options, and write_report takes an empty freedoms list to mean that the tunables were varied.
  std::vector<Tunable> tunables;
  std::vector<Freedom> freedoms;
};

// Cuts at commas without trimming or dropping anything: "mix,power" gives "mix" and "power", while
// "mix," gives "mix" and an empty name. Empty text gives one empty name, so the result has at
// least one element. Unknown or empty names are left for read_vary to judge.
std::vector<std::string> split_names(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last name comma is npos, and npos - start is still a count beyond the end, which
    // substr clips. With "mix,power" the second pass has start 4 and takes "power".
    names.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// Works in two passes: the first refuses names that neither parser knows, the second fills the
// list chosen by own and refuses repeats. Names such as mix and pitch belong to both sets, so the
// whole list decides how they are read: "mix,pitch" gives tunables, "mix,knots" gives freedoms,
// and "converter,knots" is refused because converter is not a freedom.
Varied read_vary(const std::string& text) {
  const std::vector<std::string> names = split_names(text);
  // Decided over the complete list before anything is stored, because a single name that is not a
  // tunable turns the shared names into freedoms as well.
  const bool own = std::all_of(names.begin(), names.end(), [](const std::string& name) {
    return parse_tunable(name).has_value();
  });
  // Unknown names are refused first, with the full list of choices, so that the narrower message
  // in the second pass is kept for names that are known but cannot be combined.
  for (const std::string& name : names) {
    if (!parse_tunable(name) && !parse_freedom(name)) {
      bad_value("--vary",
                "must name parameters from converter, first-depth, mix, power, input-radius and "
                "pitch, or the profile's freedoms converter-depths, balance-frequency, "
                "body-ends, body-knots, knots, slot-ratio, converter-slot-ratio, steps, mix, "
                "power, input-radius, pitch, length and aperture-radius, separated by commas",
                text);
    }
  }
  Varied varied;
  for (const std::string& name : names) {
    const std::optional<Tunable> tunable = parse_tunable(name);
    const std::optional<Freedom> freedom = parse_freedom(name);
    if (own) {
      // Dereferencing tunable is sound here because own holds only when parse_tunable accepted the
      // whole list. The search for an equal entry compares parsed values, so a repeat is caught
      // before it could become two parameters of the same kind.
      if (std::find(varied.tunables.begin(), varied.tunables.end(), *tunable) !=
          varied.tunables.end()) {
        bad_value("--vary", "names " + name + " twice", text);
      }
      varied.tunables.push_back(*tunable);
      continue;
    }
    // Reached when the list is read as freedoms. The first pass let this name through as a
    // tunable, so it is one of the search's own that has no freedom of the same name. The lines
    // below dereference freedom and so depend on bad_value not returning.
    if (!freedom) {
      bad_value("--vary",
                "names " + name +
                    ", which goes with converter, first-depth, mix, power, input-radius and pitch "
                    "alone (converter-depths is every converter slot's)",
                text);
    }
    if (std::find(varied.freedoms.begin(), varied.freedoms.end(), *freedom) !=
        varied.freedoms.end()) {
      bad_value("--vary", "names " + name + " twice", text);
    }
    varied.freedoms.push_back(*freedom);
  }
  return varied;
}

// Gives an array of objects, empty when there are no resonances. The quality factor is worked out
// here as centre over width: 8 GHz with a width of 0.004 GHz gives 2000.
nlohmann::ordered_json resonances_json(const std::vector<modematch::Resonance>& resonances) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const modematch::Resonance& r : resonances) {
    // The nested braces become a JSON object, not an array, because each element is a pair whose
    // first part is a string. The other member lists in this command rely on the same rule of the
    // JSON library.
    list.push_back({{"frequency_ghz", r.frequency_ghz},
                    {"width_ghz", r.width_ghz},
                    {"q", r.frequency_ghz / r.width_ghz},
                    {"worst_return_loss_db", double_json(r.worst_return_loss_db)}});
  }
  return list;
}

// The worst margin over every row of a check, those near resonances too.
double worst_with_resonances(const BandCheck& check) {
  // Infinity is the starting value for a minimum, and it is also what comes back when no row has a
  // finite margin. Rows with a margin that is not finite are passed over.
  double worst = HUGE_VAL;
  for (const CheckRow& row : check.rows) {
    if (std::isfinite(row.margin_db)) worst = std::min(worst, row.margin_db);
  }
  return worst;
}

// The largest insertion loss over the rows of a check (NaN without metal walls).
double largest_insertion_loss(const BandCheck& check) {
  // NaN serves as "nothing found yet": a comparison with NaN is false, so the negated test below
  // accepts the first finite loss. Losses of NaN, 0.02, 0.05 and 0.03 give 0.05. Writing the test
  // as a plain greater-than would leave the result at NaN.
  double most = NAN;
  for (const CheckRow& row : check.rows) {
    // The first finite loss, then any larger one.
    if (std::isfinite(row.insertion_loss_db) && !(row.insertion_loss_db <= most)) {
      most = row.insertion_loss_db;
    }
  }
  return most;
}

// "8.321 GHz (RL 19.7 dB), ...": where each resonance is, and the lowest return
// loss across it.
std::string resonance_text(const std::vector<modematch::Resonance>& resonances) {
  if (resonances.empty()) return "none";
  std::string text;
  for (const modematch::Resonance& r : resonances) {
    // The separator goes in front of each entry but the first, so the text needs no trimming at
    // the end.
    if (!text.empty()) text += ", ";
    text += fixed_text(r.frequency_ghz, 3) + " GHz (RL " + fixed_text(r.worst_return_loss_db, 1) +
            " dB)";
  }
  return text;
}

// "return loss 22.06 dB at 8.2 GHz (margin -2.94), ...": each goal's worst
// figure, where it lies and its margin.
std::string goals_text(const std::vector<GoalWorst>& goals, const std::string& unit) {
  std::string text;
  for (const GoalWorst& g : goals) {
    if (!text.empty()) text += ", ";
    text += std::string(goal_name(g.goal)) + " ";
    // A spread belongs to the band as a whole, so it is printed as a length in the horn's unit and
    // without a frequency. The other goals are levels at one frequency; gain is in dBi and the
    // rest in dB.
    if (g.goal == GoalKind::phase_centre_spread) {
      text += fixed_text(g.value, 4) + " " + unit;
    } else {
      text += fixed_text(g.value, 2) + (g.goal == GoalKind::gain ? " dBi" : " dB") + " at " +
              trimmed_text(g.frequency_ghz, 12) + " GHz";
    }
    text += " (margin " + fixed_text(g.margin, 2) + ")";
  }
  return text;
}

// Carries the same goals as goals_text but as numbers, with the key from goal_key in place of the
// name for people. The unit of "worst" therefore follows from the goal: a length for the
// phase-centre spread, dB or dBi otherwise.
nlohmann::ordered_json goals_json(const std::vector<GoalWorst>& goals) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const GoalWorst& g : goals) {
    list.push_back({{"goal", std::string(goal_key(g.goal))},
                    {"worst", double_json(g.value)},
                    {"margin", double_json(g.margin)},
                    {"frequency_ghz", double_json(g.frequency_ghz)}});
  }
  return list;
}

// Runs the subcommand in two steps. add_options binds the options to text members, and run, after
// the command line is parsed, turns the texts into OptimiseOptions, prepares and runs the search,
// and writes the outputs. Values are checked in run, so the messages can name the option and quote
// the text as typed. The option pointers tell whether an option was given; where it was not, the
// default held in OptimiseOptions stands.
class OptimiseCommand : public Command {
 public:
  // Registers the options without setting their defaults. The defaults quoted in the help are
  // plain text, so a change to one in OptimiseOptions has to be repeated here. The shared groups
  // come from the reader members, which add their own options to the same subcommand.
  void add_options(CLI::App& sub) override {
    reader_.add(sub);
    goals_.add(sub,
               "Modes in the widest section for the finish and the check (default 140; the "
               "check gives its worst margins' change from N/2 and warns when that leaves "
               "them, or the improvement, in doubt)");
    const std::string search = "The search";
    vary_option_ = add(sub, "--vary", vary_, "LIST",
                       "Parameters to vary, separated by commas: converter (each converter slot's "
                       "depth but the first), first-depth, mix, power, input-radius, pitch "
                       "(default converter,first-depth); or the profile's freedoms: "
                       "converter-depths, balance-frequency, body-ends, body-knots, knots, "
                       "slot-ratio, converter-slot-ratio, steps, mix, power, input-radius, pitch, "
                       "length, aperture-radius (length and aperture within 10 %)")
                       ->group(search);
    max_length_option_ = add(sub, "--max-length", max_length_, "L",
                             "Longest horn allowed, input guide included, in --units (binds the "
                             "input radius when it varies)")
                             ->group(search);
    starts_option_ = add(sub, "--starts", starts_, "N",
                         "Starts of the search: the profile given, then random points within "
                         "the bounds (default 4)")
                         ->group(search);
    evaluations_option_ = add(sub, "--max-evaluations", evaluations_, "N",
                              "Evaluations of the search, shared by the starts (default 400)")
                              ->group(search);
    search_modes_option_ =
        add(sub, "--search-modes", search_modes_, "N",
            "Modes in the widest section during the search (default 60: 7 times faster than "
            "140; its worst margin over the band is typically 0.3 dB from 140's, at most 1.7 dB "
            "on a dozen converters, and single figures several dB: the starts are ranked, "
            "finished and checked at --modes)")
            ->group(search);
    finish_option_ = add(sub, "--finish-evaluations", finish_, "N",
                         "Evaluations at --modes from the best start, after each start's best "
                         "is ranked there (default 20; 0: none, the best start is the result)")
                         ->group(search);
    check_option_ = add(sub, "--check-frequencies", check_, "N",
                        "Frequencies of the check's fine sweep over the band, at --modes, with "
                        "its resonance search (default 101)")
                        ->group(search);
    method_option_ = add(sub, "--method", method_, "NAME",
                         "The search: cobyla (derivative-free, the default) or gradient (SLSQP "
                         "on every margin's gradient, each random start from the best of 8 "
                         "draws; --finish-evaluations 60 by default)")
                         ->group(search);
    time_limit_option_ = add(sub, "--time-limit", time_limit_, "SECONDS",
                             "Stop the search and the finish after this long with the best so "
                             "far (the ranking and the check still run; a result cut short "
                             "depends on the machine's speed, and a warning says so)")
                             ->group(search);
    const std::string beam = "Beam goals (from the full-wave pattern at each frequency)";
    edge_taper_option_ = add(sub, "--edge-taper", edge_taper_, "DB@DEG",
                             "Edge taper at the reflector's rim, DEG from the axis (space loss "
                             "included), in the E and H planes: -12@34.7 for an f/D of 0.8")
                             ->group(beam);
    taper_tolerance_option_ =
        add(sub, "--edge-taper-tolerance", taper_tolerance_, "DB",
            "How far the edge taper may lie from its goal, either way (default 1.5)")
            ->group(beam);
    beam_equality_option_ = add(sub, "--beam-equality", beam_equality_, "DB",
                                "Largest difference of the E- and H-plane beams over the rim's "
                                "cone (without --edge-taper, down to -12 dB)")
                                ->group(beam);
    phase_centre_option_ =
        add(sub, "--phase-centre-spread", phase_centre_, "L",
            "Largest spread in --units of the E- and H-plane phase centres over the band (needs "
            "--edge-taper: its cone); its margin counts in tenths of L")
            ->group(beam);
    gain_option_ = add(sub, "--gain-range", gain_, "MIN:MAX",
                       "Directivity range in dBi over the band (--gain sizes the horn)")
                       ->group(beam);
    walls_.add(sub, "Walls");
    files_.add(sub);
    profile_option_ = add(sub, "--profile", profile_path_, "FILE",
                          "Write the optimised profile's report, as welkap profile writes it, in "
                          "--format")
                          ->group("Files beside the result (all written, or none)");
  }

  std::vector<std::string> deprecations() const override { return files_.deprecations(); }

  // Fills in the goals whose options were given and leaves the others unset, which is how the
  // search and the report know that they are absent. The edge taper is read first because the
  // phase-centre goal needs its angle.
  void read_beam_goals(Unit unit, BeamGoals& goals) const {
    if (edge_taper_option_->count() > 0) {
      const std::size_t at = edge_taper_.find('@');
      if (at == std::string::npos) {
        bad_value("--edge-taper", "must be DB@DEG, a level and the rim's angle", edge_taper_);
      }
      EdgeTaperGoal e;
      e.level_db = read_number("--edge-taper", edge_taper_.substr(0, at), Domain::negative).value;
      e.angle_deg = read_number("--edge-taper", edge_taper_.substr(at + 1), Domain::positive).value;
      // Written as a negated comparison so that an angle of exactly 90 degrees is refused, and NaN
      // too, which a test for 90 or more would let through.
      if (!(e.angle_deg < 90.0)) {
        bad_value("--edge-taper", "must have its angle below 90 degrees", edge_taper_);
      }
      // Without the option the tolerance keeps the value EdgeTaperGoal starts with. Given without
      // an edge taper it is refused below, so that a tolerance without effect does not pass
      // unnoticed.
      if (taper_tolerance_option_->count() > 0) {
        e.tolerance_db =
            read_number("--edge-taper-tolerance", taper_tolerance_, Domain::positive).value;
      }
      goals.edge_taper = e;
    } else if (taper_tolerance_option_->count() > 0) {
      bad_value("--edge-taper-tolerance", "needs --edge-taper", taper_tolerance_);
    }
    if (beam_equality_option_->count() > 0) {
      goals.beam_equality_db =
          read_number("--beam-equality", beam_equality_, Domain::positive).value;
    }
    if (phase_centre_option_->count() > 0) {
      // Tests the goal already stored, not the option, so this block must stay after the one that
      // reads the edge taper.
      if (!goals.edge_taper) {
        bad_value("--phase-centre-spread", "needs --edge-taper, whose angle is its cone",
                  phase_centre_);
      }
      // Read as a length in the run's unit, unlike the other beam goals, which are in dB, dBi or
      // degrees.
      goals.phase_centre_spread = read_length("--phase-centre-spread", phase_centre_, unit).value;
    }
    if (gain_option_->count() > 0) {
      // "20:22.5" splits at index 2 into 20 and 22.5. Both ends are required, and either may be
      // negative, since they are read with the finite domain.
      const std::size_t colon = gain_.find(':');
      if (colon == std::string::npos) bad_value("--gain-range", "must be MIN:MAX in dBi", gain_);
      const double low = read_number("--gain-range", gain_.substr(0, colon), Domain::finite).value;
      const double high =
          read_number("--gain-range", gain_.substr(colon + 1), Domain::finite).value;
      // Equal ends are refused along with reversed ones, so the stored range has a width above
      // zero.
      if (!(low < high)) bad_value("--gain-range", "must have MIN below MAX", gain_);
      goals.gain_dbi = std::array<double, 2>{low, high};
    }
  }

  // Goes from cheap checks to costly work: options first, then the prepared problem, then the
  // output files, then the search. A wrong value or a path that cannot be opened thus ends the run
  // before time is spent. The files are written after the search and committed together at the
  // end. The warnings returned are those handed to the report.
  std::vector<std::string> run(const Common& common) override {
    files_.check();
    const std::string profile_path = extra_file(profile_option_, profile_path_);
    ProfileInputs in = reader_.read(common.unit);
    const GoalInputs goals = goals_.read();

    OptimiseOptions o;
    // The profile from the rules becomes the first start. The reader's inputs are kept in in as
    // well, because error messages and both reports need them later.
    o.start = in.options;
    o.return_loss_goal_db = goals.return_loss_db;
    o.cross_polar_goal_db = goals.cross_polar_db;
    o.frequencies = goals.frequencies;
    o.seed = goals.seed;
    o.threads = goals.threads;
    o.modes = goals.modes;
    o.walls = walls_.read();
    // Both lists are replaced together. When freedoms are named, this also clears the default
    // tunables, so the two kinds do not mix.
    if (vary_option_->count() > 0) {
      Varied varied = read_vary(vary_);
      o.vary = std::move(varied.tunables);
      o.freedoms = std::move(varied.freedoms);
    }
    if (max_length_option_->count() > 0) {
      o.max_length = read_length("--max-length", max_length_, common.unit).value;
    }
    if (starts_option_->count() > 0) o.starts = read_count("--starts", starts_, 1, 10000);
    if (evaluations_option_->count() > 0) {
      o.max_evaluations = read_count("--max-evaluations", evaluations_, 1, 100000000);
    }
    // Compared after both counts are read, since either may be a default. With 500 starts and the
    // default of 400 evaluations the run is refused, and the message quotes 400 because there is
    // no typed text to show.
    if (o.max_evaluations < o.starts) {
      bad_value(
          "--max-evaluations",
          "must give each of the " + std::to_string(o.starts) + " starts one evaluation",
          evaluations_option_->count() > 0 ? evaluations_ : std::to_string(o.max_evaluations));
    }
    if (search_modes_option_->count() > 0) {
      o.search_modes = read_count("--search-modes", search_modes_, 1, 400);
    }
    if (finish_option_->count() > 0) {
      // Zero is allowed here, unlike for the other counts: it skips the finish, and the best
      // ranked start becomes the result.
      o.finish_evaluations = read_count("--finish-evaluations", finish_, 0, 100000000);
    }
    if (check_option_->count() > 0) {
      o.check_frequencies = read_count("--check-frequencies", check_, 2, 100000);
    }

    if (method_option_->count() > 0) {
      const std::optional<SearchMethod> method = parse_search_method(method_);
      if (!method) bad_value("--method", "must be cobyla or gradient", method_);
      o.method = *method;
      // The gradient method has a finish default of its own. It is applied only when
      // --finish-evaluations was not given, so an explicit value, 0 included, is kept.
      if (o.method == SearchMethod::gradient && finish_option_->count() == 0) {
        o.finish_evaluations = kDefaultGradientFinishEvaluations;
      }
    }
    if (time_limit_option_->count() > 0) {
      const double seconds = read_number("--time-limit", time_limit_, Domain::positive).value;
      // The bound also keeps the conversion below in range: with a clock counting nanoseconds in
      // 64 bits, 1e7 s is 1e16 ticks against a limit of about 9.2e18. Infinity is caught by the
      // same test.
      if (seconds > 1e7) bad_value("--time-limit", "must be at most 10000000 s", time_limit_);
      // The limit becomes a point in time here, so preparing the problem and opening the files
      // count towards it. The steady clock is used because changes to the system's time do not
      // move it.
      o.deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(seconds));
    }
    read_beam_goals(common.unit, o.beam);

    // Returns either an error or the problem to solve, so invalid combinations are reported before
    // an output is opened.
    auto prepared = prepare_optimisation(o);
    if (const auto* error = std::get_if<DesignError>(&prepared)) {
      // An error that comes from the profile is worded by the profile's reader, which has the
      // inputs; the others are worded as design errors. The same choice is made again after the
      // search.
      throw UsageError(error->profile ? reader_.message(*error->profile, in)
                                      : design_message(*error));
    }
    // Refers into prepared, which therefore has to stay alive and unchanged until the report is
    // written.
    const OptimiseProblem& problem = std::get<OptimiseProblem>(prepared);

    // Every output is opened before the search, and all are committed together.
    Outputs outputs;
    Output& out = outputs.add("--output", common.output);
    // Null stands for "no --profile given" and is tested again after the search. The Output
    // objects are reached through a reference and pointers until the commit, so outputs must
    // outlive their use.
    Output* profile_out = profile_path.empty() ? nullptr : &outputs.add("--profile", profile_path);
    files_.open(outputs);

    ProgressLine line;
    const OptimiseProgress progress = [&line](OptimiseStage stage, int evaluations, double best) {
      // Indexed by the numeric value of OptimiseStage, so the order and number of these words must
      // follow that enumeration. A stage added there needs a word here.
      static constexpr std::array<const char*, 3> kStages = {"search", "finish", "check"};
      line.show(std::string(kStages[static_cast<std::size_t>(stage)]) + ": " +
                std::to_string(evaluations) + (evaluations == 1 ? " evaluation" : " evaluations") +
                ", best margin " + fixed_text(best, 2) + " dB");
    };
    // When the progress line is not active an empty callback is passed, so no progress text is put
    // together during the search.
    auto optimised = optimise_profile(problem, line.active() ? progress : OptimiseProgress{});
    // Comes before the error test so that the progress line is ended whether the search gave a
    // result or an error.
    line.finish();
    if (const auto* error = std::get_if<DesignError>(&optimised)) {
      throw UsageError(error->profile ? reader_.message(*error->profile, in)
                                      : design_message(*error));
    }
    const OptimiseResult& r = std::get<OptimiseResult>(optimised);
    // The warnings about the inputs come first, then those of the search. The optimised profile's
    // own warnings go to the profile report below instead.
    std::vector<std::string> warnings = in.warnings;
    warnings.insert(warnings.end(), r.warnings.begin(), r.warnings.end());

    files_.write(r.profile);
    if (profile_out != nullptr) {
      // Takes the optimised profile with the original inputs, and is written in the same format as
      // the main report.
      write_profile_report(r.profile, in, common, *profile_out, r.profile.warnings);
    }
    write_report(problem, r, in, common, out, warnings);
    // Last, after the files and both reports are written. An exception thrown before this point
    // leaves the outputs uncommitted, which is what keeps them together.
    outputs.commit();
    return warnings;
  }

 private:
  // Gathers the run's summary as JSON members, hands them to the writer with the heading and the
  // columns, then adds one row per check frequency. The members keep the order in which they are
  // assigned, because ordered_json does not sort its keys. Figures from the check appear as before
  // and after pairs, before being the start and after the result.
  static void write_report(const OptimiseProblem& problem, const OptimiseResult& r,
                           const ProfileInputs& in, const Common& common, Output& out,
                           const std::vector<std::string>& warnings) {
    const OptimiseOptions& o = problem.options;
    // Taken from the optimised profile, not from the start, so the figures describe the horn that
    // is delivered.
    const ProfileOptions& s = r.profile.settings;
    const std::string u(unit_name(common.unit));

    nlohmann::ordered_json members;
    members["units"] = u;
    members["band_min_ghz"] = s.band_min_ghz;
    members["band_max_ghz"] = s.band_max_ghz;
    members["goals"] = {{"return_loss_db", o.return_loss_goal_db},
                        {"cross_polar_db", o.cross_polar_goal_db}};
    members["assumptions"] = "mode matching with " + walls_words(o.walls) +
                             "; the aperture is taken as matched; margin = min(RL - goal, goal - "
                             "XP), XP the peak cross-polar (Ludwig 3)";
    if (!o.walls.perfect()) members["walls"] = walls_json(o.walls);
    nlohmann::ordered_json vary = nlohmann::ordered_json::array();
    // The tunables are listed only when no freedoms were chosen, because freedoms replace them. In
    // either case the member holds one list of names.
    if (o.freedoms.empty()) {
      for (const Tunable t : o.vary) vary.push_back(std::string(tunable_name(t)));
    }
    for (const Freedom f : o.freedoms) vary.push_back(std::string(freedom_name(f)));
    members["vary"] = vary;
    // The unit is part of the key, as in max_length_mm for a unit named mm, so a reader of the
    // JSON has to build the key from "units". The phase-centre spread below does the same.
    members["max_length_" + u] = double_json(o.max_length);
    if (o.beam.any()) {
      nlohmann::ordered_json beam;
      if (const auto& e = o.beam.edge_taper) {
        beam["edge_taper_db"] = e->level_db;
        beam["edge_taper_angle_deg"] = e->angle_deg;
        beam["edge_taper_tolerance_db"] = e->tolerance_db;
      }
      beam["beam_equality_db"] = double_json(o.beam.beam_equality_db);
      beam["phase_centre_spread_" + u] = double_json(o.beam.phase_centre_spread);
      // The range is one optional holding two numbers, so each end is turned into an optional of
      // its own. Without a gain goal both keys are still written, from an empty optional.
      beam["gain_min_dbi"] =
          double_json(o.beam.gain_dbi ? std::optional((*o.beam.gain_dbi)[0]) : std::nullopt);
      beam["gain_max_dbi"] =
          double_json(o.beam.gain_dbi ? std::optional((*o.beam.gain_dbi)[1]) : std::nullopt);
      members["beam_goals"] = beam;
    }
    // Describes the search as it ran: the evaluations are those spent, which may differ from the
    // maximum asked for, and the modes are the search's own count. The finish and the check below
    // use o.modes instead.
    members["search"] = {{"starts", o.starts},
                         {"seed", o.seed},
                         {"evaluations", r.search_evaluations},
                         {"modes", o.search_modes},
                         {"frequencies_ghz", problem.frequency_ghz},
                         {"method", std::string(search_method_name(o.method))}};
    members["finish"] = {{"best_start", r.best_start},
                         {"ranked", r.ranking_evaluations},
                         {"evaluations", r.finish_evaluations},
                         {"modes", o.modes}};
    members["check"] = {{"frequencies", o.check_frequencies}, {"modes", o.modes}};
    members["worst_margin_before_db"] = double_json(r.check_before.worst_margin_db);
    members["worst_margin_after_db"] = double_json(r.check_after.worst_margin_db);
    members["worst_margin_error_before_db"] = double_json(r.check_before.worst_margin_error_db);
    members["worst_margin_error_after_db"] = double_json(r.check_after.worst_margin_error_db);
    members["worst_return_loss_before_db"] = double_json(r.check_before.worst_return_loss_db);
    members["worst_cross_polar_before_db"] = double_json(r.check_before.worst_cross_polar_db);
    members["worst_return_loss_after_db"] = double_json(r.check_after.worst_return_loss_db);
    members["worst_cross_polar_after_db"] = double_json(r.check_after.worst_cross_polar_db);
    // Recomputed from the rows, including those near resonances, which the worst margins above
    // leave out. A large gap between the two figures shows that a resonance sets the lower one.
    members["worst_margin_with_resonances_before_db"] =
        double_json(worst_with_resonances(r.check_before));
    members["worst_margin_with_resonances_after_db"] =
        double_json(worst_with_resonances(r.check_after));
    members["sampled_margin_before_db"] = double_json(r.sampled_margin_before_db);
    members["sampled_margin_after_db"] = double_json(r.sampled_margin_after_db);
    members["search_margin_db"] = double_json(r.search_margin_db);
    members["kept_start"] = r.kept_start;
    members["out_of_time"] = r.out_of_time;
    members["goals_before"] = goals_json(r.check_before.goals);
    members["goals_after"] = goals_json(r.check_after.goals);
    nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
    nlohmann::ordered_json before, after;
    // before and after run parallel to parameters, index by index. Each value is written twice: in
    // the array with its bounds, and in a flat object under the parameter's key, where two
    // parameters with the same key would overwrite one another.
    for (std::size_t i = 0; i < r.parameters.size(); ++i) {
      const Parameter& p = r.parameters[i];
      parameters.push_back({{"name", p.name},
                            {"key", p.key},
                            {"lower", p.lower},
                            {"upper", p.upper},
                            {"before", r.before[i]},
                            {"after", r.after[i]},
                            {"decimals", p.decimals}});
      before[p.key] = r.before[i];
      after[p.key] = r.after[i];
    }
    members["parameters"] = parameters;
    members["parameters_before"] = before;
    members["parameters_after"] = after;
    nlohmann::ordered_json starts = nlohmann::ordered_json::array();
    for (const StartResult& st : r.starts) {
      starts.push_back({{"start", st.start},
                        {"margin_db", double_json(st.margin_db)},
                        {"evaluations", st.evaluations}});
    }
    members["starts"] = starts;
    members["resonances_before"] = resonances_json(r.check_before.resonances);
    members["resonances_after"] = resonances_json(r.check_after.resonances);
    members["profile"] = profile_json(r.profile, in);

    const bool metal = !o.walls.perfect();
    // The heading and members are complete before the writer is made, since it takes them together
    // with the columns ahead of the rows.
    ReportWriter writer(common.format, out, check_columns(metal), heading(problem, r, in), members);
    // Pairs the two sweeps by index, so both checks must have the same frequencies in the same
    // order. The frequency printed is the one from the sweep after.
    for (std::size_t i = 0; i < r.check_after.rows.size(); ++i) {
      const CheckRow& b = r.check_before.rows[i];
      const CheckRow& a = r.check_after.rows[i];
      // The order is that of check_columns: frequency, three figures before, three after, then the
      // directivity, which is given for the result alone.
      std::vector<std::optional<double>> values = {
          a.frequency_ghz,  b.return_loss_db, b.cross_polar_db, b.margin_db,
          a.return_loss_db, a.cross_polar_db, a.margin_db,      a.directivity_dbi};
      if (metal) {
        values.push_back(b.insertion_loss_db);
        values.push_back(a.insertion_loss_db);
      }
      // Holds the place of the resonance column so that values and columns stay equal in number;
      // the word itself goes in the separate list of texts.
      values.push_back(std::nullopt);
      const std::array<std::string_view, 1> word = {resonance_word(b.resonant, a.resonant)};
      writer.row(values, word);
    }
    writer.finish(warnings);
  }

  // Builds the lines for people above the table from the same result as the JSON members. Lines
  // about sizing, beam goals and wall losses appear only when they apply; the rest are written for
  // every run.
  static std::vector<std::string> heading(const OptimiseProblem& problem, const OptimiseResult& r,
                                          const ProfileInputs& in) {
    const OptimiseOptions& o = problem.options;
    const ProfileOptions& s = r.profile.settings;
    const std::string u(unit_name(s.unit));
    std::vector<std::string> lines;
    // Set when the horn was sized from a gain and not from given dimensions, in which case the
    // sizing is stated first.
    if (in.designed) {
      const DesignedHorn& h = *in.designed;
      lines.push_back("Horn designed with the dialogue's sizing for " + single_text(h.gain_db) +
                      " dB at " + single_text(h.frequency_ghz) + " GHz, S " + single_text(h.s));
    }
    lines.push_back("Corrugation profile optimised for the band: aperture radius " +
                    shortest_text(s.aperture_radius) + " " + u + ", slant radius " +
                    shortest_text(s.slant_length) + " " + u + ", band " +
                    shortest_text(s.band_min_ghz) + " to " + shortest_text(s.band_max_ghz) +
                    " GHz");
    lines.push_back("goals: return loss at least " + shortest_text(o.return_loss_goal_db) +
                    " dB, peak cross-polar (Ludwig 3) at most " +
                    shortest_text(o.cross_polar_goal_db) +
                    " dB; margin = the smaller of their excesses; mode matching, " +
                    walls_words(o.walls) + ", aperture taken as matched");
    if (o.beam.any()) {
      std::string text = "beam goals, each margin in dB of its own:";
      // Starts as a space and becomes a comma after the first goal written, so whichever goals are
      // present join correctly: " edge taper ..., gain ...".
      std::string sep = " ";
      if (const auto& e = o.beam.edge_taper) {
        text += sep + "edge taper " + shortest_text(e->level_db) + " ± " +
                shortest_text(e->tolerance_db) + " dB at " + shortest_text(e->angle_deg) +
                "° in E and H (space loss included)";
        sep = ", ";
      }
      if (o.beam.beam_equality_db) {
        text += sep + "E and H beams within " + shortest_text(*o.beam.beam_equality_db) +
                " dB over the cone";
        sep = ", ";
      }
      if (o.beam.gain_dbi) {
        text += sep + "gain " + shortest_text((*o.beam.gain_dbi)[0]) + " to " +
                shortest_text((*o.beam.gain_dbi)[1]) + " dBi";
        sep = ", ";
      }
      if (o.beam.phase_centre_spread) {
        text += sep + "phase centres within " + shortest_text(*o.beam.phase_centre_spread) + " " +
                u + " over the band (margin in tenths of it)";
      }
      lines.push_back(text + "; the margin is the least of every goal's");
    }
    // States the cost of each stage with its mode count, because the search and the finish may use
    // different ones and their margins are then not directly comparable.
    lines.push_back(
        std::string(o.method == SearchMethod::gradient ? "search (gradient): " : "search: ") +
        counted(o.starts, "start") + " from seed " + std::to_string(o.seed) + ", " +
        counted(r.search_evaluations, "evaluation") + " at N = " + std::to_string(o.search_modes) +
        " over " + counted(o.frequencies, "frequency", "frequencies") +
        "; finish: " + counted(r.ranking_evaluations, "start") + " ranked and " +
        counted(r.finish_evaluations, "evaluation") + " at N = " + std::to_string(o.modes) +
        ", from start " + std::to_string(r.best_start));
    // Two pairs of margins are given: first those away from resonances, then those over every row,
    // for which the rows are scanned again.
    lines.push_back("worst margin on the check (" + std::to_string(o.check_frequencies) +
                    " frequencies at N = " + std::to_string(o.modes) +
                    ", away from resonances): " + fixed_text(r.check_before.worst_margin_db, 2) +
                    " dB before, " + fixed_text(r.check_after.worst_margin_db, 2) +
                    " dB after (RL " + fixed_text(r.check_after.worst_return_loss_db, 2) +
                    " dB, XP " + fixed_text(r.check_after.worst_cross_polar_db, 2) +
                    " dB); every row, resonances included: " +
                    fixed_text(worst_with_resonances(r.check_before), 2) + " dB before, " +
                    fixed_text(worst_with_resonances(r.check_after), 2) + " dB after");
    // The difference between a coarser and the full mode count indicates how far the margins can
    // be trusted: a gain from before to after smaller than these changes is in doubt.
    lines.push_back("truncation error of the check's worst margins, their change from N = " +
                    std::to_string(r.check_after.coarse_modes) + " to " + std::to_string(o.modes) +
                    ": " + fixed_text(r.check_before.worst_margin_error_db, 2) + " dB before, " +
                    fixed_text(r.check_after.worst_margin_error_db, 2) + " dB after");
    if (!o.walls.perfect()) {
      // The largest finite loss is searched for in each sweep. This line goes with the two extra
      // columns and is left out for perfect walls, as they are.
      lines.push_back("IL insertion loss of the " + walls_text(o.walls) +
                      " on the check, ohmic, from the power balance: at most " +
                      fixed_text(largest_insertion_loss(r.check_before), 4) + " dB before, " +
                      fixed_text(largest_insertion_loss(r.check_after), 4) + " dB after");
    }
    std::string parameters = "parameters, before -> after:";
    for (std::size_t i = 0; i < r.parameters.size(); ++i) {
      const Parameter& p = r.parameters[i];
      // The number of decimals comes from the parameter, so both values are printed alike. The
      // unit is appended directly after the second value, so a space between them has to be part
      // of p.unit.
      parameters += (i == 0 ? " " : ", ") + p.name + " " + fixed_text(r.before[i], p.decimals) +
                    " -> " + fixed_text(r.after[i], p.decimals) + p.unit;
    }
    lines.push_back(parameters);
    lines.push_back("resonances before: " + resonance_text(r.check_before.resonances) +
                    "; after: " + resonance_text(r.check_after.resonances));
    // Uses the result's goals alone; those of the start are found in the JSON member goals_before.
    lines.push_back("each goal's worst on the check after, away from resonances: " +
                    goals_text(r.check_after.goals, u));
    return lines;
  }

  // Each reader owns the options it adds and is asked for their values in run, so this class does
  // not parse the profile, goal or wall options itself.
  ProfileOptionReader reader_;
  GoalOptionReader goals_;
  WallsOptionReader walls_;
  ProfileFiles files_;
  // The options write into these strings during parsing, so the command object must stay in place
  // from add_options until run has read them.
  std::string vary_, max_length_, starts_, evaluations_, search_modes_, finish_, check_,
      profile_path_, method_, time_limit_, edge_taper_, taper_tolerance_, beam_equality_,
      phase_centre_, gain_;
  // Owned by the CLI::App, not by this class. They are null until add_options has run, and run and
  // read_beam_goals use them without a test, so add_options has to come first.
  CLI::Option *vary_option_ = nullptr, *max_length_option_ = nullptr, *starts_option_ = nullptr,
              *evaluations_option_ = nullptr, *search_modes_option_ = nullptr,
              *finish_option_ = nullptr, *check_option_ = nullptr, *profile_option_ = nullptr,
              *method_option_ = nullptr, *time_limit_option_ = nullptr,
              *edge_taper_option_ = nullptr, *taper_tolerance_option_ = nullptr,
              *beam_equality_option_ = nullptr, *phase_centre_option_ = nullptr,
              *gain_option_ = nullptr;
};

}  // namespace

// The way to this command from outside, since its class is in the unnamed namespace. The caller
// owns the object and should keep it as long as the subcommand's options are in use.
std::unique_ptr<Command> make_optimise_command() {
  return std::make_unique<OptimiseCommand>();
}

}  // namespace welkap::cli
