// PostgreSQL connections over libpq. Statements are sent asynchronously so that the caller's
// context can cancel them on the server while we wait for the answer.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <cstdlib>

#include <fmt/format.h>

#include "store/db/conn.h"

namespace vorlo::store::internal {
namespace {

// Type OIDs of the catalogue (pg_type.h is a server header).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;

constexpr auto kPollSlice = std::chrono::milliseconds(50);
constexpr size_t kPreparedCacheSize = 256;
constexpr size_t kMaxKeptText = 8192;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Error ResultError(PGresult* res, PGconn* conn) {
  DBError info;
  info.engine = DBError::Engine::kPostgres;
  if (res != nullptr) {
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    if (state != nullptr) info.sqlstate = state;
    if (primary != nullptr) info.message = primary;
  }
  if (info.message.empty()) {
    std::string text = PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    info.message = text;
  }
  return EngineError(std::move(info));
}

class PGConn final : public Conn {
 public:
  explicit PGConn(PGconn* conn) : conn_(conn) {}
  ~PGConn() override { PQfinish(conn_); }

  bool Healthy() const override {
    return !broken_ && !ended_ && PQstatus(conn_) == CONNECTION_OK;
  }

  bool Alive() override {
    // Between statements the server sends nothing unasked except, when it ends the session,
    // a FATAL error and the end of the stream; the socket then reads ready. Each read takes
    // what has arrived, so the message and the end may take two rounds.
    for (int round = 0; round < 3 && Healthy(); ++round) {
      pollfd pfd{PQsocket(conn_), POLLIN, 0};
      if (::poll(&pfd, 1, 0) <= 0) break;
      if (PQconsumeInput(conn_) == 0) broken_ = true;
    }
    return Healthy();
  }

  // Receives what the server says outside any statement's answer. A FATAL one is its reason
  // for ending the session: the connection is gone even while the socket still reads.
  void OnNotice(const PGresult* res) {
    const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity != nullptr && (std::strcmp(severity, "FATAL") == 0 ||
                                std::strcmp(severity, "PANIC") == 0)) {
      ended_ = true;
    }
  }

  ExecResult Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    ExecResult result;
    Run(ctx, sql, args, [&](PGresult* res) {
      const char* n = PQcmdTuples(res);
      if (n != nullptr && *n != '\0') result.rows_affected = std::strtoll(n, nullptr, 10);
    }, nullptr);
    return result;
  }

  void Query(const Context& ctx, std::string_view sql, std::span<const Value> args,
             const RowFunc& fn) override {
    // The whole result is received before the rows are handed out, so a row callback may run
    // further statements on this connection (inside a transaction). The rows borrow the
    // result's own values, which it keeps until it is cleared.
    std::vector<Result> results;
    Run(ctx, sql, args, nullptr, [&](PGresult* res) { results.emplace_back(res); });
    for (const Result& res : results) HandOut(res.get(), fn);
  }

 private:
  template <class OnCommand, class OnTuples>
  void Run(const Context& ctx, std::string_view sql, std::span<const Value> args,
           OnCommand&& on_command, OnTuples&& on_tuples) {
    ctx.ThrowIfDone();
    std::vector<std::string> text_args(args.size());
    std::vector<const char*> values(args.size());
    std::vector<int> lengths(args.size());
    std::vector<int> formats(args.size());
    std::vector<Oid> types(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      const Value& v = args[i];
      switch (v.type()) {
        case Value::Type::kNull:
          values[i] = nullptr;
          continue;
        case Value::Type::kInt:
          text_args[i] = std::to_string(v.int_value());
          break;
        case Value::Type::kBool:
          text_args[i] = v.int_value() != 0 ? "true" : "false";
          break;
        case Value::Type::kDouble:
          text_args[i] = fmt::format("{}", v.double_value());
          break;
        case Value::Type::kText:
          values[i] = v.text().c_str();
          lengths[i] = static_cast<int>(v.text().size());
          continue;
        case Value::Type::kBytes:
          values[i] = v.text().data();
          lengths[i] = static_cast<int>(v.text().size());
          formats[i] = 1;
          types[i] = kByteaOid;
          continue;
        case Value::Type::kList:
          throw Panic("store: list argument outside IN (?)");
      }
      values[i] = text_args[i].c_str();
      lengths[i] = static_cast<int>(text_args[i].size());
    }
    for (int attempt = 1;; ++attempt) {
      const std::string* name = PreparedName(ctx, sql, types);
      int sent = 0;
      if (name != nullptr) {
        sent = PQsendQueryPrepared(conn_, name->c_str(), static_cast<int>(args.size()),
                                   values.data(), lengths.data(), formats.data(), 0);
      } else {
        std::string text(sql);
        sent = PQsendQueryParams(conn_, text.c_str(), static_cast<int>(args.size()),
                                 types.data(), values.data(), lengths.data(), formats.data(), 0);
      }
      if (sent == 0) {
        broken_ = true;
        throw ResultError(nullptr, conn_);
      }
      std::optional<Error> failure = Finish(ctx, on_command, on_tuples);
      if (!failure) return;
      // A kept statement whose plan no longer fits (a table changed its columns) or that the
      // session lost is prepared afresh; outside a transaction nothing has happened yet, so the
      // statement runs once more.
      if (name != nullptr && IsStalePlan(*failure)) {
        Forget(sql, types);
        if (attempt == 1 && PQtransactionStatus(conn_) == PQTRANS_IDLE) continue;
      }
      throw *failure;
    }
  }

  // Reads the answer to what was sent; returns the server's error, if any.
  template <class OnCommand, class OnTuples>
  std::optional<Error> Finish(const Context& ctx, OnCommand&& on_command, OnTuples&& on_tuples) {
    bool canceled = Await(ctx);
    std::optional<Error> failure;
    while (PGresult* res = PQgetResult(conn_)) {
      switch (PQresultStatus(res)) {
        case PGRES_COMMAND_OK:
          if constexpr (!std::is_same_v<std::decay_t<OnCommand>, std::nullptr_t>) on_command(res);
          break;
        case PGRES_TUPLES_OK:
          if constexpr (!std::is_same_v<std::decay_t<OnTuples>, std::nullptr_t>) {
            on_tuples(res);  // takes the result
            res = nullptr;
          }
          break;
        case PGRES_EMPTY_QUERY:
          break;
        default:
          if (!failure) failure = ResultError(res, conn_);
      }
      if (res != nullptr) PQclear(res);
    }
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
    // The server's answer is the result, also when a cancel request went out meanwhile: a
    // statement (a COMMIT above all) that completed before the request reached the server has
    // done its work, and reporting the context's error would call it undone. Only an answer
    // that the request itself caused becomes the context's error.
    if (failure && canceled && IsQueryCanceled(*failure)) ctx.ThrowIfDone();
    return failure;
  }

  // --- Statements kept prepared -------------------------------------------------------------
  //
  // Each connection prepares the statements it runs once and keeps them, keyed by their text
  // (and by which parameters go as bytes, whose type is fixed when preparing), so repeated
  // statements skip parsing and planning on the server. The set is bounded: when full, the
  // least recently used quarter is deallocated. It lives and dies with the connection.

  static std::string CacheKey(std::string_view sql, std::span<const Oid> types) {
    std::string key(sql);
    if (std::find(types.begin(), types.end(), kByteaOid) != types.end()) {
      key += '\0';
      for (Oid t : types) key += t == kByteaOid ? 'b' : '-';
    }
    return key;
  }

  // Statements worth keeping: the ones applications repeat. Schema changes and other one-off
  // texts (migrations, long generated lists) run unnamed as before.
  static bool Keepable(std::string_view sql) {
    if (sql.size() > kMaxKeptText) return false;
    size_t i = sql.find_first_not_of(" \t\r\n(");
    if (i == std::string_view::npos) return false;
    std::string_view rest = sql.substr(i);
    for (std::string_view word : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "BEGIN",
                                  "COMMIT", "ROLLBACK"}) {
      if (rest.size() >= word.size() &&
          std::equal(word.begin(), word.end(), rest.begin(), [](char a, char b) {
            return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : b);
          })) {
        return true;
      }
    }
    return false;
  }

  static bool IsStalePlan(const Error& err) {
    const auto* info = errors::As<DBError>(err);
    if (info == nullptr) return false;
    return info->sqlstate == "26000" ||
           (info->sqlstate == "0A000" &&
            info->message.find("cached plan") != std::string::npos);
  }

  // The name of the kept statement for `sql`, prepared now when it is new; nullptr when the
  // text is not kept (it then runs unnamed).
  const std::string* PreparedName(const Context& ctx, std::string_view sql,
                                  std::span<const Oid> types) {
    if (!Keepable(sql)) return nullptr;
    std::string key = CacheKey(sql, types);
    auto it = statements_.find(key);
    if (it != statements_.end()) {
      it->second.used = ++tick_;
      return &it->second.name;
    }
    if (statements_.size() >= kPreparedCacheSize && !Evict()) return nullptr;
    std::string name = fmt::format("vorlo_{}", ++serial_);
    std::string text(sql);
    if (PQsendPrepare(conn_, name.c_str(), text.c_str(), static_cast<int>(types.size()),
                      types.data()) == 0) {
      broken_ = true;
      throw ResultError(nullptr, conn_);
    }
    if (std::optional<Error> failure = Finish(ctx, nullptr, nullptr)) throw *failure;
    auto& kept = statements_[std::move(key)];
    kept.name = std::move(name);
    kept.used = ++tick_;
    return &kept.name;
  }

  // Deallocates the least recently used quarter of the kept statements; false when it cannot
  // now (a failed transaction refuses every statement until it ends).
  bool Evict() {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE &&
        PQtransactionStatus(conn_) != PQTRANS_INTRANS) {
      return false;
    }
    std::vector<std::pair<uint64_t, std::string>> by_use;
    for (const auto& [key, kept] : statements_) by_use.emplace_back(kept.used, key);
    std::sort(by_use.begin(), by_use.end());
    std::string sql;
    for (size_t i = 0; i < by_use.size() / 4 + 1 && i < by_use.size(); ++i) {
      auto it = statements_.find(by_use[i].second);
      sql += fmt::format("DEALLOCATE {};", it->second.name);
      statements_.erase(it);
    }
    if (PQsendQuery(conn_, sql.c_str()) == 0) {
      broken_ = true;
      throw ResultError(nullptr, conn_);
    }
    if (std::optional<Error> failure = Finish(Context(), nullptr, nullptr)) throw *failure;
    return true;
  }

  void Forget(std::string_view sql, std::span<const Oid> types) {
    // Only forgotten here: the server's copy, where it still has one, stays until the session
    // ends, since a DEALLOCATE now may land in a failed transaction. Rare enough to leave.
    statements_.erase(CacheKey(sql, types));
  }

  static bool IsQueryCanceled(const Error& err) {
    const auto* info = errors::As<DBError>(err);
    return info != nullptr && info->sqlstate == "57014";
  }

  // Waits until the answer is complete. When the context ends first, asks the server to
  // cancel the statement and keeps reading until it answers; returns whether it did.
  bool Await(const Context& ctx) {
    bool canceled = false;
    const auto deadline = ctx.Deadline();
    while (true) {
      // The answer cannot be there the moment the statement went out: wait first. The wait
      // ends at the deadline, so the cancel request goes out when the context expires, and
      // at least every slice to notice a cancellation.
      auto slice = kPollSlice;
      if (!canceled && deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        slice = std::clamp(left, std::chrono::milliseconds(0), kPollSlice);
      }
      pollfd pfd{PQsocket(conn_), POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(slice.count()));
      if (PQconsumeInput(conn_) == 0) {
        broken_ = true;
        throw ResultError(nullptr, conn_);
      }
      if (PQisBusy(conn_) == 0) return canceled;
      if (!canceled && ctx.Done()) {
        canceled = true;
        if (PGcancel* cancel = PQgetCancel(conn_)) {
          char err[256];
          PQcancel(cancel, err, sizeof err);
          PQfreeCancel(cancel);
        }
      }
    }
  }

  struct ClearResult {
    void operator()(PGresult* res) const { PQclear(res); }
  };
  using Result = std::unique_ptr<PGresult, ClearResult>;

  // Calls fn for each row of `res`, the texts pointing into the result's values (which libpq
  // keeps terminated), integers and reals converted, bytes decoded from their hex form.
  static void HandOut(PGresult* res, const RowFunc& fn) {
    const int nfields = PQnfields(res);
    const int ntuples = PQntuples(res);
    if (ntuples == 0) return;
    auto columns = std::make_shared<std::vector<std::string>>();
    std::vector<Oid> types(static_cast<size_t>(nfields));
    for (int c = 0; c < nfields; ++c) {
      columns->emplace_back(PQfname(res, c));
      types[static_cast<size_t>(c)] = PQftype(res, c);
    }
    std::vector<Field> fields(static_cast<size_t>(nfields));
    std::vector<std::string> decoded;  // per column, for bytes only
    for (int r = 0; r < ntuples; ++r) {
      for (int c = 0; c < nfields; ++c) {
        Field& field = fields[static_cast<size_t>(c)];
        field = Field();
        if (PQgetisnull(res, r, c) != 0) continue;
        const char* v = PQgetvalue(res, r, c);
        size_t len = static_cast<size_t>(PQgetlength(res, r, c));
        switch (types[static_cast<size_t>(c)]) {
          case kBoolOid:
            field.type = Cell::Type::kInt;
            field.int_value = v[0] == 't' ? 1 : 0;
            break;
          case kInt2Oid:
          case kInt4Oid:
          case kInt8Oid:
          case kOidOid:
            field.type = Cell::Type::kInt;
            std::from_chars(v, v + len, field.int_value);
            break;
          case kFloat4Oid:
          case kFloat8Oid:
            field.type = Cell::Type::kDouble;
            field.double_value = std::strtod(v, nullptr);
            break;
          case kByteaOid: {
            field.type = Cell::Type::kBytes;
            if (decoded.empty()) decoded.resize(static_cast<size_t>(nfields));
            std::string& bytes = decoded[static_cast<size_t>(c)];
            bytes.clear();
            // Text form "\x" followed by hex pairs (bytea_output = hex, set per session).
            for (size_t k = 2; k + 1 < len; k += 2) {
              bytes.push_back(static_cast<char>(HexDigit(v[k]) * 16 + HexDigit(v[k + 1])));
            }
            field.text = bytes;
            break;
          }
          default:
            field.type = Cell::Type::kText;
            field.text = std::string_view(v, len);
        }
      }
      fn(Row(columns, fields));
    }
  }

  struct Kept {
    std::string name;
    uint64_t used = 0;  // tick of the last use
  };

  PGconn* conn_;
  bool ended_ = false;  // the server said it ends the session
  std::unordered_map<std::string, Kept> statements_;
  uint64_t tick_ = 0;
  uint64_t serial_ = 0;
};

}  // namespace

std::unique_ptr<Conn> OpenPostgres(const std::string& url) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (conn == nullptr) throw Error("store: out of memory connecting to postgres");
  if (PQstatus(conn) != CONNECTION_OK) {
    Error err = ResultError(nullptr, conn);
    PQfinish(conn);
    throw err;
  }
  auto pg = std::make_unique<PGConn>(conn);  // owns the connection from here
  // Server notices ("drop cascades to ...") carry nothing a caller acts on (libpq would print
  // them on standard error); only the reason for an ended session is kept.
  PQsetNoticeReceiver(
      conn, [](void* self, const PGresult* r) { static_cast<PGConn*>(self)->OnNotice(r); },
      pg.get());
  // Times come back as "YYYY-MM-DD HH:MM:SS.ffffff+00", dates as "YYYY-MM-DD", bytes in hex.
  PGresult* res = PQexec(conn,
                         "SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'; "
                         "SET bytea_output = 'hex'");
  if (PQresultStatus(res) != PGRES_COMMAND_OK) {
    Error err = ResultError(res, conn);
    PQclear(res);
    throw err;
  }
  PQclear(res);
  return pg;
}

}  // namespace vorlo::store::internal
