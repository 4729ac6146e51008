/*
 * Gathers the answers of a whole test run in one list guarded by a mutex and, when all tests are
 * over, has a Python script compare them with the API description. RecordAnswer turns an answer
 * into one JSON line; TearDown takes the lines out, writes them and the description to a temporary
 * directory and fails the program if the script does not exit with 0. The environment registers
 * itself during static initialisation, so no main function has to. Without answers or without
 * VORLO_SOURCE_DIR the check is skipped and nothing fails.
 */
#include "cmd/e2e/contract.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/api/operation.h"

namespace vorlo::cmd::e2e {

namespace {

std::mutex answers_mu;
// The list is built on first use, whatever the order of static initialisation. Callers must hold
// answers_mu.
std::vector<std::string>& Answers() {
  static std::vector<std::string> answers;
  return answers;
}

// Parameters are cut off first, so "application/json; charset=utf-8" counts as JSON.
bool JSONMediaType(std::string_view content_type) {
  std::string_view media = content_type.substr(0, content_type.find(';'));
  return media == "application/json" || media == "application/problem+json";
}

// The output of `command` with its exit status; "" and -1 when it could not run.
int RunCapturing(const std::string& command, std::string* output) {
  // Standard error is folded in so that a Python traceback reaches the failure message.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output->append(buf, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

class ContractCheck : public ::testing::Environment {
 public:
  void TearDown() override {
    std::vector<std::string> answers;
    {
      std::lock_guard lock(answers_mu);
      answers.swap(Answers());
    }
    if (answers.empty()) return;
    const char* source = std::getenv("VORLO_SOURCE_DIR");
    if (source == nullptr) {
      std::cout << "VORLO_SOURCE_DIR is not set: the answers are not checked against the API "
                   "description\n";
      return;
    }
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // The process id keeps test programs that run at the same time apart.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vorlo-contract-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
      // This stream closes at the end of its statement and `out` at the end of the block, so both
      // files are complete before the script reads them.
      std::ofstream(dir / "openapi.yaml", std::ios::binary) << http::api::OpenApiYaml();
      std::ofstream out(dir / "answers.jsonl", std::ios::binary);
      for (const auto& a : answers) out << a << '\n';
    }
    std::string output;
    int status = RunCapturing(python + " " +
                                  Quoted(std::filesystem::path(source) / "api/check_answers.py") +
                                  " " + Quoted(dir / "openapi.yaml") + " " +
                                  Quoted(dir / "answers.jsonl"),
                              &output);
    std::filesystem::remove_all(dir);
    if (status != 0) {
      ADD_FAILURE() << "answers that the API description refuses (" << answers.size()
                    << " checked):\n"
                    << output;
    } else {
      std::cout << answers.size() << " answers as the API description says\n";
    }
  }
};

// The test framework takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const kContractCheck =
    ::testing::AddGlobalTestEnvironment(new ContractCheck);

}  // namespace

void RecordAnswer(std::string_view method, std::string_view path,
                  const app::testing::Response& answer) {
  std::string content_type = answer.Header("Content-Type");
  nlohmann::ordered_json a = {
      {"method", method},
      {"path", path.substr(0, path.find('?'))},
      {"status", answer.status},
      {"content_type", content_type},
      {"size", answer.body.size()},
      {"body", JSONMediaType(content_type) ? answer.body : std::string()},
  };
  // Bytes that are not valid UTF-8 are replaced instead of making dump throw, and the answer stays
  // on one line.
  std::string line = a.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(answers_mu);
  Answers().push_back(std::move(line));
}

}  // namespace vorlo::cmd::e2e
