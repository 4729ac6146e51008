// End-to-end tests of the built executable: exit codes, output, migrations on both engines,
// and a server that answers its probes and ends cleanly on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/testing.h"
#include "migrations/runner.h"
#include "store/db/testdb.h"

extern char** environ;

namespace vorlo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr const char* kE2EKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One run of the executable with its own environment (the process's, less every vorlo
// variable, plus `env`), standard input from /dev/null and its output in files. The process is
// killed when the object goes away before it ended, so a failing test leaves nothing behind.
class Process {
 public:
  Process(const std::filesystem::path& dir, std::vector<std::string> args,
          const std::map<std::string, std::string>& env)
      : out_(dir / "stdout"), err_(dir / "stderr") {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      if (v.starts_with("VORLO_") || v.starts_with("DATABASE_URL=")) continue;
      envs.emplace_back(v);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    args.insert(args.begin(), VORLO_EXECUTABLE);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int rc = posix_spawn(&pid_, VORLO_EXECUTABLE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("spawn failed");
  }

  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code; -1 when it did not end within `limit` (it is then killed) or was killed.
  int Wait(std::chrono::seconds limit = 120s) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Signal(int sig) { ::kill(pid_, sig); }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
};

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorlo-e2e-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data");
    env_ = {{"VORLO_SECRET_KEY", kE2EKey}, {"VORLO_DATA_DIR", (dir_ / "data").string()}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Ran {
    int code;
    std::string out, err;
  };
  Ran Run(std::vector<std::string> args) {
    Process p(dir_, std::move(args), env_);
    int code = p.Wait();
    return {code, p.Out(), p.Err()};
  }

  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(ExecutableTest, VersionAndUsage) {
  Ran v = Run({"version"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out.rfind("vorlo v1.0.0 (", 0), 0u) << v.out;
  EXPECT_THAT(v.out, HasSubstr(", schema " + std::to_string(migrations::Latest("sqlite")) + ")\n"));

  Ran none = Run({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, StartsWith("vorlo: missing command\n\nusage:\n  vorlo serve\n"));

  Ran unknown = Run({"serve", "now"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_THAT(unknown.err, StartsWith("vorlo: serve: unexpected argument \"now\"\n\nusage:"));
}

class ExecutableDBTest : public ExecutableTest,
                         public ::testing::WithParamInterface<store::Kind> {};

TEST_P(ExecutableDBTest, MigrateUpAndStatus) {
  // PostgreSQL: an empty schema of its own on the test server.
  std::unique_ptr<store::TestDB> pg;
  if (GetParam() == store::Kind::kPostgres) {
    pg = std::make_unique<store::TestDB>(store::Kind::kPostgres);
    // The test server listens on a socket directory given as the "host" parameter, which
    // libpq prefers to the URL's host; the configuration wants a host all the same.
    std::string url = pg->url();
    size_t authority = url.find("://") + 3;
    size_t path = url.find('/', authority);
    if (path != std::string::npos && (path == authority || url[path - 1] == '@')) {
      url.insert(path, "localhost");
    }
    env_["DATABASE_URL"] = url;
  }
  int64_t latest = migrations::Latest(store::KindName(GetParam()));
  Ran pending = Run({"migrate", "status", "--check"});
  EXPECT_EQ(pending.code, 1) << pending.err;
  EXPECT_THAT(pending.out, StartsWith("VERSION  NAME"));
  EXPECT_EQ(pending.err, "vorlo: " + std::to_string(latest) + " migration(s) pending\n");

  Ran up = Run({"migrate", "up"});
  EXPECT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.out, "applied " + std::to_string(latest) + " migration(s); schema version " +
                        std::to_string(latest) + "\n");

  Ran status = Run({"migrate", "status", "--check"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_THAT(status.out, ::testing::Not(HasSubstr("false")));
  EXPECT_EQ(std::filesystem::exists(dir_ / "data" / "vorlo.db"),
            GetParam() == store::Kind::kSQLite);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExecutableDBTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

// The "listening" log line's address, once the server has written it.
std::string ListeningAddress(const Process& p, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::string err = p.Err();
    size_t at = err.find(R"("msg":"listening","addr":")");
    if (at != std::string::npos) {
      size_t start = at + std::string_view(R"("msg":"listening","addr":")").size();
      size_t end = err.find('"', start);
      if (end != std::string::npos) return err.substr(start, end - start);
    }
    std::this_thread::sleep_for(2ms);
  }
  return "";
}

TEST_F(ExecutableTest, ServeAnswersProbesAndEndsOnSigterm) {
  env_["VORLO_ADDR"] = "127.0.0.1:0";
  env_["VORLO_LOG_FORMAT"] = "json";
  auto started = std::chrono::steady_clock::now();
  Process server(dir_, {"serve"}, env_);
  std::string addr = ListeningAddress(server, 60s);
  ASSERT_FALSE(addr.empty()) << server.Err();
  app::testing::Response health = app::testing::Get(addr, "/healthz");
  auto answered = std::chrono::steady_clock::now();
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok"})");
  std::cout << "start-up to the first answered /healthz on an empty SQLite database: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(answered - started).count()
            << " ms\n";

  app::testing::Response ready = app::testing::Get(addr, "/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, R"({"schema_version":)" + std::to_string(migrations::Latest("sqlite")) +
                            R"(,"status":"ok"})");

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(60s), 0) << server.Err();
  EXPECT_THAT(server.Err(), HasSubstr(R"("msg":"shutting down")"));
  EXPECT_EQ(server.Out(), "");
}

}  // namespace
}  // namespace vorlo::cmd
