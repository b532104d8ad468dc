// Running part of a test as a user who is not root: the tests run as root in CI, where every
// permission check passes.
#pragma once
#include <sys/types.h>

#include <functional>

// The ids of the unprivileged user the tests become (nobody's).
uid_t unprivileged_uid();
gid_t unprivileged_gid();

// Runs `body` in a child process as that user (as the current one when it is not root) and
// returns the child's exit status; body's return value is the status, a crash gives -1.
int as_unprivileged(const std::function<int()>& body);
