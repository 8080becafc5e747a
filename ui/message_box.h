#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace tw {

// What a scripted answer sees of a box.
struct MessageBoxRecord {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

// Every message box of the program goes through here, so that tests can answer boxes
// instead of a person: a modal box would otherwise block the test inside the call that
// opens it.
class MessageBox {
  public:
    static QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                                   const QString& text);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title,
                                               const QString& text);
    // Yes or No, Yes the default.
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                                const QString& text);

    // While set, boxes are not shown: the answerer sees each one and gives the button.
    using Answerer = std::function<QMessageBox::StandardButton(const MessageBoxRecord&)>;
    static void setAnswerer(Answerer answerer);
    // The next box only is answered with `answer`, without being shown.
    static void setNextAnswer(QMessageBox::StandardButton answer);

  private:
    static QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);
};

}  // namespace tw
