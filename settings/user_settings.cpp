#include "settings/user_settings.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace tw {
namespace {

int storedWholeNumber(const QString& stored, int maximum) {
    const QString text = stored.trimmed();
    if (text.isEmpty() || text == u"0") {
        return 0;
    }
    bool isNumber = false;
    const double value = text.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(std::round(value), 0.0, static_cast<double>(maximum)));
}

// Paths as the file system takes them: the bytes of the locale's encoding.
std::string pathBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

}  // namespace

QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ') {
        ++first;
    }
    while (last > first && text[last - 1] == u' ') {
        --last;
    }
    return text.mid(first, last - first);
}

UserSettings loadUserSettings(const SettingsStore& store) {
    UserSettings loaded;
    loaded.ToList = store.read(setting::ToList);
    const QString sendEmail = store.read(setting::SendEmail);
    loaded.SendEmail = !sendEmail.isEmpty() && sendEmail != u"N";
    loaded.StartDir = trimBlanks(store.read(setting::StartDir));
    loaded.SkipDir = trimBlanks(store.read(setting::SkipDir));
    loaded.TimeSetHrs = storedWholeNumber(store.read(setting::TimeSetHrs), 23);
    loaded.TimeSetMins = storedWholeNumber(store.read(setting::TimeSetMins), 59);
    loaded.Precise = store.read(setting::Precise).trimmed() == u"Y";
    loaded.VerifyDays = storedWholeNumber(store.read(setting::VerifyDays), kMostVerifyDays);
    return loaded;
}

void saveUserSettings(SettingsStore& store, const UserSettings& shown) {
    store.write(setting::StartDir, shown.StartDir);
    store.write(setting::SkipDir, shown.SkipDir);
    store.write(setting::TimeSetHrs, QString::number(shown.TimeSetHrs));
    store.write(setting::TimeSetMins, QString::number(shown.TimeSetMins));
    store.write(setting::SendEmail, shown.SendEmail ? QStringLiteral("Y") : QStringLiteral("N"));
    store.write(setting::ToList, trimBlanks(shown.ToList));
    store.write(setting::Precise, shown.Precise ? QStringLiteral("Y") : QStringLiteral("N"));
}

MonitorInputs monitorInputs(const UserSettings& settings) {
    MonitorInputs inputs;
    inputs.parentPathText = pathBytes(settings.StartDir);
    inputs.ParentDir = pathBytes(trimBlanks(settings.StartDir));
    inputs.skipText = pathBytes(settings.SkipDir);
    inputs.period =
        std::chrono::hours(settings.TimeSetHrs) + std::chrono::minutes(settings.TimeSetMins);
    inputs.sendMail = settings.SendEmail;
    inputs.recipients = settings.ToList.toStdString();
    inputs.precise = settings.Precise;
    inputs.verifyDays = static_cast<unsigned>(settings.VerifyDays);
    return inputs;
}

}  // namespace tw
