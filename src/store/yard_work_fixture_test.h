// The fixture of the yard staff, equipment, task and planner store tests: the store fixture
// plus factories for the rows those tables point at (a labour item and trades, vessels, work
// orders, employees, machines, tasks).
#pragma once

#include <string>
#include <string_view>

#include "calendar/date.h"
#include "store/db/types.h"
#include "store/employees.h"
#include "store/equipment.h"
#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/work_tasks.h"

namespace vorlo::store {

// The Add methods store a row and return its id, while the New methods only fill a record in
// memory, so a test can change it before inserting. Rows a new row depends on are made first.
class YardWorkStoreTest : public StoreTest {
 protected:
  // The default year is the one AddOrder writes into its orders.
  static calendar::Date Day(int month, int day, int year = 2025) {
    return calendar::Date::FromCivil(year, month, day);
  }

  // A trade of the scope's marina, over a labour item made for it.
  std::string AddQualification(const MarinaScope& scope, std::string_view code,
                               bool lift_operator = false) {
    // The trade points at the item and the item at the revenue class, so they are inserted in the
    // reverse order. Both helper codes come from the trade's code: "MEC" gives "RCMEC" and "LMEC",
    // so trades with different codes do not clash over them.
    std::string rc = NewID();
    std::string item = NewID();
    std::string qual = NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Cantiere\"}', ?, ?)",
              {rc, scope.ID(), "RC" + std::string(code), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"Manodopera\"}', 'labour', 'hour', 2200, ?, ?, ?)",
              {item, scope.ID(), "L" + std::string(code), rc, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO yard_qualifications (id, marina_id, code, name, labour_item_id, "
              "lift_operator, created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"Q\"}', ?, ?, "
              "?, ?)",
              {qual, scope.ID(), code, item, lift_operator, now_, now_});
    return qual;
  }

  // A vessel is 1000 cm by 350 cm unless its insert is changed here. Without a displacement the
  // column gets no value, which lets a test cover a vessel of unknown weight.
  std::string AddVessel(const MarinaScope& scope, std::string_view name = "Aria",
                        std::optional<int64_t> displacement_kg = std::nullopt) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, displacement_kg, "
              "created_at, updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?, ?)",
              {id, scope.ID(), name, displacement_kg, now_, now_});
    return id;
  }

  // A work order of the default marina on a vessel of its own.
  std::string AddOrder(int64_t number, std::string_view status = "planned",
                       calendar::Date delivery = {}, std::string_view vessel_name = "Aria",
                       std::string_view allocation_id = {}) {
    // The first order creates the customer and later ones share it. A test that sets customer_
    // beforehand keeps its own.
    if (customer_.empty()) customer_ = AddCustomer(marina_);
    std::string vessel = AddVessel(marina_, vessel_name);
    std::string id = NewID();
    // cancelled_at gets now_ only for the status "cancelled" and an empty Value otherwise, so the
    // status and the time agree. The year is fixed at 2025.
    db().Exec(ctx_,
              "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
              "planned_delivery_on, allocation_id, status, cancelled_at, created_at, updated_at) "
              "VALUES (?, ?, ?, 2025, ?, ?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), number, customer_, vessel, delivery,
               Value::OrNull(allocation_id), status,
               status == "cancelled" ? Value(now_) : Value(), now_, now_});
    return id;
  }

  // Complete enough to insert as it is; the cost of 3500 cents is 35.00 an hour.
  Employee NewEmployee(std::string_view code) {
    Employee e;
    e.id = NewID();
    e.code = code;
    e.first_name = "Mario";
    e.last_name = "Rossi";
    e.department = "meccanica";
    e.hourly_cost_cents = 3500;
    e.created_at = now_;
    e.updated_at = now_;
    return e;
  }

  std::string AddEmployee(const MarinaScope& scope, std::string_view code) {
    // Goes through the store's own insert, so the row passes the same path as in the program.
    Employee e = NewEmployee(code);
    InsertEmployee(ctx_, db(), scope, e);
    return e.id;
  }

  Equipment NewEquipment(std::string_view code, std::string_view kind = "travel_lift") {
    Equipment e;
    e.id = NewID();
    e.code = code;
    // The name says "Travel lift" for other kinds too: code "C1" with kind "crane" is still called
    // "Travel lift C1".
    e.name = "Travel lift " + std::string(code);
    e.kind = kind;
    e.bookable = true;
    e.created_at = now_;
    e.updated_at = now_;
    return e;
  }

  std::string AddEquipment(const MarinaScope& scope, std::string_view code) {
    // The kind is not passed on, so this stores a bookable travel lift. For another kind, build
    // the record with NewEquipment and insert it.
    Equipment e = NewEquipment(code);
    InsertEquipment(ctx_, db(), scope, e);
    return e.id;
  }

  WorkTask NewTask(std::string_view order_id, int64_t seq, std::string_view status = "todo") {
    WorkTask t;
    t.id = NewID();
    t.work_order_id = order_id;
    t.seq = seq;
    t.title = "Antivegetativa " + std::to_string(seq);
    t.status = status;
    // Progress follows the status: "done" gets 10000 basis points, that is 100 %, and other
    // statuses get 0.
    t.progress_bp = status == "done" ? 10000 : 0;
    // Counted in thousandths, so 4000 is four hours.
    t.estimated_hours_milli = 4000;
    t.created_at = now_;
    t.updated_at = now_;
    return t;
  }

  // The task is stored under marina_, so order_id should come from AddOrder, which uses the same
  // marina.
  std::string AddTask(std::string_view order_id, int64_t seq, std::string_view status = "todo") {
    WorkTask t = NewTask(order_id, seq, status);
    InsertWorkTask(ctx_, db(), marina_, t);
    return t.id;
  }

  // Empty until the first AddOrder fills it.
  std::string customer_;
};

}  // namespace vorlo::store
