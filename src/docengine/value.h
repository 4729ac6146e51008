// Typed template values: the tree built from the record being printed, which evaluation reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "calendar/location.h"
#include "docengine/schema.h"

namespace vorlo::docengine::tmpl {

struct Value {
  Type type = Type::kNone;  // kNone for a value that a lookup could not find
  std::string s;            // text, notes and date ("YYYY-MM-DD"; empty for no date)
  int64_t n = 0;            // int, cents, cm, bp, millis
  bool b = false;           // bool
  Time t{};                 // datetime; the zero instant is none
  std::shared_ptr<const calendar::Location> zone;  // datetime's zone; null means UTC
  std::vector<Value> l;                            // list elements, in order
  std::map<std::string, Value, std::less<>> o;     // object members by name
  bool null = false;  // an absent optional field: keeps its type

  static Value Text(std::string text) { return Of(Type::kText, std::move(text)); }
  static Value Notes(std::string text) { return Of(Type::kNotes, std::move(text)); }
  static Value DateText(std::string ymd) { return Of(Type::kDate, std::move(ymd)); }
  static Value Int(int64_t v) { return Num(Type::kInt, v); }
  static Value Cents(int64_t v) { return Num(Type::kCents, v); }
  static Value Cm(int64_t v) { return Num(Type::kCm, v); }
  static Value BP(int64_t v) { return Num(Type::kBP, v); }
  static Value Millis(int64_t v) { return Num(Type::kMillis, v); }
  static Value Bool(bool v) {
    Value x;
    x.type = Type::kBool;
    x.b = v;
    return x;
  }
  static Value DateTime(Time at, std::shared_ptr<const calendar::Location> in) {
    Value x;
    x.type = Type::kDateTime;
    x.t = at;
    x.zone = std::move(in);
    return x;
  }
  static Value List(std::vector<Value> elements) {
    Value x;
    x.type = Type::kList;
    x.l = std::move(elements);
    return x;
  }
  static Value Object(std::map<std::string, Value, std::less<>> members = {}) {
    Value x;
    x.type = Type::kObject;
    x.o = std::move(members);
    return x;
  }
  // An absent optional value of type `t`.
  static Value Null(Type t) {
    Value x;
    x.type = t;
    x.null = true;
    return x;
  }

 private:
  static Value Of(Type t, std::string text) {
    Value x;
    x.type = t;
    x.s = std::move(text);
    return x;
  }
  static Value Num(Type t, int64_t v) {
    Value x;
    x.type = t;
    x.n = v;
    return x;
  }
};

}  // namespace vorlo::docengine::tmpl
