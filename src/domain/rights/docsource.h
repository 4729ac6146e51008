// The printed documents of the rights register: the kinds its data source serves and the
// document views of a run's statements.
#pragma once

#include <string_view>

#include "domain/docs/fields.h"
#include "domain/rights/common.h"

namespace vorlo::rights {

// In this order.
inline constexpr std::string_view kRightsDocKinds[] = {
    "holder_chain", "mandate_statement", "fee_notice", "common_charges_holder", "common_charges_items", "transfer"};

docs::View HolderStatementDocView(const HolderStatement& s);
docs::View ItemsStatementDocView(const ItemsStatement& s);

}  // namespace vorlo::rights
