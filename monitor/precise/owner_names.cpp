/*
 * Turns user and group numbers into text through the reentrant lookups of the C library, keeping
 * each answer in a map per kind. One template serves both kinds, given the lookup and the member
 * that holds the name.
 */
#include "monitor/precise/owner_names.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tw {
namespace {

// The buffer the database's answer needs, as large as it asks (ERANGE), up to a megabyte.
constexpr std::size_t kFirstBuffer = 1024;
constexpr std::size_t kLargestBuffer = std::size_t{1} << 20;

template <typename Entry, typename Id>
std::string nameFrom(std::uint32_t number, int (*lookup)(Id, Entry*, char*, std::size_t, Entry**),
                     char* Entry::*name) {
    std::vector<char> buffer(kFirstBuffer);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int error =
            lookup(static_cast<Id>(number), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 1,024 bytes up to 1,048,576; if even that is too small, the
        // number is given instead.
        if (error == ERANGE && buffer.size() < kLargestBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A lookup that finds no entry may still return 0, with a null result. The name points
        // into the buffer, so it is copied out on return.
        if (error == 0 && found != nullptr && found->*name != nullptr && *(found->*name) != '\0') {
            return found->*name;
        }
        return std::to_string(number);
    }
}

}  // namespace

std::string OwnerNames::ownerText(std::uint32_t uid, std::uint32_t gid) {
    return userName(uid) + ":" + groupName(gid);
}

const std::string& OwnerNames::userName(std::uint32_t uid) {
    auto found = users_.find(uid);
    if (found == users_.end()) {
        // A number given for want of a name is kept too, so it is not looked up again.
        found = users_.emplace(uid, nameFrom(uid, ::getpwuid_r, &passwd::pw_name)).first;
    }
    return found->second;
}

const std::string& OwnerNames::groupName(std::uint32_t gid) {
    auto found = groups_.find(gid);
    if (found == groups_.end()) {
        found = groups_.emplace(gid, nameFrom(gid, ::getgrgid_r, &group::gr_name)).first;
    }
    return found->second;
}

}  // namespace tw
