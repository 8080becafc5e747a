#pragma once

#include <QString>

#include "settings/mail_settings_store.h"

namespace tw {

// The checks of the mail settings, in the words the mail server dialog shows; each gives an
// empty text when the value is fine. The dialog and `treewarden-cli config` both use them.

// A host name or address for the mail server.
QString mailHostProblem(const QString& host);
// A port from 1 to 65535.
QString mailPortProblem(int port);
// A login name, which only ever goes over an encrypted connection.
QString mailUserProblem(const QString& user, MailSecurity security);
// A sender address; empty means the default sender.
QString mailSenderProblem(const QString& from);
// A PEM file of certificates to trust; empty means the system's store.
QString mailCertificateProblem(const QString& caFile);

// True when `text` is one plain address with a single "@" between a name and a domain.
bool isMailAddress(const QString& text);

}  // namespace tw
