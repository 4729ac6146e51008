/*
 * Checks flag parsing and the help's flag list through tables of argument lists. A helper builds a
 * new set with one boolean and one text flag for each list and returns the resulting values and
 * the remaining arguments, so that no case sees the state of another. Failing inputs are compared
 * by their exact message, since that text is what a user reads.
 */
#include "cmd/flag.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlo::cmd {
namespace {

struct Parsed {
  bool check = false;
  std::string out = "dflt";
  std::vector<std::string> rest;
};

// The flags point into the local result, so it must exist before they are defined; by the time it
// is returned, parsing is over and the pointers are no longer used.
Parsed ParseArgs(const std::vector<std::string>& args) {
  Parsed p;
  FlagSet flags("test");
  flags.Bool(&p.check, "check", false, "");
  flags.String(&p.out, "out", "dflt", "");
  flags.Parse(args);
  p.rest = flags.Args();
  return p;
}

TEST(FlagSet, Parses) {
  struct Case {
    std::vector<std::string> args;
    bool check;
    std::string out;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{}, false, "dflt", {}},
      {{"-check"}, true, "dflt", {}},
      {{"--check"}, true, "dflt", {}},
      {{"-check=false"}, false, "dflt", {}},
      {{"--check=T"}, true, "dflt", {}},
      {{"-check", "false"}, true, "dflt", {"false"}},  // a boolean takes no separate value
      {{"-out", "a.tar"}, false, "a.tar", {}},
      {{"--out=a=b"}, false, "a=b", {}},
      {{"-out="}, false, "", {}},
      {{"-out", "-check"}, false, "-check", {}},  // the next argument is the value, whatever it is
      {{"x", "-check"}, false, "dflt", {"x", "-check"}},  // flags stop at the first positional
      {{"-check", "--", "-out"}, true, "dflt", {"-out"}},
      {{"-", "-check"}, false, "dflt", {"-", "-check"}},
  };
  for (const Case& c : cases) {
    // The printed arguments identify the failing row of the table.
    std::string name = ::testing::PrintToString(c.args);
    Parsed p = ParseArgs(c.args);
    EXPECT_EQ(p.check, c.check) << name;
    EXPECT_EQ(p.out, c.out) << name;
    EXPECT_EQ(p.rest, c.rest) << name;
  }
}

TEST(FlagSet, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages name the flag with one dash and without its value, however it was typed: "--nope=1"
  // is reported as -nope. Syntax errors repeat the whole argument instead.
  const Case cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-out"}, "flag needs an argument: -out"},
      {{"-check=yes"}, "invalid boolean value \"yes\" for -check: parse error"},
      {{"---check"}, "bad flag syntax: ---check"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-h"}, "flag: help requested"},
      {{"--help"}, "flag: help requested"},
  };
  for (const Case& c : cases) {
    try {
      ParseArgs(c.args);
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << ::testing::PrintToString(c.args) << " parsed";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message) << ::testing::PrintToString(c.args);
    }
  }
  try {
    ParseArgs({"-h"});
  } catch (const Error& e) {
    // Callers recognise the help request by the sentinel, which comparing the text alone would not
    // prove.
    EXPECT_TRUE(errors::Is(e, kErrHelp));
  }
}

// The help's flag list: names in order, values named by the back-quoted word of the usage,
// one column for the texts, a text flag's default when it has one.
TEST(FlagSet, Defaults) {
  bool check = false;
  std::string out, zone;
  FlagSet flags("test");
  EXPECT_EQ(flags.Defaults(), "");
  // Defined out of name order to show that the output is sorted.
  flags.String(&zone, "timezone", "Europe/Rome", "the marina's `TZ`");
  flags.Bool(&check, "check", false, "exit 1 when something is pending");
  flags.String(&out, "out", "", "where to write");
  // The longest head, "  --timezone TZ", has 15 characters; two spaces follow, so each text starts
  // after 17.
  EXPECT_EQ(flags.Defaults(),
            "  --check        exit 1 when something is pending\n"
            "  --out VALUE    where to write\n"
            "  --timezone TZ  the marina's TZ (default Europe/Rome)\n");
  // The default is in the variable although Parse was never called.
  EXPECT_EQ(zone, "Europe/Rome");
}

}  // namespace
}  // namespace vorlo::cmd
