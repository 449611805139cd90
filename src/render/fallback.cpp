/*
 * Publishes the fallback choice as an integer enum in ProjectSettings and turns the stored value
 * back into a JobFallback. Both directions use one key and look the singleton up anew: without it,
 * registering does nothing and reading answers ERROR. Nothing is cached, so each read asks for the
 * value stored at that moment.
 */
#include "render/fallback.h"

#include "gdx/containers.h"
#include "gdx/object.h"
#include "gdx/string.h"

namespace qj {

namespace {

constexpr const char *kName = "quelt_jobs/render/fallback";
constexpr std::int64_t kDefault = 1;  // ERROR
constexpr std::int64_t kTypeInt = 2;
constexpr std::int64_t kHintEnum = 2;

gdx::Object project_settings() {
  return gdx::singleton_if_present(GDX_NAME("ProjectSettings"));
}

}  // namespace

void FallbackSetting::register_setting() {
  const gdx::Object settings = project_settings();
  if (settings.is_null()) return;
  const gdx::String name(kName);
  // A value that is already stored stays, so a project that chose 3 still reads as REFUSE.
  if (!settings.call(GDX_NAME("has_setting"), name).to_bool())
    settings.call(GDX_NAME("set_setting"), name, kDefault);
  settings.call(GDX_NAME("set_initial_value"), name, kDefault);
  gdx::Dictionary info;
  info.set("name", name);
  info.set("type", kTypeInt);
  info.set("hint", kHintEnum);
  info.set("hint_string", "Error:1,CPU path:2,Refuse:3");
  settings.call(GDX_NAME("add_property_info"), info);
}

JobFallback FallbackSetting::read() {
  const gdx::Object settings = project_settings();
  if (settings.is_null()) return JobFallback::ERROR;
  const gdx::Variant value = settings.call(GDX_NAME("get_setting"), gdx::String(kName));
  // No conversion is tried: a float 2.0 reads as ERROR, not as CPU_PATH.
  if (value.type() != QGD_TYPE_INT) return JobFallback::ERROR;
  switch (value.to_int()) {
    case 2:
      return JobFallback::CPU_PATH;
    case 3:
      return JobFallback::REFUSE;
    default:
      return JobFallback::ERROR;
  }
}

}  // namespace qj
