/*
 * Carries one mail to an SMTP server with a libcurl easy handle, driven on a multi handle that the
 * caller owns. setUp() comes first, then run(), and after it error() and the transcript tell what
 * happened. During run() libcurl calls back for the payload, the dialogue and the sockets, so the
 * object must stay in place and serves one mail. Sockets lists the open descriptors under a lock,
 * so that another thread can cut a connection while libcurl is blocked on it.
 */
#include "notify/smtp_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "notify/mail_message.h"

namespace tw {
namespace {

// Renamed in libcurl 8.2; the old spelling is deprecated there.
#if LIBCURL_VERSION_NUM >= 0x080200
constexpr CURLoption kMailRecipientsMayFail = CURLOPT_MAIL_RCPT_ALLOWFAILS;
#else
constexpr CURLoption kMailRecipientsMayFail = CURLOPT_MAIL_RCPT_ALLLOWFAILS;
#endif

curl_socket_t openSocket(void* sockets, curlsocktype, curl_sockaddr* address) {
    return static_cast<Sockets*>(sockets)->open(*address);
}

int closeSocket(void* sockets, curl_socket_t fd) {
    return static_cast<Sockets*>(sockets)->close(fd);
}

// "250 OK\r\n" becomes "250 OK"; a line of nothing but CR and LF becomes empty.
std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

// The lock spans both the creation and the listing, so cutAll() cannot miss a socket in between.
// SOCK_CLOEXEC keeps a program started meanwhile from inheriting the connection and holding it
// open.
curl_socket_t Sockets::open(const curl_sockaddr& address) {
    const std::lock_guard lock(mutex_);
    const curl_socket_t fd =
        ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
    if (fd != CURL_SOCKET_BAD) {
        open_.push_back(fd);
    }
    return fd;
}

int Sockets::close(curl_socket_t fd) {
    // Out of the list before the number can be given to anything else.
    const std::lock_guard lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    return ::close(fd);
}

// Shuts the connections down without closing them: a blocked read or write returns, while libcurl
// still owns the descriptors and closes them through close().
void Sockets::cutAll() {
    const std::lock_guard lock(mutex_);
    for (const curl_socket_t fd : open_) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

SmtpTransfer::SmtpTransfer() : easy_(curl_easy_init()) {}

SmtpTransfer::~SmtpTransfer() {
    // The easy handle goes first, because it refers to the recipient list, which libcurl does not
    // copy.
    curl_easy_cleanup(easy_);
    curl_slist_free_all(rcpt_);
}

void SmtpTransfer::setUp(const std::string& server, const KeptMail& mail, const MailConfig& config,
                         const std::string* password, Sockets& sockets) {
    CURL* easy = easy_;
    server_ = server;
    for (const auto& recipient : mail.recipients) {
        rcpt_ = curl_slist_append(rcpt_, ("<" + envelopeAddress(recipient) + ">").c_str());
    }
    mailFrom_ = "<" + envelopeAddress(mail.from) + ">";
    // Held as a member because readPayload() reads from it throughout run().
    payload_ = mail.message;
    curl_easy_setopt(easy, CURLOPT_URL, server_.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    // Both limits are in milliseconds, and the total includes the connect. Zero would mean
    // libcurl's own default for the connect and no limit at all for the total.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(config.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(config.totalTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, config.caFile.c_str());
    }
    // STARTTLS whenever the server offers it; a login, or a mail whose sender asked for
    // STARTTLS, never goes in the clear.
    const bool tlsRequired = password != nullptr || config.requireStartTls;
    // With CURLUSESSL_ALL the transfer fails when TLS cannot be had; with CURLUSESSL_TRY it goes
    // on without.
    curl_easy_setopt(easy, CURLOPT_USE_SSL,
                     static_cast<long>(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (password != nullptr) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, config.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password->c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, mailFrom_.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt_);
    // A refused recipient keeps the mail from nobody else; the reason names the refused ones.
    curl_easy_setopt(easy, kMailRecipientsMayFail, 1L);
    // Makes libcurl send a mail; without it, SMTP recipients are only verified.
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(payload_.size()));
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    // libcurl calls the debug function only in verbose mode, and the transcript is filled from
    // there.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &sockets);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    // A cached connection can be closed after this transfer is gone, so `sockets` has to outlive
    // the multi handle.
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &sockets);
}

// Returns the result of the transfer, or nothing when a stop came first or the multi handle
// failed. A result that arrives together with a stop is still returned.
std::optional<CURLcode> SmtpTransfer::run(CURLM* multi, Sockets& sockets,
                                          const std::stop_token& stop) {
    curl_multi_add_handle(multi, easy_);
    std::optional<CURLcode> code;
    while (!code && !stop.stop_requested()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            break;
        }
        int messages = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &messages)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                code = message->data.result;
            }
        }
        if (!code) {
            // Sleeps until there is traffic, a curl_multi_wakeup() or one second has passed, so a
            // stop is noticed here within about a second even without the wake-up.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    if (!code) {
        // Cut before the handle is removed, so that the removal does not wait for the server.
        sockets.cutAll();
    }
    // The multi handle is used again for the next mail, and the easy handle must be out of it
    // before the destructor cleans it up.
    curl_multi_remove_handle(multi, easy_);
    return code;
}

std::string SmtpTransfer::error(CURLcode code) const {
    return errorText_[0] != '\0' ? std::string(errorText_) : curl_easy_strerror(code);
}

// Hands out the next piece of the payload. With 100 bytes and a buffer of 64 the calls return 64,
// 36 and then 0, which tells libcurl that the upload is complete.
std::size_t SmtpTransfer::readPayload(char* buffer, std::size_t size, std::size_t count,
                                      void* transfer) {
    auto& self = *static_cast<SmtpTransfer*>(transfer);
    const std::size_t take = std::min(size * count, self.payload_.size() - self.sent_);
    std::memcpy(buffer, self.payload_.data() + self.sent_, take);
    self.sent_ += take;
    return take;
}

// Records the SMTP dialogue for the later description of the result. Other kinds of data, the mail
// text among them, are passed over. libcurl expects 0 back.
int SmtpTransfer::onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* transfer) {
    auto& transcript = static_cast<SmtpTransfer*>(transfer)->transcript_;
    const std::string_view line = withoutLineEnd(std::string_view(data, size));
    if (type == CURLINFO_HEADER_IN) {
        transcript.replyReceived(line);
    } else if (type == CURLINFO_HEADER_OUT) {
        transcript.commandSent(line);
    }
    return 0;
}

std::string systemCaFile() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The age is checked first because the library loaded at run time may be older than the
    // headers, and its structure would then end before `cainfo`.
    return info != nullptr && info->age >= CURLVERSION_SEVENTH && info->cainfo != nullptr
               ? std::string(info->cainfo)
               : std::string();
}

}  // namespace tw
