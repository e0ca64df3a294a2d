#pragma once

#include "host/host_services.h"
#include "wall/wall_list.h"

/// The module's title, faded in and waved over on the closing screen.
inline constexpr const char kTitleText[80] =
    "QuiPWaLL v1.0 - WHaT THe CaLLeRZ SaY";

/// The credit line under the title: exactly as long as the cover text that
/// hides it again, 26 characters.
inline constexpr const char kCreditText[] = "CoDeD BY THe QuiPWaLL CReW";

/// Ends every run the caller stays for: fades the title in, waves a colour
/// along it, fades it out leaving nothing visible, and ends the module. One
/// pause of `pauseCount` between steps.
void ClosingScreen(HostServices& host, Timer& timer, PauseCount pauseCount);
