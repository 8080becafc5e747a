#pragma once

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "notify/mail_config.h"
#include "notify/mail_outcome.h"
#include "notify/outbox.h"

namespace tw {

// The sockets libcurl has open, including connections it keeps for the next mail. Before a
// transfer is abandoned or the handles are cleaned up they are cut: libcurl would otherwise
// say QUIT and wait for an answer, for minutes, from a server that does not answer. They may
// be cut from any thread, which also ends a libcurl call that waits inside (its reply to the
// final dot of a message is awaited in one blocking call).
class Sockets {
  public:
    curl_socket_t open(const curl_sockaddr& address);
    int close(curl_socket_t fd);
    void cutAll();

  private:
    std::mutex mutex_;
    std::vector<curl_socket_t> open_;  // only ours, and only while open: never a reused number
};

// One mail on one easy handle: its set-up, the transfer on a multi handle, and what the
// server said meanwhile.
class SmtpTransfer {
  public:
    SmtpTransfer();
    ~SmtpTransfer();
    SmtpTransfer(const SmtpTransfer&) = delete;
    SmtpTransfer& operator=(const SmtpTransfer&) = delete;

    bool ready() const { return easy_ != nullptr; }

    // Every option of the handle: `mail` to `server`, with TLS as `config` asks for, and a
    // login when `password` is given.
    void setUp(const std::string& server, const KeptMail& mail, const MailConfig& config,
               const std::string* password, Sockets& sockets);

    // The transfer on `multi`, so that a wake-up of it ends the wait at once: the libcurl
    // result, or nothing when `stop` came first or the library failed.
    std::optional<CURLcode> run(CURLM* multi, Sockets& sockets, const std::stop_token& stop);

    // The libcurl error text of the transfer, or the text of its code.
    std::string error(CURLcode code) const;
    const SmtpTranscript& transcript() const { return transcript_; }

  private:
    static std::size_t readPayload(char* buffer, std::size_t size, std::size_t count,
                                   void* transfer);
    static int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* transfer);

    CURL* easy_;
    curl_slist* rcpt_ = nullptr;
    std::string server_;
    std::string mailFrom_;
    std::string_view payload_;
    std::size_t sent_ = 0;
    SmtpTranscript transcript_;
    char errorText_[CURL_ERROR_SIZE] = {};
};

// Where libcurl looks for the system's certificates when no file is named.
std::string systemCaFile();

}  // namespace tw
