// The page's canvas, between the presenter and the loop: the presenter only notes the picture
// of each flip; the loop shows the last one once per animation frame.
#pragma once

// Widens the picture last flipped to RGBA and puts it on the canvas; nothing if none waits.
void ShowPendingPicture();
