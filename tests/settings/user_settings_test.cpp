// The six settings of the window as a start of monitoring takes them: one conversion, used
// by the window and treewarden-cli alike.
#include "settings/user_settings.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/temp_dir.h"

namespace tw {
namespace {

TEST(MonitorInputs, AreMadeFromTheSettingsAsTheWindowShowsThem) {
    UserSettings shown;
    shown.StartDir = QStringLiteral("  /srv/Fotos/M\u00FCll  ");
    shown.SkipDir = QStringLiteral(" /srv/Fotos/M\u00FCll/tmp ;/x ");
    shown.TimeSetHrs = 1;
    shown.TimeSetMins = 30;
    shown.SendEmail = true;
    shown.ToList = QStringLiteral("   ");

    const MonitorInputs inputs = monitorInputs(shown);
    // Blanks typed around the directory stay in the report's Parent Path, never in the root.
    EXPECT_EQ(inputs.parentPathText, "  /srv/Fotos/M\xC3\xBCll  ");
    EXPECT_EQ(inputs.ParentDir, "/srv/Fotos/M\xC3\xBCll");
    EXPECT_EQ(inputs.skipText, " /srv/Fotos/M\xC3\xBCll/tmp ;/x ");
    EXPECT_EQ(inputs.period, std::chrono::seconds(5400));
    EXPECT_TRUE(inputs.sendMail);
    EXPECT_EQ(inputs.recipients, "   ");  // blanks pass the recipients check, as they always did
    EXPECT_EQ(inputs.nameFilter, ".");
    EXPECT_FALSE(inputs.precise);
    shown.Precise = true;
    EXPECT_TRUE(monitorInputs(shown).precise);
}

TEST(MonitorInputs, OfEmptySettingsFailTheFirstStartCheck) {
    const MonitorInputs inputs = monitorInputs(UserSettings{});
    EXPECT_EQ(inputs.ParentDir, "");
    EXPECT_EQ(inputs.period.count(), 0);
    EXPECT_FALSE(inputs.sendMail);
}

TEST(PreciseReport, IsReportingPreciseOnlyForYAndSavedAsYOrN) {
    const test::TempDir config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
    struct Case {
        const char* stored;  // nullptr: missing
        bool precise;
    };
    for (const Case c : {Case{nullptr, false}, Case{"N", false}, Case{"Y", true}, Case{" Y ", true},
                         Case{"y", false}, Case{"yes", false}}) {
        SettingsStore store;
        if (c.stored != nullptr) {
            store.write(setting::Precise, QString::fromLatin1(c.stored));
        }
        EXPECT_EQ(loadUserSettings(store).Precise, c.precise) << (c.stored ? c.stored : "missing");
        UserSettings shown = loadUserSettings(store);
        shown.Precise = !c.precise;
        saveUserSettings(store, shown);
        EXPECT_EQ(store.read(setting::Precise), c.precise ? "N" : "Y");
        std::remove((config / "Treewarden/Treewarden.ini").c_str());
    }
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tw
