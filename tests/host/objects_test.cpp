// Objects: instance ids, RefCounted counting and its callbacks, the deletion order, free()'s
// refusals, dead objects in Values, and lookups by id racing a release.
#include <thread>

#include "host_test_support.h"

namespace {

using host_test::event_index;
using host_test::eventually;
using host_test::FakeEngineTest;
using qjhost::Value;

// The top bit of the 64-bit id, which is also the sign bit once the id is read as a signed
// integer.
constexpr std::uint64_t kRefCountedBit = 1ULL << 63;

TEST_F(FakeEngineTest, IdsMarkRefCountedObjectsAndAreNotReused) {
  Value counter = engine.instantiate("FakeCounter");
  Value object = engine.instantiate("FakeObject");
  EXPECT_NE(counter.object_id() & kRefCountedBit, 0u);
  EXPECT_EQ(object.object_id() & kRefCountedBit, 0u);
  EXPECT_LT(static_cast<std::int64_t>(counter.object_id()), 0)
      << "RefCounted ids are negative as script ints";
  EXPECT_EQ(engine.call_ok(counter, "get_instance_id").as_int(),
            static_cast<std::int64_t>(counter.object_id()));

  const qjhost::ObjectId first = object.object_id();
  engine.free(object);
  // Nothing may be created between the free and this line, since the next object is expected to
  // take the slot that was just given up.
  Value next = engine.instantiate("FakeObject");
  EXPECT_NE(next.object_id(), first) << "a freed slot comes back with a new validator";
  EXPECT_TRUE(engine.object_by_id(first).is_nil());
  // The low 24 bits are the slot and the bits above them differ with each use. The two ids agree
  // here but not as a whole, which is why the old one no longer resolves.
  EXPECT_EQ((next.object_id() & 0xFFFFFF), (first & 0xFFFFFF)) << "the slot itself is reused";
  engine.free(next);
}

TEST_F(FakeEngineTest, FirstOwnerKeepsTheCountAtOneAndTheLastReleaseDeletes) {
  Value a = engine.instantiate("FakeCounter");
  EXPECT_EQ(engine.call_ok(a, "get_reference_count").as_int(), 1);
  {
    // Copying a Value takes a reference, and the end of this scope gives it back: 1, 2, 1.
    Value b = a;
    EXPECT_EQ(engine.call_ok(a, "get_reference_count").as_int(), 2);
  }
  EXPECT_EQ(engine.call_ok(a, "get_reference_count").as_int(), 1);
  const qjhost::ObjectId id = a.object_id();
  // Drops the last reference, which deletes the instance at once, before the next line reads the
  // counter.
  a = Value();
  EXPECT_EQ(fake::counters().instances_freed.load(), 1);
  EXPECT_TRUE(engine.object_by_id(id).is_nil());
}

TEST_F(FakeEngineTest, InitRefOfAnObjectWithoutOwnerLeavesTheCountAtOne) {
  // An object straight from classdb_construct_object2 has no owner: count 1, init pending.
  fake::Name cls("RefCounted");
  qgd_object_ptr raw = fake::api().classdb_construct_object2(cls.ptr());
  // The first Value takes over the reference the object was made with instead of adding one, so
  // the count stays at 1. From there the test goes to 2 with the second Value, 3 with init_ref and
  // back to 2 with unreference.
  Value first = engine.object_by_id(fake::api().object_get_instance_id(raw));
  EXPECT_EQ(engine.call_ok(first, "get_reference_count").as_int(), 1);
  Value second = first;
  EXPECT_EQ(engine.call_ok(first, "get_reference_count").as_int(), 2);
  // init_ref once the first owner took it: an ordinary reference.
  EXPECT_TRUE(engine.call_ok(first, "init_ref").as_bool());
  EXPECT_EQ(engine.call_ok(first, "get_reference_count").as_int(), 3);
  // Gives back the reference taken by hand through init_ref. Without this the count would still be
  // 1 after both Values are gone, and the object would never be deleted. The result is false
  // because 3 to 2 is not the last release.
  EXPECT_FALSE(engine.call_ok(first, "unreference").as_bool());
}

TEST_F(FakeEngineTest, ReferenceCallbacksRunOnlyNearTheBottomOfTheCount) {
  // Increments report at a new count <= 2, decrements at <= 1: extension and binding alike.
  Value a = engine.instantiate("FakeCounter");  // init_ref: 1->2 (ref), 2->1 (unref)
  Value b = a;                                  // 2: ref
  Value c = a;                                  // 3: none
  c = Value();                                  // 2: none
  b = Value();                                  // 1: unref
  EXPECT_EQ(fake::counters().reference_calls.load(), 2);
  EXPECT_EQ(fake::counters().unreference_calls.load(), 2);
  // The binding has one counter for both directions, so 2 references and 2 unreferences make 4.
  // The final release below adds one more unreference, making 5.
  EXPECT_EQ(fake::counters().binding_reference_calls.load(), 4);
  a = Value();  // 0: unref, deleted
  EXPECT_EQ(fake::counters().unreference_calls.load(), 3);
  EXPECT_EQ(fake::counters().binding_reference_calls.load(), 5);
}

TEST_F(FakeEngineTest, DeletionRunsPredeleteThenFreeInstanceThenBindingsOutOfObjectDb) {
  Value a = engine.instantiate("FakeCounter");
  auto script = std::make_shared<qjhost::Script>();
  // The script writes to the same log as the extension's callbacks, which lets their positions be
  // compared below.
  script->methods["_notification"] = [](const qjhost::Call &call) {
    if (call.args[0].as_int() == QGD_NOTIFICATION_PREDELETE) fake::record("script:predelete");
    return Value();
  };
  engine.attach_script(a, script);
  // Drops the events from creation, so the indexes found below belong to the deletion.
  fake::clear_events();
  a = Value();
  const int script_predelete = event_index("script:predelete");
  const int extension_predelete = event_index("FakeCounter:notification:1:reversed");
  const int free_instance = event_index("free_instance:resolves=yes");
  const int binding_free = event_index("binding_free:resolves=no");
  // With the first index known to be zero or more, each EXPECT_LT that follows also proves its
  // later event was logged, since that index has to be larger still.
  ASSERT_GE(script_predelete, 0);
  EXPECT_LT(script_predelete, extension_predelete) << "PREDELETE goes to the script first";
  EXPECT_LT(extension_predelete, free_instance);
  EXPECT_LT(free_instance, binding_free) << "the id resolves in free_instance, not in the binding free";
  EXPECT_EQ(fake::counters().binding_frees.load(), 1);
}

TEST_F(FakeEngineTest, LastReleaseOnAnotherThreadDeletesThere) {
  Value a = engine.instantiate("FakeCounter");
  std::uint64_t worker = 0;
  // The reference is moved into the thread, not copied. A copy would leave the test thread with a
  // reference of its own, and the release in the worker would not be the last. The lambda is
  // mutable because it assigns to what it captured.
  std::thread t([&worker, held = std::move(a)]() mutable {
    worker = fake::this_thread_hash();
    held = Value();
  });
  // The join comes before the checks because worker is a plain variable, and joining makes the
  // thread's write to it visible here.
  t.join();
  EXPECT_EQ(fake::counters().instances_freed.load(), 1);
  EXPECT_EQ(fake::counters().last_free_thread.load(), worker);
  EXPECT_GE(event_index("FakeCounter:notification:1:reversed"), 0);
}

TEST_F(FakeEngineTest, LookupsByIdRacingTheLastReleaseSeeALiveObjectOrNothing) {
  for (int round = 0; round < 20; ++round) {
    Value a = engine.instantiate("FakeCounter");
    const qjhost::ObjectId id = a.object_id();
    // Holds the readers at the start line, so that their lookups overlap with the release on the
    // test thread instead of finishing before it.
    std::atomic<bool> go{false};
    std::atomic<int> seen_alive{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
      readers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
          Value found = engine.object_by_id(id);  // a strong reference while it is held
          if (found.is_nil()) break;
          if (engine.call(found, "get_count").value.as_int() == 0) seen_alive.fetch_add(1);
        }
      });
    }
    go = true;
    // This may not be the last release. A reader holding a found Value keeps the object alive, and
    // then the deletion happens in that reader when it lets go.
    a = Value();
    // Checking before the join would be a race, since a reader could still hold a reference. After
    // it, each round has deleted its one instance, which gives the 20 counted at the end.
    for (auto &t : readers) t.join();
    EXPECT_TRUE(engine.object_by_id(id).is_nil());
  }
  EXPECT_EQ(fake::counters().instances_freed.load(), 20);
}

TEST_F(FakeEngineTest, FreeRefusesRefCountedObjectsArgumentsAndLockedObjects) {
  Value counter = engine.instantiate("FakeCounter");
  // Uses call() and looks at the error itself, because a refusal is the expected result here.
  qjhost::CallResult refused = engine.call(counter, "free");
  EXPECT_EQ(refused.error.error, QGD_CALL_ERROR_INVALID_METHOD);
  EXPECT_EQ(host_test::print_texts(engine, "Can't free a RefCounted object.").size(), 1u);

  Value object = engine.instantiate("FakeObject");
  EXPECT_EQ(engine.call(object, "free", {Value(1)}).error.error, QGD_CALL_ERROR_TOO_MANY_ARGUMENTS);
  // free() from inside one of its own calls: the object is locked.
  EXPECT_EQ(engine.call_ok(object, "free_self").as_int(), QGD_CALL_ERROR_INVALID_METHOD);
  EXPECT_EQ(host_test::print_texts(engine, "Object is locked and can't be freed.").size(), 1u);
  // The refused attempts must leave the object usable. The same free succeeds below, once no call
  // on the object is running.
  EXPECT_TRUE(object.object_alive());
  EXPECT_TRUE(engine.call(object, "has_method", {Value("free")}).value.as_bool());
  engine.free(object);
  EXPECT_FALSE(object.object_alive());
}

TEST_F(FakeEngineTest, AFreedPlainObjectReadsAsDeadButKeepsItsId) {
  Value object = engine.instantiate("FakeObject");
  const qjhost::ObjectId id = object.object_id();
  // Copying a Value of a plain object takes no reference, so freeing through one Value leaves the
  // other pointing at a dead object that it must recognize by id.
  Value copy = object;
  engine.free(object);
  EXPECT_FALSE(copy.object_alive());
  EXPECT_EQ(copy.object_id(), id);
  EXPECT_EQ(fake::api().variant_get_object_instance_id(copy.raw()), id);
  EXPECT_EQ(copy.to_string(), "<Freed Object>");
  // A call on a dead object fails with its own error, different from the invalid method reported
  // for a refused free.
  EXPECT_EQ(engine.call(copy, "get_class").error.error, QGD_CALL_ERROR_INSTANCE_IS_NULL);
  EXPECT_EQ(fake::events_with("free:FakeObject").size(), 1u);
}

TEST_F(FakeEngineTest, ObjectDestroyRunsTheFullDeletion) {
  Value object = engine.instantiate("FakeObject");
  fake::clear_events();
  // A raw pointer carries no ownership and is good only until the destroy call on the next line.
  // The checks after that go through the Value, which finds the object by id.
  qgd_object_ptr raw = fake::api().object_get_instance_from_id(object.object_id());
  fake::api().object_destroy(raw);
  EXPECT_FALSE(object.object_alive());
  EXPECT_LT(event_index("FakeObject:notification:1:reversed"), event_index("free:FakeObject"));
}

TEST_F(FakeEngineTest, RefStorageHoldsOneReference) {
  Value counter = engine.instantiate("FakeCounter");
  qgd_object_ptr raw = fake::api().object_get_instance_from_id(counter.object_id());
  // Starts out null because the storage counts as holding a reference whenever it is set. Here the
  // count goes to 2 with the slot, to 1 when the Value is cleared, and to 0 when the slot is set
  // back to null.
  qgd_object_ptr slot = nullptr;
  fake::api().ref_set_object(&slot, raw);
  EXPECT_EQ(fake::api().ref_get_object(&slot), raw);
  EXPECT_EQ(engine.call_ok(counter, "get_reference_count").as_int(), 2);
  counter = Value();
  EXPECT_EQ(fake::counters().instances_freed.load(), 0) << "the Ref storage still holds it";
  // Setting null releases what the slot held. As this was the last reference, the instance is
  // deleted inside this call.
  fake::api().ref_set_object(&slot, nullptr);
  EXPECT_EQ(fake::counters().instances_freed.load(), 1);
  EXPECT_EQ(slot, nullptr);
}

struct BindingLog {
  int created = 0;
  int freed = 0;
};
// Shared by the callbacks and by each test that uses them, so a test must reset it before its
// first lookup.
BindingLog binding_log;
// The integer is on the heap because free_binding deletes it. What matters to the tests is the
// address, not the number.
void *make_binding(void *, void *) {
  ++binding_log.created;
  return new int(7);
}
// Also works for a slot holding null: deleting a null pointer does nothing, but the call is still
// counted.
void free_binding(void *, void *, void *binding) {
  ++binding_log.freed;
  delete static_cast<int *>(binding);
}

TEST_F(FakeEngineTest, InstanceBindingsAreMadeOncePerTokenAndFreedOnce) {
  binding_log = {};
  const qgd_binding_callbacks callbacks{&make_binding, &free_binding, nullptr};
  // The address of this variable identifies the binding; its value is not used. It must outlive
  // the objects bound with it.
  int token = 0;
  Value node = engine.instantiate("Node");
  qgd_object_ptr raw = fake::api().object_get_instance_from_id(node.object_id());
  EXPECT_EQ(fake::api().object_get_instance_binding(raw, &token, nullptr), nullptr)
      << "no callbacks: no binding";
  void *first = fake::api().object_get_instance_binding(raw, &token, &callbacks);
  void *again = fake::api().object_get_instance_binding(raw, &token, &callbacks);
  EXPECT_EQ(first, again);
  EXPECT_EQ(binding_log.created, 1);
  // The token already has a binding, so this is refused with one print, and the later free count
  // of 1 shows that the first binding stayed the only one.
  fake::api().object_set_instance_binding(raw, &token, nullptr, &callbacks);
  EXPECT_EQ(host_test::print_texts(engine, "_instance_bindings").size(), 1u) << "one binding per token";
  engine.free(node);
  EXPECT_EQ(binding_log.freed, 1) << "freed with the object";

  Value other = engine.instantiate("Node");
  qgd_object_ptr raw_other = fake::api().object_get_instance_from_id(other.object_id());
  fake::api().object_get_instance_binding(raw_other, &token, &callbacks);
  // The lookup returns a generic function pointer, so it has to be cast to the exact signature
  // before it is called.
  auto free_binding_fn = reinterpret_cast<qgd_object_free_instance_binding_fn>(
      fake::proc_address()("object_free_instance_binding"));
  // Frees the binding while its object lives on. The slot must be gone afterwards, or deleting the
  // object would run the callback a second time on the same integer.
  free_binding_fn(raw_other, &token);
  EXPECT_EQ(binding_log.freed, 2);
  engine.free(other);
  EXPECT_EQ(binding_log.freed, 2) << "not again";
}

// Counts like make_binding but yields null, which leaves a slot that later lookups treat as not
// found.
void *make_no_binding(void *, void *) {
  ++binding_log.created;
  return nullptr;
}

// As in the engine: a lookup with callbacks that finds no binding (none, or a null one) runs the
// create callback and adds a slot, every time; a lookup with null callbacks only looks.
TEST_F(FakeEngineTest, ALookupWithCallbacksThatFindsNoBindingAddsASlotEachTime) {
  binding_log = {};
  const qgd_binding_callbacks callbacks{&make_no_binding, &free_binding, nullptr};
  int token = 0;
  Value node = engine.instantiate("Node");
  qgd_object_ptr raw = fake::api().object_get_instance_from_id(node.object_id());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(fake::api().object_get_instance_binding(raw, &token, &callbacks), nullptr);
  EXPECT_EQ(binding_log.created, 3);
  EXPECT_EQ(engine.instance_binding_slots(node), 3u);
  EXPECT_EQ(fake::api().object_get_instance_binding(raw, &token, nullptr), nullptr);
  EXPECT_EQ(engine.instance_binding_slots(node), 3u) << "null callbacks only look";
  engine.free(node);
  // Three lookups made three slots, and the free callback runs for each of them even though they
  // all hold null.
  EXPECT_EQ(binding_log.freed, 3) << "each slot's free callback runs";
}

}  // namespace
