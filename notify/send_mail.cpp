#include "notify/send_mail.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "notify/mail_message.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw {
namespace {

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), foldCase);
    return lower;
}

// Why `server` is not a mail server URL we can use, or nothing.
std::optional<std::string> serverProblem(std::string_view server) {
    const std::string shown = "the mail server \"" + printableName(server) + "\"";
    const std::string lower = lowerCase(server);
    std::string_view rest;
    if (lower.starts_with("smtp://")) {
        rest = server.substr(7);
    } else if (lower.starts_with("smtps://")) {
        rest = server.substr(8);
    } else {
        return shown + " is not smtp://host:port or smtps://host:port";
    }
    for (const char c : server) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return shown + " holds a blank, a line break or a control character";
        }
    }
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos) {
        // A password in the URL would sit in the settings file in the clear.
        return shown +
               " holds a login; set the user as MailUser, the password belongs in "
               "the keyring";
    }
    if (authority.empty() || authority.front() == ':') {
        return shown + " names no host";
    }
    return std::nullopt;
}

// The host and port of a server URL, to name it in messages.
std::string serverName(std::string_view server) {
    const auto scheme = server.find("://");
    std::string_view rest = scheme == std::string_view::npos ? server : server.substr(scheme + 3);
    return printableName(rest.substr(0, rest.find('/')));
}

std::string seconds(std::chrono::milliseconds duration) {
    const auto tenths = (duration.count() + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += "." + std::to_string(tenths % 10);
    }
    return text + (tenths == 10 ? " second" : " seconds");
}

int replyCode(std::string_view reply) {
    if (reply.size() < 3) {
        return 0;
    }
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (reply[i] < '0' || reply[i] > '9') {
            return 0;
        }
        code = code * 10 + (reply[i] - '0');
    }
    return code;
}

// What passed between us and the server, as far as the reasons need it: the first refusal
// and the command it answered (libcurl still says QUIT after it). Never holds what follows
// an AUTH command.
struct Transcript {
    std::string lastCommand;
    bool answered = false;  // the server said anything at all
    std::string refusedCommand;
    std::string refusal;
};

struct Transfer {
    std::string_view payload;
    std::size_t sent = 0;
    Transcript transcript;
};

// The sockets libcurl has open, including connections it keeps for the next mail. Before a
// transfer is abandoned or the handles are cleaned up they are cut: libcurl would otherwise
// say QUIT and wait for an answer, for minutes, from a server that does not answer.
struct Sockets {
    std::vector<curl_socket_t> open;

    void cutAll() const {
        for (const curl_socket_t fd : open) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
};

curl_socket_t openSocket(void* data, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t fd =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD) {
        static_cast<Sockets*>(data)->open.push_back(fd);
    }
    return fd;
}

int closeSocket(void* data, curl_socket_t fd) {
    auto& open = static_cast<Sockets*>(data)->open;
    open.erase(std::remove(open.begin(), open.end(), fd), open.end());
    return ::close(fd);
}

std::size_t readPayload(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* transfer = static_cast<Transfer*>(data);
    const std::size_t room = size * count;
    const std::size_t take = std::min(room, transfer->payload.size() - transfer->sent);
    std::memcpy(buffer, transfer->payload.data() + transfer->sent, take);
    transfer->sent += take;
    return take;
}

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    auto& transcript = static_cast<Transfer*>(user)->transcript;
    const std::string_view text(data, size);
    if (type == CURLINFO_HEADER_IN) {
        const auto line = withoutLineEnd(text);
        transcript.answered = true;
        if (transcript.refusal.empty() && replyCode(line) >= 400) {
            transcript.refusal = printableName(line);
            transcript.refusedCommand = transcript.lastCommand;
        }
    } else if (type == CURLINFO_HEADER_OUT) {
        // Only known commands: the lines after AUTH carry the credentials.
        const auto line = withoutLineEnd(text);
        const std::string verb = lowerCase(line.substr(0, line.find(' ')));
        if (verb == "auth") {
            transcript.lastCommand = "AUTH";
        } else if (verb == "ehlo" || verb == "helo" || verb == "starttls" || verb == "mail" ||
                   verb == "rcpt" || verb == "data" || verb == "quit") {
            transcript.lastCommand = printableName(line);
        }
    }
    return 0;
}

struct CurlList {
    curl_slist* list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void add(const std::string& item) { list = curl_slist_append(list, item.c_str()); }
};

MailResult result(MailResult::Kind kind, std::string reason, int curlCode = 0) {
    return MailResult{kind, std::move(reason), curlCode};
}

}  // namespace

struct SendMail::Job {
    std::string server;
    std::string delimiter;
    std::string message;
    std::string subject;
    std::string from;
    std::string recipients;
    MailConfig config;
    MailDone done;
    std::chrono::system_clock::time_point queuedAt;
};

struct SendMail::Worker {
    Worker() : multi(curl_multi_init()) {}
    ~Worker() {
        sockets.cutAll();
        curl_multi_cleanup(multi);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    CURLM* multi;
    Sockets sockets;  // used on the component's thread only
};

SendMail::SendMail(MailConfig config, PasswordLookup passwords)
    : config_(std::move(config)), passwords_(std::move(passwords)) {
    initialiseCurl();
}

SendMail::~SendMail() {
    stop();
}

std::string SendMail::lookupServer(std::string& server) const {
    if (server.empty()) {
        const std::string configured = config().server;
        server = configured.empty() ? std::string(kDefaultMailServer) : configured;
    }
    return server;
}

void SendMail::setServer(std::string server) {
    server_ = std::move(server);
}

void SendMail::setDelimiter(std::string delimiter) {
    delimiter_ = std::move(delimiter);
}

void SendMail::setMessage(std::string message) {
    message_ = std::move(message);
}

void SendMail::setSubject(std::string subject) {
    subject_ = std::move(subject);
}

void SendMail::setFrom(std::string from) {
    from_ = std::move(from);
}

void SendMail::setRecipients(std::string recipients) {
    recipients_ = std::move(recipients);
}

void SendMail::configure(MailConfig config) {
    const std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

MailConfig SendMail::config() const {
    const std::lock_guard lock(mutex_);
    return config_;
}

std::string SendMail::senderAddress() const {
    const std::string from = config().from;
    return from.empty() ? defaultMailFrom() : from;
}

std::size_t SendMail::pending() const {
    const std::lock_guard lock(mutex_);
    return queue_.size() + (busy_ ? 1 : 0);
}

std::size_t SendMail::waiting() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

void SendMail::send(MailDone done) {
    auto job =
        std::make_unique<Job>(Job{server_, delimiter_, message_, subject_, from_, recipients_,
                                  config(), std::move(done), std::chrono::system_clock::now()});
    std::optional<MailResult> refused;
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            refused = result(MailResult::Kind::Cancelled, "the mail component has been stopped");
        } else if (queue_.size() >= kMaxWaiting) {
            refused = result(
                MailResult::Kind::TooManyWaiting,
                std::to_string(queue_.size()) + " mails are already waiting for the mail server " +
                    serverName(job->server.empty() ? job->config.server : job->server));
        } else {
            queue_.push_back(std::move(job));
            if (!thread_.joinable()) {
                worker_ = std::make_unique<Worker>();
                thread_ = std::thread([this] { run(); });
            }
        }
    }
    if (refused) {
        finish(*job, std::move(*refused));
        return;
    }
    wake_.notify_one();
}

void SendMail::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        stopSource_.request_stop();
        if (worker_) {
            curl_multi_wakeup(worker_->multi);
        }
    }
    wake_.notify_all();
    // From a completion (the component's own thread) the thread ends by itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void SendMail::run() {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
            if (stopped_) {
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        MailResult outcome = deliver(*job);
        finish(*job, std::move(outcome));
        const std::lock_guard lock(mutex_);
        busy_ = false;
    }
    std::deque<std::unique_ptr<Job>> dropped;
    {
        const std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
    for (auto& job : dropped) {
        finish(*job, result(MailResult::Kind::Cancelled,
                            "the program ended before the mail could be sent"));
    }
}

void SendMail::finish(Job& job, MailResult outcome) {
    if (!outcome.sent()) {
        reportProblem("mail not sent: " + outcome.reason);
    }
    if (job.done) {
        job.done(outcome);
    }
}

MailResult SendMail::deliver(Job& job) {
    using Kind = MailResult::Kind;
    const std::stop_token stop = stopSource_.get_token();
    const auto cancelled = [] {
        return result(Kind::Cancelled, "the program ended before the mail could be sent");
    };

    const std::vector<std::string> recipients = splitRecipients(job.recipients, job.delimiter);
    if (recipients.empty()) {
        return result(Kind::NoRecipients, "the recipient list holds no address");
    }
    const std::string server = job.server.empty() ? job.config.server : job.server;
    if (auto problem = serverProblem(server)) {
        return result(Kind::InvalidSetting, *problem);
    }
    const std::string from = !job.from.empty()          ? job.from
                             : !job.config.from.empty() ? job.config.from
                                                        : defaultMailFrom();
    std::optional<std::string> problem = addressProblem(from, "sender");
    for (std::size_t i = 0; i < recipients.size() && !problem; ++i) {
        problem = addressProblem(recipients[i], "recipient");
    }
    if (!problem) {
        problem = headerValueProblem(job.subject, "subject");
    }
    if (!problem) {
        problem = headerValueProblem(job.config.user, "mail user");
    }
    if (!problem) {
        problem = headerValueProblem(job.config.caFile, "certificate file name");
    }
    if (problem) {
        return result(Kind::InvalidSetting, *problem);
    }

    const std::string user = job.config.user;
    PasswordAnswer password;
    if (!user.empty()) {
        if (passwords_) {
            password = passwords_(user, stop);
        } else {
            password = PasswordAnswer{PasswordAnswer::Kind::NoKeyring, {}, "no keyring is in use"};
        }
        if (stop.stop_requested()) {
            return cancelled();
        }
        if (password.kind != PasswordAnswer::Kind::Found) {
            // Without a password the mail still goes, without a login; a server that needs
            // one answers 530 and the reason says why there was none.
            reportProblem("no password for the mail user " + printableName(user) + " (" +
                          password.detail + "); sending without a login");
        }
    }
    const bool login = password.kind == PasswordAnswer::Kind::Found;

    const std::string payload =
        formatMessage(MailMessage{from, recipients, job.subject, job.message}, job.queuedAt,
                      newMessageId(envelopeAddress(from), job.queuedAt));

    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return result(Kind::Failed, "the mail library could not be started");
    }
    Transfer transfer;
    transfer.payload = payload;
    char errorText[CURL_ERROR_SIZE] = {};
    CurlList rcpt;
    for (const auto& recipient : recipients) {
        rcpt.add("<" + envelopeAddress(recipient) + ">");
    }
    const std::string mailFrom = "<" + envelopeAddress(from) + ">";
    curl_easy_setopt(easy, CURLOPT_URL, server.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(job.config.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(job.config.totalTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!job.config.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, job.config.caFile.c_str());
    }
    // STARTTLS whenever the server offers it; a login, or a mail whose sender asked for
    // STARTTLS, never goes in the clear.
    const bool tlsRequired = login || job.config.requireStartTls;
    curl_easy_setopt(easy, CURLOPT_USE_SSL,
                     static_cast<long>(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (login) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.password.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt.list);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &worker_->sockets);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &worker_->sockets);

    // The multi interface, so that stop() can end a transfer at once through a wake-up.
    CURLM* multi = worker_->multi;
    curl_multi_add_handle(multi, easy);
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done && !stop.stop_requested()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int messages = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &messages)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                code = message->data.result;
                done = true;
            }
        }
        if (!done) {
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    if (!done) {
        worker_->sockets.cutAll();
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    std::fill(password.password.begin(), password.password.end(), '\0');
    if (!done) {
        return stop.stop_requested() ? cancelled()
                                     : result(Kind::Failed, "the mail library failed");
    }

    const std::string host = serverName(server);
    const Transcript& said = transfer.transcript;
    const std::string detail =
        errorText[0] != '\0' ? printableName(errorText) : std::string(curl_easy_strerror(code));
    const auto reply = [&] { return said.refusal.empty() ? detail : said.refusal; };
    const int curlCode = static_cast<int>(code);
    switch (code) {
        case CURLE_OK:
            return result(Kind::Sent, {});
        case CURLE_LOGIN_DENIED:
            return result(Kind::LoginRefused,
                          "the mail server " + host + " refused the login of " +
                              printableName(user) + " (" + reply() + ")",
                          curlCode);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
            return result(Kind::CertificateNotVerified,
                          "the certificate of the mail server " + host +
                              " could not be verified (" + detail + ")",
                          curlCode);
        case CURLE_SSL_CACERT_BADFILE:
            return result(Kind::InvalidSetting,
                          "the certificate file \"" + printableName(job.config.caFile) +
                              "\" cannot be read (" + detail + ")",
                          curlCode);
        case CURLE_USE_SSL_FAILED:
            return result(
                Kind::TlsUnavailable,
                "the mail server " + host + " offers no STARTTLS, so " +
                    (login ? "the login was not sent" : "the mail was not sent in the clear") +
                    "; use smtps:// or a server that offers STARTTLS",
                curlCode);
        case CURLE_COULDNT_RESOLVE_HOST:
            return result(Kind::ServerNotAnswering,
                          "the mail server " + host + " was not found (" + detail + ")", curlCode);
        case CURLE_COULDNT_CONNECT:
            return result(Kind::ServerNotAnswering,
                          "cannot connect to the mail server " + host + " (" + detail + ")",
                          curlCode);
        case CURLE_OPERATION_TIMEDOUT:
            return result(
                Kind::ServerNotAnswering,
                "the mail server " + host + " did not answer within " +
                    seconds(said.answered ? job.config.totalTimeout : job.config.connectTimeout),
                curlCode);
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return result(Kind::ServerNotAnswering,
                          "the mail server " + host + " closed the connection (" + detail + ")",
                          curlCode);
        case CURLE_SSL_CONNECT_ERROR:
            return result(Kind::Failed,
                          "no TLS connection could be made with the mail server " + host + " (" +
                              detail + ")",
                          curlCode);
        default:
            break;
    }
    const int refusalCode = replyCode(said.refusal);
    const std::string command = lowerCase(said.refusedCommand.substr(0, 4));
    if (refusalCode >= 400) {
        if (command == "rcpt") {
            return result(Kind::RecipientRefused,
                          "the mail server " + host + " refused the recipient " +
                              said.refusedCommand.substr(said.refusedCommand.find(':') + 1) + " (" +
                              said.refusal + "); nobody got the mail",
                          curlCode);
        }
        if (refusalCode == 530) {
            std::string why =
                user.empty() ? "set a mail user and store its password"
                : login      ? "the login was not accepted"
                             : "no password for " + printableName(user) + ": " + password.detail;
            return result(
                Kind::LoginRequired,
                "the mail server " + host + " wants a login (" + said.refusal + "); " + why,
                curlCode);
        }
        if (command == "mail") {
            return result(Kind::ServerRefused,
                          "the mail server " + host + " refused the sender " +
                              printableName(envelopeAddress(from)) + " (" + said.refusal + ")",
                          curlCode);
        }
        return result(Kind::ServerRefused,
                      "the mail server " + host + " refused the mail (" + said.refusal + ")",
                      curlCode);
    }
    return result(Kind::Failed, "mail to " + host + " failed (" + detail + ")", curlCode);
}

void SendMailEmail(SendMail& poSendMail, const std::vector<std::string>& List3,
                   const std::string& Text5, MailDone done) {
    std::size_t size = 0;
    for (const auto& line : List3) {
        size += line.size() + 2;
    }
    std::string body;
    body.reserve(size);
    for (const auto& line : List3) {
        body += line;
        body += "\r\n";
    }
    std::string server;
    server = poSendMail.lookupServer(server);
    poSendMail.setServer(server);
    poSendMail.setDelimiter(";");
    poSendMail.setMessage(std::move(body));
    poSendMail.setSubject(std::string(kNotificationSubject));
    poSendMail.setFrom(poSendMail.senderAddress());
    poSendMail.setRecipients(std::string(trimBlanks(Text5)));
    poSendMail.send(std::move(done));
}

}  // namespace tw
