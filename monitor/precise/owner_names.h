#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tw {

// The names of owners and groups as the user database gives them (getpwuid_r, getgrgid_r:
// /etc/passwd, LDAP, systemd's dynamic users), each looked up once; the number where the
// database has no name for it.
class OwnerNames {
  public:
    // "alice:staff", "root:root", "1001:1001".
    std::string ownerText(std::uint32_t uid, std::uint32_t gid);

  private:
    const std::string& userName(std::uint32_t uid);
    const std::string& groupName(std::uint32_t gid);

    std::unordered_map<std::uint32_t, std::string> users_;
    std::unordered_map<std::uint32_t, std::string> groups_;
};

}  // namespace tw
