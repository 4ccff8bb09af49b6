#pragma once
// Whether a person can be shown the windows: a display that answers.

namespace frontend {

// True when the windows would be on a screen someone sees: a Wayland session,
// or an X server that accepts a connection. The offscreen and minimal platforms
// are no display.
bool DisplayAvailable();

} // namespace frontend
