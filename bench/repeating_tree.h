#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::bench {

// Builds below `root` a tree of about `files` files shaped like a developer's disk: node
// projects with their node_modules, Python environments, photo folders, system images with
// their packages' documentation, and documents. Names repeat across folders as they do
// there: README.md, index.js, package.json, __init__.py, changelog.Debian.gz and IMG_0001.JPG
// stand in hundreds or thousands of folders, and popular packages, with the same folder
// names and files, in many projects. The same seed always gives the same tree.
void buildRepeatingTree(const std::string& root, std::size_t files, std::uint32_t seed);

}  // namespace tw::bench
