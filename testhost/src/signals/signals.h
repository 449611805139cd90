// Signals of an object: connect, disconnect, is_connected, emit, the connection list, user
// signals, and dropping connections when an object is deleted. Any thread: each object's table
// is guarded by its mutex, taken for short edits and copies only, never across a call, and
// never together with another object's.
#pragma once

#include <cstdint>

#include "callable/callable.h"
#include "qjhost/host.h"
#include "variant/names.h"

namespace qjhost::detail {

class Object;

namespace signals {

enum : std::uint32_t {
  CONNECT_DEFERRED = 1,
  CONNECT_PERSIST = 2,
  CONNECT_ONE_SHOT = 4,
  CONNECT_REFERENCE_COUNTED = 8,
  CONNECT_APPEND_SOURCE_OBJECT = 16,
};

std::int64_t connect(Object *object, Name signal, const CallableVal &callable, std::uint32_t flags);
bool disconnect(Object *object, Name signal, const CallableVal &callable);
bool is_connected(Object *object, Name signal, const CallableVal &callable);
// Emits: the connection list is copied, ONE_SHOT connections removed, then each entry is called
// (or queued when DEFERRED) with no lock held. Returns the engine's Error.
std::int64_t emit(Object *object, Name signal, const Value *const *args, std::int64_t argc);
// Array of {"signal", "callable", "flags"} in connection order; empty for unknown names.
Value connection_list(Object *object, Name signal);
bool has_connections(Object *object, Name signal);
bool has_signal(Object *object, Name signal);  // class, script or user signal
bool add_user_signal(Object *object, Name signal);
// The object's signal names that have connections (for Object.get_signal_list's cousins).
std::vector<Name> connected_signals(Object *object);

// Deletion: connections from this object's signals, then connections aimed at it.
void drop_outgoing(Object *object);
void drop_incoming(Object *object);

}  // namespace signals
}  // namespace qjhost::detail
