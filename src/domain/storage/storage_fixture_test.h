// The fixture of the dry-storage service tests: the contract fixture with a storage price list,
// a yard map and the storage service over them.
#pragma once

#include <string>

#include "domain/contract/contract_fixture_test.h"
#include "domain/storage/service.h"
#include "store/customers.h"
#include "store/vessels.h"

namespace vorlo::storage::testing {

// The storage tests share the year 2025, so they name only month and day.
inline Date StDay(int m, int d) { return Date::FromCivil(2025, m, d); }

class StorageFixture : public contract::testing::ContractFixture {
 protected:
  void SetUp() override {
    // The base has to be set up first: the database, clock, contracts and prices handed to the
    // storage service below belong to it.
    ContractFixture::SetUp();
    // Gives storage contracts an active price to be calculated from: 1000 cents, or 10.00, per
    // month.
    ActivateList({.class_code = "dry",
                  .class_name = "Rimessaggio",
                  .item_code = "DRY",
                  .item_name = "Rimessaggio",
                  .list_code = "DRY",
                  .list_name = "Rimessaggio",
                  .contract_type = "storage",
                  .unit = "month",
                  .amount_cents = 1000});
    yard_ = AddMap("yard");
    // Deps carries plain pointers into the base fixture. storage_ is a member of the derived
    // class, so it is destroyed before the base members it points to.
    storage_ = NewService(Deps{.db = &db(),
                               .clock = &clock_,
                               .audit = &audit_,
                               .outbox = &outbox_,
                               .occupancy = occ_.get(),
                               .contracts = svc_.get(),
                               .prices = prices_.get()});
  }

  // The map is 10000 by 10000 cm, so a surface of up to 100 by 100 cells of one metre fits on it.
  // The returned id is what AddSurface expects.
  std::string AddMap(std::string_view kind) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, 10000, 10000, ?, ?)",
              {id, marina_.ID(), std::string(kind), store::JSON(R"({"it":"Piazzale"})"), now_, now_});
    return id;
  }

  // A rectangular surface area of cols × rows cells of 100 cm with the given exit cells.
  std::string AddSurface(const std::string& map, std::string_view code, int64_t cols,
                         int64_t rows, const std::string& exits, int64_t max_loa_cm = 0) {
    std::string id = store::NewID();
    // Corners run from the origin around the rectangle: 12 columns and 8 rows give (0,0),
    // (1200,0), (1200,800), (0,800). Doubled braces are literal braces for fmt.
    const std::string outline = fmt::format(
        R"([{{"x":0,"y":0}},{{"x":{0},"y":0}},{{"x":{0},"y":{1}}},{{"x":0,"y":{1}}}])",
        cols * 100, rows * 100);
    // The margin is 0 and no cell is blocked, so the stored cell count is simply cols × rows. A
    // max_loa_cm of 0 is stored as NULL, meaning no length limit.
    db().Exec(ctx_,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, outline, cell_cm, "
              "margin_cm, max_loa_cm, cell_count, exits, blocked_cells, active, created_at, "
              "updated_at) VALUES (?, ?, ?, 'surface', ?, ?, 100, 0, ?, ?, ?, '[]', ?, ?, ?)",
              {id, marina_.ID(), map, std::string(code), store::JSON(outline),
               max_loa_cm > 0 ? store::Value(max_loa_cm) : store::Value(), cols * rows,
               store::JSON(exits), true, now_, now_});
    return id;
  }

  // The source is "declared", so VesselFit takes exactly the length and beam given here and
  // ignores measured values.
  std::string AddBoat(std::string_view name, int64_t loa, int64_t beam) {
    store::Vessel v;
    v.id = store::NewID();
    v.marina_id = marina_.ID();
    v.name = std::string(name);
    v.hull_type = "other";
    v.loa_cm = loa;
    v.beam_cm = beam;
    v.dimensions_source = "declared";
    v.engines = store::JSON("[]");
    v.created_at = v.updated_at = now_;
    store::InsertVessel(ctx_, db(), v);
    return v.id;
  }

  // Only fills the input and saves nothing; the caller passes it on and may change fields first.
  // The customer is the one of the contract fixture.
  ContractInput Stay(const std::string& vessel, const std::string& area, Date from, Date to) {
    ContractInput in;
    in.term = "period";
    in.customer_id = customer_;
    in.vessel_id = vessel;
    in.starts_on = from;
    in.ends_on = to;
    in.area_id = area;
    in.details.support = "cradle";
    return in;
  }

  // The table name is put into the statement as text, since a placeholder cannot stand for a
  // table, so it has to be a fixed name.
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, fmt::format("SELECT COUNT(*) FROM {}", table), {})->Int(0);
  }

  std::string yard_;
  std::unique_ptr<Service> storage_;
};

}  // namespace vorlo::storage::testing
