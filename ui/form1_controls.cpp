// The controls of Form1: where they stand, their captions, how the keyboard reaches them,
// and the two Browse buttons.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <array>

#include "ui/control_text.h"
#include "ui/form1.h"

namespace tw {
namespace {

// At 96 pixels to the inch a pixel is 15 twips, 1440 / 96.
constexpr int kTwipsPerPixel = 15;

// Places are given in twips, as the window has always been laid out.
QRect twips(int left, int top, int width, int height) {
    // Each number is divided on its own and the remainder dropped. The places below are multiples
    // of 15, so nothing is lost: the window's 7215 by 4485 becomes 481 by 299 pixels.
    return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
            height / kTwipsPerPixel};
}

// Hands the widget back with its own type, so that its construction can be wrapped in the call. It
// sets no parent: `where` counts from the corner of the one given at construction.
template <typename Widget>
Widget* place(Widget* widget, const char* name, QRect where, const QString& accessibleName) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(where);
    widget->setAccessibleName(accessibleName);
    return widget;
}

// A caption with its mnemonic, that takes the keyboard to `buddy`.
QLabel* label(QWidget* parent, const char* name, const QString& text, QRect where,
              QWidget* buddy = nullptr) {
    auto* caption = new QLabel(text, parent);
    caption->setBuddy(buddy);
    return place(caption, name, where, QString(text).remove(u'&'));
}

// A caption over a field for a folder, with a "..." button beside the field that opens a
// folder dialog. `top` is the caption's place in twips; the field and button follow it.
struct FolderRow {
    QLabel* caption;
    QLineEdit* field;
    QPushButton* browse;
};
struct FolderRowTexts {
    QString caption;    // with its mnemonic
    QString fieldName;  // for a screen reader
    QString tip;
    QString browseWhat;  // the button's tip and name
};

// `names` are the object names of the caption, the field and the button, in that order. With `top`
// 120 the field stands at 24 pixels and the button at 23; the button is 2 pixels taller, which
// keeps their middles level.
FolderRow folderRow(QWidget* parent, int top, std::array<const char*, 3> names,
                    const FolderRowTexts& texts) {
    auto* field =
        place(new QLineEdit(parent), names[1], twips(120, top + 240, 6495, 285), texts.fieldName);
    field->setToolTip(texts.tip);
    auto* browse = place(new QPushButton(QStringLiteral("..."), parent), names[2],
                         twips(6675, top + 225, 420, 315), texts.browseWhat);
    browse->setToolTip(texts.browseWhat);
    browse->setAutoDefault(false);
    return {label(parent, names[0], texts.caption, twips(120, top, 3375, 255), field), field,
            browse};
}

// Filled with zeros on the left: 7 gives "07", 23 stays "23".
QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The keys that change a scroll bar's value, which the period's two fields pass on to theirs.
bool changesThePeriod(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
           key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
}

}  // namespace

// The rows set the member pointers that setUpKeyboard reads, so it has to come after all four of
// them. Timer1 is made here but not started.
void Form1::buildControls() {
    // The window has grown to the right and below the places it always had, for the Browse
    // buttons and a band of new controls under Frame1.
    setFixedSize(twips(0, 0, 7215, 4485).size());
    buildDirectoryRows();
    buildPeriodRow();
    buildMailFrame();
    buildLowerBand();
    setUpKeyboard();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1Timer);
}

void Form1::buildDirectoryRows() {
    const FolderRow directory =
        folderRow(this, 120, {"Label2", "Text2", "chooseDirectoryButton"},
                  {QStringLiteral("&Parent Directory (of Directory Tree To Monitor):"),
                   QStringLiteral("Parent directory"),
                   QStringLiteral("Enter Full Directory Path eg. C:\\QuillworksPictures"),
                   QStringLiteral("Choose the parent directory")});
    Label2 = directory.caption;
    Text2 = directory.field;
    chooseDirectoryButton_ = directory.browse;
    connect(chooseDirectoryButton_, &QPushButton::clicked, this, &Form1::chooseDirectory);

    const FolderRow skip = folderRow(
        this, 720, {"Label6", "Text6", "addSkipFolderButton"},
        {QStringLiteral("Sub-&Directories to skip (semi-colon delimited):"),
         QStringLiteral("Sub-directories to skip"),
         QStringLiteral(
             "Enter sub-directories under Parent Directory, which should not be monitored"),
         QStringLiteral("Add a sub-directory to skip")});
    Label6 = skip.caption;
    Text6 = skip.field;
    addSkipFolderButton_ = skip.browse;
    connect(addSkipFolderButton_, &QPushButton::clicked, this, &Form1::addSkipFolder);
}

// The two scroll bars hold the period; Text3 and Text4 only show it. A change goes from a bar
// through valueChanged to showPeriod, so code that sets a period sets the bars and leaves the
// fields alone.
void Form1::buildPeriodRow() {
    // Both fields begin with "00" because a new scroll bar stands at 0 and setting it to 0 again
    // emits no valueChanged; without the text a period of no hours would show an empty field.
    Text3 = place(new QLineEdit(QStringLiteral("00"), this), "Text3", twips(1440, 1560, 615, 285),
                  QStringLiteral("Refresh period, hours"));
    VScroll1 = place(new QScrollBar(Qt::Vertical, this), "VScroll1", twips(2040, 1440, 255, 495),
                     QStringLiteral("Hours"));
    VScroll1->setRange(0, 23);
    // Paging from 0 goes 6, 12, 18 and then stops at the end of the range, 23. The minutes go 15,
    // 30, 45 and stop at 59.
    VScroll1->setPageStep(6);
    Text4 = place(new QLineEdit(QStringLiteral("00"), this), "Text4", twips(2880, 1560, 495, 285),
                  QStringLiteral("Refresh period, minutes"));
    VScroll2 = place(new QScrollBar(Qt::Vertical, this), "VScroll2", twips(3360, 1440, 255, 495),
                     QStringLiteral("Minutes"));
    VScroll2->setRange(0, 59);
    VScroll2->setPageStep(15);
    Label3 = label(this, "Label3", QStringLiteral("&Refresh Period:"), twips(120, 1560, 1215, 255),
                   Text3);
    Label4 = label(this, "Label4", QStringLiteral("&Hours"), twips(2355, 1560, 495, 255), VScroll1);
    Label5 =
        label(this, "Label5", QStringLiteral("&Minutes"), twips(3675, 1560, 855, 255), VScroll2);
    for (QLineEdit* display : {Text3, Text4}) {
        display->setReadOnly(true);
        display->installEventFilter(this);  // its keys change the period
    }
    for (QScrollBar* bar : {VScroll1, VScroll2}) {
        // A scroll bar takes no focus by default; without this neither Tab nor the mnemonics of
        // Label4 and Label5 would reach it.
        bar->setFocusPolicy(Qt::StrongFocus);
    }
    connect(VScroll1, &QScrollBar::valueChanged, this, &Form1::showPeriod);
    connect(VScroll2, &QScrollBar::valueChanged, this, &Form1::showPeriod);
    Label7 = label(this, "Label7", QStringLiteral("V 1.1 \u00B7 Treewarden team"),
                   twips(4800, 1560, 1935, 255));
}

// Children of Frame1 are placed from the frame's corner, not the window's: Text5 at 120, 600
// stands at 240, 2640 in the window.
void Form1::buildMailFrame() {
    Frame1 = place(new QGroupBox(QStringLiteral("Notification Email Settings"), this), "Frame1",
                   twips(120, 2040, 6495, 1335), QStringLiteral("Notification Email Settings"));
    Text5 = place(new QLineEdit(Frame1), "Text5", twips(120, 600, 6255, 285),
                  QStringLiteral("Email recipients"));
    Label1 = label(Frame1, "Label1", QStringLiteral("&Email To (semi-colon delimted):"),
                   twips(120, 360, 4095, 255), Text5);
    Check1 = place(new QCheckBox(QStringLiteral("Enable Send &Notification"), Frame1), "Check1",
                   twips(1800, 960, 2055, 255), QStringLiteral("Enable Send Notification"));
    // In the frame's free corner, right of Check1 and level with it.
    mailServerButton_ =
        place(new QPushButton(QStringLiteral("Mail &Server..."), Frame1), "mailServerButton",
              twips(4455, 915, 1920, 345), QStringLiteral("Mail Server"));
    mailServerButton_->setAutoDefault(false);
    connect(mailServerButton_, &QPushButton::clicked, this, &Form1::showMailServerDialog);
}

// The band begins at 3480, below the frame, whose lower edge is at 2040 + 1335 = 3375.
// reportPathLabel_ has no text yet; fitFont fills it through showReportPath, once the font is
// known.
void Form1::buildLowerBand() {
    startAtLogin_ = place(new QCheckBox(QStringLiteral("Start at &login"), this), "startAtLogin",
                          twips(120, 3480, 2880, 285), QStringLiteral("Start at login"));
    preciseReport_ =
        place(new QCheckBox(
                  QStringLiteral("Report each &change once (edits, real moves and copies)"), this),
              "preciseReport", twips(120, 3780, 6975, 285),
              QStringLiteral("Report each change once (edits, real moves and copies)"));
    reportPathLabel_ = place(new QLabel(this), "reportPathLabel", twips(120, 4110, 5295, 255),
                             QStringLiteral("Report file"));
    // A path that happens to look like markup is shown as it is, not rendered.
    reportPathLabel_->setTextFormat(Qt::PlainText);
    openReportButton_ =
        place(new QPushButton(QStringLiteral("&Open Report"), this), "openReportButton",
              twips(5535, 4050, 1560, 345), QStringLiteral("Open Report"));
    openReportButton_->setAutoDefault(false);
    connect(openReportButton_, &QPushButton::clicked, this, &Form1::openReport);
}

// Every control in reading order, row by row.
void Form1::setUpKeyboard() {
    const QList<QWidget*> order{Text2,
                                chooseDirectoryButton_,
                                Text6,
                                addSkipFolderButton_,
                                Text3,
                                VScroll1,
                                Text4,
                                VScroll2,
                                Text5,
                                Check1,
                                mailServerButton_,
                                startAtLogin_,
                                preciseReport_,
                                openReportButton_};
    // Each call puts one control directly after another, so the chain is laid from the front: 14
    // controls take 13 calls, the first of which joins Text2 and chooseDirectoryButton_.
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void Form1::showPeriod() {
    Text3->setText(twoDigits(VScroll1->value()));
    Text4->setText(twoDigits(VScroll2->value()));
}

// Installed on Text3 and Text4 by buildPeriodRow. A key that changes the period goes to the
// field's own bar, whose valueChanged then brings the new number back into the field through
// showPeriod; other events take their normal way.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == Text3 || watched == Text4)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (changesThePeriod(key->key())) {
            QScrollBar* bar = watched == Text3 ? VScroll1 : VScroll2;
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(bar, &copy);
            // The key ends here; otherwise the field would act on it too, as with Home, which
            // moves its cursor.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The report's place, shortened in the middle when it is long; the whole path is its tip.
void Form1::showReportPath() {
    const QString path = QFile::decodeName(reportPath().c_str());
    QString shown = path;
    const QString home = QDir::homePath();
    // The slash is part of the comparison, so that with the home /home/u a path in /home/u2 is not
    // shortened. /home/u/data/TWReport.txt becomes ~/data/TWReport.txt, as mid() keeps the slash.
    if (shown.startsWith(home + u'/')) {
        shown = u'~' + shown.mid(home.size());
    }
    const QString prefix = QStringLiteral("Report: ");
    const QFontMetrics metrics = reportPathLabel_->fontMetrics();
    // Only the path is shortened, into what the prefix leaves of the label's width, so "Report: "
    // stays whole.
    const int room = reportPathLabel_->width() - metrics.horizontalAdvance(prefix);
    reportPathLabel_->setText(prefix + metrics.elidedText(shown, Qt::ElideMiddle, room));
    reportPathLabel_->setToolTip(path);
}

// The places were made for a narrow font; take the largest size at which every caption
// still fits its place, whatever fonts this desktop has.
void Form1::fitFont() {
    const QList<QWidget*> captions{Label1, Label2, Label3, Label4,        Label5,
                                   Label6, Label7, Check1, startAtLogin_, preciseReport_};
    QFont font = this->font();
    // From large to small, stopping at the first size that fits: if that is 10, then 12 and 11
    // were tried before it. When no size fits, the last one tried, 8 pixels, stays.
    for (int pixels = 12; pixels >= 8; --pixels) {
        font.setPixelSize(pixels);
        // The window's font passes to its children, so the size hints below are already those of
        // the new size.
        setFont(font);
        bool fits = true;
        for (QWidget* caption : captions) {
            fits = fits && caption->sizeHint().width() <= caption->width();
        }
        if (fits) {
            break;
        }
    }
    showReportPath();  // shortened for the font it is shown in
}

void Form1::chooseDirectory() {
    // The dialog opens at the directory typed so far, or at home when there is none. A cancelled
    // dialog leaves Text2 alone.
    const QString typed = trimBlanks(Text2->text());
    chooseFolder(QStringLiteral("Parent Directory"), typed.isEmpty() ? QDir::homePath() : typed,
                 [this](const QString& folder) { Text2->setText(folder); });
}

void Form1::addSkipFolder() {
    const QString parent = trimBlanks(Text2->text());
    chooseFolder(QStringLiteral("Sub-Directory to Skip"),
                 parent.isEmpty() ? QDir::homePath() : parent, [this](const QString& folder) {
                     // Read when the folder is chosen, not at the click. Blanks at the end go
                     // first, so that a ";" in front of them is found: "a; " and "a" both become
                     // "a;/t/b" for the folder /t/b, and an empty field gets "/t/b" alone.
                     QString skip = Text6->text();
                     while (skip.endsWith(u' ')) {
                         skip.chop(1);
                     }
                     if (!skip.isEmpty() && !skip.endsWith(u';')) {
                         skip += u';';
                     }
                     Text6->setText(skip + folder);
                 });
}

// `chosen` runs later, from the event loop, when the dialog is accepted; a cancel does not call
// it. It must therefore not refer to the caller's locals.
void Form1::chooseFolder(const QString& title, const QString& from,
                         std::function<void(const QString&)> chosen) {
    auto* dialog = new QFileDialog(this, title, from);
    dialog->setObjectName(QStringLiteral("FolderDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // open() does not wait for the dialog, so no caller is left to delete it; it deletes itself
    // when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [chosen = std::move(chosen)](const QString& folder) { chosen(folder); });
    dialog->open();
}

}  // namespace tw
