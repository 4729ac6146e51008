// The inner records of the layout engine, shared by block conversion and pagination.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "docengine/layout.h"

namespace vorlo::docengine::layout::internal {

struct Line {
  int64_t h = 0;
  std::vector<Box> boxes;  // Y relative to the line's top
};

// The unit of pagination.
struct Unit {
  std::vector<Line> lines;
  bool atomic = false;
  bool keep_with_next = false;
  bool page_break = false;
  int64_t gap_after = 0;
  std::optional<Line> table_header;  // a table's header row
  std::string signature;             // the signer role of a signature unit
};

// The settings of one layout run.
struct Engine {
  int64_t s = 100;   // body font size
  int64_t x0 = 2000;  // left edge, also the top and bottom margin
  int64_t w = 17000;  // content width
  std::optional<LogoSize> logo;
  const Options* options = nullptr;

  // The units of `blocks` at size t, with the page texts of the pass.
  std::vector<Unit> Units(const std::vector<markdown::Block>& blocks, int64_t t,
                          std::string_view page, std::string_view pages) const;
};

// Places units on pages; headers and footers are added afterwards.
void Paginate(const Engine& e, const std::vector<Unit>& units, int64_t top, int64_t bottom,
              Layout* out);

}  // namespace vorlo::docengine::layout::internal
