// What native work hands back: an output that becomes a job's results, the error a render run
// reports, and the outcome of one run as the job keeps it until finalization.
// Plain values, moved between threads: one thread uses a value at a time.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "gdx/containers.h"

namespace qj {

// The output of a native run. The job keeps the object after delivery, so to_dictionary may be
// asked again. Called on the main thread at finalization (from one thread at a time).
class ErasedOutput {
 public:
  virtual ~ErasedOutput() = default;
  virtual gdx::Dictionary to_dictionary() const = 0;
};

// The error a render run reports. It is the work's own verdict, not a failure of the library:
// it is passed on as text. Plain value: one thread at a time.
struct RenderError {
  std::string message;
  const std::string &text() const { return message; }
};

// What a render run returns: an output, or the error it reports.
using RenderResult = std::variant<std::unique_ptr<ErasedOutput>, RenderError>;

// The outcome of one run of native work: an output, or the text of a failure. The job keeps it
// in its native slot until finalization. Plain value: one thread at a time.
class WorkRun {
 public:
  struct Output {
    std::unique_ptr<ErasedOutput> value;  // never null
  };
  struct Failed {
    std::string text;
  };

  WorkRun(Output output) : outcome_(std::move(output)) {}
  WorkRun(Failed failed) : outcome_(std::move(failed)) {}

  bool succeeded() const { return std::holds_alternative<Output>(outcome_); }
  // The output; null when the run failed.
  const ErasedOutput *output() const {
    const Output *out = std::get_if<Output>(&outcome_);
    return out != nullptr ? out->value.get() : nullptr;
  }
  // The failure text; null when the run produced an output.
  const std::string *failure() const {
    const Failed *failed = std::get_if<Failed>(&outcome_);
    return failed != nullptr ? &failed->text : nullptr;
  }
  std::variant<Output, Failed> &outcome() { return outcome_; }
  const std::variant<Output, Failed> &outcome() const { return outcome_; }

 private:
  std::variant<Output, Failed> outcome_;
};

}  // namespace qj
