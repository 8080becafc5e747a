#pragma once

#include <string>
#include <string_view>

#include "notify/send_mail.h"

namespace tw {

// The name of the systemd credential that holds the mail password
// (LoadCredential=treewarden-mail-password:FILE in a unit).
inline constexpr std::string_view kPasswordCredential = "treewarden-mail-password";

// Where a password file came from: a file the user named must be kept from others, as ssh
// keeps its keys; a credential lies in systemd's own directory, which only the service can
// read, so its permissions are systemd's business.
enum class PasswordFileKind { Named, Credential };

// The mail password from its first line (an ending LF or CR LF is not part of it). Refuses,
// with the reason in the answer's detail, a file that is not a regular file, that group or
// others may read or write (when named), or that holds no password. The password never goes
// into the detail.
PasswordAnswer readPasswordFile(const std::string& path, PasswordFileKind kind);

// The credential file in `credentialsDirectory` ($CREDENTIALS_DIRECTORY, may be null), or
// an empty text when there is none.
std::string credentialPasswordFile(const char* credentialsDirectory);

}  // namespace tw
