// The six element families of a map as the store sees them: table, columns, how a row is
// scanned and which values it writes. Shared by the map reads and the map save; not part of
// the store's public surface.
#pragma once

#include <string_view>
#include <vector>

#include "store/db/runner.h"
#include "store/db/value.h"
#include "store/maps.h"

namespace vorlo::store::internal {

template <class T>
struct ElementFamily;

// Every family below offers: kTable, kKey (the family key of the save's counts), kColumns (id,
// marina_id, map_id first; created_at and updated_at last), Scan(row) and Values(record) with
// one value per column.
#define VORLO_ELEMENT_FAMILY(Record)                               \
  template <>                                                      \
  struct ElementFamily<Record> {                                   \
    static const std::string_view kTable;                          \
    static const std::string_view kKey;                            \
    static const Columns kColumns;                                 \
    static Record Scan(const Row& r);                              \
    static std::vector<Value> Values(const Record& rec);           \
  };

VORLO_ELEMENT_FAMILY(HarborStructure)
VORLO_ELEMENT_FAMILY(Pedestal)
VORLO_ELEMENT_FAMILY(Berth)
VORLO_ELEMENT_FAMILY(DynamicArea)
VORLO_ELEMENT_FAMILY(LandResource)
VORLO_ELEMENT_FAMILY(MapDecoration)

#undef VORLO_ELEMENT_FAMILY

}  // namespace vorlo::store::internal
