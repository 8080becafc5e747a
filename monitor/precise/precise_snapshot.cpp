#include "monitor/precise/precise_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/atomic_file.h"
#include "platform/crc32.h"
#include "platform/data_file.h"
#include "platform/text.h"

namespace tw {
namespace {

// The first line names the format; a reader of another version leaves the file alone.
constexpr std::string_view kVersionLine = "Treewarden precise snapshot 4\r\n";
constexpr std::string_view kVersionPrefix = "Treewarden precise snapshot ";
// The version before: read as it is, its files' bytes, ctimes, owners and groups unknown.
constexpr std::string_view kVersion3Line = "Treewarden precise snapshot 3\r\n";

// After the version line everything is binary: numbers as LEB128, signed ones zigzagged,
// each folder once (as the part that differs from the folder before it), then its files,
// each file's name as the part that differs from the name before it and its facts as
// differences from the file before it (files side by side were mostly made together, so
// the differences are small), and the 32 bytes of its digest when it has one. The CRC-32 of
// all that precedes it closes the file, least significant byte first. (Version 2 closed
// with a checksum of its own, and is read as another version: not trusted, so the report
// goes by name once and takes a new one.)
enum Tag : unsigned char { kEnd = 0, kFolder = 1, kFile = 2, kFileWithDigest = 3 };

constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
constexpr std::size_t kChecksumSize = 4;

std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Differences of unsigned values wrap around, so that any two values give one back exactly.
std::int64_t difference(std::uint64_t now, std::uint64_t before) {
    return static_cast<std::int64_t>(now - before);
}

std::size_t sharedPrefix(std::string_view a, std::string_view b) {
    const std::size_t most = std::min(a.size(), b.size());
    std::size_t shared = 0;
    while (shared < most && a[shared] == b[shared]) {
        ++shared;
    }
    return shared;
}

class Encoder {
  public:
    explicit Encoder(AtomicFileWriter& writer) : writer_(writer) { buffer_.reserve(kWriteChunk); }

    void byte(unsigned char value) { buffer_.push_back(static_cast<char>(value)); }
    void number(std::uint64_t value) {
        while (value >= 0x80) {
            byte(static_cast<unsigned char>(value | 0x80));
            value >>= 7;
        }
        byte(static_cast<unsigned char>(value));
    }
    void signedNumber(std::int64_t value) { number(zigzag(value)); }
    void text(std::string_view bytes) {
        number(bytes.size());
        buffer_.append(bytes);
    }
    void digest(const ContentDigest& digest) {
        buffer_.append(reinterpret_cast<const char*>(digest.bytes().data()), ContentDigest::kSize);
    }
    // The part of `now` after what it shares with `before`.
    void textAfter(std::string_view now, std::string_view before) {
        const std::size_t shared = sharedPrefix(now, before);
        number(shared);
        text(now.substr(shared));
    }
    void flushIfFull() {
        if (buffer_.size() >= kWriteChunk) {
            flush();
        }
    }
    void flush() {
        checksum_.add(buffer_);
        writer_.write(buffer_);
        buffer_.clear();
    }
    void writeChecksum() {
        flush();
        const std::uint32_t sum = checksum_.value();
        char bytes[kChecksumSize];
        for (std::size_t i = 0; i < kChecksumSize; ++i) {
            bytes[i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
        }
        writer_.write(std::string_view(bytes, kChecksumSize));
    }
    Crc32& checksum() { return checksum_; }

  private:
    AtomicFileWriter& writer_;
    std::string buffer_;
    Crc32 checksum_;
};

// Reads what follows the version line, up to the checksum, in chunks as it is asked for
// bytes, and keeps the checksum of all it read: the file is never held whole in memory.
class Decoder {
  public:
    Decoder(int fd, std::uint64_t begin, std::uint64_t end, Crc32 checksum)
        : fd_(fd), next_(begin), end_(end), checksum_(checksum) {}

    bool failed() const { return failed_; }
    bool atEnd() const { return at_ == chunk_.size() && next_ == end_; }
    const Crc32& checksum() const { return checksum_; }

    unsigned char byte() {
        if (at_ == chunk_.size() && !refill()) {
            failed_ = true;
            return kEnd;
        }
        return static_cast<unsigned char>(chunk_[at_++]);
    }
    std::uint64_t number() {
        if (chunk_.size() - at_ >= kLongestNumber) {
            return numberInChunk();
        }
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            const unsigned char next = byte();
            value |= std::uint64_t{next & 0x7FU} << shift;
            if ((next & 0x80U) == 0) {
                return value;
            }
        }
        failed_ = true;
        return 0;
    }
    std::int64_t signedNumber() { return unzigzag(number()); }
    // The bytes of a text, valid until the next call.
    std::string_view text() {
        const std::uint64_t size = number();
        if (failed_ || size > (chunk_.size() - at_) + (end_ - next_)) {
            failed_ = true;
            return {};
        }
        if (chunk_.size() - at_ >= size) {
            const std::string_view inChunk(chunk_.data() + at_, static_cast<std::size_t>(size));
            at_ += static_cast<std::size_t>(size);
            return inChunk;
        }
        text_.clear();
        while (text_.size() < size) {
            if (at_ == chunk_.size() && !refill()) {
                failed_ = true;
                return {};
            }
            const std::size_t take = std::min<std::size_t>(
                chunk_.size() - at_, static_cast<std::size_t>(size) - text_.size());
            text_.append(chunk_, at_, take);
            at_ += take;
        }
        return text_;
    }
    ContentDigest digest() {
        ContentDigest::Bytes bytes{};
        if (chunk_.size() - at_ >= bytes.size()) {
            std::memcpy(bytes.data(), chunk_.data() + at_, bytes.size());
            at_ += bytes.size();
            return ContentDigest(bytes);
        }
        for (std::uint8_t& each : bytes) {
            each = byte();
        }
        return ContentDigest(bytes);
    }
    // The inverse of Encoder::textAfter, into `value`, which holds what came before.
    void textAfter(std::string& value) {
        const std::uint64_t shared = number();
        if (shared > value.size()) {
            failed_ = true;
            return;
        }
        value.resize(static_cast<std::size_t>(shared));
        value.append(text());
    }

    // Reads the rest, for its checksum.
    void skipRest() {
        while (refill()) {
            at_ = chunk_.size();
        }
    }

  private:
    // The bytes of a number, all of them in the chunk at hand: read without a look for the
    // chunk's end at each, as most are.
    std::uint64_t numberInChunk() {
        const auto* at = reinterpret_cast<const unsigned char*>(chunk_.data() + at_);
        std::uint64_t value = 0;
        for (unsigned shift = 0, k = 0; k < kLongestNumber; shift += 7, ++k) {
            value |= std::uint64_t{at[k] & 0x7FU} << shift;
            if ((at[k] & 0x80U) == 0) {
                at_ += k + 1;
                return value;
            }
        }
        failed_ = true;
        return 0;
    }

    bool refill() {
        if (failed_ || next_ == end_) {
            return false;
        }
        chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, end_ - next_)));
        const ssize_t got = retryOnInterrupt(
            [&] { return ::pread(fd_, chunk_.data(), chunk_.size(), static_cast<off_t>(next_)); });
        if (got <= 0) {
            failed_ = true;
            return false;
        }
        chunk_.resize(static_cast<std::size_t>(got));
        next_ += static_cast<std::uint64_t>(got);
        checksum_.add(chunk_);
        at_ = 0;
        return true;
    }

    static constexpr std::uint64_t kReadChunk = std::uint64_t{1} << 16;
    static constexpr std::size_t kLongestNumber = 10;  // LEB128 bytes of 64 bits

    int fd_;
    std::uint64_t next_;  // the offset of the next chunk
    std::uint64_t end_;   // where the checksum begins
    Crc32 checksum_;
    std::string chunk_;
    std::size_t at_ = 0;
    std::string text_;
    bool failed_ = false;
};

PreciseSnapshotLoad unreadable(std::string problem) {
    PreciseSnapshotLoad load;
    load.state = PreciseSnapshotLoad::State::Unreadable;
    load.problem = std::move(problem);
    return load;
}

// Why a file is not a precise snapshot of this version, from its first bytes: another
// version, or not one at all; nothing when it begins as one.
std::optional<PreciseSnapshotLoad> unlessReadable(std::string_view first) {
    if (first.starts_with(kVersionLine) || first.starts_with(kVersion3Line)) {
        return std::nullopt;
    }
    const auto lineEnd = first.find("\r\n");
    if (first.starts_with(kVersionPrefix) && lineEnd != std::string_view::npos) {
        PreciseSnapshotLoad load;
        load.state = PreciseSnapshotLoad::State::OtherVersion;
        return load;
    }
    return unreadable("it does not begin as a precise snapshot");
}

// The checksum at `offset`, least significant byte first; nothing when it cannot be read.
std::optional<std::uint32_t> storedChecksum(int fd, std::uint64_t offset) {
    unsigned char bytes[kChecksumSize];
    if (retryOnInterrupt([&] {
            return ::pread(fd, bytes, kChecksumSize, static_cast<off_t>(offset));
        }) != static_cast<ssize_t>(kChecksumSize)) {
        return std::nullopt;
    }
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < kChecksumSize; ++i) {
        stored |= std::uint32_t{bytes[i]} << (8 * i);
    }
    return stored;
}

bool holdsSlashOrNul(std::string_view name) {
    return name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos;
}

// The facts of a file as differences from those of the file before it; version 3 holds no
// ctime, owner or group.
FileFacts decodeFacts(Decoder& in, const FileFacts& previous, bool version3) {
    FileFacts facts;
    facts.mode = static_cast<std::uint32_t>(previous.mode + in.signedNumber());
    facts.size = in.number();
    facts.mtimeNs = static_cast<std::int64_t>(static_cast<std::uint64_t>(previous.mtimeNs) +
                                              static_cast<std::uint64_t>(in.signedNumber()));
    if (!version3) {
        facts.ctimeNs = static_cast<std::int64_t>(static_cast<std::uint64_t>(previous.ctimeNs) +
                                                  static_cast<std::uint64_t>(in.signedNumber()));
    }
    facts.device = previous.device + static_cast<std::uint64_t>(in.signedNumber());
    facts.inode = previous.inode + static_cast<std::uint64_t>(in.signedNumber());
    if (!version3) {
        facts.uid = static_cast<std::uint32_t>(previous.uid + in.signedNumber());
        facts.gid = static_cast<std::uint32_t>(previous.gid + in.signedNumber());
    }
    return facts;
}

void encodeFacts(Encoder& out, const FileFacts& facts, const FileFacts& previous) {
    out.signedNumber(static_cast<std::int64_t>(facts.mode) -
                     static_cast<std::int64_t>(previous.mode));
    out.number(facts.size);
    out.signedNumber(difference(static_cast<std::uint64_t>(facts.mtimeNs),
                                static_cast<std::uint64_t>(previous.mtimeNs)));
    out.signedNumber(difference(static_cast<std::uint64_t>(facts.ctimeNs),
                                static_cast<std::uint64_t>(previous.ctimeNs)));
    out.signedNumber(difference(facts.device, previous.device));
    out.signedNumber(difference(facts.inode, previous.inode));
    out.signedNumber(static_cast<std::int64_t>(facts.uid) -
                     static_cast<std::int64_t>(previous.uid));
    out.signedNumber(static_cast<std::int64_t>(facts.gid) -
                     static_cast<std::int64_t>(previous.gid));
}

// The folders and files after the header, into `files`; why they cannot be read, or "".
std::string decodeFiles(Decoder& in, TrackedFiles& files, bool version3) {
    std::string folder;
    std::string name;
    std::string before;
    bool anyFolder = false;
    TrackedFiles::Folder folderIndex = 0;
    // Version 3 knew no owners: the differences of version 4 start from 0.
    FileFacts previous;
    if (!version3) {
        previous.uid = 0;
        previous.gid = 0;
    }
    std::size_t folders = 0;
    for (unsigned char tag = in.byte(); tag != kEnd && !in.failed(); tag = in.byte()) {
        if (tag == kFolder) {
            before = folder;
            in.textAfter(folder);
            if ((anyFolder && folder <= before) || folder.find('\0') != std::string::npos) {
                return "its folders are out of order";
            }
            anyFolder = true;
            folderIndex = files.addFolder(folder);
            ++folders;
            name.clear();
            continue;
        }
        if (!anyFolder || (tag != kFile && (tag != kFileWithDigest || version3))) {
            return "it holds an entry it cannot hold";
        }
        before = name;
        in.textAfter(name);
        const FileFacts facts = decodeFacts(in, previous, version3);
        if (!in.failed() && (name.empty() || holdsSlashOrNul(name) || name <= before)) {
            return "it holds a file name it cannot hold";
        }
        files.add(folderIndex, name, facts);
        if (tag == kFileWithDigest) {
            files.setDigest(files.size() - 1, in.digest());
        }
        previous = facts;
    }
    const std::uint64_t folderCount = in.number();
    const std::uint64_t fileCount = in.number();
    if (in.failed()) {
        return "it is cut short";
    }
    if (!in.atEnd() || folderCount != folders || fileCount != files.size()) {
        return "its counts do not match what it holds";
    }
    return {};
}

}  // namespace

std::optional<SnapshotGeneration> generationOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const FileFacts facts = fileFactsOf(info);
    return SnapshotGeneration{facts.device, facts.inode, facts.size, facts.mtimeNs};
}

PreciseSnapshotLoad readPreciseSnapshot(const std::string& path, std::string_view directory) {
    OpenDataFile opened = openDataFile(path, DataFileAccess::Read);
    if (!opened.opened()) {
        return opened.error->errorNumber == ENOENT ? PreciseSnapshotLoad{}
                                                   : unreadable(opened.error->describe());
    }
    const int fd = opened.file.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return unreadable(lastIoError("stat", path).describe());
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::string first(64, '\0');
    const ssize_t got =
        retryOnInterrupt([&] { return ::pread(fd, first.data(), first.size(), 0); });
    first.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (auto refused = unlessReadable(first)) {
        return std::move(*refused);
    }
    const bool version3 = first.starts_with(kVersion3Line);
    const std::string_view versionLine = version3 ? kVersion3Line : kVersionLine;
    if (size < versionLine.size() + kChecksumSize) {
        return unreadable("it is cut short");
    }
    Crc32 checksum;
    checksum.add(versionLine);
    Decoder in(fd, versionLine.size(), size - kChecksumSize, checksum);
    PreciseSnapshotLoad load;
    if (trimBlanks(in.text()) != trimBlanks(directory)) {
        // Another directory, or a damaged file: the checksum tells which.
        in.skipRest();
        if (in.checksum().value() != storedChecksum(fd, size - kChecksumSize)) {
            return unreadable("it is cut short or damaged (its checksum does not match)");
        }
        load.state = PreciseSnapshotLoad::State::OtherDirectory;
        return load;
    }
    load.generation.device = in.number();
    load.generation.inode = in.number();
    load.generation.size = in.number();
    load.generation.mtimeNs = in.signedNumber();
    if (!version3) {
        load.files.setScannedAt(in.signedNumber());
        load.verifiedAtNs = in.signedNumber();
    }
    const std::uint64_t files = in.number();
    const std::uint64_t nameBytes = in.number();
    // No more room than the file's own bytes can fill, whatever a damaged header says.
    if (!in.failed() && files <= size && nameBytes <= size) {
        load.files.reserve(static_cast<std::size_t>(files), static_cast<std::size_t>(nameBytes));
    }
    const std::string problem = decodeFiles(in, load.files, version3);
    // Decoded first, trusted only after: a file cut short or damaged anywhere fails here.
    if (in.checksum().value() != storedChecksum(fd, size - kChecksumSize) || !in.atEnd()) {
        return unreadable("it is cut short or damaged (its checksum does not match)");
    }
    if (!problem.empty()) {
        return unreadable(problem);
    }
    load.files.fitFolderRoom();  // the header does not say how much they take
    load.state = PreciseSnapshotLoad::State::Loaded;
    return load;
}

IoResult writePreciseSnapshot(const std::string& path, std::string_view directory,
                              const SnapshotGeneration& generation, const TrackedFiles& files,
                              std::int64_t verifiedAtNs) {
    removeStaleTemporaries(path);
    AtomicFileWriter writer(path);
    writePreciseSnapshotTo(writer, directory, generation, files, verifiedAtNs);
    return writer.commit();
}

void writePreciseSnapshotTo(AtomicFileWriter& writer, std::string_view directory,
                            const SnapshotGeneration& generation, const TrackedFiles& files,
                            std::int64_t verifiedAtNs) {
    writer.write(kVersionLine);
    Encoder out(writer);
    out.checksum().add(kVersionLine);
    out.text(trimBlanks(directory));
    out.number(generation.device);
    out.number(generation.inode);
    out.number(generation.size);
    out.signedNumber(generation.mtimeNs);
    out.signedNumber(files.scannedAtNs());
    out.signedNumber(verifiedAtNs);
    // How much the files take, so that a reader makes room for them at once.
    out.number(files.size());
    out.number(files.nameBytes());

    std::string_view folder;
    std::string_view name;
    bool anyFolder = false;
    std::size_t folders = 0;
    FileFacts previous;
    previous.uid = 0;
    previous.gid = 0;
    for (std::size_t file = 0; file < files.size(); ++file) {
        if (!anyFolder || files.folderOf(file) != folder) {
            out.byte(kFolder);
            out.textAfter(files.folderOf(file), folder);
            folder = files.folderOf(file);
            anyFolder = true;
            name = {};
            ++folders;
        }
        const FileFacts facts = files.factsOf(file);
        const bool known = files.hasDigest(file);
        out.byte(known ? kFileWithDigest : kFile);
        out.textAfter(files.nameOf(file), name);
        encodeFacts(out, facts, previous);
        if (known) {
            out.digest(files.digestOf(file));
        }
        out.flushIfFull();
        name = files.nameOf(file);
        previous = facts;
    }
    out.byte(kEnd);
    out.number(folders);
    out.number(files.size());
    out.writeChecksum();
}

}  // namespace tw
