// Precompiled for every library: the standard library and fmt, nothing heavier. nlohmann/json
// and GoogleTest stay out: the files that parse JSON include it themselves, and the tests have
// their own header (pch_test.h).
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
