// Files compiled into the executable (time zones, fonts, migrations, the API description, web
// assets). Each embedded set is reached through a generated function returning its entries.
#pragma once

#include <span>
#include <string_view>

namespace vorlo {

struct EmbeddedFile {
  std::string_view path;  // relative to the set's base directory, with "/" separators
  std::string_view data;  // the bytes; valid for the life of the process
};

}  // namespace vorlo
