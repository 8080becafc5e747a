/*
 * Answers password lookups from the desktop keyring by calling libsecret, opened at run time, so
 * the program starts without it. The function handed out at the end runs lookUp for each request:
 * it takes the shared function table, makes a blocking libsecret call on the caller's thread, and
 * sorts the result into one kind of PasswordAnswer. Meanwhile a Deadline watches from its own
 * thread and cancels the call on a stop or at the timeout. The table is the one state lookups
 * share; the cancellable and the Deadline belong to a single lookup.
 */
#include "keyring/secret_service.h"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tw {
namespace {

constexpr const char* kLibrary = "libsecret-1.so.0";

// The entries QtKeychain writes: its schema, the service as "server", the user name as
// "user", and a text password as "plaintext".
const SecretSchema kQtKeychainSchema = {"org.qt.keychain",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};

// libsecret and the GLib calls that go with it, loaded once for the whole program (and
// never unloaded: GLib keeps threads and state that must not lose their code).
struct SecretLibrary {
    // decltype takes each signature from the headers without using the function itself, so nothing
    // here has to be linked.
    decltype(&secret_password_lookup_sync) lookup = nullptr;
    decltype(&secret_password_free) freePassword = nullptr;
    decltype(&g_error_free) freeError = nullptr;
    decltype(&g_cancellable_new) newCancellable = nullptr;
    decltype(&g_cancellable_cancel) cancel = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_dbus_error_quark) dbusErrors = nullptr;
    decltype(&g_io_error_quark) ioErrors = nullptr;
    // When this is set, pointers above may be null: test it before calling through them.
    std::string problem;  // why it cannot be used, or empty
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const SecretLibrary& secretLibrary() {
    // Runs once, even when several threads ask first together. A failure is kept too, so a library
    // installed later is found only after a restart.
    static const SecretLibrary loaded = [] {
        SecretLibrary library;
        // RTLD_NOW resolves the symbols here, so an unresolved one shows as a failed load and not
        // in the middle of a lookup.
        void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            library.problem = std::string("the keyring library ") + kLibrary +
                              " is not installed (Debian package libsecret-1-0)";
            return library;
        }
        // The GLib functions are found through the same handle, because dlsym also searches a
        // library's dependencies. The chain ends at the first missing name, so dlerror() tells of
        // that one.
        if (!bind(handle, "secret_password_lookup_sync", library.lookup) ||
            !bind(handle, "secret_password_free", library.freePassword) ||
            !bind(handle, "g_error_free", library.freeError) ||
            !bind(handle, "g_cancellable_new", library.newCancellable) ||
            !bind(handle, "g_cancellable_cancel", library.cancel) ||
            !bind(handle, "g_object_unref", library.unref) ||
            !bind(handle, "g_dbus_error_quark", library.dbusErrors) ||
            !bind(handle, "g_io_error_quark", library.ioErrors)) {
            library.problem = std::string("the keyring library ") + kLibrary +
                              " lacks a function it should have: " + ::dlerror();
        }
        return library;
    }();
    return loaded;
}

// Cancels the lookup under way when the caller stops or the time is up.
class Deadline {
  public:
    // The watcher starts at once and uses `cancellable` without owning a reference: the caller
    // keeps it alive until finish() has returned.
    Deadline(const SecretLibrary& library, GCancellable* cancellable, std::stop_token stop,
             std::chrono::milliseconds timeout)
        : watcher_([this, &library, cancellable, stop, timeout](std::stop_token done) {
              std::unique_lock lock(mutex_);
              const std::stop_callback onStop(stop, [this] { woken_.notify_all(); });
              const bool ended =
                  woken_.wait_for(lock, done, timeout, [&] { return stop.stop_requested(); });
              // Asked before the flags are set: wait_for returns false both at the timeout and
              // when finish() ends the wait, and a lookup that has returned must not count as
              // timed out.
              if (done.stop_requested()) {
                  return;
              }
              stopped_ = ended;
              timedOut_ = !ended;
              library.cancel(cancellable);
          }) {}

    // Ends the watch once the lookup has returned; then stopped() and timedOut() say
    // whether it was cancelled, and why.
    void finish() {
        // The join makes the flags readable without the mutex, and after it the watcher can no
        // longer cancel anything.
        watcher_.request_stop();
        watcher_.join();
    }
    bool stopped() const { return stopped_; }
    bool timedOut() const { return timedOut_; }

  private:
    std::mutex mutex_;
    std::condition_variable_any woken_;
    bool stopped_ = false;
    bool timedOut_ = false;
    std::jthread watcher_;  // last: it uses the members above
};

PasswordAnswer answer(PasswordAnswer::Kind kind, std::string detail) {
    PasswordAnswer result;
    result.kind = kind;
    result.detail = std::move(detail);
    return result;
}

PasswordAnswer lookUp(const std::string& service, const std::string& user,
                      std::chrono::milliseconds timeout, std::stop_token stop) {
    using Kind = PasswordAnswer::Kind;
    const SecretLibrary& library = secretLibrary();
    if (!library.problem.empty()) {
        return answer(Kind::NoKeyring, library.problem);
    }
    if (stop.stop_requested()) {
        return answer(Kind::Failed, "the keyring request was stopped");
    }
    GCancellable* cancellable = library.newCancellable();
    Deadline deadline(library, cancellable, std::move(stop), timeout);
    GError* error = nullptr;
    gchar* password =
        library.lookup(&kQtKeychainSchema, cancellable, &error, "user", user.c_str(), "server",
                       service.c_str(), "type", "plaintext", static_cast<const char*>(nullptr));
    // Must come before the unref, or the watcher could cancel a freed object, and before stopped()
    // and timedOut() are read.
    deadline.finish();
    library.unref(cancellable);

    // Tested before the deadline's flags: a password that arrived just as the time ran out is
    // still used.
    if (password != nullptr) {
        PasswordAnswer found = answer(Kind::Found, {});
        found.password = password;
        library.freePassword(password);  // wipes it
        return found;
    }
    // Null without an error is how libsecret reports that nothing matched.
    if (error == nullptr) {
        return answer(Kind::NoEntry, "no password is stored in the keyring for " + user +
                                         " (or the keyring is locked)");
    }
    // Copied out first, since freeing the error frees its message as well.
    const std::string message = error->message != nullptr ? error->message : "";
    const GQuark domain = error->domain;
    const int code = error->code;
    library.freeError(error);
    // A cancelled call also fails with an error of the I/O domain, so the two flags are tested
    // before the domains; otherwise a stop or a timeout would be reported as a missing keyring.
    if (deadline.stopped()) {
        return answer(Kind::Failed, "the keyring request was stopped");
    }
    if (deadline.timedOut()) {
        // Rounded up to whole seconds: 10000 ms gives 10, 1500 ms gives 2, and 200 ms gives 1
        // instead of 0.
        return answer(Kind::Failed, "the keyring did not answer within " +
                                        std::to_string((timeout.count() + 999) / 1000) +
                                        " seconds");
    }
    // The bus answered, but nobody owns or can be started for the service's name.
    if (domain == library.dbusErrors() &&
        (code == G_DBUS_ERROR_SERVICE_UNKNOWN || code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        return answer(Kind::NoKeyring, "no keyring (Secret Service) runs on this desktop");
    }
    if (domain == library.ioErrors()) {
        // The session bus cannot be reached, or there is none (a service, an ssh login).
        return answer(Kind::NoKeyring, "there is no session bus, so no keyring (" + message + ")");
    }
    return answer(Kind::Failed, "the keyring failed (" + message + ")");
}

}  // namespace

// The returned function owns its copy of the service name, so it may outlive the caller's string;
// libsecret is not touched until it is called.
PasswordLookup secretServicePasswordLookup(std::string service, std::chrono::milliseconds timeout) {
    return [service = std::move(service), timeout](const std::string& user, std::stop_token stop) {
        return lookUp(service, user, timeout, std::move(stop));
    };
}

}  // namespace tw
