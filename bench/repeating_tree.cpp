/*
 * Fills a folder with empty files whose names repeat from place to place, until a wanted count is
 * reached. RepeatingTree first draws a fixed table of packages, then build() calls one content
 * method after another, choosing the kind furthest behind its share. Those methods create paths
 * through a TreeWriter, whose count of new files tells each loop when to end. Random choices share
 * one generator, except those that make up a package, so an added draw shifts all that follows.
 */
#include "repeating_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw::bench {
namespace {

constexpr std::array<std::string_view, 24> kSyllables = {
    "lo",  "da", "sh",   "ex", "pre", "ss",  "mo",  "ment", "ax",   "ios", "re",   "act",
    "vue", "ts", "node", "fs", "ch",  "alk", "yar", "gs",   "jest", "web", "pack", "ly"};

constexpr std::array<std::string_view, 12> kModules = {
    "utils.js",  "parse.js",  "core.js",  "helpers.js", "constants.js", "types.js",
    "errors.js", "stream.js", "debug.js", "format.js",  "config.js",    "compat.js"};

constexpr std::array<std::string_view, 8> kPythonPackages = {"core",   "utils", "api",     "models",
                                                             "parser", "io",    "plugins", "tests"};

constexpr std::array<std::string_view, 12> kEvents = {"Holiday", "Birthday", "Garden",  "Trip",
                                                      "Wedding", "School",   "Beach",   "Party",
                                                      "Hike",    "Family",   "Concert", "Snow"};

constexpr std::array<std::string_view, 10> kDocumentFolders = {
    "Invoices", "Letters", "Reports", "Taxes", "Contracts",
    "Notes",    "Scans",   "Work",    "Home",  "Old"};

constexpr std::array<std::string_view, 10> kDocumentStems = {
    "invoice", "letter", "report", "minutes", "contract", "notes", "scan", "budget", "plan", "cv"};

constexpr std::array<std::string_view, 6> kDocumentExtensions = {".pdf",  ".docx", ".odt",
                                                                 ".xlsx", ".txt",  ".md"};

// Creates folders and empty files below a root and counts the files.
class TreeWriter {
  public:
    explicit TreeWriter(std::string root) : root_(std::move(root)) {}

    // Makes `relative` and the folders above it.
    void folder(const std::string& relative) {
        // Each turn adds one part of the path and makes that folder: for "a/b" first root/a, then
        // root/a/b. An empty path still takes one turn, since 0 <= 0, and makes the root itself.
        std::string path = root_;
        std::size_t start = 0;
        while (start <= relative.size()) {
            const std::size_t slash = relative.find('/', start);
            const std::size_t end = slash == std::string::npos ? relative.size() : slash;
            path += "/";
            path.append(relative, start, end - start);
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
                throw std::runtime_error("cannot create " + path);
            }
            start = end + 1;
        }
    }

    // Needs the folder to exist already. fchmod sets the mode again because the umask may have
    // taken bits from the one given to open.
    void file(const std::string& folderRelative, std::string_view name, mode_t mode = 0644) {
        const std::string path = root_ + "/" + folderRelative + "/" + std::string(name);
        // O_EXCL makes an existing name fail with EEXIST, so that files_ counts a path once, and
        // files from before this run not at all.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) {
            return;  // a name picked twice for one folder
        }
        if (fd < 0) {
            throw std::runtime_error("cannot create " + path);
        }
        ::fchmod(fd, mode);
        ::close(fd);
        ++files_;
    }

    std::size_t files() const { return files_; }

  private:
    std::string root_;
    std::size_t files_ = 0;
};

// The files of one package, the same wherever it is installed.
struct Package {
    std::string name;
    std::vector<std::string> modules;      // its own module names
    std::vector<std::string> subpackages;  // Python packages inside it
    bool changelog = false;
    bool types = false;
    bool dist = false;
};

class RepeatingTree {
  public:
    RepeatingTree(const std::string& root, std::size_t files, std::uint32_t seed)
        : out_(root), target_(files), random_(seed) {
        // Each package has a seed of its own, which leaves random_ untouched here. With seed 1 the
        // package seeds run from 7919 to 15918; larger products wrap around in 32 bits.
        for (std::size_t k = 0; k < 8000; ++k) {
            packages_.push_back(makePackage(seed * 7919U + static_cast<std::uint32_t>(k)));
        }
    }

    // The parts of the tree in turn, each while it holds less than its share of the files.
    void build() {
        // The root has to come first: folder() with a longer path starts one level below it.
        out_.folder("");
        struct Part {
            double share;
            void (RepeatingTree::*make)(std::size_t);
            std::size_t files = 0;
        };
        std::array<Part, 6> parts = {{{0.15, &RepeatingTree::nodeProject},
                                      {0.10, &RepeatingTree::pythonProject},
                                      {0.01, &RepeatingTree::systemImage},
                                      {0.30, &RepeatingTree::sourceRepository},
                                      {0.25, &RepeatingTree::photoFolder},
                                      {0.19, &RepeatingTree::documents}}};
        // Every call adds at least one file, as its budget is at least 1, so the loop ends. A part
        // finishes the group it has begun, so the tree may end somewhat above the target.
        while (out_.files() < target_) {
            // Negative when a part has fewer files than its share. If a node project has made the
            // first 1000 files, its lag is 1000 - 150 = 850 and that of the source repositories 0
            // - 300 = -300, the lowest, so a repository comes next.
            const auto lag = [this](const Part& part) {
                return static_cast<double>(part.files) -
                       part.share * static_cast<double>(out_.files());
            };
            Part* behind = &parts[0];
            for (Part& part : parts) {
                // Strictly less, so a tie goes to the earlier part; at the start all lags are 0
                // and a node project is made.
                if (lag(part) < lag(*behind)) {
                    behind = &part;
                }
            }
            const std::size_t before = out_.files();
            (this->*behind->make)(target_ - before);
            behind->files += out_.files() - before;
        }
    }

  private:
    std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }
    bool chance(unsigned percent) { return random_() % 100 < percent; }

    // Takes the generator as an argument, so that makePackage() can use its own and leave random_
    // alone. Two syllables give at most 24 * 24 = 576 words, which is why short names recur.
    static std::string word(std::mt19937& random, std::size_t syllables) {
        std::string text;
        for (std::size_t i = 0; i < syllables; ++i) {
            text += kSyllables[random() % kSyllables.size()];
        }
        return text;
    }
    std::string word(std::size_t syllables) { return word(random_, syllables); }

    static Package makePackage(std::uint32_t seed) {
        std::mt19937 random(seed);
        Package package;
        package.name = word(random, 2 + random() % 3) + "-" + std::to_string(random() % 1000);
        // From 2 to 61 modules. About a quarter take a common name with its ".js"; the others are
        // bare words without an extension.
        for (std::size_t m = 0, count = 2 + random() % 60; m < count; ++m) {
            package.modules.push_back(random() % 4 == 0
                                          ? std::string(kModules[random() % kModules.size()])
                                          : word(random, 2 + random() % 2));
        }
        for (std::size_t k = 0, count = random() % 3; k < count; ++k) {
            package.subpackages.emplace_back(kPythonPackages[random() % kPythonPackages.size()]);
        }
        package.changelog = random() % 2 == 0;
        package.types = random() % 5 < 2;
        package.dist = random() % 10 < 3;
        return package;
    }

    // A popular package far more often than a rare one, as dependencies go.
    const Package& package() {
        // Squaring u crowds the low indexes: u = 0.5 gives 0.25 * 8000 = 2000, so half of the
        // draws fall on the first quarter of the table, and a tenth, with u below 0.1, on the
        // first 80 packages. As u stays below 1, the index stays inside the table.
        const double u = std::uniform_real_distribution<double>(0, 1)(random_);
        return packages_[static_cast<std::size_t>(u * u * static_cast<double>(packages_.size()))];
    }

    std::string projectFolder() {
        // The counter keeps two projects apart even when they draw the same word.
        // sourceRepository() counts on with the same counter.
        return "home/projects/" + word(3) + "-" + std::to_string(++projects_);
    }

    // True once `budget` files were made since `start` or the whole tree has reached its target.
    // Callers ask between groups of files, so the last group can go past either limit.
    bool full(std::size_t budget, std::size_t start) const {
        return out_.files() - start >= budget || out_.files() >= target_;
    }

    void nodePackage(const std::string& folder, const Package& package, int depth) {
        out_.folder(folder + "/lib");
        out_.file(folder, "package.json");
        out_.file(folder, "index.js");
        out_.file(folder, "README.md");
        out_.file(folder, "LICENSE");  // no dot: not tracked
        if (package.changelog) {
            out_.file(folder, "CHANGELOG.md");
        }
        if (package.types) {
            out_.file(folder, "index.d.ts");
        }
        for (const std::string& module : package.modules) {
            out_.file(folder + "/lib", module.ends_with(".js") ? module : module + ".js");
        }
        if (package.dist) {
            out_.folder(folder + "/dist");
            out_.file(folder + "/dist", package.name + ".min.js");
            out_.file(folder + "/dist", package.name + ".min.js.map");
        }
        // Nested packages are written with depth 1 and nest no further, so the deepest path is
        // node_modules/a/node_modules/b. About 15 in 100 packages take 1 to 3 others.
        if (depth == 0 && chance(15)) {
            for (std::size_t k = 0, count = 1 + pick(3); k < count; ++k) {
                // `this->` is needed because the parameter `package` hides the method.
                const Package& inner = this->package();
                nodePackage(folder + "/node_modules/" + inner.name, inner, 1);
            }
        }
    }

    void nodeProject(std::size_t left) {
        const std::size_t start = out_.files();
        const std::string project = projectFolder();
        out_.folder(project + "/src/components");
        out_.folder(project + "/test");
        for (const char* name : {"package.json", "package-lock.json", "README.md", "index.js",
                                 ".gitignore", ".eslintrc.json"}) {
            out_.file(project, name);
        }
        out_.file(project + "/src", "index.js");
        out_.file(project + "/src", "app.js");
        out_.file(project + "/test", "index.test.js");
        for (std::size_t c = 0, count = pick(30); c < count; ++c) {
            const std::string component = project + "/src/components/" + word(2);
            out_.folder(component);
            out_.file(component, "index.js");
            out_.file(component, word(2) + ".css");
            out_.file(component, word(2) + ".test.js");
        }
        const std::size_t budget = std::min<std::size_t>(left, 400 + pick(3000));
        while (!full(budget, start)) {
            const Package& dependency = package();
            nodePackage(project + "/node_modules/" + dependency.name, dependency, 0);
        }
    }

    // With `compiled`, n modules of different stems give 2n + 1 files: a .py and a .pyc for each,
    // and __init__.py. A project's own package is written without __pycache__.
    void pythonPackage(const std::string& folder, const Package& package, bool compiled) {
        out_.folder(compiled ? folder + "/__pycache__" : folder);
        out_.file(folder, "__init__.py");
        for (const std::string& module : package.modules) {
            // For a bare word find() gives npos and substr() takes all of it, while "parse.js" is
            // cut to "parse".
            const std::string stem = module.substr(0, module.find('.'));
            out_.file(folder, stem + ".py");
            if (compiled) {
                out_.file(folder + "/__pycache__", stem + ".cpython-311.pyc");
            }
        }
    }

    void pythonProject(std::size_t left) {
        const std::size_t start = out_.files();
        const std::string project = projectFolder();
        out_.folder(project);
        for (const char* name : {"setup.py", "README.md", "requirements.txt", "pyproject.toml"}) {
            out_.file(project, name);
        }
        // Seeded from random_ instead of taken from the table, so that the project's modules are
        // not those of a shared package. Its name and subpackages are not used.
        const Package own = makePackage(static_cast<std::uint32_t>(random_()));
        pythonPackage(project + "/" + word(2), own, false);
        const std::string sitePackages = project + "/venv/lib/python3.11/site-packages";
        const std::size_t budget = std::min<std::size_t>(left, 300 + pick(2000));
        while (!full(budget, start)) {
            const Package& dependency = package();
            const std::string folder = sitePackages + "/" + dependency.name;
            pythonPackage(folder, dependency, true);
            const std::string inFolder = folder + "/";
            for (const std::string& sub : dependency.subpackages) {
                pythonPackage(inFolder + sub, dependency, true);
            }
            // The version comes from the module count, so a package has the same one everywhere:
            // 17 modules give "-1.17.dist-info".
            const std::string info =
                folder + "-1." + std::to_string(dependency.modules.size()) + ".dist-info";
            out_.folder(info);
            out_.file(info, "METADATA");  // these two have no dot: not tracked
            out_.file(info, "RECORD");
            out_.file(info, "top_level.txt");
        }
    }

    // Cameras number their pictures from IMG_0001 again once they pass IMG_9999.
    void photoFolder(std::size_t left) {
        const std::size_t start = out_.files();
        const std::string year = std::to_string(2005 + pick(20));
        const std::string yearFolder = "home/Pictures/" + year + "/" + year + "-";
        const std::size_t budget = std::min<std::size_t>(left, 200 + pick(1500));
        while (!full(budget, start)) {
            char day[8];
            // Days stop at 28 so that the date exists in every month.
            std::snprintf(day, sizeof day, "%02zu-%02zu", 1 + pick(12), 1 + pick(28));
            std::string folder = yearFolder + day;
            folder.append(" ").append(kEvents[pick(kEvents.size())]);
            out_.folder(folder);
            for (std::size_t k = 0, count = 20 + pick(200); k < count; ++k) {
                char name[24];
                // camera_ runs on across folders and calls: 0 gives IMG_0001, 9998 gives IMG_9999
                // and 9999 gives IMG_0001 again. Steps of 1 or 2 leave gaps, so the numbers come
                // round after about 6666 pictures.
                std::snprintf(name, sizeof name, "IMG_%04zu.JPG", camera_ % 9999 + 1);
                camera_ += 1 + pick(2);
                out_.file(folder, name, chance(5) ? 0600 : 0644);
            }
        }
    }

    // A container image or chroot: the same packages' documentation as every other one.
    void systemImage(std::size_t left) {
        const std::size_t start = out_.files();
        const std::string image = "var/lib/images/" + word(2) + "-" + std::to_string(++images_);
        const std::size_t budget = std::min<std::size_t>(left, 1000 + pick(4000));
        // A package picked again adds at most the optional files it lacked. The budget, 4999 at
        // most, must stay below what the 8000 packages can fill, or the loop would never end.
        while (!full(budget, start)) {
            const std::string folder = image + "/usr/share/doc/" + package().name;
            out_.folder(folder);
            out_.file(folder, "changelog.Debian.gz");
            out_.file(folder, "copyright");  // no dot: not tracked
            if (chance(30)) {
                out_.file(folder, "changelog.gz");
            }
            if (chance(20)) {
                out_.file(folder, "NEWS.Debian.gz");
            }
            if (chance(10)) {
                out_.file(folder, "README.Debian");
            }
        }
    }

    // Sources of names of their own, with the build file of every folder and the sample
    // hooks git puts in every clone.
    void sourceRepository(std::size_t left) {
        const std::size_t start = out_.files();
        const std::string repository = "home/src/" + word(2) + "-" + std::to_string(++projects_);
        out_.folder(repository + "/.git/hooks");
        for (const char* hook :
             {"applypatch-msg", "commit-msg", "fsmonitor-watchman", "post-update", "pre-applypatch",
              "pre-commit", "pre-merge-commit", "pre-push", "pre-rebase", "pre-receive",
              "prepare-commit-msg", "push-to-checkout", "update"}) {
            out_.file(repository + "/.git/hooks", std::string(hook) + ".sample");
        }
        out_.file(repository, "README.md");
        out_.file(repository, "CMakeLists.txt");
        const std::size_t budget = std::min<std::size_t>(left, 200 + pick(3000));
        while (!full(budget, start)) {
            const std::string folder = repository + "/" + word(2) + "/" + word(2);
            out_.folder(folder);
            out_.file(folder, "CMakeLists.txt");
            for (std::size_t k = 0, count = 5 + pick(40); k < count; ++k) {
                static constexpr std::array<std::string_view, 6> kSuffixes = {".c",  ".h",  ".cpp",
                                                                              ".py", ".go", ".rs"};
                // pick(6) has to follow the size of kSuffixes. Five syllables allow up to 24^5,
                // nearly 8 million, stems, so these names hardly repeat.
                out_.file(folder, word(3) + "_" + word(2) + std::string(kSuffixes[pick(6)]));
            }
        }
    }

    // Mostly names of their own.
    void documents(std::size_t left) {
        const std::size_t start = out_.files();
        const std::size_t budget = std::min<std::size_t>(left, 100 + pick(800));
        while (!full(budget, start)) {
            const std::string folder =
                "home/Documents/" + std::string(kDocumentFolders[pick(kDocumentFolders.size())]) +
                "/" + std::to_string(2010 + pick(15)) + "/" + word(2);
            out_.folder(folder);
            for (std::size_t k = 0, count = 5 + pick(40); k < count; ++k) {
                const std::string name =
                    std::string(kDocumentStems[pick(kDocumentStems.size())]) + "-" +
                    std::to_string(pick(1000000)) +
                    std::string(kDocumentExtensions[pick(kDocumentExtensions.size())]);
                out_.file(folder, name);
            }
        }
    }

    TreeWriter out_;
    std::size_t target_;
    std::mt19937 random_;
    // Filled by the constructor and unchanged afterwards, since package() hands out references
    // into it that nodePackage() holds while it recurses.
    std::vector<Package> packages_;
    std::size_t projects_ = 0;
    std::size_t images_ = 0;
    std::size_t camera_ = 0;
};

}  // namespace

void buildRepeatingTree(const std::string& root, std::size_t files, std::uint32_t seed) {
    // The object lives for this call only. A folder or file that cannot be created ends the build
    // with a std::runtime_error, and what was made until then stays on the disk.
    RepeatingTree(root, files, seed).build();
}

}  // namespace tw::bench
