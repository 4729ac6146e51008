// The fixture of the utility and maintenance store tests: the charge fixture (customers,
// contracts, allocations on a berth, charges, catalogue items) plus factories for meters,
// readings, consumptions and tasks, and the check that a row lock holds off a second writer.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "store/charges_fixture_test.h"
#include "store/maintenance_tasks.h"
#include "store/utility_consumptions.h"
#include "store/utility_meters.h"

namespace vorlo::store {

class UtilityStoreTest : public ChargeStoreTest {
 protected:
  UtilityMeter NewMeter(std::string_view code, std::string_view kind = "power",
                        std::string_view unit = "kwh") {
    UtilityMeter m;
    m.id = NewID();
    m.code = std::string(code);
    m.kind = std::string(kind);
    m.unit = std::string(unit);
    m.resource_type = "berth";
    m.resource_id = berth_;
    m.created_at = m.updated_at = now_;
    return m;
  }

  UtilityMeter AddMeter(std::string_view code, std::string_view kind = "power",
                        std::string_view unit = "kwh") {
    UtilityMeter m = NewMeter(code, kind, unit);
    InsertUtilityMeter(ctx_, db(), marina_, m);
    return m;
  }

  MeterReading NewReading(const UtilityMeter& m, Time at, int64_t value) {
    MeterReading r;
    r.id = NewID();
    r.meter_id = m.id;
    r.read_at = at;
    r.read_on = calendar::In(at, nullptr);
    r.value_milli = value;
    r.created_at = r.updated_at = now_;
    return r;
  }

  MeterReading AddReading(const UtilityMeter& m, Time at, int64_t value) {
    MeterReading r = NewReading(m, at, value);
    EXPECT_TRUE(InsertMeterReadingIfAbsent(ctx_, db(), marina_, r));
    return r;
  }

  UtilityConsumption NewConsumption(const MeterReading& from, const MeterReading& to,
                                    std::string share_key, std::string contract_id = {}) {
    UtilityConsumption c;
    c.id = NewID();
    c.meter_id = from.meter_id;
    c.from_reading_id = from.id;
    c.to_reading_id = to.id;
    c.share_key = std::move(share_key);
    c.contract_id = std::move(contract_id);
    c.first_night = from.read_on;
    c.last_night = to.read_on;
    c.qty_milli = to.value_milli - from.value_milli;
    c.status = c.contract_id.empty() ? "unassigned" : "pending";
    c.created_at = c.updated_at = now_;
    return c;
  }

  // An office task on the berth, open, without plan or due date.
  MaintenanceTask NewTask(std::string_view title) {
    MaintenanceTask t;
    t.id = NewID();
    t.element_type = "berth";
    t.element_id = berth_;
    t.source = "office";
    t.title = std::string(title);
    t.created_at = t.updated_at = now_;
    return t;
  }

  // A stored photo of the marina.
  std::string AddStoredFile(std::string_view sha256) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, "
              "sha256, storage_key, created_at, updated_at) VALUES (?, ?, 'document', "
              "'image/jpeg', 10, ?, ?, ?, ?)",
              {id, marina_.ID(), sha256, "k/" + id, now_, now_});
    return id;
  }

  int64_t TableRows(std::string_view table) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table))->Int(0);
  }

  // On PostgreSQL, `lock` in a second transaction waits while the first holds the row.
  void ExpectSecondLockWaits(const std::function<void(const Context&, Runner&)>& lock) {
    if (!pg()) return;  // SQLite write transactions exclude each other from their start
    std::atomic<bool> second_done{false};
    std::thread second;
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      lock(c, tx);
      second = std::thread([&] {
        Context ctx;
        db().RunInTx(ctx, [&](const Context& c2, Tx& tx2) { lock(c2, tx2); });
        second_done = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(second_done.load()) << "the second lock did not wait";
    });
    second.join();
    EXPECT_TRUE(second_done.load());
  }

  static calendar::Date UtilDay(int month, int day, int year = 2025) {
    return calendar::Date::FromCivil(year, month, day);
  }
};

}  // namespace vorlo::store
