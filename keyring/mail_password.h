#pragma once

#include "keyring/keyring.h"
#include "notify/send_mail.h"

namespace tw {

// The mail component's password lookup, answered from the desktop keyring.
PasswordLookup keyringPasswordLookup(Keyring keyring = Keyring());

}  // namespace tw
