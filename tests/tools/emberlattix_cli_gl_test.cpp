// The emberlattix command, run in-process on the probe plugin: what "info" lists, how it fails,
// and where it looks for the plugin by default.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/ffgl_records.h"
#include "tests/support/gl_test.h"
#include "tests/tools/run_emberlattix.h"
#include "tools/emberlattix/cli/command_line.h"
#include "tools/emberlattix/cli/listing.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/module/plugin_location.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

using qortest::Emberlattix;
using qortest::Outcome;

// The line of the listing that starts with the parameter's index.
std::string ParameterLine(const std::string& listing, const std::string& name) {
  std::istringstream lines(listing);
  // The name must have a space on each side, so a longer word that merely contains it does not
  // match. The first such line wins, even if it stands above the parameter table.
  for (std::string line; std::getline(lines, line);)
    if (line.find(" " + name + " ") != std::string::npos) return line;
  // An unknown name gives an empty string. A HasSubstr check then fails as it should, but a
  // Not(HasSubstr) check passes, so pair each negative check with a positive one on the same line.
  return {};
}

// Adds nothing to GlTest but a suite name. GoogleTest does not let TEST and TEST_F share a suite,
// so the cases that run without this fixture sit in InfoCommandErrors.
class InfoCommand : public qortest::GlTest {};

TEST_F(InfoCommand, ListsIdentityAndEveryParameterThroughAnInstance) {
  const Outcome r = Emberlattix({"info", "--plugin", QOR_PROBE_PLUGIN_PATH});
  // Stops here on failure, because every check below reads the listing; the command's error text
  // is printed as the reason.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("Qor Host Probe\n"));
  EXPECT_THAT(r.out, HasSubstr("unique ID     QPRB\n"));
  EXPECT_THAT(r.out, HasSubstr("kind          effect, FFGL API 2.1\n"));
  EXPECT_THAT(r.out, HasSubstr("version       0.3\n"));
  EXPECT_THAT(r.out, HasSubstr("inputs        1 to 1\n"));
  EXPECT_THAT(r.out, HasSubstr("Parameters (8)\n"));
  EXPECT_THAT(r.out, HasSubstr("display name"));

  const std::string fault = ParameterLine(r.out, "Fault_Mode");
  EXPECT_THAT(fault, HasSubstr("Fault Mode"));
  EXPECT_THAT(fault, HasSubstr("option"));
  EXPECT_THAT(fault, HasSubstr("0=None  1=Draw_Framebuffer"));
  // Choices are numbered from 0, so the last one being 10 agrees with the 11 choices counted
  // below.
  EXPECT_THAT(fault, HasSubstr("10=Blending"));
  EXPECT_THAT(fault, HasSubstr("11 choices"));
  EXPECT_THAT(fault, Not(HasSubstr(" .. ")));  // an option has choices, not a range
  const std::string level = ParameterLine(r.out, "Level");
  EXPECT_THAT(level, HasSubstr("standard"));
  EXPECT_THAT(level, HasSubstr("-2 .. 6"));
  EXPECT_THAT(level, HasSubstr("0.25"));
  EXPECT_THAT(level, HasSubstr("(hidden)  group Extras"));
  // The quotes are part of the expected output: a text value is printed inside them.
  EXPECT_THAT(ParameterLine(r.out, "Note"), HasSubstr("\"probe\""));
  EXPECT_THAT(ParameterLine(r.out, "Gain"), HasSubstr("0 .. 1"));
}

TEST_F(InfoCommand, ColumnsLineUp) {
  const Outcome r = Emberlattix({"info", "--plugin", QOR_PROBE_PLUGIN_PATH});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto header = r.out.find("Parameters (8)\n");
  ASSERT_NE(header, std::string::npos) << r.out;
  // 15 is the length of "Parameters (8)" plus its line break, so reading starts at the column
  // headings. A count of two digits would change both the searched text and this offset.
  std::istringstream lines(r.out.substr(header + 15));
  std::string headerLine, line;
  std::getline(lines, headerLine);
  // The position of "type" in the heading is the offset at which each row is cut below, so the
  // rows are measured against the heading and not against a fixed column.
  const auto typeColumn = headerLine.find("type");
  ASSERT_NE(typeColumn, std::string::npos);
  int rows = 0;
  // The table ends at the first empty line or at the end of the output, whichever comes first.
  while (std::getline(lines, line) && !line.empty()) {
    ++rows;
    // Takes the word from the type column up to the next space. A row shifted by one place gives
    // "tandard" or an empty string instead of "standard", which is not in the list. If no space
    // follows, the length is very large and substr stops at the end of the line.
    const std::string type = line.substr(typeColumn, line.find(' ', typeColumn) - typeColumn);
    EXPECT_THAT((std::vector<std::string>{"standard", "option", "text"}), ::testing::Contains(type))
        << "misaligned line: " << line;
  }
  // Also catches a loop that ended early or never ran, in which case no row would have been
  // checked.
  EXPECT_EQ(rows, 8);
}

// The real plugin's options report the default range 0 .. 1 through code 41 while their values
// are the positions of up to a dozen choices: the listing counts the choices instead.
TEST_F(InfoCommand, OptionsOfTheBuiltPluginShowTheirChoicesNotARange) {
  const Outcome r = Emberlattix({"params", "--plugin", qortest::BuiltPluginPath()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    // Headings and parameters of other types are passed over; only rows with the separate word
    // "option" are counted and checked.
    if (line.find(" option ") == std::string::npos) continue;
    ++options;
    EXPECT_THAT(line, Not(HasSubstr(" .. "))) << line;
    // Expects a count, one more column without spaces, then a choice list that starts at value 0,
    // as in " 3 choices  0  0=None". The plural is part of the pattern, so an option with a single
    // choice would not match.
    EXPECT_THAT(line, ::testing::ContainsRegex(" [0-9]+ choices +[^ ]+ +0=")) << line;
  }
  // Without this, a listing with no option rows would pass, since the checks in the loop would
  // never run.
  EXPECT_GT(options, 0) << r.out;
}

TEST(Listing, AnOptionCountsItsChoicesInTheRangeColumn) {
  host_emulator::ParameterInfo option;
  option.name = "Material";
  option.type = ffgl::kParamOption;
  option.minimum = 0;
  option.maximum = 1;  // what a plugin answers when it sets no range
  option.optionLabels = {"None", "Auto", "Fragment"};
  option.optionValues = {0, 1, 2};
  // The copy keeps the 0 to 1 range and the type, so the two parameters differ only in name and
  // choices.
  host_emulator::ParameterInfo single = option;
  single.name = "Only";
  single.optionLabels = {"One"};
  single.optionValues = {0};
  const std::string text = qor::cli::FormatParameters({option, single});
  EXPECT_THAT(ParameterLine(text, "Material"), HasSubstr("option  3 choices  0"));
  EXPECT_THAT(ParameterLine(text, "Material"), HasSubstr("0=None  1=Auto  2=Fragment"));
  // The space after "choice" matters: it rules out "1 choices", so the singular form is really
  // tested.
  EXPECT_THAT(ParameterLine(text, "Only"), HasSubstr("1 choice "));
  // Searches the whole text, so neither of the two parameters may show its range.
  EXPECT_THAT(text, Not(HasSubstr("0 .. 1")));
}

TEST_F(InfoCommand, WithoutGlListsThePrototypeWithoutDisplayNames) {
  // The path macro is joined to "--plugin=" by the compiler, so it must be a string literal. This
  // also runs the form with an equals sign, where the other tests pass the path as a separate
  // argument.
  const Outcome r = Emberlattix({"info", "--no-gl", "--plugin=" QOR_PROBE_PLUGIN_PATH});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Parameters (8)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("display name")));
  EXPECT_THAT(r.out, Not(HasSubstr("Fault Mode")));
  // The choices are listed without an instance too; what is absent is the display name, "Fault
  // Mode" beside the name "Fault_Mode".
  EXPECT_THAT(ParameterLine(r.out, "Fault_Mode"), HasSubstr("10=Blending"));
}

TEST(InfoCommandErrors, WrongUseAndMissingPluginsAreReported) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Wrong use and a failed run have different exit statuses. The last two rows fail at different
  // steps: the first path names no file, while CMakeLists.txt is there but is not a module, so it
  // gets as far as loading.
  const Case cases[] = {
      {{}, qor::cli::kExitUsage, "usage: emberlattix"},
      {{"paint"}, qor::cli::kExitUsage, "unknown command \"paint\""},
      {{"info", "--plugn", "x"}, qor::cli::kExitUsage, "unknown option --plugn"},
      {{"info", "--plugin"}, qor::cli::kExitUsage, "--plugin needs a value"},
      {{"info", "--no-gl=1"}, qor::cli::kExitUsage, "--no-gl takes no value"},
      {{"info", "stray"}, qor::cli::kExitUsage, "unexpected argument \"stray\""},
      {{"info", "--no-gl", "--plugin", "/nonexistent/P.so"},
       qor::cli::kExitFailure,
       "no plugin at /nonexistent/P.so"},
      {{"info", "--no-gl", "--plugin", QOR_SOURCE_DIR "/CMakeLists.txt"},
       qor::cli::kExitFailure,
       "cannot load plugin"},
  };
  for (const Case& c : cases) {
    const Outcome r = Emberlattix(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_THAT(r.err, HasSubstr(c.message)) << ::testing::PrintToString(c.args);
    // An error must leave standard output empty, so that a caller reading the listing never takes
    // a message for data. This covers the usage text printed when no command is given.
    EXPECT_EQ(r.out, "");
  }
}

// Help that was asked for is a success with status 0, unlike the usage text shown for an empty
// command line, which goes to the error output with the usage status.
TEST(InfoCommandErrors, HelpGoesToStandardOutput) {
  const Outcome r = Emberlattix({"help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("info"));
  EXPECT_THAT(r.out, HasSubstr("--plugin PATH"));
}

TEST(PluginLocation, PrefersTheModuleBesideTheCommand) {
  const fs::path built(QOR_PLUGIN_PATH);
  const fs::path dir = fs::temp_directory_path() / "qor_plugin_location";
  // Clears what an interrupted run may have left; an old module here would break the first check,
  // which needs the folder empty.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path beside = dir / built.filename();
  // The command itself is never created: only the folder part of this path matters to the lookup.
  const std::string program = (dir / "emberlattix").string();
  // Nothing beside it yet: the build's own module.
  EXPECT_EQ(fs::path(qor::cli::DefaultPluginPath(program)), built);
  // An empty file is enough, as the lookup picks a path without loading it. The temporary stream
  // closes at the end of this statement, so the file is there for the next line.
  std::ofstream(beside) << "";
  EXPECT_EQ(fs::path(qor::cli::DefaultPluginPath(program)), beside);
  // Started through PATH, argv[0] has no folder.
  EXPECT_EQ(fs::path(qor::cli::DefaultPluginPath("emberlattix")), built);
  fs::remove_all(dir);
}

TEST(CommandLine, RepeatedOptionsKeepTheirOrder) {
  qor::cli::Grammar grammar;
  std::vector<std::string> sets;
  bool quiet = false, loud = false;
  // The grammar is given the addresses of these variables and Parse writes through them, so they
  // must outlive the call.
  grammar.Texts("set", "NAME=VALUE", "", &sets);
  grammar.Flag("quiet", "", &quiet);
  grammar.Flag("loud", "", &loud);
  std::string error;
  // Only the first equals sign separates option from value: "--set=B=2" gives the value "B=2".
  ASSERT_TRUE(grammar.Parse({"--set", "A=1", "--quiet", "--set=B=2"}, &error)) << error;
  EXPECT_EQ(sets, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_TRUE(quiet);
  EXPECT_TRUE(grammar.Given("quiet"));
  EXPECT_FALSE(loud);
  EXPECT_FALSE(grammar.Given("loud"));
}

TEST(CommandLine, GrammarKeepsRepeatedValuesInOrderAndTheLastOfOthers) {
  qor::cli::Grammar grammar;
  std::vector<std::string> sets;
  std::string output = "default";
  std::string plugin = "untouched";
  bool quiet = false, loud = false;
  double fps = 30;
  int width = 0, height = 0;
  grammar.Texts("set", "NAME=VALUE", "a parameter", &sets);
  grammar.Text("output", "PATH", "where", &output);
  grammar.Text("plugin", "PATH", "which", &plugin);
  grammar.Flag("quiet", "no progress", &quiet);
  grammar.Flag("loud", "more", &loud);
  // The limits are given as a pair. For Number the lower one is excluded and the upper one
  // included, so 0 is refused and 1000 is in range.
  grammar.Number("fps", "F", "rate", {0, 1000}, &fps);
  grammar.Size("size", "size", 64, &width, &height);
  std::string error;
  // --output is given twice, once in each form, and the later "b" replaces "a"; --set collects its
  // three values instead. "8x4" is split into width 8 and height 4.
  ASSERT_TRUE(grammar.Parse({"--set", "A=1", "--quiet", "--output", "a", "--set=B=2", "--output=b",
                             "--fps", "24", "--size", "8x4", "--set", "C=-1"},
                            &error))
      << error;
  EXPECT_EQ(sets, (std::vector<std::string>{"A=1", "B=2", "C=-1"}));
  EXPECT_EQ(output, "b");
  EXPECT_EQ(plugin, "untouched");  // not given: the caller's default stands
  EXPECT_TRUE(quiet);
  EXPECT_FALSE(loud);
  EXPECT_EQ(fps, 24);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 4);
  EXPECT_TRUE(grammar.Given("output"));
  EXPECT_FALSE(grammar.Given("plugin"));
  // A value that looks like an option is still the value of the option before it.
  ASSERT_TRUE(grammar.Parse({"--output", "-y.mp4"}, &error)) << error;
  // This is a second Parse on the same grammar, and its value replaces the "b" left by the first
  // one.
  EXPECT_EQ(output, "-y.mp4");
}

TEST(CommandLine, GrammarSaysWhatIsWrongInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each row breaks one rule. The number of twenty digits is too large for a 64-bit integer, yet
  // it must be reported as outside the range, with its digits as typed, and not as something that
  // is no number.
  const Case cases[] = {
      {{"--sizes", "1x1"}, "unknown option --sizes"},
      {{"--sizes=1x1"}, "unknown option --sizes"},
      {{"stray"}, "unexpected argument \"stray\""},
      {{"--frames"}, "--frames needs a value"},
      {{"--quiet=no"}, "--quiet takes no value"},
      {{"--frames", "2", "--seconds", "1"}, "give either --frames or --seconds, not both"},
      {{"--size", "65x1"}, "--size 65x1: each side must be 1 to 64"},
      {{"--size", "big"}, "--size \"big\" is not a size like 1280x720"},
      {{"--fps", "0"}, "--fps 0 is outside (0, 1000]"},
      {{"--fps", "fast"}, "--fps \"fast\" is not a number"},
      {{"--frames", "1.5"}, "--frames \"1.5\" is not a whole number"},
      {{"--frames", "0"}, "--frames 0 is outside [1, 100]"},
      {{"--frames", "99999999999999999999"}, "--frames 99999999999999999999 is outside [1, 100]"},
      {{"--mode", "fast"}, "--mode \"fast\" is not one of loop, hold"},
      {{"--input", ""}, "--input needs a file or folder name"},
  };
  for (const Case& c : cases) {
    // A new grammar for each row, so that options given in one row cannot count in the next, for
    // instance towards the rule on --frames and --seconds.
    qor::cli::Grammar grammar;
    bool quiet = false;
    int frames = 0, width = 0, height = 0;
    double fps = 0;
    std::string seconds, mode, input;
    grammar.Flag("quiet", "", &quiet);
    // Whole includes both limits: 1 and 100 are accepted, and 0 is reported as outside [1, 100].
    grammar.Whole("frames", "N", "", {1, 100}, &frames);
    grammar.Text("seconds", "S", "", &seconds);
    grammar.Exclusive("frames", "seconds");
    grammar.Size("size", "", 64, &width, &height);
    grammar.Number("fps", "F", "", {0, 1000}, &fps);
    grammar.Choice("mode", "MODE", "", {"loop", "hold"}, &mode);
    grammar.Path("input", "PATH", "", &input);
    std::string error;
    EXPECT_FALSE(grammar.Parse(c.args, &error)) << ::testing::PrintToString(c.args);
    // Compares the whole message, so an extra line or a usage text after it would fail too.
    EXPECT_EQ(error, c.message) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, UsageListsTheDeclaredOptionsInOrderAndHidesInternalOnes) {
  qor::cli::Grammar grammar;
  std::string text, hidden;
  bool flag = false;
  std::vector<std::string> positionals;
  grammar.Text("output", "PATH", "where the frames go", &text);
  grammar.Flag("quiet", "no progress line", &flag);
  // A hidden option is parsed like the others but has no line in the usage text.
  grammar.Hidden("run-check", &hidden);
  grammar.Positionals("plugin", "the module", &positionals);
  // Help texts start after 25 characters: "--output PATH" is 13 long, with 2 spaces before it and
  // 10 after. The comparison is exact, so it also shows that neither the hidden option nor the
  // positionals are listed.
  EXPECT_EQ(grammar.Usage(),
            "  --output PATH          where the frames go\n"
            "  --quiet                no progress line\n");
  std::string error;
  // "clock" belongs to --run-check, so the positionals are the two words around it, in their
  // order.
  ASSERT_TRUE(grammar.Parse({"a.so", "--run-check", "clock", "b.so"}, &error)) << error;
  EXPECT_EQ(hidden, "clock");
  EXPECT_EQ(positionals, (std::vector<std::string>{"a.so", "b.so"}));
}

// What the rules accept and which options exclude each other is part of the help, from the same
// declarations that check them.
TEST(CommandLine, UsageShowsRangesAndExclusions) {
  qor::cli::Grammar grammar;
  double fps = 0;
  int frames = 0, width = 0, height = 0;
  std::string seconds;
  grammar.Number("fps", "F", "rate", {0, 1000}, &fps);
  grammar.Whole("frames", "N", "length", {1, 100}, &frames);
  grammar.Text("seconds", "S", "length in seconds", &seconds);
  grammar.Exclusive("frames", "seconds");
  grammar.Size("size", "output size", 64, &width, &height);
  // The exclusion is declared once but appears on both options, after the range where there is
  // one. Size supplies its own placeholder, WxH.
  EXPECT_EQ(grammar.Usage(),
            "  --fps F                rate; range (0, 1000]\n"
            "  --frames N             length; range [1, 100] (not with --seconds)\n"
            "  --seconds S            length in seconds (not with --frames)\n"
            "  --size WxH             output size; sides 1 to 64\n");
}

TEST(Listing, NumbersAreShortAndNanIsNamed) {
  // 0.05 has no exact float value; widened and printed with all its digits it would show a long
  // tail, so the short form has to be asked for.
  EXPECT_EQ(qor::cli::FormatNumber(0.05f), "0.05");
  EXPECT_EQ(qor::cli::FormatNumber(1.0f), "1");
  EXPECT_EQ(qor::cli::FormatNumber(-2.5f), "-2.5");
  EXPECT_EQ(qor::cli::FormatNumber(std::numeric_limits<float>::quiet_NaN()), "nan");
}

}  // namespace
