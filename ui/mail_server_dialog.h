#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QString>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

#include "keyring/keyring.h"
#include "notify/mail_config.h"
#include "settings/mail_settings_store.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

class SendMail;
struct MailResult;

// The mail server settings: server, port, security, login, sender and a certificate to
// trust, with a test mail to the window's recipients. OK stores the settings and puts the
// password into the desktop keyring; Cancel changes nothing. The password field never shows
// a stored password: left empty, the stored one is kept. Where no keyring can keep it, the
// dialog says why and offers a password file instead (MailSettings/PasswordFile, a file
// readable by its owner only), which it also shows whenever one is set. Keyring and mail
// work runs off the window thread, so the dialog always answers.
class MailServerDialog : public QDialog {
    Q_OBJECT
  public:
    // `recipients`: the window's "Email To" text, where the test mail goes.
    MailServerDialog(SettingsStore& store, QString recipients, QWidget* parent = nullptr,
                     Keyring keyring = Keyring());
    ~MailServerDialog() override;
    MailServerDialog(const MailServerDialog&) = delete;
    MailServerDialog& operator=(const MailServerDialog&) = delete;

    // Checks the values, stores the password and then the settings, and closes. A value
    // that cannot be used gets a message and the dialog stays open.
    void accept() override;
    // Changes nothing; not while a password is being stored.
    void reject() override;

    // Sends a short mail to the recipients, with the values as they stand (a typed password
    // is used as typed), and shows the outcome in TestMailOutcome.
    void sendTestMail();
    bool sendingTestMail() const { return testMail_ != nullptr; }
    // Keyring work under way (the look-up at opening, or the storing at OK).
    bool keyringBusy() const { return !workers_.empty(); }

    // The values as the fields hold them.
    MailServerSettings shownSettings() const;

    QLineEdit* Host;
    QLineEdit* Port;
    QComboBox* Security;  // in the order of MailSecurity
    QLineEdit* User;
    QLineEdit* Password;
    QLineEdit* PasswordFile;  // in place of the keyring, when it cannot keep the password
    QPushButton* ChoosePasswordFile;
    QLineEdit* From;
    QLineEdit* CAFile;
    QPushButton* ChooseCAFile;
    QLabel* KeyringNote;  // shown when the keyring cannot keep the password
    QPushButton* SendWithoutLogin;
    QPushButton* SendTestMail;
    QLabel* TestMailOutcome;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // The bounds of the test mail, those of the mail component unless a test shortens them.
    std::chrono::milliseconds connectTimeout = MailConfig{}.connectTimeout;
    std::chrono::milliseconds totalTimeout = MailConfig{}.totalTimeout;

  private:
    enum class Stored { Unknown, Yes, No };

    // The controls in four steps: the fields with their Browse buttons, the buttons and the
    // notes beside them, the layout, and what each control does.
    void buildControls();
    void makeFields();
    QDialogButtonBox* makeButtons();
    void layOutControls(QDialogButtonBox* buttons);
    void connectControls(QDialogButtonBox* buttons);
    // A field with a Browse button beside it that chooses a file in a dialog.
    QWidget* withBrowse(QLineEdit* field, QPushButton* browse, const QString& title,
                        const QString& filter);
    void showSettings(const MailServerSettings& settings);
    void showPasswordFile(bool shown);
    void securityChosen(int index);
    void updatePasswordHint();
    // The first value that cannot be used, with the field to correct; empty when all can.
    QString problemOf(const MailServerSettings& settings, QWidget*& field) const;
    QString passwordFileProblem(const MailServerSettings& settings) const;
    // The password file named, its blanks trimmed; empty: the keyring.
    std::string shownPasswordFile() const;
    bool checkShown(MailServerSettings& settings);
    void keyringAnswered(const MailServerSettings& settings, bool typed,
                         const KeyringResult& result);
    void commit(const MailServerSettings& settings);
    void showNoKeyring(const QString& detail);
    void testMailDone(const MailResult& result, int recipients);
    void setStoring(bool storing);
    void tell(const QString& text);

    // Runs `work` on a thread of its own and `then` with its result on the window thread,
    // unless the dialog is gone by then.
    void offThread(std::function<KeyringResult(std::stop_token)> work,
                   std::function<void(const KeyringResult&)> then);

    SettingsStore& store_;
    QString recipients_;
    QFormLayout* form_;
    Keyring keyring_;
    std::string storedUser_;                   // MailUser when the dialog opened
    Stored passwordStored_ = Stored::Unknown;  // for storedUser_
    bool noKeyring_ = false;
    bool storing_ = false;
    std::unique_ptr<SendMail> testMail_;
    struct Worker {
        int id;
        std::jthread thread;
    };
    std::list<Worker> workers_;
    int lastWorker_ = 0;
};

}  // namespace tw
