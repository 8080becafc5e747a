/*
 * Edits the mail server settings, stores them with the login's password, and sends a test mail.
 * The constructor fills the fields from the SettingsStore and asks the keyring whether a password
 * is there. OK checks the fields, then settles the password, then saves the settings, and last
 * removes the keyring entry of a user name that was replaced. Keyring calls run on threads of
 * their own through offThread; their answers return to the window's thread, where passwordStored_,
 * noKeyring_ and storing_ steer hints and buttons. The destructor ends these threads and the test
 * mail before the fields go.
 */
#include "ui/mail_server_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "keyring/mail_password.h"
#include "notify/mail_message.h"
#include "notify/password_file.h"
#include "notify/send_mail.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "settings/mail_server_checks.h"
#include "ui/message_box.h"

namespace tw {
namespace {

const QString kTitle = QStringLiteral("Treewarden");
constexpr std::string_view kTestSubject = "Treewarden Test Mail";
const QString kStoredHint = QStringLiteral("stored in the keyring; leave empty to keep it");

// clear() alone would set the length to 0 and leave the characters in memory, so they are
// overwritten first.
void wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

QLineEdit* field(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QString recipientCount(int count) {
    return count == 1 ? QStringLiteral("1 recipient") : QStringLiteral("%1 recipients").arg(count);
}

}  // namespace

MailServerDialog::MailServerDialog(SettingsStore& store, QString recipients, QWidget* parent,
                                   Keyring keyring)
    : QDialog(parent),
      store_(store),
      recipients_(std::move(recipients)),
      keyring_(std::move(keyring)) {
    setObjectName(QStringLiteral("MailServerDialog"));
    setWindowTitle(QStringLiteral("Mail Server"));
    setModal(true);
    // The fields have to exist before anything is shown in them. Their signals are connected by
    // then, so the texts set below already run updatePasswordHint; storedUser_ is set before them
    // because the hint compares the user name with it.
    buildControls();

    const MailServerSettings stored = loadMailServerSettings(store_);
    storedUser_ = stored.user;
    showSettings(stored);
    PasswordFile->setText(QString::fromStdString(readMailSettings(store_).passwordFile));
    showPasswordFile(!PasswordFile->text().isEmpty());
    if (!storedUser_.empty()) {
        // Only whether a password is there, to say so beside the field; never shown.
        offThread(
            [keyring = keyring_, user = storedUser_](std::stop_token stop) {
                return keyring.read(user, std::move(stop));
            },
            [this](const KeyringResult& found) {
                // A missing entry is a normal answer. Without a keyring the other ways to send
                // mail are offered at once; after another failure passwordStored_ stays as it was
                // and the detail goes to reportProblem.
                switch (found.failure) {
                    case KeyringResult::Failure::None:
                        passwordStored_ = Stored::Yes;
                        break;
                    case KeyringResult::Failure::NoEntry:
                        passwordStored_ = Stored::No;
                        break;
                    case KeyringResult::Failure::NoKeyring:
                        showNoKeyring(QString::fromStdString(found.detail));
                        break;
                    case KeyringResult::Failure::Other:
                        reportProblem("the mail password could not be looked up: " + found.detail);
                        break;
                }
                updatePasswordHint();
            });
    }
    updatePasswordHint();
}

MailServerDialog::~MailServerDialog() {
    // Before the fields go: a test mail under way ends now, and so does waiting for the
    // keyring (whose answer then finds no dialog).
    testMail_.reset();
    // All are asked to stop before the first is waited for, so they wind down side by side.
    for (Worker& worker : workers_) {
        worker.thread.request_stop();
    }
    // Destroying a std::jthread joins it, so no worker is left that could use the dialog. An
    // answer already queued is dropped by Qt together with its receiver.
    workers_.clear();
}

void MailServerDialog::buildControls() {
    makeFields();
    QDialogButtonBox* buttons = makeButtons();
    layOutControls(buttons);
    connectControls(buttons);
}

void MailServerDialog::makeFields() {
    Host = field(this, "Host");
    Host->setPlaceholderText(QStringLiteral("mail.example.org"));
    Port = field(this, "Port");
    Port->setMaxLength(5);
    Port->setFixedWidth(Port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    Security = new QComboBox(this);
    Security->setObjectName(QStringLiteral("Security"));
    // The order has to be that of MailSecurity's values: showSettings, shownSettings and
    // securityChosen convert between index and value by a plain cast.
    Security->addItems(
        {QStringLiteral("None"), QStringLiteral("STARTTLS"), QStringLiteral("TLS from the start")});
    User = field(this, "User");
    User->setPlaceholderText(QStringLiteral("none: no login"));
    Password = field(this, "Password");
    Password->setEchoMode(QLineEdit::Password);
    // Wide enough for the longest hint beside the password.
    Password->setMinimumWidth(Password->fontMetrics().horizontalAdvance(kStoredHint) + 24);
    PasswordFile = field(this, "PasswordFile");
    PasswordFile->setPlaceholderText(QStringLiteral("a file readable by you alone"));
    PasswordFile->setToolTip(
        QStringLiteral("A file whose first line is the password, readable by its owner only "
                       "(chmod 600); treewarden-cli logs in with it too"));
    ChoosePasswordFile = new QPushButton(QStringLiteral("Bro&wse..."), this);
    ChoosePasswordFile->setObjectName(QStringLiteral("ChoosePasswordFile"));
    ChoosePasswordFile->setToolTip(QStringLiteral("Choose the password file"));
    From = field(this, "From");
    From->setPlaceholderText(QString::fromStdString(defaultMailFrom()));
    CAFile = field(this, "CAFile");
    CAFile->setPlaceholderText(QStringLiteral("optional: a PEM file to trust"));
    CAFile->setToolTip(
        QStringLiteral("For a server whose certificate is not signed by a known authority"));
    ChooseCAFile = new QPushButton(QStringLiteral("&Browse..."), this);
    ChooseCAFile->setObjectName(QStringLiteral("ChooseCAFile"));
    ChooseCAFile->setToolTip(QStringLiteral("Choose the certificate file"));
}

QDialogButtonBox* MailServerDialog::makeButtons() {
    KeyringNote = new QLabel(this);
    KeyringNote->setObjectName(QStringLiteral("KeyringNote"));
    KeyringNote->setWordWrap(true);
    KeyringNote->hide();
    SendWithoutLogin = new QPushButton(QStringLiteral("Send Without &Login"), this);
    SendWithoutLogin->setObjectName(QStringLiteral("SendWithoutLogin"));
    // In a dialog push buttons are autoDefault unless told otherwise, and Enter could then press
    // this one instead of OK.
    SendWithoutLogin->setAutoDefault(false);
    SendWithoutLogin->hide();

    SendTestMail = new QPushButton(QStringLiteral("Send &Test Mail"), this);
    SendTestMail->setObjectName(QStringLiteral("SendTestMail"));
    SendTestMail->setAutoDefault(false);
    SendTestMail->setToolTip(QStringLiteral("Sends a short mail to the addresses under Email To"));
    TestMailOutcome = new QLabel(this);
    TestMailOutcome->setObjectName(QStringLiteral("TestMailOutcome"));
    TestMailOutcome->setWordWrap(true);
    TestMailOutcome->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkButton = buttons->button(QDialogButtonBox::Ok);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = buttons->button(QDialogButtonBox::Cancel);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    return buttons;
}

void MailServerDialog::layOutControls(QDialogButtonBox* buttons) {
    auto* server = new QHBoxLayout;
    server->addWidget(Host, 1);
    auto* portLabel = new QLabel(QStringLiteral("Po&rt:"), this);
    portLabel->setBuddy(Port);
    server->addWidget(portLabel);
    server->addWidget(Port);
    // The labels' mnemonics take the keyboard to their fields; the Browse buttons and those
    // below have letters of their own, apart from those OK and Cancel may have.
    form_ = new QFormLayout;
    // The type of `shown` is left open because addRow takes a widget or a layout: the server's row
    // is a layout with the port in it, the others are widgets.
    const auto row = [this](const QString& caption, QWidget* field, auto* shown) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);  // the field itself, also where a row holds more
        form_->addRow(label, shown);
    };
    row(QStringLiteral("&Server:"), Host, server);
    row(QStringLiteral("Securit&y:"), Security, Security);
    row(QStringLiteral("&User name:"), User, User);
    row(QStringLiteral("&Password:"), Password, Password);
    row(QStringLiteral("Password f&ile:"), PasswordFile,
        withBrowse(PasswordFile, ChoosePasswordFile, QStringLiteral("Password File"),
                   QStringLiteral("All files (*)")));
    row(QStringLiteral("Sen&der address:"), From, From);
    row(QStringLiteral("Certificate &file:"), CAFile,
        withBrowse(CAFile, ChooseCAFile, QStringLiteral("Certificate File"),
                   QStringLiteral("Certificates (*.pem *.crt *.cer);;All files (*)")));
    auto* note = new QHBoxLayout;
    note->addWidget(KeyringNote, 1);
    note->addWidget(SendWithoutLogin, 0, Qt::AlignTop);
    auto* test = new QHBoxLayout;
    test->addWidget(SendTestMail, 0, Qt::AlignTop);
    test->addWidget(TestMailOutcome, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addLayout(note);
    layout->addLayout(test);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // The dialog may not be smaller than its contents need, also after showNoKeyring has made more
    // of them visible.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    TestMailOutcome->setMinimumWidth(fontMetrics().averageCharWidth() * 36);
}

void MailServerDialog::connectControls(QDialogButtonBox* buttons) {
    connect(Security, &QComboBox::currentIndexChanged, this, &MailServerDialog::securityChosen);
    connect(User, &QLineEdit::textChanged, this, &MailServerDialog::updatePasswordHint);
    connect(PasswordFile, &QLineEdit::textChanged, this, &MailServerDialog::updatePasswordHint);
    connect(SendTestMail, &QPushButton::clicked, this, &MailServerDialog::sendTestMail);
    // Without a user name accept() needs no password: once the checks pass it goes straight to
    // commit(), which also removes the keyring entry of the user stored before, if there was one.
    connect(SendWithoutLogin, &QPushButton::clicked, this, [this] {
        User->clear();
        Password->clear();
        accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &MailServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MailServerDialog::reject);
}

// Puts the field and its button into one widget for a form row. The layout makes that widget the
// field's parent, on which showPasswordFile relies.
QWidget* MailServerDialog::withBrowse(QLineEdit* field, QPushButton* browse, const QString& title,
                                      const QString& filter) {
    browse->setAutoDefault(false);
    browse->setAccessibleName(browse->toolTip());
    connect(browse, &QPushButton::clicked, this, [this, field, title, filter] {
        const QString typed = field->text().trimmed();
        // The dialog opens in the folder of the file named so far: /etc/ssl/ca.pem opens /etc/ssl,
        // an empty field the home directory.
        auto* dialog = new QFileDialog(
            this, title, typed.isEmpty() ? QDir::homePath() : QFileInfo(typed).path(), filter);
        dialog->setObjectName(QStringLiteral("FileDialog"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, field, &QLineEdit::setText);
        dialog->open();
    });
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(browse);
    return row;
}

void MailServerDialog::showPasswordFile(bool shown) {
    // The form knows the row by the widget withBrowse made, which is the field's parent; the field
    // itself is not an item of form_.
    form_->setRowVisible(PasswordFile->parentWidget(), shown);
}

void MailServerDialog::showSettings(const MailServerSettings& settings) {
    const QSignalBlocker quiet(Security);  // the stored port stays, whatever is usual
    Security->setCurrentIndex(static_cast<int>(settings.security));
    Host->setText(QString::fromStdString(settings.host));
    Port->setText(QString::number(settings.port));
    User->setText(QString::fromStdString(settings.user));
    From->setText(QString::fromStdString(settings.from));
    CAFile->setText(QString::fromStdString(settings.caFile));
}

void MailServerDialog::securityChosen(int index) {
    // Choosing another security replaces whatever port was typed by the usual one for it, so a
    // port of one's own is entered afterwards.
    Port->setText(QString::number(usualPort(static_cast<MailSecurity>(index))));
}

MailServerSettings MailServerDialog::shownSettings() const {
    MailServerSettings shown;
    shown.host = Host->text().trimmed().toStdString();
    bool number = false;
    shown.port = Port->text().trimmed().toInt(&number);
    if (!number) {
        // An empty or unreadable port counts as 0 and is left to mailPortProblem.
        shown.port = 0;
    }
    shown.security = static_cast<MailSecurity>(std::max(0, Security->currentIndex()));
    shown.user = User->text().trimmed().toStdString();
    shown.from = From->text().trimmed().toStdString();
    shown.caFile = CAFile->text().trimmed().toStdString();
    return shown;
}

// Runs at each change of the user name or the password file and after the keyring's answers. The
// first case that holds decides the hint: a password file goes before everything, a missing
// keyring before what is known of the stored password. When passwordStored_ is neither Yes nor No
// for the stored user, the hint stays empty.
void MailServerDialog::updatePasswordHint() {
    const std::string user = User->text().trimmed().toStdString();
    const bool fromFile = !shownPasswordFile().empty();
    if (fromFile) {
        // A password typed earlier goes as soon as a file is named, so the two cannot compete; it
        // does not come back when the file's name is removed.
        Password->clear();
    }
    Password->setEnabled(!fromFile);
    QString hint;
    if (fromFile) {
        hint = QStringLiteral("read from the password file");
    } else if (user.empty()) {
        hint = QStringLiteral("only with a user name");
    } else if (noKeyring_) {
        hint = QStringLiteral("cannot be kept: no keyring");
    } else if (user != storedUser_) {
        hint = QStringLiteral("the password of this user");
    } else if (passwordStored_ == Stored::Yes) {
        hint = kStoredHint;
    } else if (passwordStored_ == Stored::No) {
        hint = QStringLiteral("none stored yet");
    }
    Password->setPlaceholderText(hint);
}

// The checks stop at the first problem. `where` moves along with them and so ends at the field to
// correct; without a problem it has no meaning. The result is empty when everything passed.
QString MailServerDialog::problemOf(const MailServerSettings& settings, QWidget*& where) const {
    where = Host;
    std::string problem = mailHostProblem(settings.host);
    if (problem.empty()) {
        where = Port;
        problem = mailPortProblem(settings.port);
    }
    if (problem.empty()) {
        where = User;
        problem = mailUserProblem(settings.user, settings.security);
    }
    // `where` still points to User, the field that is empty.
    if (problem.empty() && settings.user.empty() && !Password->text().isEmpty()) {
        problem = "Please enter the user name that goes with the password";
    }
    if (problem.empty() && !shownPasswordFile().empty()) {
        problem = passwordFileProblem(settings).toStdString();
        // A file without a user name is a problem of the User field, where the focus then stays.
        if (!problem.empty() && !settings.user.empty()) {
            where = PasswordFile;
        }
    }
    if (problem.empty()) {
        where = From;
        problem = mailSenderProblem(settings.from);
    }
    if (problem.empty()) {
        where = CAFile;
        problem = mailCertificateProblem(settings.caFile);
    }
    return QString::fromStdString(problem);
}

std::string MailServerDialog::shownPasswordFile() const {
    return PasswordFile->text().trimmed().toStdString();
}

// As treewarden-cli config set takes it: a full path to a file that holds a password and that
// its owner alone may read.
QString MailServerDialog::passwordFileProblem(const MailServerSettings& settings) const {
    if (settings.user.empty()) {
        return QStringLiteral("Please enter the user name that goes with the password file");
    }
    const std::string path = shownPasswordFile();
    // front() needs a path that is not empty; problemOf asks only when a file is named.
    if (path.front() != '/') {
        return QStringLiteral("Please name the password file by its full path");
    }
    QString problem = QString::fromStdString(mailPasswordFileProblem(path));
    if (!problem.isEmpty()) {
        problem[0] = problem[0].toUpper();
    }
    return problem;
}

bool MailServerDialog::checkShown(MailServerSettings& settings) {
    settings = shownSettings();
    QWidget* where = nullptr;
    const QString problem = problemOf(settings, where);
    if (problem.isEmpty()) {
        return true;
    }
    tell(problem);
    where->setFocus();
    return false;
}

void MailServerDialog::accept() {
    // Keeps a second run out while a keyring call is under way, whichever way accept() is reached.
    if (storing_) {
        return;
    }
    MailServerSettings settings;
    if (!checkShown(settings)) {
        return;
    }
    const std::string& user = settings.user;
    // Not trimmed, unlike the other fields: blanks at its ends count.
    std::string password = Password->text().toStdString();
    // Three cases need no keyring: no login, a password from a file, or the stored user with a
    // password already in place and none typed. In the others a typed password is stored, and
    // without one the keyring is asked. Changing the user from u1 to u2 with an empty password
    // field, for example, looks up u2 and goes on only if an entry is found.
    if (user.empty() || !shownPasswordFile().empty() ||
        (password.empty() && settings.user == storedUser_ && passwordStored_ == Stored::Yes)) {
        commit(settings);
        return;
    }
    // The password first: settings that name a login whose password is nowhere are no use.
    const bool typed = !password.empty();
    // Cleared again in keyringAnswered. The password is moved into the worker below, which is why
    // `typed` was noted before.
    setStoring(true);
    offThread(
        [keyring = keyring_, user, password = std::move(password)](std::stop_token stop) mutable {
            KeyringResult result = password.empty()
                                       ? keyring.read(user, std::move(stop))
                                       : keyring.store(user, password, std::move(stop));
            // The worker's own copy goes as soon as the keyring has had it.
            wipe(password);
            return result;
        },
        [this, settings, typed](const KeyringResult& result) {
            keyringAnswered(settings, typed, result);
        });
}

// Comes back on the window's thread. Only success leads on to commit(); after a failure no
// settings are saved and the dialog stays open.
void MailServerDialog::keyringAnswered(const MailServerSettings& settings, bool typed,
                                       const KeyringResult& result) {
    setStoring(false);
    const QString detail = QString::fromStdString(result.detail);
    switch (result.failure) {
        case KeyringResult::Failure::None:
            Password->clear();
            // If the save in commit() then fails, the next OK with this user goes directly to
            // commit() again. For another user it finds the password by a lookup.
            if (settings.user == storedUser_) {
                passwordStored_ = Stored::Yes;
            }
            commit(settings);
            return;
        case KeyringResult::Failure::NoKeyring:
            showNoKeyring(detail);
            tell(QStringLiteral("The password cannot be kept: %1. Name a password file instead "
                                "(Password file), or let mail go out without a login (Send "
                                "Without Login).")
                     .arg(detail));
            PasswordFile->setFocus();
            return;
        case KeyringResult::Failure::NoEntry:
            tell(QStringLiteral("Please enter the password of %1")
                     .arg(QString::fromStdString(settings.user)));
            Password->setFocus();
            return;
        case KeyringResult::Failure::Other:
            break;
    }
    tell(
        typed
            ? QStringLiteral("The password could not be stored in the keyring: %1").arg(detail)
            : QStringLiteral("The password could not be looked up in the keyring: %1").arg(detail));
}

void MailServerDialog::commit(const MailServerSettings& settings) {
    saveMailServerSettings(store_, settings);
    if (const std::string file = shownPasswordFile(); file.empty()) {
        store_.remove(setting::PasswordFile);
    } else {
        store_.write(setting::PasswordFile, file);
    }
    // Saved before the old password is removed: if writing fails, the dialog stays open and the
    // old login's password has not been touched by this step.
    if (!store_.save()) {
        tell(QStringLiteral("The mail settings could not be saved to %1.")
                 .arg(QString::fromStdString(store_.fileName())));
        return;
    }
    // Nothing to tidy up when no user was stored or it is still the same. From u1 to u2, or to no
    // login at all, the entry of u1 goes.
    if (storedUser_.empty() || storedUser_ == settings.user) {
        QDialog::accept();
        return;
    }
    // The password of a login no setting names any more is not left behind in the keyring.
    setStoring(true);
    offThread(
        [keyring = keyring_, user = storedUser_](std::stop_token stop) {
            return keyring.remove(user, std::move(stop));
        },
        [this](const KeyringResult& removed) {
            // A missing entry or a missing keyring is not worth a report. Another failure is
            // reported but does not hold up closing, as the settings are already saved.
            if (!removed.ok() && removed.failure != KeyringResult::Failure::NoEntry &&
                removed.failure != KeyringResult::Failure::NoKeyring) {
                reportProblem("the old mail password was left in the keyring: " + removed.detail);
            }
            setStoring(false);
            // The base class's accept, since the dialog's own would check and store everything
            // again.
            QDialog::accept();
        });
}

void MailServerDialog::reject() {
    // The keyring may already hold the new password: Cancel would not change "nothing".
    if (!storing_) {
        QDialog::reject();
    }
}

void MailServerDialog::showNoKeyring(const QString& detail) {
    // Set before updatePasswordHint, which reads it; the calls between show what can be used
    // instead.
    noKeyring_ = true;
    KeyringNote->setText(
        QStringLiteral("The password cannot be kept: %1. It can come from a password file "
                       "that only you can read (chmod 600), or mail can go out without a login.")
            .arg(detail));
    KeyringNote->show();
    SendWithoutLogin->show();
    showPasswordFile(true);
    updatePasswordHint();
}

// Disabling the buttons is only half of it: accept() and reject() look at storing_ themselves, as
// Escape reaches reject() without the Cancel button.
void MailServerDialog::setStoring(bool storing) {
    storing_ = storing;
    OkButton->setEnabled(!storing);
    CancelButton->setEnabled(!storing);
    SendWithoutLogin->setEnabled(!storing);
}

void MailServerDialog::sendTestMail() {
    if (testMail_) {
        return;
    }
    MailServerSettings settings;
    if (!checkShown(settings)) {
        return;
    }
    std::vector<std::string> to =
        splitRecipients(trimBlanks(recipients_.toStdString()), kRecipientDelimiter);
    // Counted now, because `to` is moved into the message below.
    const int recipients = static_cast<int>(to.size());
    if (recipients == 0) {
        TestMailOutcome->setText(QStringLiteral(
            "There is no one to send a test mail to: enter the addresses under \"Email To\" "
            "first."));
        return;
    }

    // As the notifications will go once OK has stored these settings.
    MailConfig config = mailConfig(storedForm(settings));
    config.connectTimeout = connectTimeout;
    config.totalTimeout = totalTimeout;
    config.passwordFile = shownPasswordFile();
    PasswordLookup passwords;
    // Only a login without a password file needs a lookup, and there a typed password goes before
    // the one in the keyring. Otherwise `passwords` stays empty, and a file that is named travels
    // in `config`.
    if (!config.user.empty() && config.passwordFile.empty()) {
        std::string typed = Password->text().toStdString();
        if (typed.empty()) {
            passwords = keyringPasswordLookup(keyring_);
        } else {
            // A typed password is answered directly, so it can be tried before OK has stored it.
            passwords = [typed = std::move(typed)](const std::string&, std::stop_token) {
                return PasswordAnswer{PasswordAnswer::Kind::Found, typed, {}};
            };
        }
    }
    testMail_ = std::make_unique<SendMail>(config, std::move(passwords));
    SendTestMail->setEnabled(false);
    TestMailOutcome->setText(
        QStringLiteral("Sending a test mail to %1\u2026").arg(recipientCount(recipients)));

    testMail_->send(
        MailMessage{{},
                    std::move(to),
                    std::string(kTestSubject),
                    "This is a test mail from Treewarden.\r\n\r\nThe notifications of changes in "
                    "the monitored tree will come this way, through the mail server " +
                        config.server + ".\r\n"},
        [this, recipients](const MailResult& result) {
            // On the mail component's thread; a dialog that is gone drops the answer.
            QMetaObject::invokeMethod(
                this, [this, result, recipients] { testMailDone(result, recipients); },
                Qt::QueuedConnection);
        });
}

// Runs from the window's event loop, not inside the callback of send(), so testMail_ is not
// destroyed from the mail component's own thread.
void MailServerDialog::testMailDone(const MailResult& result, int recipients) {
    testMail_.reset();
    SendTestMail->setEnabled(true);
    if (result.sent()) {
        TestMailOutcome->setText(
            QStringLiteral("Test mail sent to %1").arg(recipientCount(recipients)));
    } else if (result.kind == MailResult::Kind::SomeRefused) {
        TestMailOutcome->setText(QStringLiteral("Test mail not sent to every recipient: %1")
                                     .arg(QString::fromStdString(result.reason)));
    } else {
        TestMailOutcome->setText(
            QStringLiteral("Test mail not sent: %1").arg(QString::fromStdString(result.reason)));
    }
}

void MailServerDialog::tell(const QString& text) {
    MessageBox::information(this, kTitle, text);
}

// Runs `work` on a thread of its own and hands its result to `then` on the window's thread, so
// `then` may use the dialog's controls and `work` may not. Call it from the window's thread, as
// workers_ is changed there without a lock.
void MailServerDialog::offThread(std::function<KeyringResult(std::stop_token)> work,
                                 std::function<void(const KeyringResult&)> then) {
    // Finds the worker again when it is done. The thread may finish before push_back has returned,
    // but the queued call below has to wait for the event loop, and by then the worker is in the
    // list.
    const int id = ++lastWorker_;
    // The keyring answers on the window thread; this thread only waits for it.
    workers_.push_back(Worker{id, std::jthread([this, id, work = std::move(work),
                                                then = std::move(then)](std::stop_token stop) {
                                  KeyringResult result = work(stop);
                                  // Whether there is a password is all the dialog needs to know of
                                  // it.
                                  wipe(result.secret);
                                  // No answer is posted after a stop, which the destructor asks
                                  // for when the dialog goes.
                                  if (stop.stop_requested()) {
                                      return;
                                  }
                                  QMetaObject::invokeMethod(
                                      this,
                                      [this, id, then, result] {
                                          // Removing the worker joins its thread, which has
                                          // nothing left to do after posting this call, so the
                                          // wait is short. It goes before `then`, which may close
                                          // the dialog or start the next worker.
                                          workers_.remove_if([id](const Worker& worker) {
                                              return worker.id == id;
                                          });
                                          then(result);
                                      },
                                      Qt::QueuedConnection);
                              })});
}

}  // namespace tw
