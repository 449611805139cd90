/*
 * Stores connections in per-signal records on the source object and mirrors each one that has a
 * target object as a note in that target's incoming list. connect() writes the record first and
 * the note second, disconnect() and emit() take them away in the same order, and the two drop
 * functions clear one side each when an object goes. Only one object's mutex is held at a time, so
 * the two sides can differ for a moment, and removal code accepts that its counterpart is already
 * gone. Removed callables are moved out and released after unlocking.
 */
#include "signals/signals.h"

#include <algorithm>

#include "base/errors.h"
#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "object/calls.h"
#include "object/object.h"
#include "object/object_db.h"
#include "object/object_value.h"
#include "services/message_queue.h"
#include "variant/array_store.h"
#include "variant/convert.h"

namespace qjhost::detail::signals {

namespace {

constexpr const char *kFile = "core/object/object.cpp";

// The caller holds o's mutex. The pointer leads into the o->signals vector, so it is good only
// until a record is added or erased, or the mutex is released.
SignalRecord *find_record(Object *o, Name signal) {
  for (SignalRecord &r : o->signals) {
    if (r.name == signal) return &r;
  }
  return nullptr;
}

// Leaves earlier find_record pointers into this table unusable, so callers make it their last step
// with the record.
void erase_record(Object *o, Name signal) {
  std::erase_if(o->signals, [&](const SignalRecord &r) { return r.name == signal; });
}

bool script_has_signal(Object *o, Name signal) {
  // Holding the shared_ptr keeps the script alive for the search, even if the object gets another
  // script meanwhile.
  std::shared_ptr<const Script> s = o->script();
  return s && std::find(s->signals.begin(), s->signals.end(), signal.view()) != s->signals.end();
}

bool is_user_signal(Object *o, Name signal) {
  std::lock_guard lock(o->mutex());
  return std::find(o->user_signals.begin(), o->user_signals.end(), signal) != o->user_signals.end();
}

// Removes the connection's note on its target (the target may be the source itself).
void forget_incoming(ObjectId source, Name signal, const CallableVal &callable) {
  // Runs with no object mutex held, since it locks the target, which may be the source. A target
  // that is already gone needs no cleanup.
  Object *target = callable.object();
  if (!target) return;
  std::vector<IncomingConnection> removed;  // released after unlocking
  std::lock_guard lock(target->mutex());
  auto &list = target->incoming;
  for (auto it = list.begin(); it != list.end(); ++it) {
    // Source, signal and comparator() must all match, because the same callable may be connected
    // to several signals or sources. One connection has one note, so the search stops at the first
    // match.
    if (it->source == source && it->signal == signal && it->callable.comparator() == callable.comparator()) {
      removed.push_back(std::move(*it));
      list.erase(it);
      break;
    }
  }
}

}  // namespace

bool has_signal(Object *object, Name signal) {
  return classdb::has_signal(object->class_info(), signal) || script_has_signal(object, signal) ||
         is_user_signal(object, signal);
}

bool add_user_signal(Object *object, Name signal) {
  if (classdb::has_signal(object->class_info(), signal)) {
    QJH_ERROR(
        cat("User signal's name conflicts with a built-in signal of '", object->class_name().view(), "'."),
        "_add_user_signal", kFile);
    return false;
  }
  std::lock_guard lock(object->mutex());
  if (find_record(object, signal)) {
    QJH_ERROR(cat("Trying to add already existing signal '", signal.view(), "'."), "_add_user_signal", kFile);
    return false;
  }
  // The final true keeps the record when its last connection goes, so a user signal stays known to
  // find_record with nothing connected.
  object->signals.push_back(SignalRecord{signal, {}, true});
  object->user_signals.push_back(signal);
  return true;
}

std::int64_t connect(Object *object, Name signal, const CallableVal &callable, std::uint32_t flags) {
  if (callable.is_null()) {
    QJH_ERROR(cat("Cannot connect to '", signal.view(), "': the provided callable is null."), "connect",
              kFile);
    return err::INVALID_PARAMETER;
  }
  if (callable.is_standard() && !callable.object()) {
    QJH_ERROR(cat("Cannot connect to '", signal.view(), "' to callable '", callable.text(),
                  "': the callable object is null."),
              "connect", kFile);
    return err::INVALID_PARAMETER;
  }
  if (callable.is_custom() && !callable.is_valid()) {
    QJH_ERROR(cat("Cannot connect to '", signal.view(), "': the provided callable is not valid: '",
                  callable.text(), "'."),
              "connect", kFile);
    return err::INVALID_PARAMETER;
  }
  // Looked up before locking, so that the class and script queries run outside the object's mutex.
  const bool class_signal = classdb::has_signal(object->class_info(), signal);
  const bool script_signal = !class_signal && script_has_signal(object, signal);
  enum class Outcome { Added, Counted, Duplicate, Unknown } outcome;
  {
    std::lock_guard lock(object->mutex());
    SignalRecord *record = find_record(object, signal);
    if (!record && !class_signal && !script_signal) {
      outcome = Outcome::Unknown;
    } else {
      if (!record) {
        // Class and script signals get a record on their first connection. That of a class signal
        // is erased again once empty; that of a script signal is kept.
        object->signals.push_back(SignalRecord{signal, {}, script_signal});
        record = &object->signals.back();
      }
      const CallableVal &key = callable.comparator();
      auto existing = std::find_if(record->connections.begin(), record->connections.end(),
                                   [&](const Connection &c) { return c.callable.comparator() == key; });
      if (existing != record->connections.end()) {
        // The flags of this call decide, not the stored ones. Connecting twice with
        // CONNECT_REFERENCE_COUNTED gives one entry with count 2, which is still called once per
        // emission and takes two disconnects to remove.
        if (flags & CONNECT_REFERENCE_COUNTED) {
          ++existing->reference_count;
          outcome = Outcome::Counted;
        } else {
          outcome = Outcome::Duplicate;
        }
      } else {
        record->connections.push_back(
            Connection{callable, flags, (flags & CONNECT_REFERENCE_COUNTED) ? 1 : 0});
        outcome = Outcome::Added;
      }
    }
  }
  switch (outcome) {
    case Outcome::Unknown:
      QJH_ERROR(cat("In Object of type '", object->class_name().view(),
                    "': Attempt to connect nonexistent signal '", signal.view(), "' to callable '",
                    callable.text(), "'."),
                "connect", kFile);
      return err::INVALID_PARAMETER;
    case Outcome::Duplicate:
      QJH_ERROR(cat("Signal '", signal.view(), "' is already connected to given callable '", callable.text(),
                    "' in that object."),
                "connect", kFile);
      return err::INVALID_PARAMETER;
    // The existing entry already has its note on the target, so a repeated counted connect adds
    // none.
    case Outcome::Counted:
      return err::OK;
    case Outcome::Added:
      break;
  }
  if (Object *target = callable.object()) {
    // Taken only after the source's mutex is released, because the target can be the same object.
    // A custom callable without an object gets no note, so drop_incoming never finds its
    // connection.
    std::lock_guard lock(target->mutex());
    target->incoming.push_back(IncomingConnection{object->id(), signal, callable});
  }
  return err::OK;
}

bool disconnect(Object *object, Name signal, const CallableVal &callable) {
  enum class Outcome { Removed, StillCounted, NoConnection, NoSignal } outcome;
  CallableVal removed;  // released after unlocking
  {
    std::lock_guard lock(object->mutex());
    SignalRecord *record = find_record(object, signal);
    if (!record) {
      outcome = Outcome::NoSignal;
    } else {
      const CallableVal &key = callable.comparator();
      // The count is lowered before it is tested: a plain connection goes from 0 to -1 and is
      // removed at once, while a counted one at 2 goes to 1 and stays, and is removed by the next
      // call.
      auto it = std::find_if(record->connections.begin(), record->connections.end(),
                             [&](const Connection &c) { return c.callable.comparator() == key; });
      if (it == record->connections.end()) {
        outcome = Outcome::NoConnection;
      } else if (--it->reference_count > 0) {
        outcome = Outcome::StillCounted;
      } else {
        removed = std::move(it->callable);
        record->connections.erase(it);
        if (record->connections.empty() && !record->keep_when_empty) erase_record(object, signal);
        outcome = Outcome::Removed;
      }
    }
  }
  if (outcome == Outcome::NoSignal) {
    // A missing record does not prove that the signal is unknown, since a class signal has none
    // while nothing is connected. The declaration decides which error is printed.
    bool declared = classdb::has_signal(object->class_info(), signal) || script_has_signal(object, signal);
    outcome = declared ? Outcome::NoConnection : Outcome::NoSignal;
  }
  switch (outcome) {
    case Outcome::NoSignal:
      QJH_ERROR(cat("Disconnecting nonexistent signal '", signal.view(), "' in '", object_text(object), "'."),
                "_disconnect", kFile);
      return false;
    case Outcome::NoConnection:
      QJH_ERROR(cat("Attempt to disconnect a nonexistent connection from '", object_text(object),
                    "'. Signal: '", signal.view(), "', callable: '", callable.text(), "'."),
                "_disconnect", kFile);
      return false;
    // The connection is still in place, so the caller gets false, but without an error.
    case Outcome::StillCounted:
      return false;
    case Outcome::Removed:
      break;
  }
  forget_incoming(object->id(), signal, removed);
  return true;
}

bool is_connected(Object *object, Name signal, const CallableVal &callable) {
  if (callable.is_null()) {
    QJH_ERROR(cat("Cannot determine if connected to '", signal.view(), "': the provided callable is null."),
              "is_connected", kFile);
    return false;
  }
  bool has_record = false;
  bool found = false;
  {
    std::lock_guard lock(object->mutex());
    if (SignalRecord *record = find_record(object, signal)) {
      has_record = true;
      const CallableVal &key = callable.comparator();
      found = std::any_of(record->connections.begin(), record->connections.end(),
                          [&](const Connection &c) { return c.callable.comparator() == key; });
    }
  }
  // A record answers the question even when it is empty; without one, a declared signal quietly
  // gives false and only an undeclared name prints an error.
  if (has_record) return found;
  if (classdb::has_signal(object->class_info(), signal) || script_has_signal(object, signal)) return false;
  QJH_ERROR(cat("Nonexistent signal: '", signal.view(), "'."), "is_connected", kFile);
  return false;
}

bool has_connections(Object *object, Name signal) {
  std::lock_guard lock(object->mutex());
  SignalRecord *record = find_record(object, signal);
  return record && !record->connections.empty();
}

std::int64_t emit(Object *object, Name signal, const Value *const *args, std::int64_t argc) {
  // Checked before anything is touched, so a blocked emission leaves ONE_SHOT connections in place
  // for a later one.
  if (object->blocking_signals.load(std::memory_order_acquire)) return err::CANT_ACQUIRE_RESOURCE;
  std::vector<Connection> list;
  std::vector<CallableVal> one_shots;
  bool has_record = false;
  {
    std::lock_guard lock(object->mutex());
    if (SignalRecord *record = find_record(object, signal)) {
      has_record = true;
      // The calls below work from this copy, so callbacks may connect or disconnect freely: a
      // connection added during the emission waits for the next one, and one removed during it is
      // still called if its callable is valid.
      list = record->connections;
      for (auto it = record->connections.begin(); it != record->connections.end();) {
        if (it->flags & CONNECT_ONE_SHOT) {
          // Removed before any callback runs, so a callback that emits the same signal again does
          // not fire the one-shot twice. The copy in list still makes this emission's call.
          one_shots.push_back(std::move(it->callable));
          it = record->connections.erase(it);
        } else {
          ++it;
        }
      }
      if (record->connections.empty() && !record->keep_when_empty) erase_record(object, signal);
    }
  }
  // Only a missing record gives UNAVAILABLE. A kept record with no connections passes through the
  // empty loop and returns OK.
  if (!has_record) {
    if (!classdb::has_signal(object->class_info(), signal) && object->script() &&
        !script_has_signal(object, signal)) {
      QJH_ERROR(cat("Can't emit non-existing signal \"", signal.view(), "\"."), "emit_signalp", kFile);
    }
    return err::UNAVAILABLE;
  }
  const ObjectId id = object->id();
  for (const CallableVal &c : one_shots) forget_incoming(id, signal, c);
  one_shots.clear();

  // A RefCounted emitter keeps itself alive; any emitter is locked against free().
  Value self = object_value(object);
  CallLock lock(object);
  std::int64_t result = err::OK;
  for (const Connection &c : list) {
    // Looked up again for each connection, because an earlier callback may have led to the
    // emitter's deletion; the id must still lead to this very object.
    Object *alive = object_db::get(id) == object ? object : nullptr;
    if (!c.callable.is_valid()) continue;  // its target went away during this emission
    // Built afresh for each connection, so a source appended for one callable does not reach the
    // next. With one argument and CONNECT_APPEND_SOURCE_OBJECT the callable gets two, the source
    // last.
    std::vector<const Value *> call_args(args, args + argc);
    Value source = self;
    if ((c.flags & CONNECT_APPEND_SOURCE_OBJECT) && alive) call_args.push_back(&source);
    if (c.flags & CONNECT_DEFERRED) {
      // The queued call runs after args and source may be gone, so it takes values instead of
      // these pointers.
      std::vector<Value> copies;
      for (const Value *a : call_args) copies.push_back(*a);
      message_queue_push(c.callable, std::move(copies), true);
      continue;
    }
    Value ret;
    qgd_call_error error{QGD_CALL_OK, 0, 0};
    if (alive) alive->emitting.fetch_add(1, std::memory_order_acq_rel);
    c.callable.call(call_args.data(), static_cast<std::int64_t>(call_args.size()), ret, error);
    // The callback may have deleted the emitter, so its counter is touched again only if the id
    // still resolves to it.
    if (alive && object_db::get(id) == alive) alive->emitting.fetch_sub(1, std::memory_order_acq_rel);
    if (error.error != QGD_CALL_OK) {
      QJH_ERROR(cat("Error calling from signal '", signal.view(), "' to callable: ",
                    callable_error_text(c.callable, call_args.data(),
                                        static_cast<std::int64_t>(call_args.size()), error),
                    "."),
                "emit_signalp", kFile);
      // A failed call does not stop the emission: the remaining connections still run, and a later
      // success does not reset the result.
      result = err::METHOD_NOT_FOUND;
    }
  }
  return result;
}

Value connection_list(Object *object, Name signal) {
  std::vector<Connection> list;
  {
    std::lock_guard lock(object->mutex());
    if (SignalRecord *record = find_record(object, signal)) list = record->connections;
  }
  ArrayRef out;
  // The element type is set before the loop, so an unknown or unconnected signal also returns an
  // array typed as Dictionary.
  set_array_type(out.store(), QGD_TYPE_DICTIONARY, Name(), Value());
  for (const Connection &c : list) {
    DictRef d;
    d.store().get_or_insert(Value("signal")) = make_value(SignalVal{signal, object->id()});
    d.store().get_or_insert(Value("callable")) = make_value(c.callable);
    d.store().get_or_insert(Value("flags")) = Value(static_cast<std::int64_t>(c.flags));
    out.store().items.push_back(make_value(std::move(d)));
  }
  return make_value(std::move(out));
}

std::vector<Name> connected_signals(Object *object) {
  std::lock_guard lock(object->mutex());
  std::vector<Name> out;
  for (const SignalRecord &r : object->signals) {
    // Records of user and script signals outlive their connections, so a record alone does not
    // mean that something is connected.
    if (!r.connections.empty()) out.push_back(r.name);
  }
  return out;
}

void drop_outgoing(Object *object) {
  std::vector<SignalRecord> records;
  {
    std::lock_guard lock(object->mutex());
    // Takes the whole table in one step, including the kept records of user signals, so
    // forget_incoming can then lock each target with this mutex free.
    records.swap(object->signals);
  }
  for (const SignalRecord &r : records) {
    for (const Connection &c : r.connections) forget_incoming(object->id(), r.name, c.callable);
  }
}

void drop_incoming(Object *object) {
  std::vector<IncomingConnection> incoming;
  {
    std::lock_guard lock(object->mutex());
    incoming.swap(object->incoming);
  }
  for (const IncomingConnection &in : incoming) {
    // The source may have been deleted, or may have dropped the connection, since the note was
    // taken; each case just moves on to the next note.
    Object *source = object_db::get(in.source);
    if (!source) continue;
    std::vector<Connection> removed;  // released after unlocking
    std::lock_guard lock(source->mutex());
    SignalRecord *record = find_record(source, in.signal);
    if (!record) continue;
    const CallableVal &key = in.callable.comparator();
    for (auto it = record->connections.begin(); it != record->connections.end(); ++it) {
      // The whole entry goes whatever its reference count, since its target is being deleted.
      if (it->callable.comparator() == key) {
        removed.push_back(std::move(*it));
        record->connections.erase(it);
        break;
      }
    }
    if (record->connections.empty() && !record->keep_when_empty) erase_record(source, in.signal);
  }
}

}  // namespace qjhost::detail::signals
