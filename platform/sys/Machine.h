// What the program learns of its own process and of the machine it runs on (one file per OS).
#pragma once

// The name the program was started by, without its directory, for messages.
const char* ProgramName();

// Whether the machine has a graphics device an accelerated OpenGL could run on. Without one,
// loading OpenGL only to find a software rasteriser would cost start-up time and memory.
bool GraphicsDevicePresent();

// Whether the environment names a display server to show windows on (X11's DISPLAY, Wayland's
// WAYLAND_DISPLAY); Windows' desktop is always there.
bool DisplayNamed();

// Whether standard error is a terminal, where a progress line may be rewritten in place.
bool StderrIsTerminal();
