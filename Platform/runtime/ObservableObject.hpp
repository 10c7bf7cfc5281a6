#pragma once

#include "Platform/runtime/Signal.hpp"

namespace rt {

// A controller whose state views observe. Its published members (Published<T> built with the
// object as owner) fire objectWillChange() before every assignment; a view observing the object
// rebuilds when it fires.
class ObservableObject {
  public:
    ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;
    virtual ~ObservableObject() = default;

    Signal<>& objectWillChange() { return objectWillChange_; }

  private:
    Signal<> objectWillChange_;
};

} // namespace rt
