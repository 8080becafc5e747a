/*
 * Turns a keyring read into the mail component's password answer, mapping each failure kind to its
 * counterpart and passing on the secret only when the read succeeded.
 */
#include "keyring/mail_password.h"

namespace tw {

PasswordLookup keyringPasswordLookup(Keyring keyring) {
    // The lambda owns its Keyring, so the lookup stays usable after this function returns.
    return [keyring = std::move(keyring)](const std::string& user, std::stop_token stop) {
        KeyringResult found = keyring.read(user, std::move(stop));
        PasswordAnswer answer;
        // Moved over before the switch, so that every outcome carries its detail.
        answer.detail = std::move(found.detail);
        switch (found.failure) {
            case KeyringResult::Failure::None:
                answer.kind = PasswordAnswer::Kind::Found;
                answer.password = std::move(found.secret);
                break;
            case KeyringResult::Failure::NoKeyring:
                answer.kind = PasswordAnswer::Kind::NoKeyring;
                break;
            case KeyringResult::Failure::NoEntry:
                answer.kind = PasswordAnswer::Kind::NoEntry;
                break;
            case KeyringResult::Failure::Other:
                answer.kind = PasswordAnswer::Kind::Failed;
                break;
        }
        return answer;
    };
}

}  // namespace tw
