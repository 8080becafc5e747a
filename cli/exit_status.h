#pragma once

namespace tw::cli {

// The exit status of treewarden-cli, as diff(1) has it, so that scripts and cron can branch
// on it: changes are not a failure, trouble is.
enum class ExitStatus : int {
    NoChanges = 0,  // nothing changed (also: the baseline was taken, watch ended cleanly)
    Changes = 1,    // changes were found and reported
    Trouble = 2,    // bad arguments or settings, or something failed; one line on stderr says
};

constexpr int exitCode(ExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace tw::cli
