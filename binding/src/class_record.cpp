// The list of defined classes and definition-time checks.
#include <string>

#include "gdx/class.h"
#include "gdx/print.h"

namespace gdx::detail {

std::vector<ClassRecord *> &class_records() {
  // Never destroyed: static registration items of other files may outlive this one's statics.
  static auto *records = new std::vector<ClassRecord *>();
  return *records;
}

ClassRecord *find_class_record(std::string_view name) {
  for (ClassRecord *record : class_records())
    if (record->name == name) return record;
  return nullptr;
}

ClassRecord &new_class_record(std::string name, std::string base, Level level) {
  auto *record = new ClassRecord();
  record->name = std::move(name);
  record->base = std::move(base);
  record->level = level;
  if (find_class_record(record->name) != nullptr) define_error(*record, "class defined twice");
  class_records().push_back(record);
  return *record;
}

std::vector<std::string> name_list(std::initializer_list<std::string_view> names, std::size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::string_view name : names) {
    if (out.size() == count) break;
    out.emplace_back(name);
  }
  while (out.size() < count) out.push_back("arg" + std::to_string(out.size()));
  return out;
}

void define_error(ClassRecord &record, std::string_view text) {
  // Definitions run before the engine is there: registration prints them.
  record.definition_errors.push_back(record.name + ": " + std::string(text));
}

}  // namespace gdx::detail
