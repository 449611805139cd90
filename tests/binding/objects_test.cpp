// Object handles and helpers: making library objects from C++, engine singletons, instantiation
// by name, class names.
#include <gtest/gtest.h>

#include "test_classes.h"

namespace bt {
namespace {

TEST(Objects, MakingLibraryObjectsFromCpp) {
  Harness h;
  gdx::Ref<Counter> made = gdx::make_ref<Counter>();
  ASSERT_TRUE(made);
  made->set_count(3);
  EXPECT_EQ(made.object().class_name(), gdx::StringName("Counter"));
  EXPECT_TRUE(made.object().is_class(GDX_NAME("RefCounted")));
  EXPECT_EQ(gdx::find<Counter>(made.id()).share()->get_count(), 3);
  // A Ref copy shares the object; the last release frees it.
  gdx::Ref<Counter> copy = made;
  made.reset();
  EXPECT_TRUE(copy.object().is_alive());
  const gdx::ObjectId id = copy.id();
  copy.reset();
  EXPECT_FALSE(gdx::find<Counter>(id));
  // Not a Counter: no Ref<Counter> of it.
  const gdx::Variant node = gdx::create<Ticker>();
  EXPECT_TRUE(gdx::Ref<Counter>::from_variant(node).is_null());
  node.to_object().call(GDX_NAME("free"));
}

TEST(Objects, SingletonsAndInstantiationByName) {
  Harness h;
  h.engine().clear_prints();
  EXPECT_TRUE(gdx::singleton_if_present(GDX_NAME("NoSuchSingleton")).is_null());
  EXPECT_TRUE(h.engine().prints().empty());  // asked first, so the engine printed nothing
  const gdx::Variant made = gdx::instantiate(GDX_NAME("Counter"));
  const gdx::Object counter = made.to_object();
  ASSERT_FALSE(counter.is_null());
  gdx::register_singleton(GDX_NAME("TheCounter"), counter);
  EXPECT_EQ(gdx::singleton_if_present(GDX_NAME("TheCounter")), counter);
  EXPECT_TRUE(h.engine().has_singleton("TheCounter"));
  gdx::unregister_singleton(GDX_NAME("TheCounter"));
  EXPECT_FALSE(h.engine().has_singleton("TheCounter"));
  EXPECT_TRUE(gdx::instantiate(GDX_NAME("NoSuchClass")).to_object().is_null());
}

}  // namespace
}  // namespace bt
