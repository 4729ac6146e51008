// The three shapes of the API's enumeration types (generated into enums.h): over text, over
// integers and over a boolean. A value is kept whatever it is, so that binding and decoding
// never refuse one; Valid() tells whether it is one of the listed values, compared exactly
// (no case folding, no trimming). Each generated type lists its values in Values().
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlo::http::api {

template <class Self>
class TextEnum {
 public:
  TextEnum() = default;
  explicit TextEnum(std::string value) : value_(std::move(value)) {}
  explicit TextEnum(std::string_view value) : value_(value) {}
  explicit TextEnum(const char* value) : value_(value) {}

  const std::string& value() const { return value_; }
  bool Valid() const {
    for (std::string_view v : Self::Values()) {
      if (v == value_) return true;
    }
    return false;
  }

  friend bool operator==(const Self& a, const Self& b) { return a.value() == b.value(); }
  friend bool operator==(const Self& a, std::string_view b) { return a.value() == b; }

 private:
  std::string value_;
};

template <class Self>
class IntegerEnum {
 public:
  IntegerEnum() = default;
  explicit IntegerEnum(int64_t value) : value_(value) {}

  int64_t value() const { return value_; }
  bool Valid() const {
    for (int64_t v : Self::Values()) {
      if (v == value_) return true;
    }
    return false;
  }

  friend bool operator==(const Self& a, const Self& b) { return a.value() == b.value(); }
  friend bool operator==(const Self& a, int64_t b) { return a.value() == b; }

 private:
  int64_t value_ = 0;
};

template <class Self>
class BooleanEnum {
 public:
  BooleanEnum() = default;
  explicit BooleanEnum(bool value) : value_(value) {}

  bool value() const { return value_; }
  bool Valid() const {
    for (bool v : Self::Values()) {
      if (v == value_) return true;
    }
    return false;
  }

  friend bool operator==(const Self& a, const Self& b) { return a.value() == b.value(); }

 private:
  bool value_ = false;
};

}  // namespace vorlo::http::api
