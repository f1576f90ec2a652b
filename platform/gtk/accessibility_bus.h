#pragma once
// The web engine asks the session bus for the accessibility bus's address, synchronously on the
// main thread, before it starts the page's process. On a desktop where nothing has used that bus
// yet, the answer waits for the bus to be started, and the window's page waits with it.

namespace nesk::platform::gtk {

// Opens the session bus connection and asks for the accessibility bus on a thread of its own, so
// both happen while the toolkit starts; the engine's own lookup then finds the shared connection
// open and the bus running. Does nothing when the address is given in the environment. Call it
// after the last change to the environment.
void warm_accessibility_bus();

}  // namespace nesk::platform::gtk
