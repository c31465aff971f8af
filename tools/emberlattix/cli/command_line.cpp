/*
 * Declares a command's options on top of CLI11 and turns parse failures into short messages. A
 * caller first registers each option with a pointer to the variable that receives it, then calls
 * Parse, which writes through those pointers, and can then ask Given what was on the command line.
 * The pointers are kept until Parse runs, so the variables must live, unmoved, at least that long.
 * An option that is absent leaves its variable as it was, which is how defaults work. Number and
 * size texts go through the Read functions, whose error text is passed on by Refuse.
 */
#include "tools/emberlattix/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "tools/emberlattix/cli/listing.h"

namespace qor::cli {

// Defined here so that the header can hold a pointer to it without knowing any CLI11 type.
struct Grammar::Parser {
  CLI::App app;
};

namespace {

// Option names are passed in without dashes; the CLI11 lookups and the messages built here need
// them with dashes.
std::string Dashed(const std::string& name) { return "--" + name; }

// A value refused by its rule stops the parse with our own message; CLI11 passes it through.
[[noreturn]] void Refuse(const std::string& message) { throw CLI::ValidationError(message); }

// The accepted values as the help shows them, in the notation of the messages that refuse others.
std::string WithRange(const std::string& help, const std::string& range) {
  // An empty help gives just the range; otherwise "frames to draw" becomes "frames to draw; range
  // [1, 100]".
  return help + (help.empty() ? "" : "; ") + range;
}

// Only the lower end can be open, shown by "("; the upper end is printed as included. The
// narrowing to float affects this text alone, as ReadNumber is given the rule itself.
std::string RangeOf(NumberRule rule) {
  return std::string("range ") + (rule.minimumIncluded ? "[" : "(") +
         FormatNumber(static_cast<float>(rule.minimum)) + ", " +
         FormatNumber(static_cast<float>(rule.maximum)) + "]";
}

std::string RangeOf(WholeRule rule) {
  return "range [" + std::to_string(rule.minimum) + ", " + std::to_string(rule.maximum) + "]";
}

}  // namespace

// These settings come before any option is added because CLI11 copies the option defaults into an
// option at the moment it is created.
Grammar::Grammar() : parser_(std::make_unique<Parser>()) {
  CLI::App& app = parser_->app;
  // "--help" is answered by the emberlattix command before a subcommand parses anything.
  app.set_help_flag();
  // On Windows CLI11 takes "/name" for an option by default; our options are "--name" on every
  // platform, and a word starting with "/" is a path (wine hands Unix paths to the program too).
  app.allow_windows_style_options(false);
  // An option given twice keeps its last value, as a later word on a command line usually wins;
  // the repeatable options say otherwise for themselves.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Has to be here, where Parser is complete, for unique_ptr to be able to delete it.
Grammar::~Grammar() = default;

void Grammar::Text(const std::string& name, const std::string& valueName, const std::string& help,
                   std::string* value) {
  parser_->app
      .add_option_function<std::string>(
          Dashed(name), [value](const std::string& text) { *value = text; }, help)
      ->type_name(valueName);
}

void Grammar::Path(const std::string& name, const std::string& valueName, const std::string& help,
                   std::string* value, const std::string& what) {
  // The callback runs during Parse, after this call has returned, so name and what are captured by
  // value; a reference could dangle by then.
  parser_->app
      .add_option_function<std::string>(
          Dashed(name),
          [name, value, what](const std::string& text) {
            if (text.empty()) Refuse(Dashed(name) + " needs " + what);
            *value = text;
          },
          help)
      ->type_name(valueName);
}

void Grammar::Texts(const std::string& name, const std::string& valueName, const std::string& help,
                    std::vector<std::string>* values) {
  // Each occurrence takes exactly one word and all occurrences are collected: "--name a --name b
  // c" yields a and b and leaves c for the positionals. Without TakeAll the TakeLast default would
  // apply, and without the ban on extra arguments the vector option could swallow c.
  parser_->app.add_option(Dashed(name), *values, help)
      ->type_name(valueName)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void Grammar::Flag(const std::string& name, const std::string& help, bool* value) {
  parser_->app.add_flag_callback(
      Dashed(name), [value]() { *value = true; }, help);
  // Parse looks here to refuse "--name=value" for switches. The callback can only set true, so the
  // caller supplies the false.
  flags_.push_back(Dashed(name));
}

void Grammar::Number(const std::string& name, const std::string& valueName, const std::string& help,
                     NumberRule rule, double* value) {
  // Declared as a string so that CLI11 does no number conversion of its own and a bad value gets
  // the message from ReadNumber.
  parser_->app
      .add_option_function<std::string>(
          Dashed(name),
          [name, rule, value](const std::string& text) {
            std::string error;
            if (!ReadNumber(name, text, rule, value, &error)) Refuse(error);
          },
          WithRange(help, RangeOf(rule)))
      ->type_name(valueName);
}

void Grammar::Whole(const std::string& name, const std::string& valueName, const std::string& help,
                    WholeRule rule, long long* value) {
  parser_->app
      .add_option_function<std::string>(
          Dashed(name),
          [name, rule, value](const std::string& text) {
            std::string error;
            if (!ReadWhole(name, text, rule, value, &error)) Refuse(error);
          },
          WithRange(help, RangeOf(rule)))
      ->type_name(valueName);
}

void Grammar::Whole(const std::string& name, const std::string& valueName, const std::string& help,
                    WholeRule rule, int* value) {
  // Rules for an int stay within an int; the check happens in long long.
  parser_->app
      .add_option_function<std::string>(
          Dashed(name),
          [name, rule, value](const std::string& text) {
            std::string error;
            // The value goes through v, so a refused text leaves the caller's int untouched and
            // the narrowing happens only after the range check.
            long long v = 0;
            if (!ReadWhole(name, text, rule, &v, &error)) Refuse(error);
            *value = static_cast<int>(v);
          },
          WithRange(help, RangeOf(rule)))
      ->type_name(valueName);
}

void Grammar::Size(const std::string& name, const std::string& help, int maxSide, int* width,
                   int* height) {
  parser_->app
      .add_option_function<std::string>(
          Dashed(name),
          [name, maxSide, width, height](const std::string& text) {
            std::string error;
            if (!ReadSize(name, text, maxSide, width, height, &error)) Refuse(error);
          },
          WithRange(help, "sides 1 to " + std::to_string(maxSide)))
      ->type_name("WxH");
}

void Grammar::Sizes(const std::string& name, const std::string& help, int maxSide,
                    std::vector<std::pair<int, int>>* sizes) {
  parser_->app
      .add_option_function<std::vector<std::string>>(
          Dashed(name),
          [name, maxSide, sizes](const std::vector<std::string>& texts) {
            // Sizes are gathered aside and assigned at the end, so one bad entry leaves *sizes
            // unchanged, and good ones replace the defaults instead of being added to them.
            std::vector<std::pair<int, int>> read;
            for (const auto& text : texts) {
              std::pair<int, int> size;
              std::string error;
              if (!ReadSize(name, text, maxSide, &size.first, &size.second, &error)) Refuse(error);
              read.push_back(size);
            }
            *sizes = read;
          },
          WithRange(help, "sides 1 to " + std::to_string(maxSide)))
      ->type_name("WxH")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void Grammar::Choice(const std::string& name, const std::string& valueName, const std::string& help,
                     const std::vector<std::string>& choices, std::string* value) {
  parser_->app
      .add_option_function<std::string>(
          Dashed(name),
          [name, choices, value](const std::string& text) {
            // The match is exact, including case. For choices a and b the word "A" is refused with
            // a message ending in "is not one of a, b".
            if (std::find(choices.begin(), choices.end(), text) == choices.end()) {
              std::string list;
              for (const auto& c : choices) list += (list.empty() ? "" : ", ") + c;
              Refuse(Dashed(name) + " \"" + text + "\" is not one of " + list);
            }
            *value = text;
          },
          help)
      ->type_name(valueName);
}

void Grammar::Positionals(const std::string& name, const std::string& help,
                          std::vector<std::string>* values) {
  // A name without dashes is what makes CLI11 treat this as positional, so Dashed must not be
  // applied here.
  parser_->app.add_option(name, *values, help);
}

void Grammar::Hidden(const std::string& name, std::string* value) {
  // The empty group keeps the option out of Usage, while Parse still accepts it.
  parser_->app.add_option(Dashed(name), *value)->group("");
}

void Grammar::Exclusive(const std::string& first, const std::string& second) {
  // Both options must already be registered, since get_option throws for a name it does not know.
  CLI::Option* a = parser_->app.get_option(Dashed(first));
  CLI::Option* b = parser_->app.get_option(Dashed(second));
  a->excludes(b);
  b->excludes(a);
}

// Returns true on success and otherwise sets *error. Callbacks run one after another, so some
// variables may already hold new values when it returns false.
bool Grammar::Parse(const std::vector<std::string>& args, std::string* error) {
  // CLI11 lets a switch take "=true" and the like; ours take no value at all.
  for (const auto& arg : args) {
    const auto eq = arg.find('=');
    // Done before CLI11 sees the words: with the switch "--fast" registered, "--fast=true" stops
    // here with "--fast takes no value".
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos &&
        std::find(flags_.begin(), flags_.end(), arg.substr(0, eq)) != flags_.end()) {
      *error = arg.substr(0, eq) + " takes no value";
      return false;
    }
  }
  CLI::App& app = parser_->app;
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 pops from the back
  // The specific errors derive from CLI::ParseError, so their handlers must stay ahead of the
  // general one, which would otherwise take them all. Refusals from the callbacks end up in that
  // last handler, with their text unchanged.
  try {
    app.parse(reversed);
  } catch (const CLI::ExtrasError&) {
    const auto extras = app.remaining();
    const std::string first = extras.empty() ? std::string() : extras.front();
    // Only the first leftover word is reported. "--foo=3" becomes "unknown option --foo", while a
    // lone "-" counts as an argument.
    if (first.size() > 1 && first.front() == '-')
      *error = "unknown option " + first.substr(0, first.find('='));
    else
      *error = "unexpected argument \"" + first + "\"";
    return false;
  } catch (const CLI::ExcludesError& e) {
    // "--frames excludes --seconds"
    const std::string what = e.what();
    // The separator is 10 characters long. In the example it is found at 8, so the second name
    // starts at 18 and the message reads "give either --frames or --seconds, not both".
    const auto at = what.find(" excludes ");
    *error = at == std::string::npos ? what
                                     : "give either " + what.substr(0, at) + " or " +
                                           what.substr(at + 10) + ", not both";
    return false;
  } catch (const CLI::ArgumentMismatch& e) {
    // "--frames: 1 required N missing": the option's value is missing.
    const std::string what = e.what();
    // The example becomes "--frames needs a value"; a mismatch worded in another way is passed on
    // as it is.
    const auto colon = what.find(':');
    *error = colon != std::string::npos && what.find(" required ") != std::string::npos
                 ? what.substr(0, colon) + " needs a value"
                 : what;
    return false;
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  return true;
}

// Tells an explicit value from a default even when the two are equal. It is meaningful only after
// Parse, and the name must be a registered option.
bool Grammar::Given(const std::string& name) const { return parser_->app.count(Dashed(name)) > 0; }

std::string Grammar::Usage() const {
  std::string text;
  for (const CLI::Option* option : parser_->app.get_options()) {
    // Skips hidden options, whose group is empty, and positionals, which have no long name.
    if (option->get_group().empty() || option->get_lnames().empty()) continue;
    std::string head = "  --" + option->get_lnames().front();
    if (option->get_type_size() != 0 && !option->get_type_name().empty())
      head += " " + option->get_type_name();
    // Only short heads are padded, because resize would cut a longer one. "  --size WxH" has 12
    // characters and gets 12 spaces; a head over 24 just pushes its description to the right.
    if (head.size() < 24) head.resize(24, ' ');
    std::string description = option->get_description();
    for (const CLI::Option* other : option->get_excludes())
      description += " (not with " + other->get_name() + ")";
    text += head + " " + description + "\n";
  }
  return text;
}

}  // namespace qor::cli
