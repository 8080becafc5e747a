// The six settings of the window as a start of monitoring takes them: one conversion, used
// by the window and treewarden-cli alike.
#include "settings/user_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/temp_dir.h"

namespace tw {
namespace {

TEST(MonitorInputs, AreMadeFromTheSettingsAsTheWindowShowsThem) {
    UserSettings shown;
    shown.StartDir = "  /srv/Fotos/M\xC3\xBCll  ";
    shown.SkipDir = " /srv/Fotos/M\xC3\xBCll/tmp ;/x ";
    shown.TimeSetHrs = 1;
    shown.TimeSetMins = 30;
    shown.SendEmail = true;
    shown.ToList = "   ";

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

// Hours and minutes edited by hand must not stop the start-up: fractions round, values out
// of range are clamped, anything else is 0.
TEST(StoredPeriod, IsReadAsTheNearestWholeNumberInRange) {
    const test::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    struct Case {
        const char* stored;
        int hours;
    };
    for (const Case c : {Case{"", 0}, Case{"0", 0}, Case{" 2\t", 2}, Case{"1.5", 2},
                         Case{"2.49", 2}, Case{".5", 1}, Case{"+3", 3}, Case{"-1", 0},
                         Case{"99", 23}, Case{"1e1", 10}, Case{"1,5", 0}, Case{"0x10", 0},
                         Case{"abc", 0}, Case{"2 hours", 0}, Case{"inf", 0}, Case{"nan", 0}}) {
        SettingsStore store;
        store.write(setting::TimeSetHrs, c.stored);
        EXPECT_EQ(loadUserSettings(store).TimeSetHrs, c.hours) << '"' << c.stored << '"';
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(PreciseReport, IsReportingPreciseOnlyForYAndSavedAsYOrN) {
    const test::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    struct Case {
        const char* stored;  // nullptr: missing
        bool precise;
    };
    for (const Case c : {Case{nullptr, false}, Case{"N", false}, Case{"Y", true}, Case{" Y ", true},
                         Case{"y", false}, Case{"yes", false}}) {
        SettingsStore store;
        if (c.stored != nullptr) {
            store.write(setting::Precise, c.stored);
        }
        EXPECT_EQ(loadUserSettings(store).Precise, c.precise) << (c.stored ? c.stored : "missing");
        UserSettings shown = loadUserSettings(store);
        shown.Precise = !c.precise;
        saveUserSettings(store, shown);
        EXPECT_EQ(store.read(setting::Precise), c.precise ? "N" : "Y");
        std::remove((config / "Treewarden/Treewarden.ini").c_str());
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tw
