/*
 * Keeps the list of loaded extensions and takes them through the engine's initialization levels.
 * Loading runs an extension's entry, which fills in its record; initialize then walks the levels
 * upwards and calls each extension that wants them, and deinitialize walks back down. Each record
 * notes the levels it has been through, so teardown calls just the extensions that were
 * initialized at a level.
 */
#include "load/extensions.h"

#include <algorithm>

#include "base/prints.h"
#include "base/text.h"
#include "interface/proc_table.h"

namespace qjhost::detail {

namespace {
constexpr const char *kFile = "core/extension/gdextension.cpp";
}

bool Extensions::load(qgd_entry_fn entry, std::string path, void *handle, const std::string &symbol) {
  auto ext = std::make_unique<Extension>();
  ext->path = std::move(path);
  ext->handle = handle;
  // The record is live while the entry runs: it may already look itself up by its handle.
  Extension *raw = ext.get();
  // The list owns records by pointer, so raw and the handle given to the extension stay valid when
  // the list grows.
  list_.push_back(std::move(ext));
  const qgd_bool ok = entry(&get_proc_address, raw->library(), &raw->init);
  if (!ok) {
    QJH_ERROR(cat("GDExtension initialization function '", symbol, "' returned an error."), "open_library",
              kFile);
    list_.pop_back();
    return false;
  }
  // Without engine levels there is nothing to catch up on; initialize will reach this extension
  // later.
  if (!engine_levels_.empty()) initialize_one(*raw);
  return true;
}

Extension *Extensions::find(qgd_library_ptr library) {
  for (auto &e : list_) {
    if (e->library() == library) return e.get();
  }
  return nullptr;
}

std::vector<Extension *> Extensions::all() {
  std::vector<Extension *> out;
  for (auto &e : list_) out.push_back(e.get());
  return out;
}

bool Extensions::wants(const Extension &ext, qgd_init_level level) const {
  // In this mode an extension is left out of levels below its declared minimum: one with minimum
  // QGD_INIT_SCENE gets no call at QGD_INIT_CORE.
  if (mode_ == InitMode::SceneFirst) return level >= ext.init.minimum_initialization_level;
  return true;
}

void Extensions::initialize_one(Extension &ext) {
  for (qgd_init_level level : engine_levels_) {
    if (!wants(ext, level)) continue;
    if (std::find(ext.levels.begin(), ext.levels.end(), level) != ext.levels.end()) continue;
    ext.levels.push_back(level);
    if (ext.init.initialize) ext.init.initialize(ext.init.userdata, level);
  }
}

void Extensions::initialize(InitMode mode) {
  mode_ = mode;
  // Only the editor mode goes on to the editor level; the others stop at scene.
  const qgd_init_level last = mode == InitMode::Editor ? QGD_INIT_EDITOR : QGD_INIT_SCENE;
  for (int l = QGD_INIT_CORE; l <= last; ++l) {
    const auto level = static_cast<qgd_init_level>(l);
    // Levels already reached are skipped, so calling with Game and later with Editor adds just the
    // editor level.
    if (std::find(engine_levels_.begin(), engine_levels_.end(), level) != engine_levels_.end()) continue;
    engine_levels_.push_back(level);
    for (std::size_t i = 0; i < list_.size(); ++i) {
      Extension &ext = *list_[i];
      if (!wants(ext, level)) continue;
      ext.levels.push_back(level);
      if (ext.init.initialize) ext.init.initialize(ext.init.userdata, level);
    }
  }
}

void Extensions::deinitialize() {
  // Undoes initialization in mirror order: highest level first and, within a level, the latest
  // loaded extension first.
  for (int l = QGD_INIT_EDITOR; l >= QGD_INIT_CORE; --l) {
    const auto level = static_cast<qgd_init_level>(l);
    for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
      Extension &ext = **it;
      auto found = std::find(ext.levels.begin(), ext.levels.end(), level);
      if (found == ext.levels.end()) continue;
      // The level is removed before the callback runs, so initialized no longer counts it during
      // the callback and a repeated deinitialize does not call it again.
      ext.levels.erase(found);
      if (ext.init.deinitialize) ext.init.deinitialize(ext.init.userdata, level);
    }
  }
  engine_levels_.clear();
}

bool Extensions::initialized(qgd_init_level level) const {
  for (const auto &e : list_) {
    if (std::find(e->levels.begin(), e->levels.end(), level) != e->levels.end()) return true;
  }
  return false;
}

bool Extensions::any_initialized() const {
  return std::any_of(list_.begin(), list_.end(), [](const auto &e) { return !e->levels.empty(); });
}

}  // namespace qjhost::detail
