/*
 * Turns a Value into text. stringify enters stringify_at at depth 0, which chooses by type;
 * containers pass their elements through stringify_clean one level deeper, so a string is bare at
 * the top and quoted inside a container. Plain objects and signal sources are looked up by id
 * first, because a Value can outlive them.
 */
#include "variant/stringify.h"

#include <charconv>
#include <cmath>

#include "base/text.h"
#include "callable/callable.h"
#include "object/calls.h"
#include "object/object.h"
#include "object/object_db.h"
#include "variant/array_store.h"
#include "variant/dictionary_store.h"
#include "variant/packed_store.h"
#include "variant/rep.h"

namespace qjhost::detail {

std::string float_text(double f) {
  // Handled first because neither word contains a dot or an e, so the suffix step below would turn
  // them into nan.0 and inf.0.
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // The shortest form of a double needs at most 24 characters, so the conversion fits.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), f);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // 3.0 is written as 3 and becomes 3.0, while 0.5 and 1e+30 already show that they are floats.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

namespace {

std::string escape_quoted(std::string_view text) {
  std::string out = "\"";
  // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above and never equal an escaped character.
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string stringify_at(const Value &v, int depth);

// Inside containers strings are quoted and names carry '&', as the engine prints them.
std::string stringify_clean(const Value &v, int depth) {
  if (v.type() == QGD_TYPE_STRING) return escape_quoted(Str::at(&rep(v).u).view());
  if (v.type() == QGD_TYPE_STRING_NAME) return "&" + escape_quoted(Name::at(&rep(v).u).view());
  return stringify_at(v, depth);
}

std::string object_text_of(const Value &v) {
  const ObjectRep &o = rep(v).u.o;
  if (!o.object) return "<Object#null>";
  // A RefCounted object is kept alive by the reference this Value holds. A plain one may be gone,
  // so its id must still lead to the same pointer before the object is touched.
  if (!(o.id >> 63) && object_db::get(o.id) != o.object) return "<Freed Object>";
  return object_text(o.object);
}

std::string signal_text(const SignalVal &s) {
  Object *base = object_db::get(s.object);
  // A signal named ready on an object of class Node prints as Node::[signal]ready.
  if (base) return cat(base->class_name().view(), "::[signal]", s.name.view());
  return cat("null::[signal]", s.name.view());
}

std::string stringify_at(const Value &v, int depth) {
  // Ends the recursion for a container that holds itself. The outermost value is depth 0, so
  // nested values from depth 65 on become dots, except strings and names, which stringify_clean
  // prints without coming here.
  if (depth > 64) return "...";
  const VariantRep &r = rep(v);
  switch (v.type()) {
    case QGD_TYPE_NIL:
      return "<null>";
    case QGD_TYPE_BOOL:
      return r.u.b ? "true" : "false";
    case QGD_TYPE_INT:
      return std::to_string(r.u.i);
    case QGD_TYPE_FLOAT:
      return float_text(r.u.f);
    case QGD_TYPE_STRING:
      return Str::at(&r.u).text();
    case QGD_TYPE_STRING_NAME:
      return Name::at(&r.u).text();
    case QGD_TYPE_VECTOR3I:
      return cat("(", r.u.v3i.x, ", ", r.u.v3i.y, ", ", r.u.v3i.z, ")");
    case QGD_TYPE_RID:
      return cat("RID(", r.u.rid, ")");
    case QGD_TYPE_OBJECT:
      return object_text_of(v);
    case QGD_TYPE_CALLABLE:
      return CallableVal::at(&r.u).text();
    case QGD_TYPE_SIGNAL:
      return signal_text(SignalVal::at(&r.u));
    case QGD_TYPE_DICTIONARY: {
      // Both braces bring their own space, so an empty dictionary prints with two spaces between
      // them.
      std::string out = "{ ";
      bool first = true;
      for (const auto &[key, value] : r.u.d->entries) {
        if (!first) out += ", ";
        first = false;
        out += stringify_clean(key, depth + 1) + ": " + stringify_clean(value, depth + 1);
      }
      return out + " }";
    }
    case QGD_TYPE_ARRAY: {
      std::string out = "[";
      bool first = true;
      for (const Value &item : r.u.a->items) {
        if (!first) out += ", ";
        first = false;
        out += stringify_clean(item, depth + 1);
      }
      return out + "]";
    }
    default:
      if (is_packed_type(v.type())) {
        const PackedVal &p = PackedVal::at(&r.u);
        std::string out = "[";
        for (std::size_t i = 0; i < p.size(); ++i) {
          if (i > 0) out += ", ";
          // get builds a Value for each element, so packed strings come out quoted like those in
          // an Array.
          out += stringify_clean(p.get(i), depth + 1);
        }
        return out + "]";
      }
      return "";
  }
}

}  // namespace

std::string stringify(const Value &v) {
  return stringify_at(v, 0);
}

}  // namespace qjhost::detail
