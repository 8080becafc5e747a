/*
 * Pairs each configurable setting with a function that checks a new value for it. A checker gets
 * the typed value, the store and the working folder, and returns the text to store, often in a
 * normalized form, or a refusal. Nothing here writes the store; that is left to the caller.
 * Several checkers read other stored settings, so whether a value is accepted can depend on the
 * order in which settings are set.
 */
#include "cli/config_settings.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "cli/run_settings.h"
#include "monitor/start_checks.h"
#include "notify/mail_message.h"
#include "platform/text.h"
#include "settings/mail_server_address.h"
#include "settings/mail_server_checks.h"
#include "settings/mail_settings_store.h"
#include "settings/user_settings.h"

namespace tw::cli {
namespace {

CheckedValue refused(std::string message) {
    return ConfigRefusal{std::move(message)};
}

// The answer of one of the mail server dialog's checks: refused when it found a problem.
CheckedValue checkedBy(const std::string& problem, std::string value) {
    if (!problem.empty()) {
        return refused(problem);
    }
    return value;
}

// A path as the programs take it: absolute, since they may start in any folder.
std::string absolutePath(const ConfigInput& input) {
    // An empty value stays empty instead of becoming the working folder, so that the checker can
    // decide what empty means for its setting.
    const std::string_view typed = trimBlanks(input.value);
    if (typed.empty() || typed.starts_with('/')) {
        return std::string(typed);
    }
    return absoluteFolder(typed, input.workingFolder);
}

// absolutePath has no way to report a failure, so the checkers that use it ask here first. Nothing
// returned means the path is empty, already absolute, or has a working folder to start from.
std::optional<CheckedValue> relativeWithoutFolder(const ConfigInput& input) {
    const std::string_view typed = trimBlanks(input.value);
    if (!typed.empty() && !typed.starts_with('/') && input.workingFolder.empty()) {
        return refused("the current folder cannot be found; give the path in full");
    }
    return std::nullopt;
}

// Takes the value as typed: it is not trimmed, made absolute or looked up on disk, unlike the
// value for StartDir.
CheckedValue anyPath(const ConfigInput& input) {
    return input.value;
}

// Empty is refused ahead of the existence test, so that it gets a message of its own. What is
// stored is the absolute path, not the typed one.
CheckedValue directory(const ConfigInput& input) {
    if (auto bad = relativeWithoutFolder(input)) {
        return *bad;
    }
    const std::string path = absolutePath(input);
    if (path.empty()) {
        return refused("Please enter a Directory Path");
    }
    if (!PathExists(path, true)) {
        return refused(invalidDirectoryMessage(path));
    }
    return path;
}

// A whole number from 0 to `maximum`, blanks around it aside; nothing for anything else.
std::optional<int> wholeNumber(std::string_view typed, int maximum) {
    const std::string_view text = trimBlanks(typed);
    int value = -1;
    // from_chars stops at the first character that is no digit, so `end` has to reach the end of
    // the text: "12x" parses as 12 but is refused. A number too large for int comes back as an
    // error, and "+5" fails because from_chars takes no plus sign.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > maximum) {
        return std::nullopt;
    }
    return value;
}

// Hours or minutes as the window's scroll bars give them; the two together must make a
// period, as the start of monitoring wants.
CheckedValue periodPart(const ConfigInput& input, const char* unit, int maximum, int otherPart) {
    const std::optional<int> value = wholeNumber(input.value, maximum);
    if (!value) {
        return refused("the " + std::string(unit) + " are a whole number from 0 to " +
                       std::to_string(maximum));
    }
    // Zero is fine while the other part is not zero. With 0 hours and 30 minutes stored, minutes
    // cannot be set to 0; to get to 2:00, set the hours to 2 first, then the minutes to 0.
    if (*value == 0 && otherPart == 0) {
        return refused("Please set polling duration");
    }
    return std::to_string(*value);
}

// Unlike hours and minutes, 0 needs no second setting to back it, as it is a valid choice of its
// own. The number is written anew, so "007" is stored as "7".
CheckedValue verifyDays(const ConfigInput& input) {
    const std::optional<int> value = wholeNumber(input.value, kMostVerifyDays);
    if (!value) {
        return refused("the days are a whole number from 0 (never) to " +
                       std::to_string(kMostVerifyDays));
    }
    return std::to_string(*value);
}

// Hours are judged together with the stored minutes, and minutes below with the stored hours.
CheckedValue hours(const ConfigInput& input) {
    return periodPart(input, "hours", 23, loadUserSettings(input.store).TimeSetMins);
}

CheckedValue minutes(const ConfigInput& input) {
    return periodPart(input, "minutes", 59, loadUserSettings(input.store).TimeSetHrs);
}

// Takes the letter or the whole word in any case; other spellings, such as "true" or "1", give
// nothing.
std::optional<bool> yesOrNo(std::string_view text) {
    if (equalsIgnoringCase(text, "Y") || equalsIgnoringCase(text, "yes")) {
        return true;
    }
    if (equalsIgnoringCase(text, "N") || equalsIgnoringCase(text, "no")) {
        return false;
    }
    return std::nullopt;
}

// Stores one spelling whatever was typed: "yes" becomes "Y" and "no" becomes "N".
CheckedValue flag(const ConfigInput& input) {
    const auto on = yesOrNo(trimBlanks(input.value));
    if (!on) {
        return refused("the value is Y or N");
    }
    return std::string(*on ? "Y" : "N");
}

// Turning mail on needs recipients in the store already, so ToList has to be set first. Turning it
// off has no such condition.
CheckedValue sendEmail(const ConfigInput& input) {
    CheckedValue checked = flag(input);
    const auto* value = std::get_if<std::string>(&checked);
    if (value && *value == "Y" && input.store.read(setting::ToList).empty()) {
        return refused("Please enter recipient addresses for email notification");
    }
    return checked;
}

// The other half of the rule in sendEmail: the list cannot be emptied while mail is on, so
// SendEmail has to be set to N first.
CheckedValue recipients(const ConfigInput& input) {
    const std::string_view typed = trimBlanks(input.value);
    if (typed.empty() && loadUserSettings(input.store).SendEmail) {
        return refused("Please enter recipient addresses for email notification");
    }
    // The first bad address refuses the whole list; the good ones are not kept.
    for (const std::string& address : splitRecipients(typed, ";")) {
        if (auto problem = addressProblem(address, "recipient")) {
            return refused(std::move(*problem));
        }
        if (!isMailAddress(address)) {
            return refused("the recipient \"" + address +
                           "\" is not a mail address (name@example.org)");
        }
    }
    // The window keeps the recipients trimmed of blanks.
    return std::string(typed);
}

std::string typedText(const ConfigInput& input) {
    return std::string(trimWhiteSpace(input.value));
}

// The port is checked when one is given and may be left out. The typed text is stored, not a URL
// rebuilt from its parts. User information in the URL is refused; the login name has its own
// setting, MailUser.
CheckedValue mailServer(const ConfigInput& input) {
    const std::string typed = typedText(input);
    const std::optional<MailServerUrl> url = parseMailServerUrl(typed);
    if (!url || (url->scheme != "smtp" && url->scheme != "smtps") || url->hasMore ||
        url->hasUserInfo) {
        return refused("\"" + input.value +
                       "\" is not a mail server as smtp://host:port or smtps://host:port");
    }
    std::string problem = mailHostProblem(url->host);
    if (problem.empty() && url->port) {
        problem = mailPortProblem(*url->port);
    }
    return checkedBy(problem, typed);
}

// Matches in any case but stores the table's spelling, so "starttls" is kept as "STARTTLS". The
// result depends on two stored settings, the server and the user, and so the server has to be set
// before the security that goes with it.
CheckedValue mailSecurity(const ConfigInput& input) {
    struct Choice {
        const char* name;
        MailSecurity security;
    };
    static constexpr std::array kChoices{Choice{"None", MailSecurity::None},
                                         Choice{"STARTTLS", MailSecurity::StartTls},
                                         Choice{"TLS", MailSecurity::Tls}};
    const std::string typed = typedText(input);
    for (const Choice& choice : kChoices) {
        if (!equalsIgnoringCase(typed, choice.name)) {
            continue;
        }
        // The server URL's scheme says whether TLS starts with the first byte.
        const auto server = parseMailServerUrl(input.store.read(setting::MailServer));
        // A stored server that cannot be parsed counts as not smtps: TLS is then refused, while
        // None and STARTTLS pass this test.
        const bool smtps = server && server->scheme == "smtps";
        // Refuses a mismatch both ways: smtps with None or STARTTLS, and any other server with
        // TLS.
        if (smtps != (choice.security == MailSecurity::Tls)) {
            return refused(smtps ? "a server smtps://host:port in MailSettings/MailServer takes TLS"
                                 : "TLS from the start takes a server smtps://host:port in "
                                   "MailSettings/MailServer");
        }
        // The stored user is judged against the new security; mailUser does the reverse, a new
        // user against the stored security, so the pair is checked whichever is set last.
        return checkedBy(mailUserProblem(loadMailServerSettings(input.store).user, choice.security),
                         choice.name);
    }
    return refused("the security is None, STARTTLS or TLS");
}

CheckedValue mailUser(const ConfigInput& input) {
    const std::string user = typedText(input);
    return checkedBy(mailUserProblem(user, loadMailServerSettings(input.store).security), user);
}

CheckedValue mailFrom(const ConfigInput& input) {
    const std::string from = typedText(input);
    return checkedBy(mailSenderProblem(from), from);
}

// An empty value goes through mailCertificateProblem too, whereas passwordFile accepts it before
// its file check.
CheckedValue certificateFile(const ConfigInput& input) {
    if (auto bad = relativeWithoutFolder(input)) {
        return *bad;
    }
    const std::string file = absolutePath(input);
    return checkedBy(mailCertificateProblem(file), file);
}

// A file that the mail's login can take its password from, kept from others.
CheckedValue passwordFile(const ConfigInput& input) {
    if (auto bad = relativeWithoutFolder(input)) {
        return *bad;
    }
    const std::string path = absolutePath(input);
    // An empty value clears the setting, so there is no file to check.
    if (path.empty()) {
        return path;
    }
    if (std::string problem = mailPasswordFileProblem(path); !problem.empty()) {
        return refused(std::move(problem));
    }
    return path;
}

// The order here is the order of `config list`. A setting missing from this table is unknown to
// list, get, set and unset alike.
const std::array kSettings{
    ConfigurableSetting{setting::StartDir, directory},
    ConfigurableSetting{setting::SkipDir, anyPath},
    ConfigurableSetting{setting::TimeSetHrs, hours},
    ConfigurableSetting{setting::TimeSetMins, minutes},
    ConfigurableSetting{setting::SendEmail, sendEmail},
    ConfigurableSetting{setting::ToList, recipients},
    ConfigurableSetting{setting::Precise, flag},
    ConfigurableSetting{setting::EveryFile, flag},
    ConfigurableSetting{setting::VerifyDays, verifyDays},
    ConfigurableSetting{setting::MailServer, mailServer},
    ConfigurableSetting{setting::MailSecurity, mailSecurity},
    ConfigurableSetting{setting::MailUser, mailUser},
    ConfigurableSetting{setting::MailFrom, mailFrom},
    ConfigurableSetting{setting::MailCAFile, certificateFile},
    ConfigurableSetting{setting::PasswordFile, passwordFile},
};

}  // namespace

std::string ConfigurableSetting::name() const {
    return settingName(key);
}

// The span, like the pointer from findSetting, refers to the static table and stays valid while
// the program runs.
std::span<const ConfigurableSetting> configurableSettings() {
    return kSettings;
}

// The match is exact, case included; knownSetting in the config command looks for a near match
// when this gives null.
const ConfigurableSetting* findSetting(std::string_view name) {
    for (const ConfigurableSetting& setting : kSettings) {
        if (setting.name() == name) {
            return &setting;
        }
    }
    return nullptr;
}

}  // namespace tw::cli
