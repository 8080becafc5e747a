#pragma once

#include <chrono>
#include <string>

#include "notify/send_mail.h"

namespace tw {

// The mail component's password lookup, answered from the desktop keyring (Secret Service)
// without Qt: the entries the window stores through QtKeychain, read through libsecret,
// which is loaded when the first lookup runs. A machine without libsecret (a server) only
// has no keyring; nothing else of the program needs it. Each lookup waits at most `timeout`
// and gives up early once its stop is requested.
PasswordLookup secretServicePasswordLookup(
    std::string service = "Treewarden",
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tw
