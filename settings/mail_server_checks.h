#pragma once

#include <string>
#include <string_view>

#include "settings/mail_settings_store.h"

namespace tw {

// The checks of the mail settings, in the words the mail server dialog shows; each gives an
// empty text when the value is fine. The dialog and `treewarden-cli config` both use them.

// A host name or address for the mail server.
std::string mailHostProblem(std::string_view host);
// A port from 1 to 65535.
std::string mailPortProblem(int port);
// A login name, which only ever goes over an encrypted connection.
std::string mailUserProblem(std::string_view user, MailSecurity security);
// A sender address; empty means the default sender.
std::string mailSenderProblem(std::string_view from);
// A PEM file of certificates to trust; empty means the system's store.
std::string mailCertificateProblem(const std::string& caFile);
// A file the login takes its password from: there, holding one, and readable by its owner
// alone. The password read is wiped at once.
std::string mailPasswordFileProblem(const std::string& path);

// True when `text` is one plain address with a single "@" between a name and a domain.
bool isMailAddress(std::string_view text);

}  // namespace tw
