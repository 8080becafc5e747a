// Folders for what is the user's alone: whose they are and who may write in them, checked on
// the descriptor that is then used.
#include "platform/own_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;

// The texts below spell out the name the user database gives this uid, as in "chown nobody", so
// they hold only where 65534 is called that.
constexpr uid_t kNobody = 65534;  // "nobody" on Debian

// ownershipRefusal judges a struct stat and a user given to it, so owners and modes that only root
// could set up on disk are tried here without making a single file.
TEST(OwnershipRefusal, AsksForTheUsersOwnFolderThatNoOneElseMayWriteIn) {
    struct Case {
        mode_t mode;
        uid_t owner;
        uid_t user;
        const char* refusal;  // after "the data folder /x "
        Owners owners = Owners::User;
    };
    // Only the write bits of the group and of others count, so 0755 passes while 0770 and 0702 do
    // not. The advice fits the caller: sudo stands before it when a user who is not root would
    // have to change the owner or something of root's, and a folder with both faults gets both
    // commands, joined with &&. With Owners::UserOrRoot the chmod is go-w, which takes away write
    // permission and leaves reading as it was.
    const Case cases[] = {
        {S_IFDIR | 0700, kNobody, kNobody, ""},
        {S_IFDIR | 0755, kNobody, kNobody, ""},
        {S_IFDIR | 0750, 0, 0, ""},
        {S_IFDIR | 0777, kNobody, kNobody,
         "is writable by others (permissions 0777); it must be yours and writable by you "
         "alone: chmod 700 /x"},
        {S_IFDIR | 0770, kNobody, kNobody,
         "is writable by others (permissions 0770); it must be yours and writable by you "
         "alone: chmod 700 /x"},
        {S_IFDIR | 0702, 0, 0,
         "is writable by others (permissions 0702); it must be yours and writable by you "
         "alone: chmod 700 /x"},
        // The sticky bit keeps others from removing what is there, not from adding to it.
        {S_IFDIR | 01777, 0, 0,
         "is writable by others (permissions 1777); it must be yours and writable by you "
         "alone: chmod 700 /x"},
        // Not even root's folder is a user's own.
        {S_IFDIR | 0755, 0, kNobody,
         "belongs to uid 0 (root); it must be yours and writable by you alone: sudo chown "
         "nobody /x"},
        // As root, only root's: and an owner the user database does not know is a number.
        {S_IFDIR | 0777, 4242424, 0,
         "belongs to uid 4242424 and is writable by others (permissions 0777); it must be "
         "yours and writable by you alone: chown root /x && chmod 700 /x"},
        {S_IFREG | 0644, kNobody, kNobody, ""},
        {S_IFREG | 0666, kNobody, kNobody,
         "is writable by others (permissions 0666); it must be yours and writable by you "
         "alone: chmod 600 /x"},
        // What is only read may be root's too, as a service's settings in /etc are, read by
        // the service's own user; still writable by its owner alone.
        {S_IFDIR | 0755, 0, kNobody, "", Owners::UserOrRoot},
        {S_IFREG | 0644, 0, kNobody, "", Owners::UserOrRoot},
        {S_IFDIR | 0755, kNobody, kNobody, "", Owners::UserOrRoot},
        {S_IFDIR | 0775, 0, kNobody,
         "is writable by others (permissions 0775); it must be yours or root's and writable "
         "by its owner alone: sudo chmod go-w /x",
         Owners::UserOrRoot},
        {S_IFREG | 0646, kNobody, kNobody,
         "is writable by others (permissions 0646); it must be yours or root's and writable "
         "by its owner alone: chmod go-w /x",
         Owners::UserOrRoot},
        {S_IFDIR | 0755, 4242424, kNobody,
         "belongs to uid 4242424; it must be yours or root's and writable by its owner alone: "
         "sudo chown root /x",
         Owners::UserOrRoot},
        {S_IFDIR | 0777, 4242424, 0,
         "belongs to uid 4242424 and is writable by others (permissions 0777); it must be "
         "yours and writable by you alone: chown root /x && chmod go-w /x",
         Owners::UserOrRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::oct << c.mode << std::dec << " of " << c.owner << " for " << c.user);
        // Only these two fields are filled in and the rest stay zero, so the verdict can rest on
        // nothing but type, permissions and owner.
        struct stat info {};
        info.st_mode = c.mode;
        info.st_uid = c.owner;
        const std::string refusal =
            ownershipRefusal(info, "/x", "the data folder", c.user, c.owners);
        // A folder that passes gives an empty text, without even the opening words, so a caller
        // can tell yes from no by that alone.
        EXPECT_EQ(refusal,
                  *c.refusal == '\0' ? "" : std::string("the data folder /x ") + c.refusal);
    }
}

TEST(OwnFolder, IsOpenedOnlyWhenItIsTheUsersAlone) {
    const TempDir dir;
    dir.makeFolder("mine", 0700);
    const OwnFolder mine = openOwnFolder(dir / "mine/", "the data folder");
    ASSERT_TRUE(mine.usable()) << mine.refusal;
    struct stat opened {};
    struct stat named {};
    // The folder is looked up once more by name and compared by inode, to show that the descriptor
    // handed out is open on the very folder that was asked for.
    ASSERT_EQ(::fstat(mine.folder.get(), &opened), 0);
    ASSERT_EQ(::stat((dir / "mine").c_str(), &named), 0);
    EXPECT_EQ(opened.st_ino, named.st_ino);

    dir.makeFolder("open", 0777);
    ::chmod((dir / "open").c_str(), 0777);  // whatever the umask made of it
    const OwnFolder open = openOwnFolder(dir / "open/", "the data folder");
    EXPECT_FALSE(open.usable());
    // The folder was given as "open/", but the text names it without the slash. In these sums /
    // binds tighter than +, so the path is joined before it is added to the words.
    EXPECT_EQ(open.refusal, "the data folder " + dir / "open" +
                                " is writable by others (permissions 0777); it must be yours and "
                                "writable by you alone: chmod 700 " +
                                dir / "open");

    // A link is followed, and what it leads to is what is checked.
    std::filesystem::create_symlink(dir / "mine", dir / "link");
    EXPECT_TRUE(openOwnFolder(dir / "link/", "the data folder").usable());
    std::filesystem::create_symlink(dir / "open", dir / "link-to-open");
    const OwnFolder linkToOpen = openOwnFolder(dir / "link-to-open", "the data folder");
    EXPECT_FALSE(linkToOpen.usable());
    // The text names the link as it was given and not what it leads to; chmod follows a link named
    // on its command line, so the advice still works.
    EXPECT_EQ(linkToOpen.refusal, "the data folder " + dir / "link-to-open" +
                                      " is writable by others (permissions 0777); it must be "
                                      "yours and writable by you alone: chmod 700 " +
                                      dir / "link-to-open");

    // A folder that cannot be opened at all is told apart from one that is refused: the error is
    // set and refusal stays empty. The plain file further down goes the same way, with ENOTDIR.
    const OwnFolder missing = openOwnFolder(dir / "missing", "the data folder");
    EXPECT_FALSE(missing.usable());
    EXPECT_TRUE(missing.refusal.empty());
    ASSERT_FALSE(missing.error.ok());
    EXPECT_EQ(missing.error->errorNumber, ENOENT);

    dir.writeFile("file");
    const OwnFolder file = openOwnFolder(dir / "file", "the data folder");
    ASSERT_FALSE(file.error.ok());
    EXPECT_EQ(file.error->errorNumber, ENOTDIR);
    EXPECT_TRUE(file.refusal.empty());
}

TEST(OwnFolder, AnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    const TempDir dir;
    dir.makeFolder("theirs", 0777);
    ::chmod((dir / "theirs").c_str(), 0777);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), kNobody, kNobody), 0);
    const OwnFolder theirs = openOwnFolder(dir / "theirs", "the data folder");
    EXPECT_FALSE(theirs.usable());
    // The test runs as root here, so the advice is to chown to root and has no sudo. The mode 0777
    // adds the second fault, and one text must tell both.
    EXPECT_EQ(theirs.refusal, "the data folder " + dir / "theirs" +
                                  " belongs to uid 65534 (nobody) and is writable by others "
                                  "(permissions 0777); it must be yours and writable by you "
                                  "alone: chown root " +
                                  dir / "theirs" + " && chmod 700 " + dir / "theirs");
}

}  // namespace
}  // namespace tw
