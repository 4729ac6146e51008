// The printed yard quote: its document data source and the text helpers its view uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "qty/milli.h"
#include "store/db/runner.h"

namespace vorlo::docs {
class DataSource;
}  // namespace vorlo::docs

namespace vorlo::yardquote {

class Service;

// The data source of the kind "yard_quote"; the subject is the quote.
std::shared_ptr<const docs::DataSource> NewQuoteSource(const Service* svc);
// The printed unit of a catalogue unit in the locale's language; unknown units as they are.
std::string UnitLabel(std::string_view unit, std::string_view locale);
// "1.5" in English, "1,5" otherwise; no grouping of thousands.
std::string FormatQty(qty::Milli q, std::string_view locale);
// The vessel of a printed document as JSON ({} when it cannot be read): name, registration,
// flag, hull type and the length, beam and draft in centimetres.
std::string DocVesselJSON(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          std::string_view vessel_id);
// "C<year>-<number in six digits>" of a work order of the marina; empty when it cannot be read.
std::string WorkOrderNumber(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            std::string_view work_order_id);

}  // namespace vorlo::yardquote
