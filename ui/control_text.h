#pragma once

#include <QString>
#include <string>

#include "platform/text.h"

namespace tw {

// The text of a control without the blanks around it (tabs stay), as the settings are
// trimmed.
inline QString trimBlanks(const QString& text) {
    const std::string bytes = text.toStdString();
    return QString::fromStdString(std::string(trimBlanks(std::string_view(bytes))));
}

}  // namespace tw
