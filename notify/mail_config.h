#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tw {

inline constexpr std::string_view kDefaultMailServer = "smtp://localhost:25";

// Where and as whom the notification mail goes out, as the settings store fills it in.
struct MailConfig {
    // smtp://host:port (STARTTLS whenever the server offers it) or smtps://host:port (TLS
    // from the first byte).
    std::string server{kDefaultMailServer};
    std::string from;    // empty: "treewarden@" followed by the host name
    std::string user;    // empty: no login; otherwise the password comes from the keyring
    std::string caFile;  // empty: the system's certificate store; else a PEM file to trust
    // A file whose first line is the login's password, read for each mail in place of the
    // keyring; empty: the keyring. A systemd credential's permissions are systemd's to keep.
    std::string passwordFile;
    bool passwordFileIsCredential = false;
    // smtp:// only: never send in the clear, even without a login (the user chose STARTTLS).
    bool requireStartTls = false;
    // A server that does not answer must not hold a mail (or Exit) for long.
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds totalTimeout{std::chrono::seconds(60)};
};

// "treewarden@" followed by this machine's host name.
std::string defaultMailFrom();

}  // namespace tw
