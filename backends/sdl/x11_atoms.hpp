#pragma once

namespace qm {

// While on, the first X atom asked for on a display asks for all those SDL asks for as
// its video starts and its window is made, in one round trip to the X server, and SDL's
// later questions are answered from it (backends/sdl/x11_atoms.cpp). Off, every question
// goes to Xlib as it comes. On only while the window is opened.
void AskForWindowAtomsTogether(bool asking);

}  // namespace qm
