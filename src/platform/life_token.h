#pragma once
// A token that lives as long as the object holding it: a weak_ptr taken from
// it expires when that object is destroyed, so holders of a non-owning
// pointer (a component attached to a bitmap or a view, work queued for a
// window) can tell that it is gone. Made on first use: most objects are never
// asked.
#include <memory>

class TLifeToken {
 public:
  std::weak_ptr<const void> Get() const {
    if (!token_) token_ = std::make_shared<char>(0);
    return token_;
  }

 private:
  mutable std::shared_ptr<const void> token_;
};
