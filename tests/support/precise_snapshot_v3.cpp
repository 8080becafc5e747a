/*
 * Builds a version 3 precise snapshot in memory: a header with directory, generation and totals,
 * then folder and file records, an end mark with counts, and a CRC-32. Names and most facts are
 * written relative to the record before, so the order of the files shapes the bytes and decoding
 * has to run from the start.
 */
#include "support/precise_snapshot_v3.h"

#include "platform/crc32.h"

namespace tw::test {
namespace {

// LEB128 numbers, signed ones zigzagged, texts after their length.
class Bytes {
  public:
    void byte(unsigned char value) { out_.push_back(static_cast<char>(value)); }
    void number(std::uint64_t value) {
        // Seven bits go out at a time, lowest first, with the top bit set on all but the last
        // byte: 300 becomes AC 02, and 0 still takes one byte.
        for (; value >= 0x80; value >>= 7) {
            byte(static_cast<unsigned char>(value | 0x80));
        }
        byte(static_cast<unsigned char>(value));
    }
    void signedNumber(std::int64_t value) {
        // Small values of either sign stay short: 0, -1, 1, -2 become 0, 1, 2, 3.
        number((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }
    void text(std::string_view bytes) {
        number(bytes.size());
        out_.append(bytes);
    }
    void textAfter(std::string_view now, std::string_view before) {
        std::size_t shared = 0;
        // Counts equal leading bytes, not characters: photo2.jpg after photo1.jpg gives 5, then
        // 2.jpg.
        while (shared < now.size() && shared < before.size() && now[shared] == before[shared]) {
            ++shared;
        }
        number(shared);
        text(now.substr(shared));
    }
    std::string& out() { return out_; }

  private:
    std::string out_;
};

std::int64_t difference(std::uint64_t now, std::uint64_t before) {
    // Unsigned subtraction wraps where a signed one could overflow: 5 after 7 gives -2.
    return static_cast<std::int64_t>(now - before);
}

}  // namespace

std::string preciseSnapshotVersion3(std::string_view directory,
                                    const SnapshotGeneration& generation,
                                    const TrackedFiles& files) {
    Bytes out;
    out.out() = "Treewarden precise snapshot 3\r\n";
    out.text(directory);
    out.number(generation.device);
    out.number(generation.inode);
    out.number(generation.size);
    out.signedNumber(generation.mtimeNs);
    out.number(files.size());
    out.number(files.nameBytes());
    std::string_view folder;
    std::string_view name;
    FileFacts previous;
    std::size_t folders = 0;
    for (std::size_t file = 0; file < files.size(); ++file) {
        // The count is tested too because `folder` starts empty: a first file whose folder is the
        // empty text would otherwise get no folder record.
        if (folders == 0 || files.folderOf(file) != folder) {
            out.byte(1);
            out.textAfter(files.folderOf(file), folder);
            folder = files.folderOf(file);
            // The first name in a folder is written whole, while `previous` carries on across
            // folders.
            name = {};
            ++folders;
        }
        const FileFacts facts = files.factsOf(file);
        out.byte(2);
        out.textAfter(files.nameOf(file), name);
        out.signedNumber(static_cast<std::int64_t>(facts.mode) -
                         static_cast<std::int64_t>(previous.mode));
        out.number(facts.size);
        out.signedNumber(difference(static_cast<std::uint64_t>(facts.mtimeNs),
                                    static_cast<std::uint64_t>(previous.mtimeNs)));
        out.signedNumber(difference(facts.device, previous.device));
        out.signedNumber(difference(facts.inode, previous.inode));
        name = files.nameOf(file);
        previous = facts;
    }
    out.byte(0);
    out.number(folders);
    out.number(files.size());
    Crc32 checksum;
    // Taken before the four checksum bytes are appended, so it covers all that precedes them.
    checksum.add(out.out());
    const std::uint32_t sum = checksum.value();
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        out.byte(static_cast<unsigned char>((sum >> (8 * i)) & 0xFF));
    }
    return out.out();
}

}  // namespace tw::test
