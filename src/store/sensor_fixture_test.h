// The fixture of the sensor store tests: the store fixture plus harbour rows to place devices
// on and a factory for complete device records.
#pragma once

#include <string>
#include <string_view>

#include "store/db/types.h"
#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/sensor_devices.h"
#include "store/sensors.h"

namespace vorlo::store {

// Adds rows with direct SQL and hands back their new ids, so that a test can build a small harbour
// before it calls the sensor store. AddSensorMap takes a scope; the other helpers write to marina_
// and place their rows on map_.
class SensorStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The base SetUp comes first, because adding the map already uses the inherited database,
    // marina_ and now_.
    map_ = AddSensorMap(marina_);
  }

  // Leaves map_ alone, so a test can add a map to another marina without moving the later rows of
  // this fixture.
  std::string AddSensorMap(const MarinaScope& scope) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', ?, 10000, 10000, ?, ?)",
              {id, scope.ID(), JSON(R"({"it":"Porto"})"), now_, now_});
    return id;
  }

  // The sockets are handed on as JSON text without a check here. The position is fixed, so several
  // pedestals share one spot.
  std::string AddSensorPedestal(std::string_view code, std::string_view sockets_json) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO pedestals (id, marina_id, map_id, code, x_cm, y_cm, sockets, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 120, 340, ?, ?, ?)",
              {id, marina_.ID(), map_, code, JSON(std::string(sockets_json)), now_, now_});
    return id;
  }

  // With the defaults the berth is active and has NULL for both pedestal and socket, since OrNull
  // turns an empty string into NULL.
  std::string AddSensorBerth(std::string_view code, std::string_view pedestal_id = {},
                             std::string_view socket = {}, bool active = true) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "pedestal_id, pedestal_socket, active, created_at, updated_at) VALUES (?, ?, ?, ?, "
              "500, 700, 0, 400, 1200, 1200, 400, 'finger', ?, ?, ?, ?, ?)",
              {id, marina_.ID(), map_, code, Value::OrNull(pedestal_id), Value::OrNull(socket),
               active, now_, now_});
    return id;
  }

  // The code is Q plus the id from its character 30 on, so callers need not choose one. An id of
  // 36 characters gives a code of seven.
  std::string AddSensorStructure(std::string_view geometry_json) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO harbor_structures (id, marina_id, map_id, kind, code, geometry, "
              "created_at, updated_at) VALUES (?, ?, ?, 'quay', ?, ?, ?, ?)",
              {id, marina_.ID(), map_, "Q" + id.substr(30), JSON(std::string(geometry_json)),
               now_, now_});
    return id;
  }

  std::string AddSensorArea(std::string_view code, std::string_view kind,
                            std::string_view structure_id = {}) {
    std::string id = NewID();
    // A linear area gets a side, a mooring mode and the stretch from 100 to 1100, with no outline.
    // Those 1000 cm match the 10 cells of 100 cm with margin 0. Another kind gets an empty outline
    // and NULL in those four columns.
    bool linear = kind == "linear";
    db().Exec(ctx_,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, structure_id, side, "
              "from_cm, to_cm, outline, mooring_mode, cell_cm, margin_cm, cell_count, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 100, 0, 10, ?, ?)",
              {id, marina_.ID(), map_, kind, code, Value::OrNull(structure_id),
               linear ? Value("left") : Value(), linear ? Value(100) : Value(),
               linear ? Value(1100) : Value(), linear ? Value() : Value(JSON("[]")),
               linear ? Value("alongside") : Value(), now_, now_});
    return id;
  }

  // A complete, insertable device on the berth (or other resource) of the default marina.
  SensorDevice NewSensorDevice(std::string_view code, std::string_view resource_type,
                               std::string_view resource_id) {
    SensorDevice d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    // Derived from the code, so A1 becomes ext-A1 and different codes cannot clash here.
    d.external_id = "ext-" + std::string(code);
    d.code = std::string(code);
    d.kind = "ultrasonic";
    d.resource_type = std::string(resource_type);
    d.resource_id = std::string(resource_id);
    // Only a device on a dynamic area covers a stretch; on other resources both ends stay unset.
    if (resource_type == "dynamic_area") {
      d.from_cm = 0;
      d.to_cm = 500;
    }
    d.map_id = map_;
    d.x_cm = 10;
    d.y_cm = 20;
    d.created_at = d.updated_at = now_;
    return d;
  }

  // Inserts the device at once. A test that needs other field values takes the record from
  // NewSensorDevice, changes it and inserts it itself.
  SensorDevice AddSensorDevice(std::string_view code, std::string_view resource_type,
                               std::string_view resource_id) {
    SensorDevice d = NewSensorDevice(code, resource_type, resource_id);
    InsertSensorDevice(ctx_, db(), d);
    return d;
  }

  // The map made in SetUp, which must exist before a helper that refers to it runs.
  std::string map_;
};

}  // namespace vorlo::store
