/*
 * Converts mail settings between three forms: the trimmed text in the store, the fields the dialog
 * edits, and the configuration for sending mail. Loading for the dialog goes through
 * readMailSettings() and then takes the server URL apart; saving builds the URL again in
 * storedForm() and writes the texts back. Sending needs no such parsing: mailConfig() passes the
 * stored URL on as text.
 */
#include "settings/mail_settings_store.h"

#include "platform/text.h"
#include "settings/mail_server_address.h"

namespace tw {
namespace {

constexpr std::string_view kNone = "None";
constexpr std::string_view kStartTls = "STARTTLS";
constexpr std::string_view kTls = "TLS";

std::string_view securityName(MailSecurity security) {
    switch (security) {
        case MailSecurity::StartTls:
            return kStartTls;
        case MailSecurity::Tls:
            return kTls;
        case MailSecurity::None:
            break;
    }
    return kNone;
}

std::string trimmed(std::string_view text) {
    return std::string(trimWhiteSpace(text));
}

}  // namespace

int usualPort(MailSecurity security) {
    switch (security) {
        case MailSecurity::StartTls:
            return 587;
        case MailSecurity::Tls:
            return 465;
        case MailSecurity::None:
            break;
    }
    return 25;
}

std::string mailServerUrl(const MailServerSettings& settings) {
    const std::string host = normalisedMailHost(settings.host);
    return std::string(settings.security == MailSecurity::Tls ? "smtps://" : "smtp://") +
           (isIpv6Host(host) ? '[' + host + ']' : host) + ':' + std::to_string(settings.port);
}

MailServerSettings loadMailServerSettings(const SettingsStore& store) {
    const StoredMailSettings stored = readMailSettings(store);
    MailServerSettings settings;
    settings.user = stored.user;
    settings.from = stored.from;
    settings.caFile = stored.caFile;

    const std::optional<MailServerUrl> url = parseMailServerUrl(stored.server);
    const std::string scheme = url ? url->scheme : std::string();
    const std::string& security = stored.security;
    if (scheme == "smtps") {
        settings.security = MailSecurity::Tls;
    } else if (equalsIgnoringCase(security, kStartTls) ||
               (security.empty() && ((url && url->port == 587) || !settings.user.empty()))) {
        // Empty: set by hand. A login only ever goes over STARTTLS there, and 587 is for it.
        settings.security = MailSecurity::StartTls;
    }
    const std::string host = url ? normalisedMailHost(url->host) : std::string();
    if ((scheme == "smtp" || scheme == "smtps") && !host.empty()) {
        settings.host = shownMailHost(host);
        settings.port = url->port.value_or(usualPort(settings.security));
    } else {
        settings.port = usualPort(settings.security);
    }
    return settings;
}

void saveMailServerSettings(SettingsStore& store, const MailServerSettings& settings) {
    const StoredMailSettings stored = storedForm(settings);
    // PasswordFile is not written: storedForm() leaves it empty, and writing that would wipe the
    // path in the store.
    store.write(setting::MailServer, stored.server);
    store.write(setting::MailSecurity, stored.security);
    store.write(setting::MailUser, stored.user);
    store.write(setting::MailFrom, stored.from);
    store.write(setting::MailCAFile, stored.caFile);
}

StoredMailSettings readMailSettings(const SettingsStore& store) {
    StoredMailSettings stored;
    // Trimming turns a value of blanks into an empty one, which the code below treats as not set.
    stored.server = trimmed(store.read(setting::MailServer));
    stored.security = trimmed(store.read(setting::MailSecurity));
    stored.user = trimmed(store.read(setting::MailUser));
    stored.from = trimmed(store.read(setting::MailFrom));
    stored.caFile = trimmed(store.read(setting::MailCAFile));
    stored.passwordFile = trimmed(store.read(setting::PasswordFile));
    return stored;
}

StoredMailSettings storedForm(const MailServerSettings& settings) {
    // The values follow the order of the members in StoredMailSettings; all are strings, so a swap
    // would still compile.
    return StoredMailSettings{
        mailServerUrl(settings),  std::string(securityName(settings.security)),
        trimmed(settings.user),   trimmed(settings.from),
        trimmed(settings.caFile), std::string()};
}

MailConfig mailConfig(const StoredMailSettings& stored) {
    MailConfig config;
    config.server = stored.server.empty() ? std::string(kDefaultMailServer) : stored.server;
    config.from = stored.from;
    config.user = stored.user;
    config.caFile = stored.caFile;
    config.passwordFile = stored.passwordFile;
    config.requireStartTls = equalsIgnoringCase(stored.security, kStartTls);
    return config;
}

MailConfig loadMailSettings(const SettingsStore& store) {
    return mailConfig(readMailSettings(store));
}

}  // namespace tw
