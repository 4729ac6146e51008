// A runner that passes every statement on and counts them, for the benchmarks that show how
// many statements an operation sends; "writes" counts those sent through Exec.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "store/db/runner.h"

namespace vorlo::bench {

class StatementCounter final : public store::Runner {
 public:
  explicit StatementCounter(store::Runner& inner) : inner_(inner) {}
  store::Kind kind() const override { return inner_.kind(); }
  int64_t statements = 0;
  int64_t writes = 0;

 protected:
  store::ExecResult DoExec(const Context& ctx, std::string_view sql,
                           std::span<const store::Value> args) override {
    ++statements;
    ++writes;
    return inner_.Exec(ctx, sql, args);
  }
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const store::Value> args,
               const store::RowFunc& fn) override {
    ++statements;
    inner_.QueryEach(ctx, sql, args, fn);
  }

 private:
  store::Runner& inner_;
};

}  // namespace vorlo::bench
