#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The recipient text split at `delimiter`, each piece trimmed of blanks, empty pieces
// dropped. An empty delimiter leaves the text one address.
std::vector<std::string> splitRecipients(std::string_view text, std::string_view delimiter);

// Why `address` cannot be used as an envelope address (a line break, blanks, angle
// brackets, a comma...), or nothing when it can. `role` names it in the reason ("sender").
// Angle brackets around the whole address are allowed and stripped by envelopeAddress().
std::optional<std::string> addressProblem(std::string_view address, std::string_view role);
std::string envelopeAddress(std::string_view address);

// Why a header value cannot be sent (it holds CR, LF or another control character).
std::optional<std::string> headerValueProblem(std::string_view value, std::string_view role);

// One mail as a value: what the program hands to the mail component, and what goes out.
struct MailMessage {
    std::string from;  // handed to the mail component empty: the sender of the settings
    std::vector<std::string> recipients;
    std::string subject;
    std::string body;  // lines ended by CR LF; lone CR or LF are made CR LF
};

// The whole message as it goes after DATA: From, To, Subject, Date, Message-ID, MIME-Version
// and a text/plain UTF-8 body, every line ended by CR LF. Values must have passed the checks
// above. The body goes as 8bit, or quoted-printable when a line is too long for SMTP.
std::string formatMessage(const MailMessage& message, std::chrono::system_clock::time_point when,
                          std::string_view messageId);

// "Fri, 18 Dec 2026 10:35:11 +0100", in local time, whatever the locale.
std::string mailDate(std::chrono::system_clock::time_point when);

// "<unique@domain>", the domain taken from the sender address.
std::string newMessageId(std::string_view from, std::chrono::system_clock::time_point when);

}  // namespace tw
