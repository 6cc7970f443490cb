// What the tests of the intro look at and do from outside the toolkit: the window's state on
// screen, the pointer, keys typed by a user. Built apart so that the tests themselves need no
// window-system header.
#pragma once

class TForm;

// The form's window covers the screen in the window system's full-screen mode.
bool CoversScreen(TForm& form);
// The pointer shows over the application's windows.
bool PointerShown();
// Queues an Escape key press for the form's window, as a user would type it.
void PressEscape(TForm& form);
// Leaves full screen for a 320x240 window, so a flip presents at 1:1.
void PresentAtOneToOne(TForm& form);
