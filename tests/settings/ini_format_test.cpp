// The settings files as Qt's QSettings reads and writes them: what one writes, the other
// reads as the same string, and hand-written files read alike. QSettings (IniFormat) is the
// format's reference here, as the versions before this one used it.
#include "settings/ini_format.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringEncoder>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::string_literals;

// Values that the format has to escape, quote or pass through.
const std::vector<std::string> kValues = {
    "",
    "plain",
    "/home/ann/Data",
    "ann@example.org;bob@example.org",
    "a,b",
    ", ",
    "a=b",
    " leading",
    "trailing ",
    "  ",
    "\ttabs\t",
    "say \"so\"",
    "\"quoted\"",
    R"(C:\x\y\)",
    "line\nbreak",
    "cr\rlf\r\n",
    "nul\0001f"s,
    "\x01\x31\x61\x1f",  // a control character, then hexadecimal digits
    "\x7f del",
    "M\xC3\xBCll \xE2\x82\xAC",  // Müll €
    "\xF0\x9F\x98\x80 emoji",    // 😀
    "\uFEFF first",              // a byte order mark, which a reader may drop
    "\t\uFEFF after",
    "@at",
    "@@twice",
    "@ByteArray(x)",
    "@Invalid()",
    "@String(x)",
    "#hash ;semi",
    "[Group]",
    R"(%41 \x41 \101)",
    "?'",
    R"(a,b;c=d "e" \f, )",
    std::string(100000, 'x') + ";" + std::string(1000, ','),
};

// Key names, in a group of their own each; "/" makes a group inside the group.
const std::vector<std::string> kNames = {
    "plain",       "with blank", "semi;colon",  "comma,name",           "equals=name", "slash/name",
    "back\\slash", "percent%41", "M\xC3\xBCll", "\xF0\x9F\x98\x80",     "quote\"name", "#hash",
    "[bracket]",   "UPPER",      "tab\tname",   "dot.dash-under_score",
};

QString qt(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Half a surrogate pair as U+FFFD, as QSettings itself writes it.
std::string utf8(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray bytes = encoder(text);
    return bytes.toStdString();
}

class IniFormat : public testing::Test {
  protected:
    std::string file() const { return folder_ / "settings.ini"; }
    // A file of its own for each text: QSettings keeps files it has read, and may take a
    // new one of the same size and time for the old.
    QString fileHolding(const std::string& ini) {
        const std::string name = "hand-" + std::to_string(++files_) + ".ini";
        folder_.writeFile(name, ini);
        return QString::fromStdString(folder_ / name);
    }

    test::TempDir folder_;
    int files_ = 0;
};

TEST_F(IniFormat, WhatItWritesQSettingsReadsAsTheSameString) {
    std::string ini;
    for (std::size_t i = 0; i < kValues.size(); ++i) {
        ini = withIniValue(ini, "Values/v" + std::to_string(i), kValues[i]);
    }
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        ini = withIniValue(ini, "Names" + std::to_string(i) + "/" + kNames[i], kNames[i]);
    }
    folder_.writeFile("settings.ini", ini);

    const QSettings settings(QString::fromStdString(file()), QSettings::IniFormat);
    EXPECT_EQ(settings.status(), QSettings::NoError);
    for (std::size_t i = 0; i < kValues.size(); ++i) {
        SCOPED_TRACE(kValues[i].substr(0, 40));
        const QVariant value = settings.value(qt("Values/v" + std::to_string(i)));
        EXPECT_EQ(value.typeId(), QMetaType::QString);
        EXPECT_EQ(utf8(value.toString()), kValues[i]);
    }
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(
            utf8(settings.value(qt("Names" + std::to_string(i) + "/" + kNames[i])).toString()),
            kNames[i]);
    }
    EXPECT_EQ(settings.allKeys().size(), static_cast<qsizetype>(kValues.size() + kNames.size()));
}

TEST_F(IniFormat, WhatQSettingsWritesItReadsAsTheSameString) {
    {
        QSettings settings(QString::fromStdString(file()), QSettings::IniFormat);
        for (std::size_t i = 0; i < kValues.size(); ++i) {
            settings.setValue(qt("Values/v" + std::to_string(i)), qt(kValues[i]));
        }
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            settings.setValue(qt("Names" + std::to_string(i) + "/" + kNames[i]), qt(kNames[i]));
        }
    }
    const std::string ini = folder_.readFile("settings.ini");
    const QSettings again(fileHolding(ini), QSettings::IniFormat);
    for (std::size_t i = 0; i < kValues.size(); ++i) {
        SCOPED_TRACE(kValues[i].substr(0, 40));
        const std::string key = "Values/v" + std::to_string(i);
        const std::optional<IniValue> value = findIniValue(ini, key);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->kind, IniValue::Kind::Text);
        // As QSettings reads its own file: a byte order mark that begins the text is lost
        // (and QString::fromUtf8() drops one that begins the value given to it).
        EXPECT_EQ(value->text, utf8(again.value(qt(key)).toString()));
        if (kValues[i].find("\xEF\xBB\xBF") == std::string::npos) {
            EXPECT_EQ(value->text, kValues[i]);
        }
    }
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        const auto value = findIniValue(ini, "Names" + std::to_string(i) + "/" + kNames[i]);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text, kNames[i]);
    }
}

// Files written by hand, read by QSettings and by this reader: the same string, a list
// where QSettings reads a list, another type where it reads another type, and nothing
// where it finds no key.
TEST_F(IniFormat, HandWrittenFilesReadAsQSettingsReadsThem) {
    struct Case {
        const char* ini;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"[G]\nk=a;b\n", "G/k"},
        {"[G]\r\nk = spaced  value \t\r\n", "G/k"},
        {"[G]\nk=a,b\n", "G/k"},
        {"[G]\nk=\"a\", \"b\"\n", "G/k"},
        {"[G]\nk=\"a,b\"\n", "G/k"},
        {"[G]\nk=\"a\"  b  \n", "G/k"},
        {"[G]\nk=x \"a\"\n", "G/k"},
        {"[G]\nk=a=b=c\n", "G/k"},
        {"[G]\nk=\\x41\\101\\x\\q\\0z\n", "G/k"},
        {"[G]\nk=\\xd83d\\xde00!\n", "G/k"},
        {"[G]\nk=\\xd83dz\n", "G/k"},
        {"[G]\nk=\\x12345\n", "G/k"},
        {"[G]\nk=\xEF\xBB\xBF"
         "bom\n",
         "G/k"},
        {"[G]\nk=\\x41\xEF\xBB\xBF"
         "bom\n",
         "G/k"},
        {"[G]\nk=a\xEF\xBB\xBF"
         "bom\n",
         "G/k"},
        {"[G]\n\xEF\xBB\xBF"
         "k=bom before the name\n",
         "G/k"},
        {"\xEF\xBB\xBF"
         "k=1\n",
         "k"},
        {"\xEF\xBB\xBF\tk=1\n", "k"},
        {"\xEF\xBB\xBF\tk=1\n", "\tk"},
        {"[G]\nk=a  \\\n", "G/k"},
        {"[G]\nk=a\\\nb\nj=c\n", "G/k"},
        {"[G]\nk=a\\\r\nb\r\n", "G/k"},
        {"[G]\nk=\"multi\nline\"\nj=c\n", "G/k"},
        {"[G]\nk=\"never closed\nj=c\n", "G/j"},
        {"[G]\nk=\"never closed\nj=c\n", "G/k"},
        {"[G]\nk=1\nk=2\n", "G/k"},
        {"[G]\nk=1\n[H]\nk=3\n[G]\nk=2\n", "G/k"},
        {"[G]\nk=1\n", "g/k"},
        {"[g]\nK=1\n", "g/K"},
        {"\xEF\xBB\xBF[G]\nk=bom\n", "G/k"},
        {"k=before any group\n[G]\nj=1\n", "k"},
        {"[General]\nk=general\n", "k"},
        {"[general]\nk=general\n", "k"},
        {"[%General]\nk=a group named General\n", "General/k"},
        {"[  G  ]  trailing\nk=1\n", "G/k"},
        {"[G]\n  k  =  1\n", "G/k"},
        {"[G%20H]\nk=1\n", "G H/k"},
        {"[G]\nM%FCll=1\n", "G/M\xC3\xBCll"},
        {"[G]\nM\xC3\xBCll=raw\n", "G/M\xC3\xBCll"},
        {"[G]\n%U20AC=1\n", "G/\xE2\x82\xAC"},
        {"[G]\na\\b=1\n", "G/a/b"},
        {"[G%2FH]\nb=1\n", "G/H/b"},
        // A key is looked up in the group it names alone, as QSettings does.
        {"UserSettings/StartDir=/x\n[UserSettings]\nSkipDir=/y\n", "UserSettings/StartDir"},
        {"[General]\nG/k=2\n[G]\nk=1\n", "G/k"},
        {"[G]\nk=1\n[G%2Fa]\nb=2\n", "G/k"},
        {"[G]\nk=1\n[G%2Fa]\nb=2\n", "G/a/b"},
        {"[G]\n%=1\n", "G/%"},
        {"[G]\n%4=1\n", "G/%4"},
        {"[G]\n# k=1\n", "G/# k"},
        {"# comment\n[G]\nk=1\n", "G/k"},
        {"; comment=x\n[G]\n;k=1\n", "G/k"},
        {"[G]\nk=1 ; comment\n", "G/k"},
        {"[G]\nk=\"a;b\" ; comment\n", "G/k"},
        {"[G]\nno equals sign\nk=1\n", "G/k"},
        {"[G]\nk=@Invalid()\n", "G/k"},
        {"[G]\nk=@ByteArray(xy)\n", "G/k"},
        {"[G]\nk=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n", "G/k"},
        {"[G]\nk=@Rect(1 2 3 4)\n", "G/k"},
        {"[G]\nk=@Rect(1 2)\n", "G/k"},
        {"[G]\nk=@Size(1 2)\n", "G/k"},
        {"[G]\nk=@String(a\\0b)\n", "G/k"},
        {"[G]\nk=@@x\n", "G/k"},
        {"[G]\nk=@x\n", "G/k"},
        {"[G]\nk=\"@ByteArray(x)\", y\n", "G/k"},
        {"[G]\nk=\n", "G/k"},
        {"[G]\nk\n", "G/k"},
        {"[G]\n=1\n", "G/k"},
        {"[G\nk=1\n", "G/k"},
        {"[G];x\nk=1\n", "G/k"},
        {"\r\r[G]\r\rk=old mac\r", "G/k"},
        {"[G]\n\n\n   \n\tk=1\n", "G/k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " in " << testing::PrintToString(c.ini));
        const QSettings settings(fileHolding(c.ini), QSettings::IniFormat);
        const QVariant expected = settings.value(QString::fromUtf8(c.key));
        const std::optional<IniValue> found = findIniValue(c.ini, c.key);
        ASSERT_EQ(found.has_value(), settings.contains(QString::fromUtf8(c.key)));
        if (!found) {
            continue;
        }
        switch (expected.typeId()) {
            case QMetaType::QString:
                EXPECT_EQ(found->kind, IniValue::Kind::Text);
                EXPECT_EQ(found->text, utf8(expected.toString()));
                break;
            case QMetaType::QStringList:
            case QMetaType::QVariantList:
                EXPECT_EQ(found->kind, IniValue::Kind::List);
                EXPECT_EQ(expected.toString(), QString()) << "a list reads as no text";
                break;
            default:
                EXPECT_EQ(found->kind, IniValue::Kind::NotText) << expected.typeName();
        }
    }
}

// Files put together at random from the pieces the format treats specially, read by both
// and changed by this one: the same answers, and a change QSettings reads back as made.
TEST_F(IniFormat, RandomFilesReadAsQSettingsReadsThem) {
    const std::vector<std::string> pieces = {
        "[G]",  "[H]",        "[General]",   "[general]", "[ G ]", "[G];c",    "\n",
        "\r\n", "\r",         "k",           "j",         "=",     ";",        ",",
        "\"",   "\\",         " ",           "\t",        "a",     "@",        "@@",
        "0",    "1",          "f",           "%",         "%4",    "%U00FC",   "U",
        "G/",   "k=",         "\nk=",        "\n[G]\nk=", "\\x",   "\\x41",    "\\101",
        "\\0",  "\\n",        "\\\n",        "#",         "?",     "'",        "\"a,b\"",
        " , ",  "@Invalid()", "@ByteArray(", "@String(",  ")",     "\xC3\xBC", "\xEF\xBB\xBF"};
    std::mt19937 random(24);  // the same files every run
    const auto randomText = [&](std::size_t most) {
        std::string text;
        for (std::size_t n = random() % most; n > 0; --n) {
            text += pieces[random() % pieces.size()];
        }
        return text;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string ini = randomText(60);
        SCOPED_TRACE(testing::PrintToString(ini));
        const QSettings settings(fileHolding(ini), QSettings::IniFormat);
        for (const char* key : {"G/k", "G/j", "H/k", "k", "j"}) {
            const QVariant expected = settings.value(QString::fromUtf8(key));
            if (expected.toString().contains(QChar(0xFFFD))) {
                continue;  // bytes that are not UTF-8, which this reader keeps
            }
            const std::optional<IniValue> found = findIniValue(ini, key);
            ASSERT_EQ(found.has_value(), settings.contains(QString::fromUtf8(key))) << key;
            if (found && expected.typeId() == QMetaType::QString) {
                ASSERT_EQ(found->kind, IniValue::Kind::Text) << key;
                ASSERT_EQ(found->text, utf8(expected.toString())) << key;
            } else if (found) {
                ASSERT_NE(found->kind, IniValue::Kind::Text) << key << " " << expected.typeName();
            }
        }
        const std::string value = randomText(8);
        const std::string changed = withIniValue(ini, "G/k", value);
        const std::optional<IniValue> back = findIniValue(changed, "G/k");
        if (back && back->kind == IniValue::Kind::Text && back->text == value) {
            const QVariant read =
                QSettings(fileHolding(changed), QSettings::IniFormat).value("G/k");
            if (!read.toString().contains(QChar(0xFFFD))) {
                ASSERT_EQ(utf8(read.toString()), value) << testing::PrintToString(changed);
            }
        }
    }
}

// QSettings reads bytes that are not UTF-8 as U+FFFD; this reader keeps them, so that a
// path in another encoding survives, and writes them back as they were.
TEST_F(IniFormat, BytesThatAreNotUtf8AreKept) {
    const std::string latin1 = "/srv/M\xFCll";
    const std::string ini = withIniValue("", "UserSettings/StartDir", latin1);
    EXPECT_EQ(ini, "[UserSettings]\nStartDir=/srv/M\xFCll\n");
    EXPECT_EQ(findIniValue(ini, "UserSettings/StartDir")->text, latin1);
    folder_.writeFile("settings.ini", ini);
    const QSettings settings(QString::fromStdString(file()), QSettings::IniFormat);
    EXPECT_EQ(settings.value("UserSettings/StartDir").toString(), QStringLiteral("/srv/M\uFFFDll"));
}

TEST_F(IniFormat, EveryLineOfAKeyGoesAndTheLastIsTheOneRewritten) {
    const std::string ini = "[G]\nk=1\nj=x\n[G]\nk=2 ;two\n";
    EXPECT_EQ(withIniValue(ini, "G/k", "3"), "[G]\nj=x\n[G]\nk=3 ;two\n");
    EXPECT_EQ(withIniValue(ini, "G/k", "a;b", TrailingComment::Drop), "[G]\nj=x\n[G]\nk=\"a;b\"\n");
    EXPECT_EQ(withoutIniKey(ini, "G/k"), "[G]\nj=x\n[G]\n");
    // A last line without its line break gets one before the next.
    EXPECT_EQ(withIniValue("[G]\nj=x", "G/k", "1"), "[G]\nj=x\nk=1\n");
    EXPECT_EQ(withIniValue("[H]", "G/k", "1"), "[H]\n\n[G]\nk=1\n");
    // Where QSettings would find it, not in a line of [General] that names the group.
    EXPECT_EQ(withIniValue("G/k=1\n", "G/k", "2"), "G/k=1\n\n[G]\nk=2\n");
    EXPECT_EQ(withIniValue("[G%2Fa]\nc=1\n", "G/a/b", "2"), "[G%2Fa]\nc=1\nb=2\n");
}

// A file of 50 MB of one line or of many, or of a quote that never closes, is read and
// changed in one pass each; the test's time limit catches one that hangs.
TEST_F(IniFormat, LargeFilesAreReadInOnePass) {
    const std::vector<std::string> files = {
        "[G]\nk=" + std::string(50 << 20, 'x') + "\n",
        std::string(50 << 20, '\n') + "[G]\nk=1\n",
        "[G]\nk=\"" + std::string(50 << 20, ';'),
        std::string(50 << 20, '\\'),
        [] {
            std::string lines = "[G]\n";
            while (lines.size() < (50 << 20)) {
                lines += "key=value\n[G]\n";
            }
            return lines + "k=1\n";
        }(),
    };
    for (const std::string& ini : files) {
        const std::optional<IniValue> changed = findIniValue(withIniValue(ini, "G/k", "2"), "G/k");
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->text, "2");
    }
}

}  // namespace
}  // namespace tw
