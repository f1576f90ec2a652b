#pragma once
// For code that C libraries call back into (GTK, GLib, WebKit): an exception that unwinds into C
// frames ends the whole process, so each callback runs its body through `guarded`, and an exception
// fails that one callback (its request, its call) with the fallback's result instead.

#include <utility>

namespace nesk::platform {

// `fallback` must not throw.
template <class Body, class Fallback>
auto guarded(Body&& body, Fallback&& fallback) noexcept -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return std::forward<Fallback>(fallback)();
  }
}

// For callbacks that have nothing to answer: a failure leaves things as they are.
template <class Body>
void guarded(Body&& body) noexcept {
  guarded(std::forward<Body>(body), [] {});
}

}  // namespace nesk::platform
