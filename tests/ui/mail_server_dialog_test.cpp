// The mail server dialog on the offscreen platform. The first argument picks the suite, each
// run in the session it needs (see CMakeLists.txt):
//   Dialog         fields, checks, OK and Cancel, the window's button; no session bus
//   TestMail       the test mail against a real SMTP server on loopback (smtp-sink)
//   NoKeyring      a login where no keyring can keep the password (no bus, or no Secret
//                  Service on it)
//   SecretService  the password in a private, unlocked gnome-keyring
#include "ui/mail_server_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "form1_parts.h"
#include "keyring/keyring.h"
#include "notify/send_mail.h"
#include "settings/mail_settings_store.h"
#include "settings/settings_store.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"
#include "ui/form1.h"
#include "ui/message_box.h"

using namespace std::chrono_literals;

namespace {

// Opens the INI file itself, past the SettingsStore, so that a test can plant keys and look at
// what was written. The file lies under XDG_CONFIG_HOME, which main() sets first. A QSettings
// writes its changes out when it is destroyed, so rawStore().setValue(...) is on disk when that
// statement ends. The braces build the result in place, as a QSettings cannot be copied.
QSettings rawStore() {
    return {QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Treewarden"),
            QStringLiteral("Treewarden")};
}

// Runs before each test, so that no key of one test shows up in the next. sync() writes the
// emptied store out at once, so a storeFile() that follows reads the file as it now stands.
void clearStore() {
    QSettings store = rawStore();
    store.clear();
    store.sync();
}

// The bytes on disk, for comparing before and after: a key added, changed or removed in between
// shows up, whichever it is. A file that cannot be opened gives an empty array, so "no file yet"
// and "empty file" compare equal.
QByteArray storeFile() {
    QFile file(rawStore().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key is given without its group: stored("MailUser") reads MailSettings/MailUser. A key that
// is absent comes back empty, so a comparison with QString() holds both for a missing key and for
// an empty value.
QString stored(const char* key) {
    return rawStore().value(QStringLiteral("MailSettings/") + QLatin1String(key)).toString();
}

// The texts of the message boxes, answered with OK instead of being shown.
class Boxes {
  public:
    // The answerer holds this object's address until the destructor takes it out again, so a Boxes
    // has to stay where it was made while dialogs are in use.
    Boxes() {
        tw::MessageBox::setAnswerer([this](const tw::MessageBoxRecord& box) {
            texts << box.text;
            return QMessageBox::Ok;
        });
    }
    // Puts in an empty answerer, not the one that was there before. Two Boxes must therefore not
    // overlap: the end of one would take the answerer away from the other.
    ~Boxes() { tw::MessageBox::setAnswerer({}); }
    // A copy would collect nothing, as the answerer writes to the first object, and its destructor
    // would still clear the answerer.
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;

    // In the order the boxes came up. An empty list proves that no box came, which the tests of a
    // successful OK check.
    QStringList texts;
};

struct Shown {
    QString host = QStringLiteral("127.0.0.1");
    QString port;  // empty: as the security sets it
    tw::MailSecurity security = tw::MailSecurity::None;
    QString user;
    QString password;
    QString from = QStringLiteral("watch@example.org");
    QString caFile;
};

// The order matters: choosing a security puts its own port in the field, so the port has to be
// typed after it. With StartTls and the port "2525" the field goes to 587 and then to 2525; with
// an empty port it stays at 587. The other fields are set even when empty, which wipes what the
// dialog showed.
void fill(tw::MailServerDialog& dialog, const Shown& shown) {
    // The list has the order of the enum: 0 is None, 1 is StartTls, 2 is Tls.
    dialog.Security->setCurrentIndex(static_cast<int>(shown.security));
    dialog.Host->setText(shown.host);
    if (!shown.port.isEmpty()) {
        dialog.Port->setText(shown.port);
    }
    dialog.User->setText(shown.user);
    dialog.Password->setText(shown.password);
    dialog.From->setText(shown.from);
    dialog.CAFile->setText(shown.caFile);
}

// Mail tests: a sink, a test certificate, a dialog to send from.
class WithSink {
  protected:
    // The options go to the sink's command line. base_ must be set before, which init() sees to.
    // The result is a bool because a QVERIFY in here would only leave this helper; the test slot
    // wraps the call in its own QVERIFY and so stops when the sink is not running.
    bool startSink(const QStringList& options = {}) {
        std::vector<std::string> words;
        for (const QString& option : options) {
            words.push_back(option.toStdString());
        }
        sink_ = std::make_unique<tw::test::SmtpSink>(*base_ / "sink", words);
        if (!sink_->running()) {
            qWarning("smtp-sink did not start: %s", sink_->output().c_str());
            return false;
        }
        return true;
    }
    // Tests call this for the sink's own certificate and again for the dialog's CA file, and key()
    // for the private key. All of these ask for the same folder under base_, so that they speak of
    // one pair. A failure is only logged here, with the tool's output.
    QString certificate() {
        const tw::test::TestCertificate made = tw::test::testCertificate(*base_ / "cert");
        if (!made.made) {
            qWarning("smtp-sink --make-cert failed: %s", made.output.c_str());
        }
        return QString::fromStdString(made.certFile);
    }
    QString key() {
        return QString::fromStdString(tw::test::testCertificate(*base_ / "cert").keyFile);
    }
    // Needs a started sink, as the port is asked of the running one.
    QString sinkPort() const { return QString::number(sink_->port()); }

    // Sends the test mail and waits for its outcome.
    static QString sendTestMail(tw::MailServerDialog& dialog) {
        // If the dialog refuses the values, nothing is under way after the click and the wait ends
        // at once. Otherwise the wait keeps the event loop turning, which the outcome needs to
        // reach the dialog. A time-out is returned as a text, so that the caller's comparison
        // fails and prints it.
        dialog.SendTestMail->click();
        if (!QTest::qWaitFor([&] { return !dialog.sendingTestMail(); }, 30000)) {
            return QStringLiteral("<no outcome within 30 seconds>");
        }
        return dialog.TestMailOutcome->text();
    }

    // The folder of the sink and the certificate. It is declared before sink_ so that it is
    // destroyed after it, and the sink never outlives the folder it works in.
    std::unique_ptr<tw::test::TempDir> base_;
    std::unique_ptr<tw::test::SmtpSink> sink_;
};

}  // namespace

// -------------------------------------------------------------------------------------------

class DialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tw::SettingsStore> store_;

    // The store is built here, after the test has planted its keys, and stays in the member
    // because the dialog is handed a reference to it.
    std::unique_ptr<tw::MailServerDialog> open(const QString& recipients = {}) {
        store_ = std::make_unique<tw::SettingsStore>();
        auto dialog = std::make_unique<tw::MailServerDialog>(*store_, recipients);
        dialog->show();
        return dialog;
    }

  private slots:
    // Qt Test calls this before each test function, and for a data-driven one before each row.
    void init() { clearStore(); }

    // The first three columns are the raw keys, with an empty one standing for a key that is not
    // stored; the last three are what the dialog should show.
    void opensWithTheStoredSettings_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("security");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("choice");
        using S = tw::MailSecurity;
        QTest::newRow("nothing stored") << ""
                                        << ""
                                        << ""
                                        << "localhost"
                                        << "25" << int(S::None);
        // With no MailSecurity key the scheme decides: smtps means TLS, and a missing port becomes
        // the 465 that goes with it.
        QTest::newRow("smtps without port") << "smtps://mail.example.org"
                                            << ""
                                            << ""
                                            << "mail.example.org"
                                            << "465" << int(S::Tls);
        // A port in the URL wins over the one that goes with the security, so 2525 stays and is
        // not turned into 587.
        QTest::newRow("STARTTLS on its own port") << "smtp://mail.example.org:2525"
                                                  << "STARTTLS"
                                                  << ""
                                                  << "mail.example.org"
                                                  << "2525" << int(S::StartTls);
        // The brackets belong to the URL and not to the address, so the host field shows ::1
        // without them.
        QTest::newRow("IPv6") << "smtp://[::1]:26"
                              << "None"
                              << ""
                              << "::1"
                              << "26" << int(S::None);
        // No security is stored, so the port hints at it: 587 is taken for STARTTLS.
        QTest::newRow("by hand, 587") << "smtp://mx:587"
                                      << ""
                                      << ""
                                      << "mx"
                                      << "587" << int(S::StartTls);
        // Port 25 alone would not ask for encryption, but a stored user does: the login must not
        // go in the clear, so STARTTLS is chosen and the port stays at 25.
        QTest::newRow("by hand, a login") << "smtp://mx:25"
                                          << ""
                                          << "ann"
                                          << "mx"
                                          << "25" << int(S::StartTls);
        // Without a scheme the value is not used, not even as a host name, and the dialog opens as
        // if nothing were stored.
        QTest::newRow("not a URL") << "mail.example.org"
                                   << ""
                                   << ""
                                   << "localhost"
                                   << "25" << int(S::None);
    }
    void opensWithTheStoredSettings() {
        QFETCH(QString, server);
        QFETCH(QString, security);
        QFETCH(QString, user);
        {
            // The inner block ends this QSettings, and so writes the keys out, before open()
            // builds the store that has to find them.
            QSettings raw = rawStore();
            if (!server.isEmpty()) {
                raw.setValue("MailSettings/MailServer", server);
            }
            if (!security.isEmpty()) {
                raw.setValue("MailSettings/MailSecurity", security);
            }
            if (!user.isEmpty()) {
                raw.setValue("MailSettings/MailUser", user);
            }
        }
        auto dialog = open();
        QTEST(dialog->Host->text(), "host");
        QTEST(dialog->Port->text(), "port");
        QTEST(dialog->Security->currentIndex(), "choice");
        QCOMPARE(dialog->User->text(), user);
        // The password field stays empty, also in the row that has a stored user.
        QCOMPARE(dialog->Password->text(), QString());
    }

    void portFollowsTheSecurityChosen() {
        rawStore().setValue("MailSettings/MailServer", "smtp://mx:2525");
        auto dialog = open();
        QCOMPARE(dialog->Port->text(), QStringLiteral("2525"));  // a stored port stays
        // 0 comes last so that it is a change too: a combo box signals only when its index really
        // moves. The port field goes from 2525 to 587, 465 and then 25.
        for (const auto& [choice, port] : {std::pair{1, "587"}, {2, "465"}, {0, "25"}}) {
            dialog->Security->setCurrentIndex(choice);
            QCOMPARE(dialog->Port->text(), QString::fromLatin1(port));
        }
        dialog->Port->setText(QStringLiteral("2465"));  // and one typed after the choice
        QCOMPARE(dialog->shownSettings().port, 2465);
    }

    void okStoresTheSettings_data() {
        QTest::addColumn<int>("security");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("securityKey");
        QTest::newRow("none") << 0 << "mail.example.org"
                              << "25"
                              << ""
                              << "smtp://mail.example.org:25"
                              << "None";
        // The blanks around the host are trimmed before the URL is built.
        QTest::newRow("STARTTLS") << 1 << " mail.example.org "
                                  << "587"
                                  << "a@example.org"
                                  << "smtp://mail.example.org:587"
                                  << "STARTTLS";
        // The host is stored in lower case, while a sender in angle brackets is accepted and kept
        // just as typed.
        QTest::newRow("TLS") << 2 << "MAIL.example.org"
                             << "10465"
                             << "<a@example.org>"
                             << "smtps://mail.example.org:10465"
                             << "TLS";
        // The way back from the IPv6 row above: the brackets are put on again, as the colons of
        // ::1 could not be told from the one before the port.
        QTest::newRow("IPv6") << 0 << "::1"
                              << "2525"
                              << ""
                              << "smtp://[::1]:2525"
                              << "None";
        // The host goes into the store in its ASCII form, so the umlaut becomes xn--bcher-kva.
        QTest::newRow("international name") << 2 << "b\u00FCcher.example"
                                            << "465"
                                            << ""
                                            << "smtps://xn--bcher-kva.example:465"
                                            << "TLS";
    }
    void okStoresTheSettings() {
        QFETCH(int, security);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, from);
        const Boxes boxes;
        tw::test::TempDir folder;
        // OK refuses a certificate file it cannot read, so a real file is needed. Its content is
        // not looked at here: the plain word passes.
        folder.writeFile("ca.pem", "certificates");
        const QString ca = QString::fromStdString(folder / "ca.pem");
        auto dialog = open();
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        fill(*dialog, {host, port, static_cast<tw::MailSecurity>(security), {}, {}, from, ca});
        dialog->OkButton->click();
        QCOMPARE(boxes.texts, QStringList());
        // Counted right after the click, with no wait: without a login there is no keyring work,
        // and OK closes the dialog before click() returns.
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!dialog->isVisible());
        QTEST(stored("MailServer"), "server");
        QTEST(stored("MailSecurity"), "securityKey");
        QCOMPARE(stored("MailFrom"), from);
        QCOMPARE(stored("MailUser"), QString());
        QCOMPARE(stored("MailCAFile"), ca);

        // What the mail component reads, and what the dialog shows the next time.
        const tw::MailConfig config = tw::loadMailSettings(tw::SettingsStore());
        QCOMPARE(QString::fromStdString(config.server), stored("MailServer"));
        QCOMPARE(QString::fromStdString(config.caFile), ca);
        // The round trip: the port and the security worked out from the stored keys must be the
        // ones that were typed, also for a port such as 10465 that does not give its security
        // away.
        auto again = open();
        QCOMPARE(again->Port->text(), port);
        QCOMPARE(again->Security->currentIndex(), security);
        QCOMPARE(again->From->text(), from);
    }

    void cancelChangesNothing() {
        rawStore().setValue("MailSettings/MailServer", "smtp://old.example.org:25");
        // Taken after the key above is on disk, so a later difference can only come from the
        // dialog.
        const QByteArray before = storeFile();
        auto dialog = open();
        fill(*dialog,
             {"new.example.org", "2525", tw::MailSecurity::Tls, {}, {}, "x@example.org", {}});
        QSignalSpy rejected(dialog.get(), &QDialog::rejected);
        dialog->CancelButton->click();
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(storeFile(), before);

        // Escape takes the same way out as Cancel, so a changed field must not reach the store
        // here either.
        auto escaped = open();
        escaped->Host->setText(QStringLiteral("other.example.org"));
        QTest::keyClick(escaped.get(), Qt::Key_Escape);
        QVERIFY(!escaped->isVisible());
        QCOMPARE(storeFile(), before);
    }

    // Each row starts from a form that would pass and spoils one thing. The last column is the
    // object name of the field that should get the focus, so that the user lands where the mistake
    // is.
    void badValuesGetAMessageAndTheDialogStaysOpen_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("security");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString ok = QStringLiteral("watch@example.org");
        // Two blanks count as empty, so the message asks for a host instead of quoting the blanks
        // as a wrong one.
        QTest::newRow("empty host") << "  "
                                    << "25" << 0 << ""
                                    << "" << ok << ""
                                    << "Please enter the name or address of the mail server"
                                    << "Host";
        QTest::newRow("host with a blank")
            << "mail example.org"
            << "25" << 0 << ""
            << "" << ok << ""
            << "\"mail example.org\" is not the name or address of a mail server"
            << "Host";
        QTest::newRow("host with a login")
            << "ann@mail"
            << "25" << 0 << ""
            << "" << ok << ""
            << "\"ann@mail\" is not the name or address of a mail server"
            << "Host";
        // 0 and 65536 lie just outside the range of 1 to 65535, and "25x" makes sure that a number
        // with something after it is not read as 25. The quotes in the row name keep the empty
        // port visible.
        for (const char* port : {"0", "65536", "-1", "", "abc", "25x"}) {
            QTest::newRow(qPrintable(QStringLiteral("port \"%1\"").arg(port)))
                << "mx" << port << 0 << ""
                << "" << ok << ""
                << "Please enter a port from 1 to 65535"
                << "Port";
        }
        // The sender must be one bare address. A display name before it is refused, although the
        // brackets alone are accepted in okStoresTheSettings, and so are two addresses in one
        // field.
        for (const char* from : {"watch", "watch@", "@example.org", "a b@example.org",
                                 "a@b@example.org", "Watch <w@example.org>", "a@x.org;b@x.org"}) {
            QTest::newRow(qPrintable(QStringLiteral("sender \"%1\"").arg(from)))
                << "mx"
                << "25" << 0 << ""
                << "" << from << ""
                << QStringLiteral("The sender \"%1\" is not a mail address (name@example.org)")
                       .arg(from)
                << "From";
        }
        // Security 0 sends in the clear, which rules out a login. The focus goes to the user name,
        // since emptying it is one of the two ways out that the message names.
        QTest::newRow("a login in the clear")
            << "mx"
            << "25" << 0 << "ann"
            << "s3cret" << ok << ""
            << "A user name and password are only sent over an encrypted connection: choose "
               "STARTTLS or TLS from the start, or leave the user name empty"
            << "User";
        QTest::newRow("a password without a user")
            << "mx"
            << "587" << 1 << ""
            << "s3cret" << ok << ""
            << "Please enter the user name that goes with the password"
            << "User";
        QTest::newRow("a certificate file that is not there")
            << "mx"
            << "587" << 1 << ""
            << "" << ok << "/nonexistent/ca.pem"
            << "The certificate file \"/nonexistent/ca.pem\" cannot be read"
            << "CAFile";
        // The path exists but is a folder, so a check for mere existence would let it through.
        QTest::newRow("a folder as certificate file")
            << "mx"
            << "587" << 1 << ""
            << "" << ok << "/tmp"
            << "The certificate file \"/tmp\" cannot be read"
            << "CAFile";
    }
    void badValuesGetAMessageAndTheDialogStaysOpen() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(int, security);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, from);
        QFETCH(QString, caFile);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        const QByteArray before = storeFile();
        const Boxes boxes;
        // There is a recipient, so that the test mail further down is stopped by the bad value and
        // not by the lack of someone to send to.
        auto dialog = open(QStringLiteral("ann@example.org"));
        // focusWidget() is only set while a window of the program is active, and the focus check
        // below depends on it.
        QApplication::setActiveWindow(dialog.get());
        fill(*dialog,
             {host, {}, static_cast<tw::MailSecurity>(security), user, password, from, caFile});
        // Typed directly, because fill() skips an empty port and one of the rows is exactly that:
        // it would leave the port of the chosen security in the field and the row would test
        // nothing.
        dialog->Port->setText(port);
        dialog->OkButton->click();
        QCOMPARE(boxes.texts, QStringList{message});
        QVERIFY(dialog->isVisible());
        QCOMPARE(storeFile(), before);
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);

        // The test mail checks the same, and sends nothing.
        dialog->SendTestMail->click();
        // The same message a second time, now from the test mail. The extra parentheses keep the
        // comma in the braces from splitting the macro's arguments.
        QCOMPARE(boxes.texts, (QStringList{message, message}));
        QVERIFY(!dialog->sendingTestMail());
    }

    void aTestMailNeedsRecipients() {
        // The second list holds a separator and blanks but no address, and counts as empty just
        // like the first. The answer appears in the dialog's outcome line.
        for (const QString& recipients : {QString(), QStringLiteral(" ; ")}) {
            auto dialog = open(recipients);
            dialog->SendTestMail->click();
            QVERIFY(!dialog->sendingTestMail());
            QCOMPARE(dialog->TestMailOutcome->text(),
                     QStringLiteral("There is no one to send a test mail to: enter the addresses "
                                    "under \"Email To\" first."));
        }
    }

    void theWindowsButtonOpensTheDialog() {
        tw::test::TempDir folder;
        const Boxes boxes;  // the start-up's "Please enter a Directory Path"
        tw::Form1 form(folder.path() + "/");
        form.startUp();
        QVERIFY(form.isVisible());

        // In Frame1, clear of the controls that were there before it, and fully readable.
        auto* button = form.findChild<QPushButton*>(QStringLiteral("mailServerButton"));
        QVERIFY(button != nullptr);
        QCOMPARE(button->parentWidget(), form.Frame1);
        QCOMPARE(button->text(), QStringLiteral("Mail &Server..."));  // Alt+S presses it
        // The rectangles can be compared directly because the button is a child of Frame1, as
        // checked above, and its geometry is in Frame1's coordinates.
        QVERIFY(form.Frame1->contentsRect().contains(button->geometry()));
        for (QWidget* other :
             {static_cast<QWidget*>(form.Label1), static_cast<QWidget*>(form.Text5),
              static_cast<QWidget*>(form.Check1)}) {
            QVERIFY2(!other->geometry().intersects(button->geometry()),
                     qPrintable(other->objectName()));
        }
        // The size hint is the room the text needs, so a narrower button would cut the label off.
        QVERIFY(button->sizeHint().width() <= button->width());
        // Pins the check box to its place: the button has to fit in beside the old controls, not
        // push them away.
        QCOMPARE(form.Check1->geometry(), QRect(120, 64, 137, 17));

        form.Text5->setText(QStringLiteral("ann@example.org"));
        button->click();
        auto* dialog = form.findChild<tw::MailServerDialog*>();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
        // A modal dialog keeps the user's mouse from the button, but click() in code gets through,
        // so the handler itself has to hold back a second dialog.
        button->click();  // one dialog at a time
        QCOMPARE(form.findChildren<tw::MailServerDialog*>().size(), 1);

        fill(*dialog, {"mail.example.org", "2465", tw::MailSecurity::Tls, {}, {}, {}, {}});
        dialog->OkButton->click();
        // The running mail component has the new server as soon as OK returns, without a restart
        // of the program.
        QCOMPARE(QString::fromStdString(tw::test::sessionOf(form).mail()->config().server),
                 QStringLiteral("smtps://mail.example.org:2465"));
        // The closed dialog is destroyed later, from the event loop, so this has to wait. From
        // here on the old pointer must not be used, and the next dialog is looked up afresh.
        QTRY_VERIFY(form.findChild<tw::MailServerDialog*>() == nullptr);  // gone once closed

        // Cancel leaves the mail component as it was.
        button->click();
        dialog = form.findChild<tw::MailServerDialog*>();
        QVERIFY(dialog != nullptr);
        dialog->Host->setText(QStringLiteral("other.example.org"));
        dialog->CancelButton->click();
        QCOMPARE(QString::fromStdString(tw::test::sessionOf(form).mail()->config().server),
                 QStringLiteral("smtps://mail.example.org:2465"));
        form.endProgram();
    }
};

// -------------------------------------------------------------------------------------------

class TestMailTest : public QObject, WithSink {
    Q_OBJECT

    std::unique_ptr<tw::SettingsStore> store_;
    // A member and not a local, so that cleanup() can end it in a fixed order even when a failed
    // check leaves the test early. Declared after store_, it is destroyed before the store it
    // refers to.
    std::unique_ptr<tw::MailServerDialog> dialog_;

    // The reference is good until the next open() or until cleanup() destroys the dialog.
    tw::MailServerDialog& open(const QString& recipients = QStringLiteral("ann@example.org")) {
        store_ = std::make_unique<tw::SettingsStore>();
        dialog_ = std::make_unique<tw::MailServerDialog>(*store_, recipients);
        dialog_->show();
        return *dialog_;
    }

  private slots:
    void initTestCase() {
        // An empty string means that nothing is missing. A skip in initTestCase() skips the whole
        // suite, as its tests rely on the sink.
        if (const std::string missing = tw::test::smtpSinkMissing(); !missing.empty()) {
            QSKIP(missing.c_str());
        }
    }
    void init() {
        clearStore();
        // A new folder for each test, and it has to be there before startSink() or certificate(),
        // which both build paths on it.
        base_ = std::make_unique<tw::test::TempDir>();
    }
    void cleanup() {
        // The order counts: first the dialog, which may still have a mail under way, then the sink
        // it talks to, and last the folder the sink uses.
        dialog_.reset();
        sink_.reset();
        base_.reset();
    }

    void plainMailReachesEveryRecipient() {
        QVERIFY(startSink());
        const QByteArray before = storeFile();
        // The blanks and the semicolon at the end are there on purpose: the list must come to two
        // recipients, not three.
        auto& dialog = open(QStringLiteral(" ann@example.org; bob@example.org ;"));
        fill(dialog,
             {"127.0.0.1", sinkPort(), tw::MailSecurity::None, {}, {}, "watch@example.org", {}});
        QCOMPARE(sendTestMail(dialog), QStringLiteral("Test mail sent to 2 recipients"));
        // The dialog can have its outcome before the sink's record of the mail can be read, so the
        // count is waited for. The envelope is looked at only after that.
        QTRY_COMPARE(sink_->mailCount(), std::size_t{1});
        const auto envelope = sink_->mails().at(0).envelope;
        // One mail with two recipients, not two mails. The envelope can hold a key several times,
        // hence count() here and find() for the keys that come once.
        QCOMPARE(envelope.count("rcpt_to"), std::size_t{2});
        QCOMPARE(envelope.find("mail_from")->second, std::string("watch@example.org"));
        QCOMPARE(envelope.find("tls")->second, std::string("none"));
        // The line ends on both sides make sure that this is a whole header line and not a part of
        // another one or of the text.
        QVERIFY(sink_->mails().at(0).data.find("\r\nSubject: Treewarden Test Mail\r\n") !=
                std::string::npos);
        QCOMPARE(storeFile(), before);  // a test mail stores nothing

        // And again, from the same dialog.
        QVERIFY(dialog.SendTestMail->isEnabled());
        QCOMPARE(sendTestMail(dialog), QStringLiteral("Test mail sent to 2 recipients"));
        QTRY_COMPARE(sink_->mailCount(), std::size_t{2});
    }

    void aRefusedRecipientIsNamed() {
        // The sink refuses recipients that match the pattern, so bob is turned down and ann is
        // accepted.
        QVERIFY(startSink({"--reject-rcpt", "^bob@"}));
        auto& dialog = open(QStringLiteral("ann@example.org; bob@example.org"));
        fill(dialog, {"127.0.0.1", sinkPort(), tw::MailSecurity::None, {}, {}, {}, {}});
        const QString said = sendTestMail(dialog);
        // Only the start is compared, up to the reply code 550, as the rest is in the server's own
        // words.
        QVERIFY2(said.startsWith(QStringLiteral("Test mail not sent to every recipient: the mail "
                                                "server 127.0.0.1:%1 refused the recipient "
                                                "<bob@example.org> (550")
                                     .arg(sink_->port())),
                 qPrintable(said));
        // The refusal of bob does not hold up ann: one mail arrives, with her as its single
        // recipient.
        QTRY_COMPARE(sink_->mailCount(), std::size_t{1});
        QCOMPARE(sink_->mails().at(0).envelope.count("rcpt_to"), std::size_t{1});
    }

    void startTlsWithATestCertificate() {
        // The sink insists on STARTTLS, so the mail can only arrive if the dialog's choice really
        // reached the sending code.
        QVERIFY(startSink({"--starttls", certificate(), key(), "--require-starttls"}));
        auto& dialog = open();
        fill(dialog,
             {"localhost", sinkPort(), tw::MailSecurity::StartTls, {}, {}, {}, certificate()});
        QCOMPARE(sendTestMail(dialog), QStringLiteral("Test mail sent to 1 recipient"));
        QTRY_COMPARE(sink_->mailCount(), std::size_t{1});
        QCOMPARE(sink_->mails().at(0).envelope.find("tls")->second, std::string("starttls"));

        // Without the certificate to trust, it says so.
        dialog.CAFile->clear();
        const QString outcome = sendTestMail(dialog);
        QVERIFY2(outcome.startsWith(QStringLiteral("Test mail not sent: the certificate of the "
                                                   "mail server localhost:%1 could not be verified")
                                        .arg(sink_->port())),
                 qPrintable(outcome));
    }

    // The notifications refuse to go in the clear when STARTTLS was chosen; so does the test.
    void aChosenStartTlsIsRequired() {
        QVERIFY(startSink());  // a plain server: no STARTTLS
        auto& dialog = open();
        fill(dialog, {"127.0.0.1", sinkPort(), tw::MailSecurity::StartTls, {}, {}, {}, {}});
        const QString said = sendTestMail(dialog);
        QCOMPARE(said, QStringLiteral("Test mail not sent: the mail server 127.0.0.1:%1 offers no "
                                      "STARTTLS, so the mail was not sent in the clear; use "
                                      "smtps:// or a server that offers STARTTLS")
                           .arg(sink_->port()));
        QCOMPARE(sink_->mailCount(), std::size_t{0});
    }

    void loginOverTls_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("right password") << "s3cret"
                                        << "Test mail sent to 1 recipient";
        // The %1 stands for the sink's port, which is not known before the sink runs; the test
        // fills it in.
        QTest::newRow("wrong password")
            << "wrong"
            << "Test mail not sent: the mail server 127.0.0.1:%1 refused the login of me";
    }
    void loginOverTls() {
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        QVERIFY(startSink({"--smtps", certificate(), key(), "--auth", "me:s3cret"}));
        auto& dialog = open();
        fill(dialog,
             {"127.0.0.1", sinkPort(), tw::MailSecurity::Tls, "me", password, {}, certificate()});
        const QString said = sendTestMail(dialog);
        // arg() on a text without a place marker prints a Qt warning, so it is called only for the
        // row that has one.
        const QString expected = outcome.contains(u'%') ? outcome.arg(sink_->port()) : outcome;
        QVERIFY2(said.startsWith(expected), qPrintable(said));
        // Whatever the outcome, the password must not turn up in the text on the screen.
        QVERIFY2(!said.contains(password), qPrintable(said));
        if (password == QStringLiteral("s3cret")) {
            QTRY_COMPARE(sink_->mailCount(), std::size_t{1});
            const auto envelope = sink_->mails().at(0).envelope;
            QCOMPARE(envelope.find("auth_user")->second, std::string("me"));
            QCOMPARE(envelope.find("tls")->second, std::string("smtps"));
        } else {
            // 535 is the SMTP reply to a login that is not accepted, so the server's own answer is
            // passed on to the user.
            QVERIFY(said.contains(QStringLiteral("535")));
            QCOMPARE(sink_->mailCount(), std::size_t{0});
        }
        QCOMPARE(stored("MailUser"), QString());  // tried, not stored
    }

    void aServerThatIsDownIsNamedAtOnce() {
        auto& dialog = open();
        // A port on which nothing listens, so the connection is refused at once and no sink is
        // needed.
        const int port = tw::test::closedPort();
        fill(dialog, {"127.0.0.1", QString::number(port), tw::MailSecurity::None, {}, {}, {}, {}});
        QElapsedTimer clock;
        clock.start();
        const QString said = sendTestMail(dialog);
        QVERIFY2(
            said.startsWith(QStringLiteral("Test mail not sent: cannot connect to the mail server "
                                           "127.0.0.1:%1")
                                .arg(port)),
            qPrintable(said));
        // Well above what a refused connection on loopback takes; the limit is there to catch a
        // dialog that sits out a time-out instead.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(dialog.SendTestMail->isEnabled());
    }

    void aServerThatDoesNotAnswerNeverFreezesTheDialog() {
        QVERIFY(startSink({"--stall"}));
        auto& dialog = open();
        // Shorter than the total time, so that this is the limit that runs out first and the one
        // named in the message: 1.5 seconds and not 3. Both have to be set before the click.
        dialog.connectTimeout = 1500ms;
        dialog.totalTimeout = 3s;
        fill(dialog, {"127.0.0.1", sinkPort(), tw::MailSecurity::None, {}, {}, {}, {}});

        // The window thread goes on while the mail waits: every tick comes in time.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticks;
        // restart() returns the milliseconds since the last tick and starts counting anew, so
        // longestGap ends up as the longest time the event loop stood still.
        connect(&ticks, &QTimer::timeout,
                [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticks.start(20);
        dialog.SendTestMail->click();
        // Checked before the event loop runs again, so the dialog must have switched to "sending"
        // within the click. The disabled button keeps a second mail from starting meanwhile.
        QVERIFY(dialog.sendingTestMail());
        QVERIFY(!dialog.SendTestMail->isEnabled());
        QVERIFY(dialog.TestMailOutcome->text().startsWith(QStringLiteral("Sending a test mail")));
        QVERIFY(QTest::qWaitFor([&] { return !dialog.sendingTestMail(); }, 10000));
        ticks.stop();
        // A tick is due every 20 ms. Half a second leaves room for a slow machine, yet a wait for
        // the server on this thread would show as a gap of about 1500.
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
        QCOMPARE(dialog.TestMailOutcome->text(),
                 QStringLiteral("Test mail not sent: the mail server 127.0.0.1:%1 did not answer "
                                "within 1.5 seconds")
                     .arg(sink_->port()));
        QVERIFY(dialog.SendTestMail->isEnabled());
    }

    void closingTheDialogEndsATestMailUnderWay() {
        QVERIFY(startSink({"--stall"}));
        auto& dialog = open();
        fill(dialog, {"127.0.0.1", sinkPort(), tw::MailSecurity::None, {}, {}, {}, {}});
        dialog.SendTestMail->click();
        QVERIFY(dialog.sendingTestMail());
        // Gives the mail time to get under way, so that the dialog is closed in the middle of the
        // wait for the silent server.
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        // The destructor has to call the mail off, not wait for its time-out. The reference from
        // open() is dead after this line.
        dialog_.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCoreApplication::processEvents();  // the cancelled outcome finds no dialog
    }
};

// -------------------------------------------------------------------------------------------

// Without a keyring (no session bus, or a bus without a Secret Service) a password cannot be
// kept: the dialog says so and offers to send without a login.
class NoKeyringTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tw::SettingsStore> store_;

  private slots:
    void init() { clearStore(); }

    void aLoginCannotBeKeptSoTheDialogOffersToSendWithoutOne() {
        rawStore().setValue("MailSettings/MailServer", "smtp://old.example.org:25");
        const QByteArray before = storeFile();
        const Boxes boxes;
        store_ = std::make_unique<tw::SettingsStore>();
        tw::MailServerDialog dialog(*store_, {});
        dialog.show();
        // Nothing points to a missing keyring yet: no user is stored, so the button stays away
        // until a login is tried.
        QVERIFY(dialog.SendWithoutLogin->isHidden());
        fill(dialog, {"mail.example.org", {}, tw::MailSecurity::StartTls, "me", "s3cret", {}, {}});
        dialog.OkButton->click();
        // The keyring's answer comes after the click has returned, so the box is waited for.
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].startsWith(QStringLiteral("The password cannot be kept: ")),
                 qPrintable(boxes.texts[0]));
        QVERIFY(boxes.texts[0].endsWith(
            QStringLiteral("Mail can still go out without a login (Send Without Login).")));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.KeyringNote->isVisible());
        QVERIFY(dialog.SendWithoutLogin->isVisible());
        // The password is tried first and the settings are written only if it could be kept; a
        // failure must not leave a new server or user in the store.
        QCOMPARE(storeFile(), before);

        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // Stores what is shown except for the login. No port was typed, so 587 comes from the
        // choice of STARTTLS.
        dialog.SendWithoutLogin->click();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(stored("MailServer"), QStringLiteral("smtp://mail.example.org:587"));
        QCOMPARE(stored("MailUser"), QString());
        QVERIFY(!storeFile().contains("s3cret"));
    }

    void aStoredLoginIsFlaggedAtOpening() {
        rawStore().setValue("MailSettings/MailServer", "smtp://mail.example.org:587");
        rawStore().setValue("MailSettings/MailUser", "me");
        store_ = std::make_unique<tw::SettingsStore>();
        tw::MailServerDialog dialog(*store_, {});
        dialog.show();
        // The dialog finds out by itself, without a click: a stored user is reason enough to ask
        // the keyring, and the answer arrives through the event loop.
        QTRY_VERIFY(dialog.KeyringNote->isVisible());
        QVERIFY(dialog.SendWithoutLogin->isVisible());
        QCOMPARE(dialog.Password->placeholderText(), QStringLiteral("cannot be kept: no keyring"));
    }
};

// -------------------------------------------------------------------------------------------

// The password in a private, unlocked gnome-keyring (with-keyring --secret-service).
class SecretServiceTest : public QObject, WithSink {
    Q_OBJECT

    tw::Keyring keyring_;  // the program's own service name, in this private session
    std::unique_ptr<tw::SettingsStore> store_;

    std::unique_ptr<tw::MailServerDialog> open() {
        store_ = std::make_unique<tw::SettingsStore>();
        auto dialog = std::make_unique<tw::MailServerDialog>(*store_, "ann@example.org");
        dialog->show();
        return dialog;
    }
    // OK, and the keyring work after it.
    static void pressOk(tw::MailServerDialog& dialog) {
        // The keyring work goes on after the click, so its end is waited for; checks made sooner
        // could see the old state. A time-out here leaves only this helper, with the failure
        // recorded.
        dialog.OkButton->click();
        QTRY_VERIFY(!dialog.keyringBusy());
    }
    // Reads the keyring past the dialog. A failed read gives its reason in angle brackets, so a
    // comparison with the expected password fails and shows why.
    std::string password(const std::string& user) const {
        const tw::KeyringResult read = keyring_.read(user);
        return read.ok() ? read.secret : "<" + read.detail + ">";
    }

  private slots:
    void initTestCase() {
        // Removing an entry that need not exist tests the service without leaving anything behind.
        // NoEntry is a good answer, as it came from a working service; another failure skips the
        // suite.
        const tw::KeyringResult probe = keyring_.remove("probe");
        if (!probe.ok() && probe.failure != tw::KeyringResult::Failure::NoEntry) {
            QSKIP(qPrintable(QStringLiteral("no usable Secret Service in this session: ") +
                             QString::fromStdString(probe.detail)));
        }
    }
    void init() {
        clearStore();
        // The keyring lasts for the whole session, and clearStore() does not touch it, so the
        // users of these tests are removed by hand. The results are ignored because there is often
        // nothing to remove.
        for (const char* user : {"me", "you"}) {
            keyring_.remove(user);
        }
        base_ = std::make_unique<tw::test::TempDir>();
    }
    void cleanup() {
        sink_.reset();
        base_.reset();
    }

    void okKeepsThePasswordInTheKeyringOnly() {
        const Boxes boxes;
        auto dialog = open();
        // The umlaut checks the encoding on the way to the keyring: U+00FC must come back as the
        // two UTF-8 bytes C3 BC.
        fill(*dialog,
             {"mail.example.org", {}, tw::MailSecurity::StartTls, "me", "s3cret \u00FC", {}, {}});
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        pressOk(*dialog);
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(password("me"), std::string("s3cret \xC3\xBC"));
        QCOMPARE(stored("MailUser"), QStringLiteral("me"));
        // The user name goes into the settings file, the password must not.
        QVERIFY(!storeFile().contains("s3cret"));

        // Opened again: the password is not shown, and left empty it is kept.
        auto again = open();
        // Whether a password is stored is asked of the keyring after the dialog has opened, so the
        // hint is waited for.
        QTRY_COMPARE(again->Password->placeholderText(),
                     QStringLiteral("stored in the keyring; leave empty to keep it"));
        QCOMPARE(again->Password->text(), QString());
        again->From->setText(QStringLiteral("watch@example.org"));
        pressOk(*again);
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(!again->isVisible());
        QCOMPARE(stored("MailFrom"), QStringLiteral("watch@example.org"));
        // The empty field must not have overwritten the stored password with an empty one.
        QCOMPARE(password("me"), std::string("s3cret \xC3\xBC"));
    }

    void aUserWithoutAPasswordIsAskedForIt() {
        const QByteArray before = storeFile();
        const Boxes boxes;
        auto dialog = open();
        // init() has removed the entry of this user, so the empty field cannot mean "keep the
        // stored one" and the dialog has to ask.
        fill(*dialog, {"mail.example.org", {}, tw::MailSecurity::Tls, "me", {}, {}, {}});
        pressOk(*dialog);
        QCOMPARE(boxes.texts, QStringList{"Please enter the password of me"});
        QVERIFY(dialog->isVisible());
        QCOMPARE(storeFile(), before);
    }

    void anotherUserTakesTheOldPasswordAway() {
        // The state left by an earlier login: the password in the keyring and, below, the user in
        // the settings. The dialog needs both to know whose password to take away.
        QVERIFY(keyring_.store("me", "old").ok());
        rawStore().setValue("MailSettings/MailServer", "smtps://mail.example.org:465");
        rawStore().setValue("MailSettings/MailUser", "me");
        auto dialog = open();
        fill(*dialog, {"mail.example.org", {}, tw::MailSecurity::Tls, "you", "new", {}, {}});
        pressOk(*dialog);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(password("you"), std::string("new"));
        // NoEntry and not just a failed read: the old password is really gone, and the keyring
        // still answers.
        QCOMPARE(keyring_.read("me").failure, tw::KeyringResult::Failure::NoEntry);
        QCOMPARE(stored("MailUser"), QStringLiteral("you"));
    }

    void cancelStoresNoPassword() {
        auto dialog = open();
        fill(*dialog, {"mail.example.org", {}, tw::MailSecurity::Tls, "me", "s3cret", {}, {}});
        dialog->CancelButton->click();
        // Lets work that the click may have queued run first, so that a password stored late would
        // be caught.
        QCoreApplication::processEvents();
        QCOMPARE(keyring_.read("me").failure, tw::KeyringResult::Failure::NoEntry);
        QCOMPARE(stored("MailUser"), QString());
    }

    void theTestMailLogsInWithTheStoredPassword() {
        // Skips this one test. The others in the suite need the keyring but no sink, so the check
        // is not in initTestCase().
        if (const std::string missing = tw::test::smtpSinkMissing(); !missing.empty()) {
            QSKIP(missing.c_str());
        }
        QVERIFY(startSink({"--starttls", certificate(), key(), "--auth", "me:s3cret"}));
        QVERIFY(keyring_.store("me", "s3cret").ok());
        auto dialog = open();
        // The password is left empty, so the login can only succeed with the one from the keyring.
        // auth_user in the envelope shows that a login took place.
        fill(*dialog,
             {"localhost", sinkPort(), tw::MailSecurity::StartTls, "me", {}, {}, certificate()});
        QCOMPARE(sendTestMail(*dialog), QStringLiteral("Test mail sent to 1 recipient"));
        QTRY_COMPARE(sink_->mailCount(), std::size_t{1});
        QCOMPARE(sink_->mails().at(0).envelope.find("auth_user")->second, std::string("me"));
    }
};

// Runs one suite per process, as each needs its own kind of session. The exit code is 2 for a
// missing or unknown suite and otherwise what Qt Test returns, which is 0 when no test failed.
int main(int argc, char* argv[]) {
    // A settings store of its own, before anything reads where the store lives.
    QTemporaryDir config;
    // Qt looks this up for the place of the user's settings, so it has to be set before the first
    // QSettings. The folder is declared first and so is removed last, after the application and
    // the tests are gone.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // A platform set from outside is left alone, so the dialogs can also be watched on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QString suite = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The program name stays and the suite name is left out, since Qt Test would take it for the
    // name of a test function. "prog Dialog -v2" becomes "prog -v2".
    std::vector<char*> rest{argv[0]};
    for (int i = 2; i < argc; ++i) {
        rest.push_back(argv[i]);
    }
    // QApplication keeps a reference to this count and the pointer to the arguments, so both must
    // live as long as it does. It takes out the options it knows and lowers the count, and Qt Test
    // gets what is left.
    int restCount = static_cast<int>(rest.size());
    QApplication app(restCount, rest.data());
    // Declared after the application and so destroyed before it, as a suite may still hold a
    // dialog, and widgets need a living QApplication.
    std::unique_ptr<QObject> test;
    if (suite == QStringLiteral("Dialog")) {
        test = std::make_unique<DialogTest>();
    } else if (suite == QStringLiteral("TestMail")) {
        test = std::make_unique<TestMailTest>();
    } else if (suite == QStringLiteral("NoKeyring")) {
        test = std::make_unique<NoKeyringTest>();
    } else if (suite == QStringLiteral("SecretService")) {
        test = std::make_unique<SecretServiceTest>();
    } else {
        std::fprintf(stderr,
                     "usage: %s Dialog|TestMail|NoKeyring|SecretService [Qt Test options]\n",
                     argv[0]);
        return 2;
    }
    return QTest::qExec(test.get(), restCount, rest.data());
}

#include "mail_server_dialog_test.moc"
