#pragma once

#include <QObject>
#include <QString>

namespace tw {

// Opens the report with the desktop's application for text files, and says when that fails.
// The desktop services only tell whether they could start xdg-open, not whether it found an
// application, so xdg-open (when it is on the PATH) is run here and its exit status heard.
class ReportOpener : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    void open(const QString& path);

  signals:
    // Why the report could not be opened, in a sentence for the user.
    void failed(const QString& reason);
};

}  // namespace tw
