// Sets a flag for a scope and clears it however the scope is left. The owner's thread only.
#pragma once

namespace qj {

class FlagScope {
 public:
  explicit FlagScope(bool &flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope &) = delete;
  FlagScope &operator=(const FlagScope &) = delete;

 private:
  bool &flag_;
};

}  // namespace qj
