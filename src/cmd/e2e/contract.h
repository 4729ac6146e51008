// The contract check of the end-to-end tests: every answer that a test's client receives is kept,
// and when the test program ends each is validated against its operation in the API description
// that the server embeds (api/check_answers.py, with Python's jsonschema). A fault fails the
// program, so every end-to-end walk is also a test of the description.
#pragma once

#include <string_view>

#include "app/testing.h"

namespace vorlo::cmd::e2e {

// Keeps one answer for the check (`path` may carry a query; it is left out). Safe from several
// threads.
void RecordAnswer(std::string_view method, std::string_view path,
                  const app::testing::Response& answer);

}  // namespace vorlo::cmd::e2e
