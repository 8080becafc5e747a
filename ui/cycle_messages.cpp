#include "ui/cycle_messages.h"

namespace tw {
namespace {

QString textOf(const std::string& text) {
    return QString::fromStdString(text);
}

// "Title: text", as a sentence that another may follow.
QString sentence(const Notice& notice) {
    QString text = textOf(notice.title);
    if (!notice.text.empty()) {
        text += QStringLiteral(": ") + textOf(notice.text);
    }
    return text;
}

void appendSentence(QString& text, const QString& next) {
    if (!text.isEmpty()) {
        if (!text.endsWith(u'.')) {
            text += u'.';
        }
        text += u' ';
    }
    text += next;
}

}  // namespace

CycleMessages::CycleMessages(std::chrono::milliseconds mailWait, QObject* parent)
    : QObject(parent) {
    mailWait_.setSingleShot(true);
    mailWait_.setInterval(mailWait);
    connect(&mailWait_, &QTimer::timeout, this, &CycleMessages::showHeld);
}

void CycleMessages::cycleEnded(const CycleWords& words, bool mailed) {
    showHeld();  // a cycle run at once after another: that one's message first
    if (words.summary.empty()) {
        return;  // stopped: it tells nothing
    }
    if (!words.sameTroubleAsBefore) {
        setTrouble(words.troubles);
    }
    if (mailed) {
        ++mailsOut_;
        held_ = words;
        mailWait_.start();
        return;
    }
    show(words);
}

void CycleMessages::mailEnded(const MailEnd& end) {
    // Mails end in the order they were handed over, and the held message is the last
    // cycle's: the mail that ends is its own when it was the only one out.
    if (!end.kept && mailsOut_ > 0) {
        --mailsOut_;
        if (held_ && mailsOut_ == 0) {
            if (end.failed) {
                held_->troubles.push_back(*end.notice);
                setTrouble(held_->troubles);
            }
            showHeld();
            return;
        }
    }
    if (!end.notice) {
        return;
    }
    if (end.failed) {
        addTrouble(*end.notice);
    }
    emit message({textOf(end.notice->title), textOf(end.notice->text), end.failed, false});
}

void CycleMessages::troubleMet(const Notice& trouble) {
    addTrouble(trouble);
    emit message({textOf(trouble.title), textOf(trouble.text), true, false});
}

void CycleMessages::forgetTrouble() {
    setTrouble({});
}

QString CycleMessages::troubleText() const {
    QStringList lines;
    for (const Notice& trouble : trouble_) {
        lines << sentence(trouble);
    }
    return lines.join(u'\n');
}

void CycleMessages::show(const CycleWords& words) {
    const std::vector<Notice>& troubles = words.troubles;
    if (words.changes.empty() && troubles.empty()) {
        return;
    }
    TrayMessage shown;
    shown.warning = !troubles.empty();
    shown.opensChanges = !words.changes.empty();
    auto rest = troubles.begin();
    if (shown.opensChanges) {
        shown.title = QStringLiteral("Treewarden");
        shown.text = textOf(words.changes);
    } else {
        shown.title = textOf(rest->title);
        shown.text = textOf(rest->text);
        ++rest;
    }
    for (; rest != troubles.end(); ++rest) {
        appendSentence(shown.text, sentence(*rest));
    }
    emit message(shown);
}

void CycleMessages::showHeld() {
    mailWait_.stop();
    if (held_) {
        const CycleWords words = std::move(*held_);
        held_.reset();
        show(words);
    }
}

void CycleMessages::addTrouble(const Notice& trouble) {
    std::vector<Notice> standing = trouble_;
    standing.push_back(trouble);
    setTrouble(std::move(standing));
}

void CycleMessages::setTrouble(std::vector<Notice> trouble) {
    if (trouble != trouble_) {
        trouble_ = std::move(trouble);
        emit troubleChanged();
    }
}

}  // namespace tw
