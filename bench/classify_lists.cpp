/*
 * Builds the pairs of entry lists that the classification benchmarks compare. The two seeded
 * builders draw a baseline from one Maker, copy it as plain strings and change the copy;
 * changedLists() goes on drawing from the same Maker, so its changes depend on the draws before
 * them. sharedNameLists() uses no random numbers and writes both lists in one loop. The builders
 * end in sortedPair(), since their edits leave the strings in no useful order.
 */
#include "classify_lists.h"

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "monitor/by_name/entry_list.h"
#include "monitor/by_name/file_entry.h"

namespace tw::bench {
namespace {

constexpr std::array<std::string_view, 16> kFolderNames = {
    "Docs", "src",  "2023",     "Photos", "backup",  "Reports", "Music",  "data",
    "old",  "test", "Invoices", "drafts", "Letters", "misc",    "vendor", "New Folder"};

constexpr std::array<std::string_view, 8> kStems = {"IMG_",   "report", "notes", "invoice-",
                                                    "track ", "data-",  "scan",  "chapter"};

constexpr std::array<std::string_view, 8> kExtensions = {".jpg", ".txt",  ".pdf", ".docx",
                                                         ".cpp", ".json", ".mp3", ".tar.gz"};

class Maker {
  public:
    // At least one folder, so that folder() never divides by zero: 5 entries would give 5 / 10 =
    // 0. For 1,000,000 entries there are 100,000 folders and a span of 40,000,000 numbers.
    Maker(std::size_t entries, std::uint32_t seed)
        : random_(seed), folders_(std::max<std::size_t>(1, entries / 10)), span_(entries * 40) {}

    // One of the tree's folders: a repeated name with a number, so some thousands of
    // folder names stand for a hundred thousand folders.
    std::string folder() {
        // The two remainders repeat together after 10,000 folders: k = 3 and k = 10,003 both give
        // "Photos 3".
        const std::size_t k = pick(folders_);
        return std::string(kFolderNames[k % kFolderNames.size()]) + " " + std::to_string(k % 5000);
    }
    std::string name() {
        return std::string(kStems[pick(kStems.size())]) + std::to_string(pick(span_)) +
               std::string(kExtensions[pick(kExtensions.size())]);
    }
    // About one file in twenty is executable; no other modes are drawn here, which the changes
    // below rely on.
    unsigned mode() { return pick(20) == 0 ? 0755U : 0644U; }
    // The bound must not be zero.
    std::size_t pick(std::size_t bound) { return random_() % bound; }

  private:
    std::mt19937_64 random_;
    std::size_t folders_;
    std::size_t span_;  // so many numbers that a name seldom stands in two folders
};

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find(';'));
}

// Skips the first semicolon and the one character after it, then reads up to the next semicolon.
// The names and folders made here hold no semicolon themselves.
std::string folderOf(const std::string& entry) {
    const auto first = entry.find(';') + 2;
    return entry.substr(first, entry.find(';', first) - first);
}

ListPair sortedPair(const std::vector<std::string>& baseline,
                    const std::vector<std::string>& current) {
    ListPair lists{EntryList(baseline), EntryList(current)};
    sortEntries(lists.baseline);
    sortEntries(lists.current);
    return lists;
}

// The baseline of changedLists(), as strings.
std::vector<std::string> baselineEntries(Maker& make, std::size_t entries) {
    std::vector<std::string> baseline;
    baseline.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        baseline.push_back(makeFileEntry(make.name(), make.folder(), make.mode()));
    }
    return baseline;
}

}  // namespace

ListPair changedLists(std::size_t entries, double percent, std::uint32_t seed) {
    Maker make(entries, seed);
    const std::vector<std::string> baseline = baselineEntries(make, entries);
    std::vector<std::string> current = baseline;
    // Rounded down: 250,000 entries at 1% give 2,500 changes, of which the first four kinds get
    // 417 each and the last two 416.
    const auto changes = static_cast<std::size_t>(static_cast<double>(entries) * percent / 100);
    for (std::size_t i = 0; i < changes; ++i) {
        // The draw may hit an entry that was already changed, so slightly fewer entries than this
        // can differ in the end. A copy comes before each deletion, so the list never gets shorter
        // than it began.
        std::string& entry = current[make.pick(current.size())];
        switch (i % 6) {
            case 0:  // moved
                entry = makeFileEntry(nameOf(entry), make.folder(), 0644);
                break;
            case 1:  // copied
                // The new string is complete before push_back() can reallocate the vector; `entry`
                // must not be used after it.
                current.push_back(makeFileEntry(nameOf(entry), make.folder(), 0644));
                break;
            case 2:  // deleted
                // Fills the gap with the last entry instead of shifting the rest; sorting later
                // makes the order irrelevant.
                entry = std::move(current.back());
                current.pop_back();
                break;
            case 3:  // added
                current.push_back(makeFileEntry(make.name(), make.folder(), 0644));
                break;
            case 4:  // renamed
                entry = makeFileEntry(make.name(), folderOf(entry), 0644);
                break;
            default:  // chmod-ed
                // Mode 0600 is never drawn for the baseline, so this differs from any baseline
                // entry.
                entry = makeFileEntry(nameOf(entry), folderOf(entry), 0600);
                break;
        }
    }
    return sortedPair(baseline, current);
}

ListPair allChangedLists(std::size_t entries, std::uint32_t seed) {
    Maker make(entries, seed);
    const std::vector<std::string> baseline = baselineEntries(make, entries);
    std::vector<std::string> current = baseline;
    for (std::string& entry : current) {
        // 0640 is neither of the modes that mode() draws, so no entry keeps its old attributes.
        entry = makeFileEntry(nameOf(entry), folderOf(entry), 0640);
    }
    return sortedPair(baseline, current);
}

ListPair sharedNameLists(std::size_t group, SharedName shape) {
    std::vector<std::string> baseline;
    std::vector<std::string> current;
    for (std::size_t i = 0; i < group; ++i) {
        const std::string folder =
            shape == SharedName::OneFolder ? "Docs" : "Folder " + std::to_string(i);
        baseline.push_back(makeFileEntry("same.txt", folder, 0644));
        switch (shape) {
            case SharedName::AllMoved:
                // With a group of 500, 500 old folders face 500 new ones: 250,000 pairs.
                current.push_back(makeFileEntry("same.txt", "Moved " + std::to_string(i), 0644));
                break;
            case SharedName::HalfDeleted:
                // The first half stays as it was. With a group of 1,000, 500 deleted files face
                // 500 remaining ones, 250,000 pairs out of 1,000,000.
                if (i < group / 2) {
                    current.push_back(baseline.back());
                }
                break;
            case SharedName::OneFolder:
                // The baseline holds the same entry `group` times; here even positions repeat it
                // and odd ones change its mode.
                current.push_back(makeFileEntry("same.txt", folder, i % 2 == 0 ? 0644 : 0600));
                break;
        }
    }
    return sortedPair(baseline, current);
}

}  // namespace tw::bench
