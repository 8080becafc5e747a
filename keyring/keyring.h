#pragma once

#include <chrono>
#include <stop_token>
#include <string>

namespace tw {

// The outcome of one keyring operation.
struct KeyringResult {
    enum class Failure {
        None,
        NoKeyring,  // no Secret Service on this desktop (or no session bus at all)
        NoEntry,    // nothing stored under that name (a locked keyring reads the same)
        Other,      // refused, timed out, or anything else: see detail
    };
    Failure failure = Failure::None;
    std::string secret;  // what read() found
    std::string detail;  // in plain words, for messages; never holds the secret

    bool ok() const { return failure == Failure::None; }
};

// Secrets in the desktop keyring (Secret Service, through QtKeychain), one per user name
// under one service name. Every call waits for its answer, at most `timeout`, and gives up
// early once `stop` is requested. Nothing is ever stored in the clear.
//
// Needs a QCoreApplication. Called on the application's thread it runs a local event loop
// until the answer comes; called on another thread it hands the work to the application's
// thread, whose event loop must be running (the window's).
class Keyring {
  public:
    explicit Keyring(std::string service = "Treewarden");

    KeyringResult read(const std::string& user, std::stop_token stop = {}) const;
    KeyringResult store(const std::string& user, const std::string& secret,
                        std::stop_token stop = {}) const;
    KeyringResult remove(const std::string& user, std::stop_token stop = {}) const;

    std::chrono::milliseconds timeout{std::chrono::seconds(10)};

  private:
    std::string service_;
};

}  // namespace tw
