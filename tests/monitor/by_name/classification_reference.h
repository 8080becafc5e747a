/*
 * Compares two lists of entries such as "a.txt; Docs;420" and collects every difference twice, as
 * a readable line in List3 and as a tab-separated row in List4. A first pass reports names that
 * only List1 has, a second those that only List2 has, and a third takes the names both have and
 * looks for pairs in different folders. Names and folders are compared trimmed, but whole entries
 * are compared as they stand. The passes only append and share nothing but the output lists, so
 * the order of the calls is the order of the output.
 */
#pragma once

// Change classification written the plain way, as the loops compare every pair: the
// reference the fast classifier must equal line for line and row for row. Quadratic, for
// tests only.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw::test {

class ReferenceClassification {
  public:
    ReferenceClassification(std::vector<std::string> list1, std::vector<std::string> list2,
                            std::string periodFrom, std::string text2, const Clock& clock)
        : List1(std::move(list1)),
          List2(std::move(list2)),
          PeriodFrom(std::move(periodFrom)),
          Text2(std::move(text2)),
          clock_(clock) {}

    // The three procedures in their order.
    void run() {
        WriteNewProgram();
        WriteClosedProgram();
        WriteMovedOrCopied();
    }

    // A List1 entry counts as deleted when no List2 entry has its trimmed name, in whatever
    // folder. A name that lives on elsewhere is left to WriteMovedOrCopied.
    void WriteNewProgram() {
        const auto baseline = fieldsOf(List1);
        const auto current = fieldsOf(List2);
        for (const Fields& b : baseline) {
            bool found = false;
            for (const Fields& c : current) {
                if (c.trimmedName == b.trimmedName) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                // Name and folder go out untrimmed, so "a.txt; Docs;420" gives two blanks after
                // "From": one of the text, one of the piece.
                List3.push_back("Deleted: " + b.name + " From " + b.folder);
                List4.push_back(row("Deleted", "", b.folder, b.name));
            }
        }
    }

    void WriteClosedProgram() {
        const auto baseline = fieldsOf(List1);
        const auto current = fieldsOf(List2);
        for (const Fields& c : current) {
            bool found = false;
            for (const Fields& b : baseline) {
                if (b.trimmedName == c.trimmedName) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                List3.push_back("Added: " + c.name + " To " + c.folder);
                List4.push_back(row("Added", c.folder, "", c.name));
            }
        }
    }

    void WriteMovedOrCopied() {
        const auto baseline = fieldsOf(List1);
        const auto current = fieldsOf(List2);
        for (const Fields& c : current) {
            for (const Fields& b : baseline) {
                // Equal folders are skipped, so a change from "a.txt; X;420" to "a.txt; X;384"
                // gives nothing unless the name also stands in another folder.
                if (b.trimmedFolder == c.trimmedFolder || b.trimmedName != c.trimmedName) {
                    continue;
                }
                // Whole entries count here, the third piece included. With X;420 and Y;420 before
                // and X;384 and Y;420 now, the pair of new X and old Y gives "Copied", and the
                // pair of new Y and old X gives "Deleted".
                const bool inOld = ValueInList(c.entry, "L1");
                const bool inNew = ValueInList(b.entry, "L2");
                if (!inOld) {
                    const std::string action = inNew ? "Copied" : "Moved";
                    List3.push_back(action + ": " + c.name + " From " + b.folder + " To " +
                                    c.folder);
                    List4.push_back(row(action, c.folder, b.folder, c.name));
                } else if (!inNew) {
                    List3.push_back("Deleted: " + b.name + " From " + b.folder);
                    List4.push_back(row("Deleted", "", b.folder, b.name));
                }
            }
        }
    }

    // Looks for an entry equal in every byte. A list name other than "L1" or "L2" gives false.
    bool ValueInList(const std::string& StringToCheck, const std::string& ListToCheckIn) const {
        const std::vector<std::string>* list = nullptr;
        if (trimmed(ListToCheckIn) == "L1") {
            list = &List1;
        } else if (trimmed(ListToCheckIn) == "L2") {
            list = &List2;
        } else {
            return false;
        }
        for (const std::string& item : *list) {
            if (item == StringToCheck) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> List1;
    std::vector<std::string> List2;
    std::string PeriodFrom;
    std::string Text2;
    // Both lists grow together, so one index names the same change in each. Nothing clears them,
    // and a second run() would append.
    std::vector<std::string> List3;
    std::vector<std::string> List4;

  private:
    // An entry with its pieces 0 and 1, split and trimmed once rather than for every pair.
    struct Fields {
        std::string entry;
        std::string name;
        std::string folder;
        std::string trimmedName;
        std::string trimmedFolder;
    };
    static std::vector<Fields> fieldsOf(const std::vector<std::string>& list) {
        std::vector<Fields> fields;
        for (const std::string& entry : list) {
            const std::string name = piece(entry, 0);
            const std::string folder = piece(entry, 1);
            fields.push_back(
                {entry, name, folder, std::string(trimmed(name)), std::string(trimmed(folder))});
        }
        return fields;
    }

    // Piece `index` of the entry split at every ";", empty when there are fewer pieces.
    static std::string piece(const std::string& entry, std::size_t index) {
        // Starting with one empty piece keeps back() valid and gives an empty entry a piece 0.
        // "a;b.txt; Docs;420" has "b.txt" as piece 1.
        std::vector<std::string> pieces{""};
        for (const char c : entry) {
            if (c == ';') {
                pieces.emplace_back();
            } else {
                pieces.back().push_back(c);
            }
        }
        return index < pieces.size() ? pieces[index] : "";
    }

    static std::string_view trimmed(const std::string& text) { return trimBlanks(text); }

    static std::string noTabs(std::string text) {
        std::replace(text.begin(), text.end(), '\t', ' ');
        return text;
    }

    std::string row(const std::string& action, const std::string& dirTo, const std::string& dirFrom,
                    const std::string& name) const {
        const std::string fullName(trimmed(name));
        std::string baseName;
        std::string extension;
        // Without a dot both parts stay empty. "archive.tar.gz" gives "archive" and "gz", and the
        // middle is dropped.
        if (fullName.find('.') != std::string::npos) {
            std::vector<std::string> parts{""};
            for (const char c : fullName) {
                if (c == '.') {
                    parts.emplace_back();
                } else {
                    parts.back().push_back(c);
                }
            }
            baseName = parts.front();
            extension = parts.back();
        }
        const std::vector<std::string> fields = {action,
                                                 noTabs(dirTo),
                                                 noTabs(dirFrom),
                                                 noTabs(baseName),
                                                 noTabs(extension),
                                                 noTabs(PeriodFrom),
                                                 timestampText(clock_.wallNow()),
                                                 noTabs(std::string(trimmed(Text2)))};
        // Empty fields keep their tabs, so a row has seven tabs; noTabs keeps the texts from
        // adding more.
        std::string text = fields[0];
        for (std::size_t i = 1; i < fields.size(); ++i) {
            text += "\t" + fields[i];
        }
        return text;
    }

    // Held by reference, so the clock must outlive this object. It is read anew for each row.
    const Clock& clock_;
};

}  // namespace tw::test
