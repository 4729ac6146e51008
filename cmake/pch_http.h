// Precompiled for the HTTP packages whose files bind and write the API's records (admin, view):
// the libraries' header, nlohmann/json and the generated records and their enumerations. The
// records header alone is tens of thousands of lines of structs and takes longer to compile
// than most of the files that include it; these packages' batches would each parse it again.
// Files still include what they use, so every file builds without this header too.
#pragma once
#include "pch.h"

#include <nlohmann/json.hpp>

#include "http/api/records.h"
