# The two Debian packages, made by cpack from the components of the install:
#   treewarden-cli (cli)  the command-line program and what goes with it; no desktop
#   treewarden (window)   the window and tray, over treewarden-cli of the same version
# packaging/build-debs makes them with Debian's build flags.

# The version and the Debian revision come from the top entry of the Debian changelog, so
# that the two cannot disagree.
set(changelog_source ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
file(STRINGS ${changelog_source} top_entry LIMIT_COUNT 1)
if(NOT top_entry MATCHES "^treewarden \\(${PROJECT_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "The top entry of ${changelog_source} is not of version "
                      "${PROJECT_VERSION} with a Debian revision: ${top_entry}")
endif()
set(TW_DEBIAN_REVISION ${CMAKE_MATCH_1})
set(TW_DEBIAN_VERSION ${PROJECT_VERSION}-${TW_DEBIAN_REVISION})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_source})

# Each package's /usr/share/doc/PACKAGE: the changelog, compressed as Debian keeps it, and
# the licence in Debian's machine-readable copyright format, the MIT text indented below
# its name.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${changelog_source} ${changelog}
  DEPENDS ${changelog_source}
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog})

file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Treewarden

Files: *
Copyright: 2026 The Treewarden developers
License: MIT

License: MIT
 ${licence}
")
foreach(package_component treewarden-cli:cli treewarden:window)
  string(REPLACE ":" ";" package_component ${package_component})
  list(GET package_component 0 package)
  list(GET package_component 1 component)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The maintainer scripts of treewarden-cli, and the files under /etc it marks as conffiles.
set(control ${CMAKE_CURRENT_BINARY_DIR}/debian-control)
file(MAKE_DIRECTORY ${control})
file(WRITE ${control}/conffiles "/etc/logrotate.d/treewarden\n/etc/treewarden/treewarden.conf\n")
foreach(script postinst postrm)
  configure_file(debian/${script} ${control}/${script} COPYONLY)
endforeach()

set(TW_PACKAGE_MAINTAINER "The Treewarden developers <treewarden@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME treewarden)
set(CPACK_PACKAGE_VENDOR "The Treewarden developers")
set(CPACK_PACKAGE_CONTACT "${TW_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TW_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Descriptions: the synopsis, then the long description, no line longer than 80.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME treewarden-cli)
# What both packages' long descriptions begin with.
set(TW_DEBIAN_ABOUT
"Treewarden keeps a snapshot of one directory tree, rescans it once per period,
and reports every file that was deleted, added, moved or copied since the last
look (or, precisely, each edit, permission change, move and copy): it appends
the changes to a tab-separated report file and mails them when asked.
.")
set(CPACK_DEBIAN_CLI_DESCRIPTION
"watch a directory tree and report changed files (command line)
${TW_DEBIAN_ABOUT}
This package holds treewarden-cli, which runs the comparison on servers, from
cron or as a systemd service: user units, and a sandboxed system timer that
checks the tree named in /etc/treewarden/treewarden.conf every hour. It needs
no desktop; the window is in the package treewarden.")
# 1.1.0 and earlier held the command-line program in the package treewarden.
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "treewarden (<< ${TW_DEBIAN_VERSION})")
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "treewarden (<< ${TW_DEBIAN_VERSION})")
# The certificates that TLS connections to a mail server are verified against, and the
# library through which the desktop keyring is reached where there is one.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "ca-certificates, libsecret-1-0")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "bash-completion, logrotate")
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
    ${control}/conffiles ${control}/postinst ${control}/postrm)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME treewarden)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
"watch a directory tree and report changed files (window and tray)
${TW_DEBIAN_ABOUT}
This package holds the settings window, which then sits as an icon in the
notification area while it monitors.")
# Depends on treewarden-cli of the same version. Qt's platform plugins are loaded at run
# time, so dpkg-shlibdeps cannot see them.
set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "libsecret-1-0")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS "gnome-keyring")
include(CPack)
