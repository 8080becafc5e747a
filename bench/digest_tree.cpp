// Reads every regular file below a folder for its SHA-256 with the digest pool, as filling
// digests in and verifying a tree do, for bench/digest_rounds to time against sha256sum and
// AIDE on the same tree:
//   digest_tree ROOT [--threads N] [--read-size BYTES] [--idle] [--list]
//   digest_tree --single FILE [--read-size BYTES]
// ROOT: prints "files=... bytes=... unreadable=... changed=... seconds=..." (the seconds of
// the reading alone, after the walk); --list prints "DIGEST  PATH" lines in sha256sum's form
// instead, to check the digests against it. --single reads one file on this thread alone.
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/digest_pool.h"
#include "platform/file_digest.h"

namespace {

// `root` holds the folder to walk or, with --single, the one file to read.
struct Arguments {
    std::string root;
    bool single = false;
    tw::DigestPool::Options options;
    bool list = false;
};

// Reads the arguments from left to right; an option with a value moves `k` past it, so in
// "--threads 4 /data" the 4 is never taken for the root. An option whose value is absent falls
// through to the last branch and is refused, as is a second folder.
bool parse(int argc, char** argv, Arguments& arguments) {
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        const bool hasValue = k + 1 < argc;
        if (argument == "--threads" && hasValue) {
            arguments.options.threads = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
        } else if (argument == "--read-size" && hasValue) {
            arguments.options.readSize = std::strtoul(argv[++k], nullptr, 10);
        } else if (argument == "--idle") {
            arguments.options.idleIo = true;
        } else if (argument == "--list") {
            arguments.list = true;
        } else if (argument == "--single" && hasValue) {
            arguments.single = true;
            arguments.root = argv[++k];
        } else if (arguments.root.empty() && argument[0] != '-') {
            arguments.root = argument;
        } else {
            return false;
        }
    }
    // Also refuses an empty root, which the loop lets through.
    return !arguments.root.empty();
}

// The steady clock does not jump when the system time is set.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

tw::FileDescriptor openForReading(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting for a writer on a named pipe, which matters if a path was replaced after
    // the walk.
    return tw::FileDescriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

int digestOne(const Arguments& arguments) {
    const tw::FileDescriptor file = openForReading(arguments.root);
    tw::FileDigester digester(arguments.options.readSize);
    // Opening the file and setting up the digester stay outside the measured time.
    const auto start = std::chrono::steady_clock::now();
    const tw::DigestResult result = digester.digest(file.get(), arguments.root);
    const double seconds = secondsSince(start);
    if (!result.ok()) {
        std::fprintf(stderr, "digest_tree: %s gave no digest\n", arguments.root.c_str());
        return 1;
    }
    std::printf("%s  %s\nbytes=%lld seconds=%.4f\n", result.digest().hex().c_str(),
                arguments.root.c_str(), static_cast<long long>(result.stamp().size), seconds);
    return 0;
}

// Walks the tree first, then lets the pool read the files, then counts and prints. A job's id is
// its position in both `paths` and `results`, which ties the three steps together. Files without a
// digest are counted but do not change the exit status, unlike in digestOne().
int digestTree(const Arguments& arguments) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::vector<tw::DigestJob> jobs;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             arguments.root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Asks about the entry itself, so a link to a regular file is left out.
        const fs::file_status status = it->symlink_status(error);
        if (fs::is_regular_file(status)) {
            // The id is taken before the path is appended: the first job gets 0 and its path then
            // lands at position 0. Swapping the two lines would shift the ids by one.
            jobs.push_back({paths.size(), it->file_size(error)});
            paths.push_back(it->path().string());
        }
    }
    // Sized in advance so that results can be stored by id. A job that delivers nothing stays
    // abandoned and adds to neither count below.
    std::vector<tw::DigestResult> results(paths.size(), tw::DigestResult::abandoned());
    tw::DigestPool pool(arguments.options);
    const auto start = std::chrono::steady_clock::now();
    pool.run(
        jobs,
        [&](std::uint64_t id) {
            tw::JobFile opened{openForReading(paths[id]), paths[id], {}};
            // A file that did not open still goes back to the pool, with the error beside its
            // invalid descriptor.
            if (!opened.file.valid()) {
                opened.error = tw::lastIoError("open", paths[id]);
            }
            return opened;
        },
        [&](std::span<tw::JobDigest> batch) {
            for (tw::JobDigest& done : batch) {
                // Storing by id keeps the results in the order of the walk, whatever order the
                // batches arrive in.
                results[done.id] = std::move(done.result);
            }
        });
    // Taken before the counting and printing, so that output does not add to the time.
    const double seconds = secondsSince(start);
    long unreadable = 0;
    long changed = 0;
    for (std::size_t k = 0; k < results.size(); ++k) {
        const tw::DigestResult& result = results[k];
        // The list leaves out files that gave no digest, so it can be shorter than the walk.
        if (result.ok() && arguments.list) {
            std::printf("%s  %s\n", result.digest().hex().c_str(), paths[k].c_str());
        }
        unreadable += result.outcome() == tw::DigestResult::Outcome::Unreadable ? 1 : 0;
        changed += result.outcome() == tw::DigestResult::Outcome::ChangedWhileRead ? 1 : 0;
    }
    if (!arguments.list) {
        // The bytes are the pool's own count, not the sum of the sizes seen during the walk.
        std::printf("files=%zu bytes=%llu unreadable=%ld changed=%ld seconds=%.4f\n", paths.size(),
                    static_cast<unsigned long long>(pool.progress().bytesDone.load()), unreadable,
                    changed, seconds);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parse(argc, argv, arguments)) {
        std::fprintf(stderr,
                     "usage: digest_tree ROOT [--threads N] [--read-size BYTES] [--idle] "
                     "[--list]\n       digest_tree --single FILE [--read-size BYTES]\n");
        return 2;
    }
    return arguments.single ? digestOne(arguments) : digestTree(arguments);
}
