#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/io_error.h"

namespace tw {

// Makes `folder` with the folders above it where they are missing, each with mode 0700 (a
// user's history of changes is nobody else's business), or `mode`; folders that exist stay
// as they are.
IoResult makePrivateFolder(const std::string& folder, mode_t mode = 0700);

// A user as a refusal names it: "uid 1001 (bob)", or "uid 1001" when the user database does
// not know it.
std::string userText(uid_t uid);

// Whose a folder or file may be.
enum class Owners {
    User,        // the user's alone: what the program writes, or reads from the user's own
    UserOrRoot,  // the user's or root's: what it only reads from the system (a service's
                 // settings, which root keeps in /etc; root can change anything anyway)
};

// Why a folder or file that holds what is this user's alone may not be used, as ssh asks of
// ~/.ssh: it must belong to `user` (as root, to root), or with Owners::UserOrRoot to root
// too, and no one but its owner may write in it. One line with the reason and the fix,
// naming it as `role` ("the data folder"); empty when it may be used.
std::string ownershipRefusal(const struct stat& info, const std::string& path,
                             std::string_view role, uid_t user, Owners owners = Owners::User);

// A folder for this user's own files, opened.
struct OwnFolder {
    FileDescriptor folder;  // open when the folder may be used
    IoResult error;         // it could not be opened (ENOENT: it is missing)
    std::string refusal;    // it may not be used: the reason and the fix (ownershipRefusal)

    bool usable() const { return folder.valid(); }
};

// Opens the folder `path` and checks it through the descriptor it answers, so that a folder
// swapped in after the check is never the one used through it. A link in its place is
// followed: the folder it leads to is the one checked. The folders above it are not checked
// (ssh does not check them either): one that others may write in could swap the folder by
// name, but not the one behind the descriptor.
OwnFolder openOwnFolder(const std::string& path, std::string_view role,
                        Owners owners = Owners::User);

}  // namespace tw
