/*
 * Each static box call ends in one private function, which asks three sources in turn: a one-shot
 * answer, then a lasting answerer, then a real modal box. The two scripted sources live in
 * function-local statics, shared by the whole process and empty until a setter fills them.
 */
#include "ui/message_box.h"

#include <optional>
#include <utility>

namespace tw {
namespace {

MessageBox::Answerer& answerer() {
    static MessageBox::Answerer instance;
    return instance;
}

std::optional<QMessageBox::StandardButton>& nextAnswer() {
    static std::optional<QMessageBox::StandardButton> instance;
    return instance;
}

}  // namespace

QMessageBox::StandardButton MessageBox::information(QWidget* parent, const QString& title,
                                                    const QString& text) {
    return show(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBox::warning(QWidget* parent, const QString& title,
                                                const QString& text) {
    return show(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& title,
                                                 const QString& text) {
    return show(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::Yes);
}

// Stays in force until replaced; an empty function brings the real boxes back.
void MessageBox::setAnswerer(Answerer answerer_) {
    answerer() = std::move(answerer_);
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer) {
    nextAnswer() = answer;
}

QMessageBox::StandardButton MessageBox::show(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) {
    // Taking the answer also empties the slot, so it serves one box. It goes first: with both
    // sources set, this box never reaches the answerer and the following one does.
    if (auto answer = std::exchange(nextAnswer(), std::nullopt)) {
        return *answer;
    }
    if (answerer()) {
        return answerer()(MessageBoxRecord{icon, title, text});
    }
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    box.setObjectName(QStringLiteral("MessageBox"));
    // Blocks in a nested event loop until a button is chosen, so timers and other events still run
    // meanwhile.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace tw
