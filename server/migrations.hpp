#pragma once
// The schema's migrations, in order. The SQL lives in migrations/NNNN_name.sql; the build
// writes it into migrations_data.cpp, so a server binary carries the schema it expects.
#include <span>
#include <string_view>

namespace qms {

struct Migration {
  int version;
  std::string_view name;
  std::string_view sql;
};

extern const std::span<const Migration> kMigrations;

}  // namespace qms
