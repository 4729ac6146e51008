/*
 * Runs whole command lines with a map as the environment and checks the exit code, standard output
 * and the error stream. The fixture gives each test an absent data directory, a secret key and a
 * fake terminal; a test changes one of these and calls Run, often several times. Later calls see
 * the database that earlier ones left, so the order of steps inside a test matters. An invalid log
 * level serves as a probe: it makes loading the configuration fail and so shows how far a command
 * got.
 */
#include "cmd/cmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "base/test_dir.h"
#include "cmd/run_test_util.h"
#include "migrations/runner.h"

namespace vorlo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using testing::FakeTerminal;
using testing::Result;
constexpr const char* kKey = testing::kTestKey;

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorlo::TestDir("vorlo-cmd");
    // Leaves the directory absent, so a test can prove that a command wrote nothing by checking
    // that it still does not exist.
    std::filesystem::remove_all(dir_);
    env_ = {{"VORLO_SECRET_KEY", kKey}, {"VORLO_DATA_DIR", dir_.string()}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reads the environment and the terminal at the time of the call, so a change between two calls
  // takes effect in the second.
  Result Run(std::vector<std::string> args, std::string input = "") {
    return testing::RunCommand(args, env_, terminal_, input);
  }

  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
  FakeTerminal terminal_;
};

TEST_F(CommandTest, UsageErrors) {
  // A configuration that cannot load: every usage error must be found before it is read.
  env_["VORLO_LOG_LEVEL"] = "loud";
  struct Case {
    std::vector<std::string> args;
    // Without the `vorlo: ` prefix and the usage text, which the loop adds.
    std::string message;
  };
  // Messages name a flag with one dash however it was typed: `--port` is reported as `-port`.
  const Case cases[] = {
      {{}, "missing command"},
      {{"frob"}, "unknown command \"frob\""},
      {{"Serve"}, "unknown command \"Serve\""},
      {{"seed"}, "unknown seed command (want: seed demo)"},
      {{"seed", "demos"}, "unknown seed command (want: seed demo)"},
      {{"admin"}, "unknown admin command (want: admin create)"},
      {{"admin", "delete"}, "unknown admin command (want: admin create)"},
      {{"serve", "extra"}, "serve: unexpected argument \"extra\""},
      {{"serve", "--port", "1"}, "serve: flag provided but not defined: -port"},
      {{"migrate"}, "migrate: want up or status"},
      {{"migrate", "down"}, "migrate: unknown subcommand \"down\""},
      {{"migrate", "up", "--check"}, "migrate up: flag provided but not defined: -check"},
      {{"migrate", "status", "--check=maybe"},
       "migrate status: invalid boolean value \"maybe\" for -check: parse error"},
      {{"migrate", "status", "now"}, "migrate status: unexpected argument \"now\""},
      {{"admin", "create", "--email", "a@b.it", "--name", "A"},
       "admin create: --email, --name and --org are required"},
      {{"admin", "create", "--email", "a@b.it", "--name", "A", "--org", "O", "--marina", "M"},
       "admin create: --marina and --slug go together"},
      {{"admin", "create", "--email"}, "admin create: flag needs an argument: -email"},
      {{"seed", "demo", "--reset"},
       "seed demo --reset wipes the database: it runs only with VORLO_DEMO_INSTANCE=true"},
      {{"backup"}, "backup: --out is required"},
      {{"backup", "--out"}, "backup: flag needs an argument: -out"},
      {{"restore", "--force"}, "restore: --in is required"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    std::string name = ::testing::PrintToString(c.args);
    // Code 2 also proves the order: had the configuration been read first, the bad log level would
    // have given 1.
    EXPECT_EQ(r.code, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, "vorlo: " + c.message + "\n\n" + std::string(UsageText())) << name;
  }
}

TEST_F(CommandTest, ResetNeedsTheDemoInstanceExactly) {
  // Near misses of "true", the one accepted value, and the empty string.
  for (const char* value : {"TRUE", "1", "yes", ""}) {
    env_["VORLO_DEMO_INSTANCE"] = value;
    EXPECT_EQ(Run({"seed", "demo", "--reset"}).code, 2) << value;
  }
  // An installation that is not the demo is refused whole, and keeps its marina.
  env_["VORLO_ADMIN_PASSWORD"] = "correct-horse-battery";
  Result made = Run({"admin", "create", "--email", "o@example.com", "--name", "O", "--org", "Org",
                     "--marina", "Porto", "--slug", "porto-uno"});
  ASSERT_EQ(made.code, 0) << made.err;
  env_["VORLO_DEMO_INSTANCE"] = "true";
  // The variable now permits the reset, so the refusal has to come from a look at the database
  // itself, with code 1 instead of 2.
  Result r = Run({"seed", "demo", "--reset"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "vorlo: seed: the database is not a demo database: the organization is not Vorlo "
            "Demo\n");
  // No `demo reset` line, so the command stopped before reporting a wipe.
  EXPECT_EQ(r.out, "");
  // The slug differs from the first run, so the clash can come only from the email, which proves
  // that the first owner is still there.
  Result again = Run({"admin", "create", "--email", "o@example.com", "--name", "O", "--org", "Org",
                      "--marina", "Porto", "--slug", "porto-dos"});
  EXPECT_THAT(again.err, HasSubstr("a user with this email already exists"));
}

TEST_F(CommandTest, HelpAndVersion) {
  for (const char* help : {"help", "-h", "--help"}) {
    // `ignored` is no command, so the general text appears instead of the help of one command.
    Result r = Run({help, "ignored"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, UsageText());
    EXPECT_EQ(r.err, "");
  }
  env_.clear();  // version needs no configuration
  // Built from the same functions the command uses, so a new migration or compiler does not break
  // the test.
  std::string want = "vorlo v1.0.0 (" + ToolchainVersion() + ", schema " +
                     std::to_string(migrations::Latest("sqlite")) + ")\n";
  for (const char* version : {"version", "-v", "--version"}) {
    Result r = Run({version});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, want);
  }
  // Neither help nor version may create the data directory.
  EXPECT_FALSE(std::filesystem::exists(dir_));
}

// Every command answers -h and --help with its own synopsis, what it does and its flags, on
// standard output with exit code 0, before any configuration is read.
TEST_F(CommandTest, EachCommandHasItsHelp) {
  // Help answered only after loading the configuration would fail on this value with code 1.
  env_["VORLO_LOG_LEVEL"] = "loud";
  struct Case {
    std::vector<std::string> args;
    std::string usage;  // the first line
    // Fragments that must appear somewhere in the text, in any order.
    std::vector<std::string> contains;
  };
  const Case cases[] = {
      {{"serve", "--help"},
       "vorlo serve",
       {"configuration (environment variables):\n", "  VORLO_DEV ", "(default false)\n",
        "  VORLO_DATA_DIR ", "(default ./data)\n", "  VORLO_ADDR ", "(default :8080)\n",
        "  DATABASE_URL ", "  VORLO_SECRET_KEY ", "  VORLO_SMTP_URL ", "  VORLO_MAIL_DIR ",
        "  VORLO_MAIL_FROM ", "(default Vorlo <no-reply@localhost>)\n", "  VORLO_BASE_URL ",
        "  VORLO_ADMIN_PASSWORD "}},
      {{"serve", "-h"}, "vorlo serve", {"  VORLO_LOG_LEVEL "}},
      {{"help", "serve"}, "vorlo serve", {"  VORLO_HOLD_TTL "}},
      {{"seed", "demo", "--help"},
       "vorlo seed demo [--password-stdin] [--reset]",
       {"flags:\n", "  --password-stdin  read the demo password from the first line of stdin\n",
        "  --reset           wipe the demo database and files first"}},
      {{"seed", "--help"}, "vorlo seed demo [--password-stdin] [--reset]", {"--reset"}},
      {{"help", "seed"}, "vorlo seed demo [--password-stdin] [--reset]", {"--reset"}},
      {{"admin", "create", "-h"},
       "vorlo admin create --email E --name N --org ORG [--marina NAME --slug SLUG --timezone TZ "
       "--locale LOCALE] [--password-stdin]",
       {"  --email EMAIL ", "  --locale LOCALE ", "(it, en) (default it)\n",
        "  --timezone TZ ", "marina time zone TZ (default Europe/Rome)\n", "  --password-stdin "}},
      {{"admin", "help"},
       "vorlo admin create --email E --name N --org ORG [--marina NAME --slug SLUG --timezone TZ "
       "--locale LOCALE] [--password-stdin]",
       {"  --org ORG "}},
      {{"migrate", "--help"}, "vorlo migrate up | status [--check]", {"  --check "}},
      {{"migrate", "up", "--help"}, "vorlo migrate up", {"pending database migration"}},
      {{"migrate", "status", "-h"},
       "vorlo migrate status [--check]",
       {"  --check  exit 1 when migrations are pending\n"}},
      {{"backup", "--help"},
       "vorlo backup --out FILE",
       {"  --out FILE  the output FILE; - means standard output\n"}},
      {{"restore", "-help"}, "vorlo restore --in FILE [--force]", {"  --in FILE ", "  --force "}},
      {{"version", "--help"}, "vorlo version", {}},
  };
  for (const Case& c : cases) {
    std::string name = ::testing::PrintToString(c.args);
    Result r = Run(c.args);
    EXPECT_EQ(r.code, 0) << name << r.err;
    EXPECT_EQ(r.err, "") << name;
    // The blank line after the synopsis is part of the check; without it, `vorlo migrate up` would
    // also match the longer synopsis of migrate.
    EXPECT_THAT(r.out, StartsWith("usage: " + c.usage + "\n\n")) << name;
    for (const std::string& want : c.contains) EXPECT_THAT(r.out, HasSubstr(want)) << name;
    // This is the message of the error that carries the help text, and it must stay internal.
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("help requested"))) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_));
  // A flag after the help flag changes nothing; a word that is no command gets the overview.
  EXPECT_EQ(Run({"backup", "--help", "--nope"}).code, 0);
  EXPECT_EQ(Run({"help", "frob"}).out, UsageText());
  // version has no flags but still parses its arguments, so an extra word is a usage error.
  EXPECT_EQ(Run({"version", "extra"}).code, 2);
}

TEST_F(CommandTest, ConfigurationErrorsExitOne) {
  env_["VORLO_LOG_LEVEL"] = "loud";
  // The command line is valid this time, so the bad log level surfaces as a configuration error.
  Result r = Run({"migrate", "up"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, StartsWith("vorlo: config: "));
  EXPECT_THAT(r.err, HasSubstr("VORLO_LOG_LEVEL"));
}

TEST_F(CommandTest, MigrateStatusAndUp) {
  // Used below both as a version and as a count, which agrees only while migrations are numbered
  // from 1 without gaps: with a latest of 7, seven are pending.
  int64_t latest = migrations::Latest("sqlite");
  // status only lists; if it applied anything, the --check run below would print a different
  // table.
  Result before = Run({"migrate", "status"});
  EXPECT_EQ(before.code, 0) << before.err;
  EXPECT_THAT(before.out, StartsWith("VERSION  NAME"));
  // A pending row shows false and a dash in place of its empty date.
  EXPECT_THAT(before.out, HasSubstr("  false    -\n"));
  EXPECT_THAT(before.out, ::testing::Not(HasSubstr("true")));

  Result check = Run({"migrate", "status", "--check"});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.out, before.out);  // the whole table comes first
  EXPECT_EQ(check.err, "vorlo: " + std::to_string(latest) + " migration(s) pending\n");

  Result up = Run({"migrate", "up"});
  EXPECT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.out, "applied " + std::to_string(latest) + " migration(s); schema version " +
                        std::to_string(latest) + "\n");
  // A second up finds nothing to apply and still reports the version.
  Result again = Run({"migrate", "up"});
  EXPECT_EQ(again.out, "applied 0 migration(s); schema version " + std::to_string(latest) + "\n");

  Result after = Run({"-migrate"});  // a dash does not make a command
  EXPECT_EQ(after.code, 2);
  // One dash is enough for a flag. With nothing pending any more, the check passes with code 0.
  after = Run({"migrate", "status", "-check"});
  EXPECT_EQ(after.code, 0) << after.err;
  EXPECT_THAT(after.out, ::testing::Not(HasSubstr("false")));
  EXPECT_THAT(after.out, HasSubstr("00001_init.sql"));
}

TEST_F(CommandTest, DevModeAnnouncesTheGeneratedKey) {
  // Without a configured key, development mode has to generate one, and it is kept in the data
  // directory for the next run.
  env_.erase("VORLO_SECRET_KEY");
  env_["VORLO_DEV"] = "true";
  Result r = Run({"migrate", "status"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "vorlo: dev mode: generated a secret key in " + dir_.string() +
                       "/secret.key (keep it to read encrypted data)\n");
  EXPECT_EQ(Run({"migrate", "status"}).err, "");  // only when it was created
}

TEST_F(CommandTest, PasswordSources) {
  std::vector<std::string> create = {"admin", "create", "--email", "o@example.com", "--name",
                                     "Owner", "--org", "Org"};
  // Standard input redirected, no other source.
  Result r = Run(create, "from a file\n");
  // The waiting line of input is not used, because only --password-stdin makes it a source.
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("vorlo: no password: use --password-stdin or VORLO_ADMIN_PASSWORD\n"));

  // Typed twice on a terminal, differently.
  terminal_.terminal = true;
  // One entry for each of the two prompts.
  terminal_.lines = {"first secret", "second secret"};
  r = Run(create);
  EXPECT_EQ(r.code, 1);
  // The line breaks come from the command, since typed input is not echoed.
  EXPECT_THAT(r.err, HasSubstr("Password: \nRepeat password: \n"));
  EXPECT_THAT(r.err, HasSubstr("vorlo: the passwords do not match\n"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("secret")));

  // Every source accepted reaches the account service, whose refusals read as messages.
  terminal_.lines = {"same secret", "same secret"};
  // "same secret" has 11 characters, one short of the minimum. The two entries match, so the
  // refusal comes from the account service and not from the comparison.
  EXPECT_THAT(Run(create).err, HasSubstr("vorlo: password too weak: at least 12 characters"));
  terminal_.terminal = false;
  std::vector<std::string> from_stdin = create;
  from_stdin.push_back("--password-stdin");
  // The line end is stripped and the remaining two characters reach the service, which refuses
  // them.
  EXPECT_THAT(Run(from_stdin, "pw\r\n").err, HasSubstr("vorlo: password too weak"));
  env_["VORLO_ADMIN_PASSWORD"] = "configured password";
  // With no flag and no terminal, the variable is the source left, and its 19 characters are
  // enough. No marina is named, so the output ends with the organization.
  r = Run(create);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::MatchesRegex("created owner user [-0-9a-f]{36}\norganization "
                                             "[-0-9a-f]{36}\n"));
  // The run before created this account, so the same command now fails on the email.
  EXPECT_THAT(Run(create).err, HasSubstr("vorlo: a user with this email already exists\n"));
  // A different email is enough here: the organization name `Org` may be used again.
  r = Run({"admin", "create", "--email", "m@example.com", "--name", "M", "--org", "Org", "--marina",
           "Porto", "--slug", "porto-uno", "--locale", "en"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::MatchesRegex("(.|\n)*marina [-0-9a-f]{36} \\(porto-uno\\)\n"));
  // Both bad fields are reported together, in one line.
  r = Run({"admin", "create", "--email", "bad", "--name", "N", "--org", "Org", "--locale", "de"});
  EXPECT_THAT(r.err, HasSubstr("vorlo: invalid input (email: invalid, locale: invalid)\n"));

  // The demo's owner is refused a weak password before anything is made.
  env_["VORLO_ADMIN_PASSWORD"] = "short-pw-11";
  // The 11 characters are one too few. The error stream is compared whole, so no other message may
  // appear beside the refusal.
  r = Run({"seed", "demo"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vorlo: password too weak: at least 12 characters, not all the same\n");
}

TEST_F(CommandTest, PendingMigrationsWithoutAutoMigrateRefuseToServe) {
  // With automatic migration off, serve does not write a new database from the built schema and
  // has to stop at the one it finds out of date.
  env_["VORLO_AUTO_MIGRATE"] = "false";
  // Port 0 lets the system choose a free port, should the server get that far.
  env_["VORLO_ADDR"] = "127.0.0.1:0";
  Result r = Run({"serve"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("vorlo: app: database schema not up to date (run `vorlo migrate "
                               "up`): app: migrations pending\n"));
  // The refusal must come before the server announces that it accepts connections.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("listening")));
}

}  // namespace
}  // namespace vorlo::cmd
