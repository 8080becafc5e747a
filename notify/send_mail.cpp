#include "notify/send_mail.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <variant>

#include "notify/mail_message.h"
#include "notify/password_file.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw {
namespace {

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string_view payload;
    std::size_t sent = 0;
    SmtpTranscript transcript;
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
    const std::string_view line = withoutLineEnd(std::string_view(data, size));
    if (type == CURLINFO_HEADER_IN) {
        transcript.replyReceived(line);
    } else if (type == CURLINFO_HEADER_OUT) {
        transcript.commandSent(line);
    }
    return 0;
}

// Renamed in libcurl 8.2; the old spelling is deprecated there.
#if LIBCURL_VERSION_NUM >= 0x080200
constexpr CURLoption kMailRecipientsMayFail = CURLOPT_MAIL_RCPT_ALLOWFAILS;
#else
constexpr CURLoption kMailRecipientsMayFail = CURLOPT_MAIL_RCPT_ALLLOWFAILS;
#endif

struct CurlList {
    curl_slist* list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void add(const std::string& item) { list = curl_slist_append(list, item.c_str()); }
};

MailResult result(MailResult::Kind kind, std::string reason, int curlCode = 0) {
    return MailResult{kind, std::move(reason), curlCode};
}

// Where libcurl looks for the system's certificates when no file is named.
std::string systemCaFile() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->age >= CURLVERSION_SEVENTH && info->cainfo != nullptr
               ? std::string(info->cainfo)
               : std::string();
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
    if (outcome.kind == MailResult::Kind::SomeRefused) {
        reportProblem("mail not sent to every recipient: " + outcome.reason);
    } else if (!outcome.sent()) {
        reportProblem("mail not sent: " + outcome.reason);
    }
    if (job.done) {
        job.done(outcome);
    }
}

namespace {

// Who a mail goes from and to, and through which server, once the job check has passed.
struct Envelope {
    std::string server;
    std::string from;
    std::vector<std::string> recipients;
};

// The job check: every value that goes into the mail, before anything goes to the server.
std::variant<Envelope, MailResult> checkJob(const std::string& server, const std::string& from,
                                            const std::string& recipientText,
                                            const std::string& delimiter,
                                            const std::string& subject, const MailConfig& config) {
    using Kind = MailResult::Kind;
    Envelope envelope{server, from, splitRecipients(recipientText, delimiter)};
    if (envelope.recipients.empty()) {
        return result(Kind::NoRecipients, "the recipient list holds no address");
    }
    if (auto problem = serverProblem(envelope.server)) {
        return result(Kind::InvalidSetting, *problem);
    }
    std::optional<std::string> problem = addressProblem(envelope.from, "sender");
    for (std::size_t i = 0; i < envelope.recipients.size() && !problem; ++i) {
        problem = addressProblem(envelope.recipients[i], "recipient");
    }
    if (!problem) {
        problem = headerValueProblem(subject, "subject");
    }
    if (!problem) {
        problem = headerValueProblem(config.user, "mail user");
    }
    if (!problem) {
        problem = headerValueProblem(config.caFile, "certificate file name");
    }
    if (problem) {
        return result(Kind::InvalidSetting, *problem);
    }
    return envelope;
}

// One transfer on one easy handle, set up from the envelope and the message: the handle,
// the lists and texts it points at, and what the server says while it runs.
class EasyTransfer {
  public:
    EasyTransfer() : easy_(curl_easy_init()) {}
    ~EasyTransfer() { curl_easy_cleanup(easy_); }
    EasyTransfer(const EasyTransfer&) = delete;
    EasyTransfer& operator=(const EasyTransfer&) = delete;

    CURL* easy_;
    Transfer transfer;
    CurlList rcpt;
    std::string mailFrom;
    char errorText[CURL_ERROR_SIZE] = {};

    // The libcurl error text of the transfer, or the text of its code.
    std::string error(CURLcode code) const {
        return errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code);
    }
};

// The transfer set-up: every option of the handle, with TLS as the configuration and the
// login ask for.
void setUpTransfer(EasyTransfer& t, const Envelope& envelope, const MailConfig& config,
                   const PasswordAnswer& password, Sockets& sockets) {
    CURL* easy = t.easy_;
    for (const auto& recipient : envelope.recipients) {
        t.rcpt.add("<" + envelopeAddress(recipient) + ">");
    }
    t.mailFrom = "<" + envelopeAddress(envelope.from) + ">";
    const bool login = password.kind == PasswordAnswer::Kind::Found;
    curl_easy_setopt(easy, CURLOPT_URL, envelope.server.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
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
    const bool tlsRequired = login || config.requireStartTls;
    curl_easy_setopt(easy, CURLOPT_USE_SSL,
                     static_cast<long>(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (login) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, config.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.password.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, t.mailFrom.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, t.rcpt.list);
    // A refused recipient keeps the mail from nobody else; the reason names the refused ones.
    curl_easy_setopt(easy, kMailRecipientsMayFail, 1L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t.transfer);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(t.transfer.payload.size()));
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &t.transfer);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &sockets);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &sockets);
}

// The transfer, on the multi interface, so that stop() can end it at once through a
// wake-up: the libcurl result, or nothing when it was stopped or the library failed.
std::optional<CURLcode> runTransfer(CURLM* multi, CURL* easy, Sockets& sockets,
                                    const std::stop_token& stop) {
    curl_multi_add_handle(multi, easy);
    std::optional<CURLcode> code;
    while (!code && !stop.stop_requested()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            break;
        }
        int messages = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &messages)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                code = message->data.result;
            }
        }
        if (!code) {
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    if (!code) {
        sockets.cutAll();
    }
    curl_multi_remove_handle(multi, easy);
    return code;
}

}  // namespace

PasswordAnswer SendMail::lookUpPassword(const MailConfig& config, std::stop_token stop) const {
    const std::string& user = config.user;
    if (user.empty()) {
        return {};
    }
    PasswordAnswer password{PasswordAnswer::Kind::NoKeyring, {}, "no keyring is in use"};
    if (!config.passwordFile.empty()) {
        // Read for each mail, so that a changed file counts from the next mail on.
        password = readPasswordFile(config.passwordFile, config.passwordFileIsCredential
                                                             ? PasswordFileKind::Credential
                                                             : PasswordFileKind::Named);
    } else if (passwords_) {
        password = passwords_(user, std::move(stop));
    }
    if (password.kind != PasswordAnswer::Kind::Found) {
        // Without a password the mail still goes, without a login; a server that needs one
        // answers 530 and the reason says why there was none.
        reportProblem("no password for the mail user " + printableName(user) + " (" +
                      password.detail + "); sending without a login");
    }
    return password;
}

MailResult SendMail::deliver(Job& job) {
    const std::stop_token stop = stopSource_.get_token();
    const auto cancelled = [] {
        return result(MailResult::Kind::Cancelled,
                      "the program ended before the mail could be sent");
    };
    const std::string from = !job.from.empty()          ? job.from
                             : !job.config.from.empty() ? job.config.from
                                                        : defaultMailFrom();
    auto checked = checkJob(job.server.empty() ? job.config.server : job.server, from,
                            job.recipients, job.delimiter, job.subject, job.config);
    if (auto* refused = std::get_if<MailResult>(&checked)) {
        return std::move(*refused);
    }
    const Envelope& envelope = std::get<Envelope>(checked);

    PasswordAnswer password = lookUpPassword(job.config, stop);
    if (stop.stop_requested()) {
        return cancelled();
    }
    const std::string payload =
        formatMessage(MailMessage{from, envelope.recipients, job.subject, job.message},
                      job.queuedAt, newMessageId(envelopeAddress(from), job.queuedAt));

    EasyTransfer transfer;
    if (transfer.easy_ == nullptr) {
        return result(MailResult::Kind::Failed, "the mail library could not be started");
    }
    transfer.transfer.payload = payload;
    setUpTransfer(transfer, envelope, job.config, password, worker_->sockets);
    const std::optional<CURLcode> code =
        runTransfer(worker_->multi, transfer.easy_, worker_->sockets, stop);
    std::fill(password.password.begin(), password.password.end(), '\0');
    if (!code) {
        return stop.stop_requested() ? cancelled()
                                     : result(MailResult::Kind::Failed, "the mail library failed");
    }

    TransferFacts facts;
    facts.server = envelope.server;
    facts.user = job.config.user;
    facts.login = password.kind == PasswordAnswer::Kind::Found;
    facts.passwordDetail = password.detail;
    facts.from = envelopeAddress(from);
    facts.caFile = job.config.caFile;
    facts.systemCaFile = systemCaFile();
    facts.connectTimeout = job.config.connectTimeout;
    facts.totalTimeout = job.config.totalTimeout;
    return describeTransfer(*code, transfer.error(*code), transfer.transfer.transcript, facts);
}

void sendMessage(SendMail& component, std::string body, std::string subject, std::string recipients,
                 MailDone done) {
    std::string server;
    server = component.lookupServer(server);
    component.setServer(server);
    component.setDelimiter(";");
    component.setMessage(std::move(body));
    component.setSubject(std::move(subject));
    component.setFrom(component.senderAddress());
    component.setRecipients(std::move(recipients));
    component.send(std::move(done));
}

void SendMailEmail(SendMail& poSendMail, const SpooledLines& List3, const std::string& Text5,
                   MailDone done) {
    std::string body;
    const IoResult unread = List3.forEach([&](std::string_view line) {
        body += line;
        body += "\r\n";
    });
    if (unread) {
        body += "(the other changes could not be read back: " + unread->describe() + ")\r\n";
    }
    sendMessage(poSendMail, std::move(body), std::string(kNotificationSubject),
                std::string(trimBlanks(Text5)), std::move(done));
}

}  // namespace tw
