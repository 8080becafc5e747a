// The mail settings as the settings store holds them, group "MailSettings".
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "settings/mail_settings_store.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

// The constructor points XDG_CONFIG_HOME at config_, a fresh temporary directory, so the stores a
// test opens work on an ini file under it and not on the user's own settings. Tests that store
// something save through one SettingsStore and load through a newly constructed one, so the
// checked values have been through the file.
class MailSettings : public testing::Test {
  protected:
    MailSettings() { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }
    // Runs before config_ is destroyed, so the variable no longer names the directory by the time
    // that goes.
    ~MailSettings() override { ::unsetenv("XDG_CONFIG_HOME"); }

    test::TempDir config_;
};

TEST_F(MailSettings, MissingKeysGiveTheDefaults) {
    const SettingsStore store;
    const MailConfig config = loadMailSettings(store);
    EXPECT_EQ(config.server, "smtp://localhost:25");
    EXPECT_EQ(config.from, "");  // the mail component fills in treewarden@ + host name
    EXPECT_EQ(config.user, "");
    EXPECT_EQ(config.caFile, "");
    EXPECT_FALSE(config.requireStartTls);
}

TEST_F(MailSettings, ChosenStartTlsIsRequired) {
    struct Case {
        const char* security;
        bool required;
    };
    // " starttls " counts as STARTTLS, so case and surrounding blanks don't matter. "TLS" gives
    // false because the flag is about upgrading a plain connection; TLS from the start is
    // expressed by the smtps scheme instead.
    for (const Case c : {Case{"STARTTLS", true}, Case{" starttls ", true}, Case{"None", false},
                         Case{"TLS", false}, Case{"", false}}) {
        {
            SettingsStore store;
            store.write(setting::MailSecurity, c.security);
            ASSERT_TRUE(store.save());
        }
        // The cases share one ini file, so each save has to replace the value of the case before,
        // the empty one included.
        EXPECT_EQ(loadMailSettings(SettingsStore()).requireStartTls, c.required) << c.security;
    }
}

TEST_F(MailSettings, StoredValuesAreReadWithoutSurroundingBlanks) {
    {
        SettingsStore store;
        store.write(setting::MailServer, " smtps://mail.example.org:465 ");
        store.write(setting::MailFrom, "watch@example.org");
        store.write(setting::MailUser, " ann ");
        store.write(setting::MailCAFile, "/etc/treewarden/ca.pem");
        store.write(setting::PasswordFile, " /home/ann/.mail-password ");
        ASSERT_TRUE(store.save());
    }
    const MailConfig config = loadMailSettings(SettingsStore());
    EXPECT_EQ(config.server, "smtps://mail.example.org:465");
    EXPECT_EQ(config.from, "watch@example.org");
    EXPECT_EQ(config.user, "ann");
    EXPECT_EQ(config.caFile, "/etc/treewarden/ca.pem");
    // The window's mail reads the password from there too; only treewarden-cli looks for
    // systemd's credential.
    EXPECT_EQ(config.passwordFile, "/home/ann/.mail-password");
    EXPECT_FALSE(config.passwordFileIsCredential);

    // Reading the file itself pins the path and the group name, which a round trip through the
    // store alone would not notice changing.
    const std::string ini = config_.readFile("Treewarden/Treewarden.ini");
    EXPECT_NE(ini.find("[MailSettings]"), std::string::npos) << ini;
}

TEST_F(MailSettings, BlankServerFallsBackToTheDefault) {
    {
        SettingsStore store;
        // Trimming leaves nothing of the three blanks, and an empty server is treated like a
        // missing key.
        store.write(setting::MailServer, "   ");
        ASSERT_TRUE(store.save());
    }
    EXPECT_EQ(loadMailSettings(SettingsStore()).server, "smtp://localhost:25");
}

// What the dialog's test mail is sent with is what the notifications are sent with once the
// dialog's OK has stored the same values.
TEST_F(MailSettings, TheDialogsValuesAndTheStoredOnesGiveOneConfiguration) {
    struct Case {
        MailServerSettings shown;
        const char* server;
        bool requireStartTls;
    };
    // None and StartTls both give smtp and differ in the flag; Tls gives smtps. The address ::1
    // needs brackets, since its colons would otherwise run into the one before the port.
    const std::vector<Case> cases = {
        {{"mail.example.org", 25, MailSecurity::None, {}, {}, {}},
         "smtp://mail.example.org:25",
         false},
        {{" mail.example.org ", 587, MailSecurity::StartTls, "ann", "a@example.org", "/ca.pem"},
         "smtp://mail.example.org:587",
         true},
        {{"::1", 2465, MailSecurity::Tls, "ann", {}, {}}, "smtps://[::1]:2465", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        const MailConfig tested = mailConfig(storedForm(c.shown));
        EXPECT_EQ(tested.server, c.server);
        EXPECT_EQ(tested.requireStartTls, c.requireStartTls);
        EXPECT_EQ(tested.user, c.shown.user);
        EXPECT_EQ(tested.from, c.shown.from);
        EXPECT_EQ(tested.caFile, c.shown.caFile);
        {
            SettingsStore store;
            // The third case has no sender and no CA file although the second stored both, so
            // saving an empty field must also clear the old value.
            saveMailServerSettings(store, c.shown);
            ASSERT_TRUE(store.save());
        }
        const MailConfig stored = loadMailSettings(SettingsStore());
        EXPECT_EQ(stored.server, tested.server);
        EXPECT_EQ(stored.requireStartTls, tested.requireStartTls);
        EXPECT_EQ(stored.user, tested.user);
        EXPECT_EQ(stored.from, tested.from);
        EXPECT_EQ(stored.caFile, tested.caFile);
    }
}

}  // namespace
}  // namespace tw
