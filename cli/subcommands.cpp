/*
 * Holds the fixed list of the program's subcommands and hands it out as a read-only view. Each
 * entry ties the word typed on the command line to a one-line summary, a longer description with
 * at least one example, and the make function that belongs to it. The list is data only: the make
 * functions are named here but neither defined nor called. It sits in an unnamed namespace, so
 * other code reaches it through subcommands() alone, and nothing changes it while the program
 * runs.
 */
#include "cli/subcommands.h"

#include <array>

namespace welkap::cli {

namespace {

// Entries are filled by position: name, summary, description, make function. The array size is
// written out, so a ninth entry needs the 8 raised or it does not compile. Adjacent literals join
// with nothing between them, which is why lines end in \n and why a command split over two
// literals keeps a blank at the end of the first ("--units in "). Names recur in the texts: each
// example repeats its own, gain points to pattern, and optimise and tolerance point to profile, so
// a renamed subcommand needs those changed too.
constexpr std::array<SubcommandEntry, 8> kSubcommands = {{
    {"design", "Horn of a required gain: aperture radius and slant radius against S",
     "The dialogue's design table, with its single-precision model: for each phase deviation S\n"
     "the aperture radius and slant radius (apex to aperture rim) of the horn of the gain at\n"
     "the frequency; a row where the gain-loss fit gives no horn is left empty.\n"
     "RANGE is a value or START:STOP:STEP (0.25:1:0.25 is 0.25, 0.5, 0.75, 1).\n\n"
     "Example: welkap design --frequency 10 --gain 20 --s 0.25:1:0.25 --units in",
     make_design_command},
    {"gain", "Gain and 3 dB / 10 dB beamwidths of a horn against frequency",
     "The dialogue's analysis table, with its single-precision model. A figure the model cannot\n"
     "compute (a zero frequency, a beamwidth that needs a larger aperture, or one above S = 1,\n"
     "where the beamwidth tables end: pattern gives the exact ones) is left empty.\n"
     "RANGE is a value or START:STOP:STEP (8:12:0.5 is nine frequencies from 8 to 12).\n\n"
     "Example: welkap gain --aperture 2.927 --slant 7.259 --frequency 8:12:0.5 --units in",
     make_gain_command},
    {"pattern", "Radiation pattern of a horn at one frequency (double precision)",
     "Power relative to boresight and unwrapped phase at each angle of the cut, with the\n"
     "phase deviation S, the gain in dBi, the beamwidth at each level and the first sidelobe.\n\n"
     "Example: welkap pattern --aperture 2.927 --slant 7.259 --frequency 10 --units in",
     make_pattern_command},
    {"feed", "A horn as a feed: Gaussian beam, phase centre, reflector illumination",
     "For a horn given, at each frequency: S, gain, waist radius and offset of the fitted\n"
     "Gaussian beam, its coupling, and the far-field phase centre for the -3 and -10 dB beams;\n"
     "with --f-over-d, the edge taper, spillover, taper and illumination efficiency of the\n"
     "reflector. With --edge-taper instead of a horn: the horn sized for that taper.\n\n"
     "Examples: welkap feed --aperture 7.4 --slant 18.4 --frequency 8:12:1 --f-over-d 0.4\n"
     "          welkap feed --edge-taper -11 --f-over-d 0.8 --frequency 12 --s 0.2",
     make_feed_command},
    {"profile", "Corrugation profile of a horn: every slot and ridge, the section stack, a drawing",
     "The geometry a workshop machines for a horn of aperture radius A and slant radius R (or\n"
     "the horn designed for --frequency, --gain and --s) over the band: the input guide, then\n"
     "one row per period of a slot and a ridge from the throat (z = 0) to the aperture, the\n"
     "first slots a TE11-to-HE11 mode converter tapering to the balanced-hybrid depth, the\n"
     "rest at that depth. The rules' defaults are the established ones; each is an option.\n"
     "--write-sections, --dxf and --svg write the section stack and the half cross-section.\n\n"
     "Example: welkap profile --aperture 2.927 --slant 7.259 --band 8.2:12.2 --units in",
     make_profile_command},
    {"analyse", "Full-wave analysis of a horn as machined: return loss, cross-polar, beams",
     "Mode matching of the horn as a stack of coaxial sections (a --sections file, or the horn\n"
     "profiled here from --aperture, --slant, --band and the profile rules): per frequency the\n"
     "TE11 return loss and its phase at the input, the directivity, the peak cross-polar, and\n"
     "the beamwidths and phase centres in the E and H planes; with --theta, the far-field cuts\n"
     "at one frequency. It assumes perfectly conducting walls (with --metal or --conductivity,\n"
     "metal ones, whose loss damps the slots' resonances and gives each row's insertion loss)\n"
     "and a matched aperture (its reflection neglected: small apertures are less exact), and\n"
     "radiates the aperture's modes as a Huygens source. Narrow slot resonances that the sweep\n"
     "cannot follow are named, and so are the rows whose truncation error (each figure's\n"
     "change from N/2 to N) exceeds 0.1 dB.\n\n"
     "Example: welkap analyse --aperture 2.927 --slant 7.259 --band 8.2:12.2 --units in "
     "--frequency 10.5:11:0.25",
     make_analyse_command},
    {"optimise", "A horn's profile tuned to a band's return-loss and cross-polar goals",
     "The corrugation profile of a horn (as for profile) tuned on the full-wave analysis: the\n"
     "parameters of --vary move within machinable bounds to maximise the worst margin over the\n"
     "band, min over f of min(RL - goal, goal - XP), by COBYLA from several seeded starts at a\n"
     "small mode count, then finished at --modes. The start and the result are checked on a\n"
     "fine sweep at --modes with its resonance search; the rows are that sweep, the heading\n"
     "and json give the margins and parameters before and after, and --profile,\n"
     "--write-sections, --dxf and --svg write the result as profile does.\n\n"
     "Example (the first slot's depth alone, a short search):\n"
     "  welkap optimise --aperture 2.927 --slant 7.259 --band 8.2:12.2 --units in --vary "
     "first-depth "
     "--max-evaluations 40",
     make_optimise_command},
    {"tolerance", "Yield of a horn under machining tolerances, with each section's sensitivity",
     "Samples of a horn (a --sections file, or a profile made as for profile) with every radius\n"
     "and length moved by an independent normal draw truncated at 3 sigma, each analysed over\n"
     "the band: the yield against the goals with its 95 % interval, percentiles of the worst\n"
     "return loss and cross-polar, and one row per section with the correlation of its\n"
     "perturbations with both, marked where it stands above the threshold that chance alone\n"
     "passes in 5 % of studies of that many correlations and samples. The same --seed gives\n"
     "the same numbers on any number of threads.\n\n"
     "Example (20 samples, a quick look):\n"
     "  welkap tolerance --aperture 2.927 --slant 7.259 --band 8.2:12.2 --units in --sigma 0.001 "
     "--samples 20 --frequencies 5 --return-loss 20 --cross-polar -15",
     make_tolerance_command},
}};

}  // namespace

// Gives all entries in the order of the table, so moving an entry there changes what a caller sees
// first. The examples in the texts agree with how parse_range counts rows and must stay so:
// 8:12:0.5 is (12 - 8) / 0.5 = 8 steps and so nine frequencies, and 0.25:1:0.25 is 3 steps and so
// four values.
std::span<const SubcommandEntry> subcommands() {
  // The array converts to a span that takes its size from the type, and no entry is copied. The
  // table has static storage, so the span, and references to its entries, stay valid until the
  // program ends; a table local to this function without static would leave the span dangling.
  return kSubcommands;
}

}  // namespace welkap::cli
