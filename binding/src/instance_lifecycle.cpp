// Making and attaching the C++ instance of an extension object, and finding it again.
#include <exception>

#include "gdx/api.h"
#include "gdx/format.h"
#include "gdx/instance.h"
#include "gdx/print.h"

namespace gdx {
namespace detail {
namespace {

// The object whose C++ instance the calling thread is constructing (Extension() reads it).
struct Constructing {
  qgd_object_ptr owner = nullptr;
  ObjectId id;
};
thread_local Constructing t_constructing;

class ConstructingScope {
 public:
  ConstructingScope(qgd_object_ptr owner, ObjectId id) : saved_(t_constructing) {
    t_constructing = {owner, id};
  }
  ~ConstructingScope() { t_constructing = saved_; }

 private:
  Constructing saved_;
};

// The binding is our cell, set when we create the object; the engine frees nothing of ours: the
// cell's life follows free_instance. Lookups pass no callbacks (see cell_of), so the engine never
// asks us to make one.
void *binding_create(void *, void *) {
  return nullptr;
}
void binding_free(void *, void *, void *) {}
qgd_bool binding_reference(void *, void *, qgd_bool) {
  return 1;
}
const qgd_binding_callbacks k_binding_callbacks{&binding_create, &binding_free, &binding_reference};

// POSTINITIALIZE goes through the engine's notification(), so that the native base, the
// extension and a script all see it. Called on the raw object (object_call_script_method is
// the engine's Object::callp): a Variant or a Callable call would take a reference, and the
// first reference of a new RefCounted object becomes its owner, freeing it when dropped.
void send_postinitialize(qgd_object_ptr object) {
  const Variant what(std::int64_t{QGD_NOTIFICATION_POSTINITIALIZE});
  const qgd_const_variant_ptr args[] = {what.raw()};
  Variant result;
  api().variant_destroy(result.raw());
  qgd_call_error error{QGD_CALL_OK, 0, 0};
  api().object_call_script_method(object, GDX_NAME("notification").raw(), args, 1, result.raw(), &error);
}

struct TagCache {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<void *> tag{nullptr};
};

void *ref_counted_tag() {
  static TagCache cache;
  const std::uint64_t now = g_name_generation.load(std::memory_order_acquire);
  if (cache.generation.load(std::memory_order_acquire) != now) {
    cache.tag.store(api().classdb_get_class_tag(GDX_NAME("RefCounted").raw()), std::memory_order_release);
    cache.generation.store(now, std::memory_order_release);
  }
  return cache.tag.load(std::memory_order_acquire);
}

}  // namespace

qgd_object_ptr create_instance(ClassRecord *cls, bool notify_postinitialize) {
  const Api &a = api();
  if (cls == nullptr || !cls->registered.load(std::memory_order_acquire) || cls->construct == nullptr) {
    GDX_ERROR(
        format("{}: cannot create an instance of a class that is not registered.", cls ? cls->name : "?"));
    return nullptr;
  }
  qgd_object_ptr object = a.classdb_construct_object2(cls->native_name->raw());
  if (object == nullptr) {
    GDX_ERROR(format("{}: the engine could not make its base '{}'.", cls->name, cls->native_base));
    return nullptr;
  }
  const ObjectId id(a.object_get_instance_id(object));
  auto cell = std::make_shared<InstanceCell>(cls, object, id);
  try {
    ConstructingScope scope(object, id);
    cell->object = cls->construct();
  } catch (const std::exception &e) {
    GDX_ERROR(format("{}: construction failed: {}", cls->name, e.what()));
  } catch (...) {
    GDX_ERROR(format("{}: construction failed.", cls->name));
  }
  if (cell->object == nullptr) {
    a.object_destroy(object);
    return nullptr;
  }
  cls->live.fetch_add(1, std::memory_order_relaxed);
  a.object_set_instance(object, cls->engine_name->raw(), cell.get());
  a.object_set_instance_binding(object, library(), cell.get(), &k_binding_callbacks);
  registry_add(std::move(cell));
  if (notify_postinitialize) send_postinitialize(object);
  return object;
}

// Without callbacks: the object may be foreign (any object a script passes), and a lookup with
// callbacks that finds no binding makes the engine create one and add a slot to the object.
InstanceCell *cell_of(qgd_object_ptr object) {
  if (object == nullptr) return nullptr;
  return static_cast<InstanceCell *>(api().object_get_instance_binding(object, library(), nullptr));
}

Extension *extension_of(qgd_object_ptr object, const ClassRecord *cls) {
  if (object == nullptr || cls == nullptr || !cls->registered.load(std::memory_order_acquire) ||
      cls->tag == nullptr)
    return nullptr;
  if (api().object_cast_to(object, cls->tag) == nullptr) return nullptr;
  InstanceCell *cell = cell_of(object);
  if (cell == nullptr || !cell->cls->is_a(cls)) return nullptr;
  return cell->object;
}

bool is_ref_counted(qgd_object_ptr object) {
  return object != nullptr && api().object_cast_to(object, ref_counted_tag()) != nullptr;
}

}  // namespace detail

Extension::Extension() : owner_(detail::t_constructing.owner), id_(detail::t_constructing.id) {}

Extension::~Extension() = default;

}  // namespace gdx
