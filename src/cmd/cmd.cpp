/*
 * Turns a command line into one run of a vorlo command and an exit code. Run builds a Commands
 * object and calls Dispatch, which picks the handler from the first argument. A handler registers
 * its flags, parses and checks them, and only then loads the configuration and opens a store or a
 * whole application, so a malformed command line touches no data. Help requests and failures
 * travel as thrown errors, whose payload type tells Run which stream and exit code to use. Reports
 * go to standard output, except those of backup and restore, which go to the error stream.
 */
#include "cmd/cmd.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "app/app.h"
#include "app/components.h"
#include "backup/backup.h"
#include "base/log.h"
#include "base/quote.h"
#include "clock/clock.h"
#include "domain/auth/errors.h"
#include "domain/auth/service.h"
#include "cmd/flag.h"
#include "cmd/tabwriter.h"
#include "demo/reset.h"
#include "demo/seed.h"
#include "migrations/runner.h"
#include "store/db/db.h"

namespace vorlo::cmd {
namespace {

using Args = std::span<const std::string>;

// A malformed command line: exit code 2 and the usage text.
struct UsageFault final : ErrorPayload {};
// A check the user asked for did not pass: exit code 1 without the usage text.
struct CheckFault final : ErrorPayload {};
// A command's help was asked for: exit code 0 and the text on standard output.
struct HelpRequest final : ErrorPayload {
  explicit HelpRequest(std::string t) : text(std::move(t)) {}
  // Complete when thrown, because the flag set it is built from is gone by the time Run prints it.
  std::string text;
};

// What a command's help says above its flags.
struct CommandDoc {
  std::string_view usage;  // the synopsis after "usage: "
  std::string_view about;
};

// The synopsis of a command is written again in UsageText, so a change to its arguments goes in
// both places.
constexpr CommandDoc kServeDoc{
    "vorlo serve",
    "Serves the API, the admin console and the public pages on VORLO_ADDR until interrupted.\n"
    "Every setting comes from the environment."};
// Used for `migrate --help`; once up or status is named, the doc of that subcommand is used
// instead.
constexpr CommandDoc kMigrateDoc{
    "vorlo migrate up | status [--check]",
    "Applies the pending database migrations (up) or lists every migration (status)."};
constexpr CommandDoc kMigrateUpDoc{"vorlo migrate up",
                                   "Applies every pending database migration."};
constexpr CommandDoc kMigrateStatusDoc{
    "vorlo migrate status [--check]",
    "Lists every migration with whether and when it was applied."};
constexpr CommandDoc kAdminCreateDoc{
    "vorlo admin create --email E --name N --org ORG [--marina NAME --slug SLUG --timezone TZ "
    "--locale LOCALE] [--password-stdin]",
    "Creates an owner user with an organization and, with --marina, its first marina.\n"
    "The password comes from --password-stdin, else VORLO_ADMIN_PASSWORD, else it is typed\n"
    "twice on the terminal."};
constexpr CommandDoc kSeedDemoDoc{
    "vorlo seed demo [--password-stdin] [--reset]",
    "Creates the demonstration marina \"demo\" with one user per staff role, or completes it\n"
    "when it exists. The users' password comes from --password-stdin, else\n"
    "VORLO_ADMIN_PASSWORD, else it is typed twice on the terminal; without any, one is\n"
    "generated and printed once, at the end."};
constexpr CommandDoc kBackupDoc{
    "vorlo backup --out FILE",
    "Writes the database and the stored files to one backup archive."};
constexpr CommandDoc kRestoreDoc{
    "vorlo restore --in FILE [--force]",
    "Restores a backup archive into an empty database, or with --force over the current one."};
constexpr CommandDoc kVersionDoc{"vorlo version",
                                 "Prints the version, the compiler and the schema version."};

// The arguments that ask a command for its help.
const std::vector<std::string> kHelpArgs = {"--help"};

// Accepts the plain word `help` too, which a flag set would leave over as an unexpected argument.
// It is asked about the word right after migrate, admin or seed, where a subcommand would stand.
bool IsHelpWord(std::string_view arg) {
  return arg == "-h" || arg == "--help" || arg == "-help" || arg == "help";
}

// The configuration variables with their defaults, for the help of serve.
std::string VariablesText() {
  // The names are measured first so that the descriptions line up: with a longest name of 20
  // characters, VORLO_DEV (9) gets 11 spaces of padding before the two fixed ones.
  size_t width = 0;
  for (const config::Variable& v : config::Variables()) width = std::max(width, v.name.size());
  std::string out = "configuration (environment variables):\n";
  for (const config::Variable& v : config::Variables()) {
    out += fmt::format("  {:<{}}  {}", v.name, width, v.about);
    if (!v.default_text.empty()) out += fmt::format(" (default {})", v.default_text);
    out += "\n";
  }
  return out;
}

// Takes the flag descriptions from `flags`, so the caller must have registered every flag before.
// The flags heading is left out when there is nothing to list.
std::string HelpText(const CommandDoc& doc, const FlagSet& flags, std::string_view extra = {}) {
  std::string out = fmt::format("usage: {}\n\n{}\n", doc.usage, doc.about);
  std::string defaults = flags.Defaults();
  if (!defaults.empty()) out += "\nflags:\n" + defaults;
  if (!extra.empty()) out += fmt::format("\n{}", extra);
  return out;
}

// Help leaves a handler as an error so that nothing after the parsing runs. Run prints the
// payload's text, not this message.
Error HelpRequested(std::string text) {
  return Error("help requested").WithPayload(std::make_shared<HelpRequest>(std::move(text)));
}

// The account service's refusals as the operator reads them; anything else unchanged.
Error DescribeAccountError(const Error& e) {
  // Two refused fields give one line: `invalid input (email: invalid, locale: invalid)`. A
  // validation error without fields falls through to the checks below.
  if (const auto* v = errors::As<auth::ValidationError>(e); v != nullptr && !v->fields.empty()) {
    std::string list;
    for (const auth::FieldError& f : v->fields) {
      if (!list.empty()) list += ", ";
      list += f.field + ": " + f.code;
    }
    return Error(fmt::format("invalid input ({})", list));
  }
  if (errors::Is(e, auth::kErrWeakPassword)) {
    return Error("password too weak: at least 12 characters, not all the same");
  }
  if (errors::Is(e, auth::kErrUserExists)) return Error("a user with this email already exists");
  return e;
}

// The message goes without the `vorlo: ` prefix, which Run adds together with the usage text.
Error UsageError(std::string message) {
  return Error(std::move(message)).WithPayload(std::make_shared<UsageFault>());
}

Error CheckFailed(std::string message) {
  return Error(std::move(message)).WithPayload(std::make_shared<CheckFault>());
}

// The error in the tree of `err` that carries payload P, or nullptr.
template <class P>
const Error* FindFault(const Error& err) {
  // An error is tested before its causes, depth first, so a payload is still found after its error
  // has been wrapped. The result points into `err` and is valid only while that error lives.
  if (dynamic_cast<const P*>(err.payload()) != nullptr) return &err;
  for (const Error& cause : err.causes()) {
    if (const Error* found = FindFault<P>(cause)) return found;
  }
  return nullptr;
}

// Each command's flags report their problems as usage errors, prefixed by the set's name;
// "-h" and "--help" ask for the command's help instead.
void Parse(FlagSet& flags, Args args, const CommandDoc& doc, std::string_view extra = {}) {
  try {
    flags.Parse(args);
  } catch (const Error& e) {
    // Help is told apart first; otherwise asking for it would end as a usage error with exit code
    // 2.
    if (errors::Is(e, kErrHelp)) throw HelpRequested(HelpText(doc, flags, extra));
    throw UsageError(fmt::format("{}: {}", flags.name(), e.message()));
  }
  // No command takes positional arguments, so the first word left over is refused: `serve extra`
  // gives `serve: unexpected argument "extra"`.
  if (!flags.Args().empty()) {
    throw UsageError(fmt::format("{}: unexpected argument {}", flags.name(), Quote(flags.Args()[0])));
  }
}

// The handlers share nothing but the three references given to the constructor. LoadConfig feeds
// both routes to the data: OpenStore for migrate, backup and restore, NewApp for serve, admin
// create and seed demo.
class Commands {
 public:
  Commands(const Context& ctx, const IO& io, const config::LookupFunc& lookup)
      : ctx_(ctx), io_(io), lookup_(lookup) {}

  // Words are matched exactly, so `Serve` is unknown. A handler that returns has succeeded; every
  // other outcome is thrown.
  void Dispatch(Args args) {
    if (args.empty()) throw UsageError("missing command");
    const std::string& command = args[0];
    Args rest = args.subspan(1);
    if (command == "-h" || command == "help" || command == "--help") {
      // "help <command>" is that command's help.
      if (!rest.empty() && IsCommand(rest[0])) {
        // `help serve` is dispatched again as `serve --help`. That happens once at most, because
        // IsCommand does not accept help itself. The vector has to live until the nested call
        // returns, since Args is only a view of it.
        std::vector<std::string> asked(rest.begin(), rest.end());
        asked.push_back("--help");
        return Dispatch(asked);
      }
      io_.out << UsageText();
      return;
    }
    if (command == "-v" || command == "version" || command == "--version") return Version(rest);
    if (command == "seed") {
      // A help word in place of the subcommand shows the help of the only one there is. The check
      // for `demo` below would refuse it, so this comes first.
      if (!rest.empty() && IsHelpWord(rest[0])) return SeedDemo(kHelpArgs);
      if (rest.empty() || rest[0] != "demo") {
        throw UsageError("unknown seed command (want: seed demo)");
      }
      return SeedDemo(rest.subspan(1));
    }
    if (command == "admin") {
      if (!rest.empty() && IsHelpWord(rest[0])) return AdminCreate(kHelpArgs);
      if (rest.empty() || rest[0] != "create") {
        throw UsageError("unknown admin command (want: admin create)");
      }
      return AdminCreate(rest.subspan(1));
    }
    if (command == "serve") return Serve(rest);
    if (command == "backup") return Backup(rest);
    if (command == "migrate") return Migrate(rest);
    if (command == "restore") return Restore(rest);
    throw UsageError(fmt::format("unknown command {}", Quote(command)));
  }

 private:
  // A command added to Dispatch needs its word here too; without it, `help <command>` prints the
  // general usage text.
  static bool IsCommand(std::string_view word) {
    for (std::string_view c : {"serve", "migrate", "admin", "seed", "backup", "restore", "version"}) {
      if (word == c) return true;
    }
    return false;
  }

  // Reads no configuration, so it works with no variable set. The schema number is that of the
  // latest SQLite migration the program knows, not the state of a database.
  void Version(Args args) {
    FlagSet flags("version");
    Parse(flags, args, kVersionDoc);
    io_.out << fmt::format("vorlo {} ({}, schema {})\n", kVersion, ToolchainVersion(),
                           migrations::Latest("sqlite"));
  }

  void Serve(Args args) {
    FlagSet flags("serve");
    Parse(flags, args, kServeDoc, VariablesText());
    // True permits the quick creation of a new SQLite database, which no other command asks for.
    std::unique_ptr<app::App> a = NewApp(true);
    a->Serve(ctx_);
  }

  void Migrate(Args args) {
    if (args.empty()) throw UsageError("migrate: want up or status");
    const std::string& sub = args[0];
    if (IsHelpWord(sub)) {
      // This flag set exists only to describe --check in the help; nothing is parsed into it.
      FlagSet status("migrate status");
      bool unused = false;
      status.Bool(&unused, "check", false, "status: exit 1 when migrations are pending");
      throw HelpRequested(HelpText(kMigrateDoc, status));
    }
    FlagSet flags("migrate " + sub);
    bool check = false;
    // The flag is registered for status alone, so `migrate up --check` is refused as undefined.
    // Other subcommands stop here, which lets the code below treat whatever is not up as status.
    if (sub == "status") {
      flags.Bool(&check, "check", false, "exit 1 when migrations are pending");
    } else if (sub != "up") {
      throw UsageError(fmt::format("migrate: unknown subcommand {}", Quote(sub)));
    }
    Parse(flags, args.subspan(1), sub == "up" ? kMigrateUpDoc : kMigrateStatusDoc);
    // The command line is accepted by now, so a failure from here on exits with 1 instead of 2.
    config::Config cfg = LoadConfig();
    store::DB db = OpenStore(cfg);
    migrations::Runner runner = migrations::Migrator(db);
    if (sub == "up") {
      // The result lists the versions applied by this call; when nothing was pending it is empty
      // and the line reads `applied 0 migration(s)`.
      std::vector<int64_t> applied = runner.Up(ctx_);
      int64_t version = runner.Version(ctx_);
      io_.out << fmt::format("applied {} migration(s); schema version {}\n", applied.size(),
                             version);
      return;
    }
    // Rows are collected here and written in one piece after the loop, so a failure while reading
    // the status leaves standard output empty.
    TabWriter table(0, 2);
    table.Write("VERSION\tNAME\tAPPLIED\tAPPLIED_AT\n");
    int pending = 0;
    for (const migrations::Status& s : runner.Status(ctx_)) {
      table.Write(fmt::format("{}\t{}\t{}\t{}\n", s.version, s.name, s.applied,
                              s.applied_at.empty() ? "-" : s.applied_at));
      if (!s.applied) ++pending;
    }
    io_.out << table.Flush();
    // Thrown after the table is written: --check prints the same table as a plain status and
    // changes only the error stream and the exit code.
    if (check && pending > 0) throw CheckFailed(fmt::format("{} migration(s) pending", pending));
  }

  void AdminCreate(Args args) {
    FlagSet flags("admin create");
    std::string email, name, org, marina, slug, timezone, locale;
    bool password_stdin = false;
    flags.String(&email, "email", "", "owner `EMAIL`");
    flags.String(&name, "name", "", "owner `NAME`");
    flags.String(&org, "org", "", "organization name `ORG`");
    flags.String(&marina, "marina", "", "first marina `NAME` (optional)");
    flags.String(&slug, "slug", "", "first marina `SLUG` (with --marina)");
    // The time zone and locale defaults are passed on even without a marina; the locale applies to
    // the owner as well.
    flags.String(&timezone, "timezone", "Europe/Rome", "marina time zone `TZ`");
    flags.String(&locale, "locale", "it", "owner and marina `LOCALE` (it, en)");
    flags.Bool(&password_stdin, "password-stdin", false,
               "read the password from the first line of stdin");
    Parse(flags, args, kAdminCreateDoc);
    // An empty value counts as missing, so `--email ""` is refused like no --email at all.
    if (email.empty() || name.empty() || org.empty()) {
      throw UsageError("admin create: --email, --name and --org are required");
    }
    // True when exactly one of the two is given: a name without a slug compares false with true.
    if (marina.empty() != slug.empty()) {
      throw UsageError("admin create: --marina and --slug go together");
    }
    std::unique_ptr<app::App> a = NewApp();
    // Done before the password is read, so an application that cannot start says so before anyone
    // types a secret.
    a->Prepare(ctx_);
    std::string password = ReadPassword(password_stdin, a->config(), false);
    auth::CreateOwnerResult r;
    // Only the service's refusals are reworded; errors from starting the application or reading
    // the password keep their own text.
    try {
      r = a->components().accounts->CreateOwner(
          ctx_, auth::CreateOwnerInput{.email = email,
                                       .name = name,
                                       .password = password,
                                       .organization = org,
                                       .marina_name = marina,
                                       .marina_slug = slug,
                                       .timezone = timezone,
                                       .locale = locale});
    } catch (const Error& e) {
      throw DescribeAccountError(e);
    }
    io_.out << fmt::format("created owner user {}\norganization {}\n", r.user_id,
                           r.organization_id);
    // The id is empty when no marina was asked for.
    if (!r.marina_id.empty()) io_.out << fmt::format("marina {} ({})\n", r.marina_id, slug);
  }

  void SeedDemo(Args args) {
    FlagSet flags("seed demo");
    bool password_stdin = false;
    bool reset = false;
    flags.Bool(&password_stdin, "password-stdin", false,
               "read the demo password from the first line of stdin");
    flags.Bool(&reset, "reset", false,
               "wipe the demo database and files first (public demo instance, needs "
               "VORLO_DEMO_INSTANCE=true)");
    Parse(flags, args, kSeedDemoDoc);
    // Compared as an optional, so an unset variable differs from "true" just as "TRUE" or "1"
    // does. The check stands before NewApp: a reset refused here opens no database.
    if (reset && lookup_("VORLO_DEMO_INSTANCE") != std::optional<std::string>("true")) {
      throw UsageError(
          "seed demo --reset wipes the database: it runs only with VORLO_DEMO_INSTANCE=true");
    }
    std::unique_ptr<app::App> a = NewApp();
    a->Prepare(ctx_);
    // Read before the reset, so two entries that differ stop the command while the old data is
    // still there. An empty result is allowed, and SeedLoginLines is told of it at the end.
    std::string password = ReadPassword(password_stdin, a->config(), true);
    // Taken after the prompt, so the reported time leaves out the typing but includes a reset.
    const Time started = a->clock().Now();
    if (reset) {
      demo::ResetDemo(ctx_, *a);
      // The services were wired on the schema just dropped: seed on a fresh application.
      a.reset();
      // The old application is already destroyed at this point, so the two are never open on the
      // same database together.
      a = NewApp();
      a->Prepare(ctx_);
      io_.out << "demo reset: database and files wiped\n";
    }
    // The counts are a courtesy: a failing one leaves them out of the report.
    demo::DemoCounts before;
    // Has to run before the seeding, or it would count the rows just made. After a reset it looks
    // at the wiped database.
    try {
      before = demo::CountExistingDemo(ctx_, *a);
    } catch (const Error&) {
    }
    demo::SeedResult r;
    // The demo's owner meets the same password rule as in admin create, so refusals are reworded
    // the same way.
    try {
      r = demo::SeedDemo(ctx_, *a, password);
    } catch (const Error& e) {
      throw DescribeAccountError(e);
    }
    demo::DemoCounts now;
    try {
      now = demo::CountDemo(ctx_, *a, r.marina_id);
    } catch (const Error&) {
    }
    for (const std::string& line : demo::SeedReport(r, now, before)) io_.out << line << "\n";
    io_.out << fmt::format("seed time: {}\n", demo::SeedElapsed(a->clock().Now() - started));
    // The login comes last, where the operator finds it, the password shown only once.
    std::vector<std::string> login = demo::SeedLoginLines(r, password.empty());
    if (!login.empty()) io_.out << "\n";
    for (const std::string& line : login) io_.out << line << "\n";
  }

  void Backup(Args args) {
    FlagSet flags("backup");
    std::string out;
    flags.String(&out, "out", "", "the output `FILE`; - means standard output");
    Parse(flags, args, kBackupDoc);
    if (out.empty()) throw UsageError("backup: --out is required");
    config::Config cfg = LoadConfig();
    store::DB db = OpenStore(cfg);
    clock::System clock;
    backup::Manifest m;
    // With `-` the archive itself occupies standard output, which is why the summary goes to the
    // error stream for either target. A named file that already exists is refused, not
    // overwritten.
    if (out == "-") {
      m = backup::Backup(ctx_, db, io_.out, kVersion, FilesDir(cfg), clock);
    } else {
      m = backup::BackupToFile(ctx_, db, out, kVersion, FilesDir(cfg), clock);
    }
    io_.err << fmt::format("backup: {} tables, {} rows, {} files, schema {}, dialect {}\n",
                           m.tables.size(), m.TotalRows(), m.files.size(), m.schema_version,
                           m.dialect);
  }

  void Restore(Args args) {
    FlagSet flags("restore");
    std::string in;
    bool force = false;
    flags.String(&in, "in", "", "the backup `FILE`; - means standard input");
    flags.Bool(&force, "force", false, "wipe the database first");
    Parse(flags, args, kRestoreDoc);
    if (in.empty()) throw UsageError("restore: --in is required");
    config::Config cfg = LoadConfig();
    store::DB db = OpenStore(cfg);
    // Without --force the schema is brought up to date first, unless automatic migration is off.
    // With --force the restore wipes the database anyway, and this step is skipped.
    if (cfg.auto_migrate && !force) migrations::Migrate(ctx_, db);
    std::ifstream file;
    // Standard input stays the source unless a file is opened. `file` is declared outside the
    // block because the pointer is still used after it.
    std::istream* input = &io_.in;
    if (in != "-") {
      // Binary mode keeps the archive's bytes unchanged on platforms that translate line ends.
      file.open(in, std::ios::binary);
      if (!file) throw Error(fmt::format("open {}: {}", in, std::strerror(errno)));
      input = &file;
    }
    backup::Manifest m = backup::Restore(ctx_, db, *input, force, FilesDir(cfg));
    io_.err << fmt::format("restore: {} tables, {} rows from {} backup of {}\n", m.tables.size(),
                           m.TotalRows(), m.dialect, m.CreatedAtText());
  }

  // The stored files of the data directory.
  static std::string FilesDir(const config::Config& cfg) {
    // A data directory of `./data` gives `./data/files`. Backup and Restore both take the path
    // from here, so they agree on the place.
    return (std::filesystem::path(cfg.data_dir) / "files").string();
  }

  // Looks the variables up anew on each call; `seed demo --reset` makes two. It may also create
  // the development key, and announces that on the error stream to keep standard output for the
  // command's result.
  config::Config LoadConfig() {
    config::Config cfg = config::Load(lookup_);
    if (cfg.EnsureDevSecret()) {
      io_.err << fmt::format(
          "vorlo: dev mode: generated a secret key in {}/secret.key (keep it to read encrypted "
          "data)\n",
          cfg.data_dir);
    }
    return cfg;
  }

  log::Logger NewLogger(const config::Config& cfg) {
    // Captured by pointer below, so the error stream must outlive the logger and the application
    // that receives it.
    std::ostream* err = &io_.err;
    auto now = [clock = std::make_shared<clock::System>()] {
      return std::chrono::system_clock::time_point(clock->Now());
    };
    // Any format other than "text" gives JSON. Each block of lines is flushed at once, so none
    // waits in the stream's buffer.
    return log::Logger(log::NewHandler(
        cfg.log_format == "text" ? log::Format::kText : log::Format::kJSON, cfg.log_level,
        [err](std::string_view lines) { err->write(lines.data(), static_cast<std::streamsize>(lines.size())).flush(); },
        now, /*batched=*/true));
  }

  store::DB OpenStore(const config::Config& cfg) {
    std::string path;
    // With a database URL the path stays empty. NewApp spells out the same vorlo.db path, and the
    // two must agree.
    if (cfg.database_url.empty()) {
      path = (std::filesystem::path(cfg.data_dir) / "vorlo.db").string();
    }
    return store::DB::Open(ctx_, cfg.database_url, path, false);
  }

  // With `from_built_schema`, a new SQLite database that the application would migrate anyway
  // is written from the built schema before the application opens it, which is much faster.
  std::unique_ptr<app::App> NewApp(bool from_built_schema = false) {
    config::Config cfg = LoadConfig();
    log::Logger logger = NewLogger(cfg);
    bool created = false;
    // The shortcut is for the SQLite file only. With automatic migration off it is skipped too, so
    // that the application finds the schema out of date and refuses to serve.
    if (from_built_schema && cfg.database_url.empty() && cfg.auto_migrate) {
      try {
        // Must happen before the application opens the database, and before `cfg` is moved into
        // it.
        created = migrations::CreateSQLiteFile(
            (std::filesystem::path(cfg.data_dir) / "vorlo.db").string());
      } catch (const Error& e) {
        throw errors::Wrap("app: migrate", e);
      }
    }
    auto a = app::App::New(ctx_, std::move(cfg), std::string(kVersion), std::move(logger));
    // Only a file written just above is dated; a database that was already there is left alone.
    if (created) {
      try {
        migrations::DateBuiltSchema(ctx_, a->db());
      } catch (const Error& e) {
        throw errors::Wrap("app: migrate", e);
      }
    }
    return a;
  }

  // The password of `admin create` and `seed demo`: the first line of standard input, else
  // VORLO_ADMIN_PASSWORD, else (only on a terminal) typed twice without echo.
  std::string ReadPassword(bool from_stdin, const config::Config& cfg, bool optional) {
    // With the flag, standard input is the only source: an empty line gives an empty password and
    // does not fall back to the variable.
    if (from_stdin) {
      std::string line;
      std::getline(io_.in, line);
      // Only a read error counts here; input that ends at once leaves the line empty. The loop
      // below drops a carriage return, so `pw\r\n` gives `pw`.
      if (io_.in.bad()) throw Error("read password: cannot read standard input");
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      return line;
    }
    if (!cfg.admin_password.empty()) return cfg.admin_password;
    // Asked before any prompt is written, since nobody could answer it. seed demo passes
    // `optional` and goes on with an empty password; admin create fails.
    if (!io_.terminal.IsTerminal()) {
      if (optional) return "";
      throw Error("no password: use --password-stdin or VORLO_ADMIN_PASSWORD");
    }
    io_.err << "Password: " << std::flush;
    std::string first = io_.terminal.ReadPassword();
    // The line break the operator types is not echoed, so one is written before the next prompt.
    io_.err << "\n" << "Repeat password: " << std::flush;
    std::string second = io_.terminal.ReadPassword();
    io_.err << "\n" << std::flush;
    if (first != second) throw Error("the passwords do not match");
    return first;
  }

  // References, not copies: the context, the streams and the lookup must outlive this object. Run
  // uses it within a single statement.
  const Context& ctx_;
  const IO& io_;
  const config::LookupFunc& lookup_;
};

}  // namespace

// Clang is tested first because it defines __GNUC__ as well.
std::string ToolchainVersion() {
#if defined(__clang__)
  return fmt::format("clang {}", __clang_version__);
#elif defined(__GNUC__)
  return fmt::format("g++ {}", __VERSION__);
#else
  return "unknown compiler";
#endif
}

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view UsageText() {
  return "usage:\n"
         "  vorlo serve\n"
         "  vorlo migrate up | status [--check]\n"
         "  vorlo admin create --email E --name N --org ORG [--marina NAME --slug SLUG "
         "--timezone TZ --locale LOCALE] [--password-stdin]\n"
         "  vorlo seed demo [--password-stdin] [--reset]\n"
         "  vorlo backup --out FILE\n"
         "  vorlo restore --in FILE [--force]\n"
         "  vorlo version\n"
         "  vorlo help [COMMAND]\n";
}

int Run(const Context& ctx, std::span<const std::string> args, const IO& io,
        const config::LookupFunc& lookup) {
  try {
    Commands(ctx, io, lookup).Dispatch(args);
    io.out.flush();
    return 0;
  } catch (const Error& e) {
    // Asked first, because help is a success: its text goes to standard output and the code is 0.
    // The cast cannot give null, as FindFault matched on this very type.
    if (const Error* help = FindFault<HelpRequest>(e)) {
      io.out << dynamic_cast<const HelpRequest*>(help->payload())->text << std::flush;
      return 0;
    }
    // What the command already printed comes out ahead of the message, such as the migration table
    // before `migration(s) pending`.
    io.out.flush();
    if (const Error* usage = FindFault<UsageFault>(e)) {
      io.err << fmt::format("vorlo: {}\n\n{}", usage->message(), UsageText()) << std::flush;
      return 2;
    }
    // Prints the message of the error that carries the payload, without any wrapping around it;
    // other errors below are printed from the outermost one.
    if (const Error* check = FindFault<CheckFault>(e)) {
      io.err << fmt::format("vorlo: {}\n", check->message()) << std::flush;
      return 1;
    }
    io.err << fmt::format("vorlo: {}\n", e.message()) << std::flush;
    return 1;
  } catch (const std::exception& e) {
    // A standard exception carries no payload, so it ends with code 1 and no usage text.
    io.out.flush();
    io.err << fmt::format("vorlo: {}\n", e.what()) << std::flush;
    return 1;
  }
}

}  // namespace vorlo::cmd
