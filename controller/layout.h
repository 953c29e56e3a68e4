// The main panel's connected layout: laid out for three channels. Applied on
// every successful connection; nothing switches it back.
#pragma once

// displaySettings: whether the LCD and SCL rings are shown.
void ApplyConnectedLayout(int panel, int displaySettings);
