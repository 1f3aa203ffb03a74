#pragma once
// Two-phase construction, for classes whose set-up must reach a subclass's overrides, which a
// constructor cannot: the factory constructs the object, then runs its initialize() through
// dynamic dispatch. A class keeps its constructor and initialize() protected, befriends
// `makeInitialized<Class>` and lets its static make() return `makeInitialized<Class>()`; a
// subclass extends initialize() by steps after the base's.
#include <memory>

template <class T>
std::shared_ptr<T> makeInitialized() {
  std::shared_ptr<T> object(new T());
  object->initialize();
  return object;
}
